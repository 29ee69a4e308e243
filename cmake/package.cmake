# cpack and the package target: a Debian package installing under /usr, and
# a tarball of the same install.
#
#   cpack -G DEB      (in the build tree)  ->  quillobrantix_0.5.0_amd64.deb
#   cpack -G TGZ                           ->  quillobrantix-0.5.0-Linux.tar.gz
#
# The package holds what cmake --install does. For the Debian package,
# cmake/package_staging.cmake then adds what Debian asks of every package in
# /usr/share/doc/quillobrantix (the copyright file and a changelog) and
# compresses the manual pages and the changes.

set(QUILL_PACKAGE_MAINTAINER "Quillobrantix authors <quillobrantix@example.org>"
    CACHE STRING "Maintainer of the Debian package: a name and an address in angle brackets")

set(CPACK_PACKAGE_NAME quillobrantix)
set(CPACK_PACKAGE_VENDOR "the Quillobrantix authors")
set(CPACK_PACKAGE_CONTACT "${QUILL_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "console program that takes its time, on purpose")
# The extended description of the Debian package: paragraphs of lines that
# begin with a space in the control file, which CPack adds to each line.
set(CPACK_PACKAGE_DESCRIPTION
    "Given a text file, quillobrantix sleeps, writes a two-line banner four bytes\n"
    "at a time between counted busy waits, then reduces a masked message block\n"
    "by busy waits so long that its line practically never appears, and copies\n"
    "the text into the block for ever.\n"
    ".\n"
    "quillobrantix-plan prints the whole run's timeline without waiting, and\n"
    "says where a running quillobrantix process stands.\n"
    ".\n"
    "The package also holds the program's callable routines as a C++20 library\n"
    "with its headers, CMake package and pkg-config file.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_GENERATOR DEB TGZ)
# cpack --config CPackSourceConfig.cmake (the package_source target): the
# tracked tree, without the build trees and git's files.
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\.git/" "/\\.git$" "/build/")
set(CPACK_STRIP_FILES ON)

# Debian: quillobrantix_0.5.0_amd64.deb (package_version_architecture), its
# dependencies computed by dpkg-shlibdeps from the libraries the binaries
# need. /usr is the generator's default prefix.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QUILL_PACKAGE_MAINTAINER}")
# With BUILD_SHARED_LIBS=ON the package carries libquillobrantix.so.0.5: its
# shlibs file, and the trigger that has ldconfig see it.
if(BUILD_SHARED_LIBS)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
  file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/package/triggers CONTENT "activate-noawait ldconfig\n")
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/package/triggers)
endif()

# The Debian copyright file, in the machine-readable format, from LICENSE:
# its copyright line and its text, each line indented by one space and a
# blank line written as " .". The MIT licence is called Expat in Debian.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
if(NOT licence MATCHES "Copyright \\(c\\) ([^\n]+)\n\n(.*)$")
  message(FATAL_ERROR "LICENSE: no line \"Copyright (c) ...\" followed by the licence's text")
endif()
set(copyright_holders "${CMAKE_MATCH_1}")
string(STRIP "${CMAKE_MATCH_2}" licence_text)
string(REGEX REPLACE "\n\n" "\n.\n" licence_text "${licence_text}")
string(REGEX REPLACE "\n" "\n " licence_text " ${licence_text}")
set(QUILL_DEBIAN_COPYRIGHT ${PROJECT_BINARY_DIR}/package/copyright)
file(CONFIGURE OUTPUT ${QUILL_DEBIAN_COPYRIGHT} CONTENT
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: quillobrantix

Files: *
Copyright: ${copyright_holders}
License: Expat
${licence_text}
")

# Read by cmake/package_staging.cmake inside cpack.
set(CPACK_QUILL_DEBIAN_COPYRIGHT ${QUILL_DEBIAN_COPYRIGHT})
set(CPACK_QUILL_VERSION ${PROJECT_VERSION})
set(CPACK_QUILL_MANDIR ${CMAKE_INSTALL_MANDIR})
set(CPACK_QUILL_DOCDIR ${CMAKE_INSTALL_DOCDIR})
set(CPACK_QUILL_INSTALL_MANIFEST ${QUILL_INSTALL_MANIFEST})
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/package_staging.cmake)

include(CPack)

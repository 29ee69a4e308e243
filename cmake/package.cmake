# cpack and the package target: the Debian packages, split as Debian splits
# a program and its library, each installing under /usr, and a tarball of the
# whole install.
#
#   cpack -G DEB      (in the build tree)  ->  quillobrantix_0.5.0_amd64.deb
#                                              libquillobrantix-dev_0.5.0_amd64.deb
#   cpack -G TGZ                           ->  quillobrantix-0.5.0-Linux.tar.gz
#
# Each Debian package holds one install component: quillobrantix the
# component Runtime (the programs, their pages, the completion, the
# documents), libquillobrantix-dev the component Development (the library,
# its headers, its CMake package and pkg-config file). With
# BUILD_SHARED_LIBS=ON the shared library itself is a third package,
# libquillobrantix0.5 (the component Library, named after its SONAME, as
# Debian names a shared library's package so that two SONAMEs can be
# installed side by side), on which libquillobrantix-dev depends; the
# programs carry their own routines and need neither. For each Debian
# package, cmake/package_staging.cmake then adds what Debian asks of every
# package in /usr/share/doc/PACKAGE (the copyright file and a changelog) and
# compresses the manual pages and the changes.

set(QUILL_PACKAGE_MAINTAINER "Quillobrantix authors <quillobrantix@example.org>"
    CACHE STRING "Maintainer of the Debian package: a name and an address in angle brackets")

set(CPACK_PACKAGE_NAME quillobrantix)
set(CPACK_PACKAGE_VENDOR "the Quillobrantix authors")
set(CPACK_PACKAGE_CONTACT "${QUILL_PACKAGE_MAINTAINER}")
# Each Debian package's description (CPACK_DEBIAN_<COMPONENT>_DESCRIPTION,
# below) begins with its own synopsis: CPack puts
# CPACK_PACKAGE_DESCRIPTION_SUMMARY before every package's unless that is left
# at its default, so it is. The extended description of the programs'
# package: paragraphs of lines that begin with a space in the control file,
# which CPack adds to each line.
set(CPACK_PACKAGE_DESCRIPTION
    "Given a text file, quillobrantix sleeps, writes a two-line banner four bytes\n"
    "at a time between counted busy waits, then reduces a masked message block\n"
    "by busy waits so long that its line practically never appears, and copies\n"
    "the text into the block for ever.\n"
    ".\n"
    "quillobrantix-plan prints the whole run's timeline without waiting, and\n"
    "says where a running quillobrantix process stands.\n"
    ".\n"
    "The program's callable routines, as a C++20 library, are in the package\n"
    "libquillobrantix-dev.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(routines_description
    "The numeric kernels of quillobrantix (the complement of a 64-bit product\n"
    "by recursive splitting, a binary128 square root) and its two block\n"
    "mixers, which the program carries but never calls, as a C++20 library for\n"
    "other code.\n")
string(JOIN "" routines_description ${routines_description})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_GENERATOR DEB TGZ)
# cpack --config CPackSourceConfig.cmake (the package_source target): the
# tracked tree, without the build trees and git's files.
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\.git/" "/\\.git$" "/build/")
set(CPACK_STRIP_FILES ON)

# The components the packages hold: every install rule names one of them.
set(CPACK_COMPONENTS_ALL Development)
if(QUILL_BUILD_PROGRAMS)
  list(PREPEND CPACK_COMPONENTS_ALL Runtime)
endif()
if(BUILD_SHARED_LIBS)
  list(APPEND CPACK_COMPONENTS_ALL Library)
endif()
set(CPACK_COMPONENT_RUNTIME_DISPLAY_NAME "Programs")
set(CPACK_COMPONENT_DEVELOPMENT_DISPLAY_NAME "Development files")
set(CPACK_COMPONENT_LIBRARY_DISPLAY_NAME "Shared library")

# Debian: one package a component, each file named
# package_version_architecture.deb, the dependencies of the binaries in each
# computed by dpkg-shlibdeps from the libraries they need. /usr is the
# generator's default prefix.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ONE_PER_GROUP)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QUILL_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME quillobrantix)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION
    "console program that takes its time, on purpose\n${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libquillobrantix-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
    "numeric kernels and block mixers of quillobrantix (development files)\n"
    "${routines_description}.\n"
    "This package holds the headers, the library and its CMake package and\n"
    "pkg-config file.")
string(JOIN "" CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION ${CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION})
# A static library needs nothing at run time, and what it links (libm) comes
# with the C library's development files, which every C++ compiler brings: so
# the -dev package of a static build depends on nothing. That of a shared
# build depends on this very version of the library's package.
if(BUILD_SHARED_LIBS)
  set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS Library)
  set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
  get_target_property(soversion quill_routines SOVERSION)
  set(CPACK_DEBIAN_LIBRARY_PACKAGE_NAME libquillobrantix${soversion})
  set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
  set(CPACK_DEBIAN_LIBRARY_DESCRIPTION
      "numeric kernels and block mixers of quillobrantix (shared library)\n"
      "${routines_description}.\n"
      "This package holds the shared library.")
  string(JOIN "" CPACK_DEBIAN_LIBRARY_DESCRIPTION ${CPACK_DEBIAN_LIBRARY_DESCRIPTION})
  # Its shlibs file, for the packages of programs linked with it (a program
  # linked with 0.5.0 runs with any later 0.5.x: the SONAME says so); CPack
  # writes one for each package that holds a shared library, which is this
  # one alone. The trigger has ldconfig see it, as Debian's packages do now.
  # CPack 3.25 also calls ldconfig from a postinst and a postrm of its own,
  # which lintian warns of (maintscript-calls-ldconfig) and which only empty
  # scripts of ours would stop, of which it warns too.
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
  file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/package/triggers CONTENT "activate-noawait ldconfig\n")
  set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/package/triggers)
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
set(CPACK_QUILL_CHANGELOG ${PROJECT_SOURCE_DIR}/CHANGELOG.md)
set(CPACK_QUILL_INSTALL_MANIFEST ${QUILL_INSTALL_MANIFEST})
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/package_staging.cmake)

include(CPack)

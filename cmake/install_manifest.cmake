# Run by cmake --install after everything else it installs (the last
# install rule of CMakeLists.txt): writes the list of the files this install
# wrote, itself included, to QUILL_INSTALL_MANIFEST under the prefix, one
# absolute path a line, as they are once installed (without DESTDIR). The
# build's own install_manifest.txt is written anew by every install of the
# build, cpack's and the tests' included; this one stays with the install it
# lists, for its uninstall:
#
#   xargs -d '\n' rm -- < PREFIX/share/quillobrantix/install_manifest.txt
#
# cmake/package_staging.cmake leaves it out of the packages, whose files the
# package manager lists.

cmake_path(ABSOLUTE_PATH QUILL_INSTALL_MANIFEST BASE_DIRECTORY "${CMAKE_INSTALL_PREFIX}"
           NORMALIZE OUTPUT_VARIABLE quill_manifest)
# The paths of CMAKE_INSTALL_MANIFEST_FILES are the files' places, without
# DESTDIR; the file itself is written into DESTDIR.
set(quill_installed ${CMAKE_INSTALL_MANIFEST_FILES} "${quill_manifest}")
list(REMOVE_DUPLICATES quill_installed)
list(JOIN quill_installed "\n" quill_text)
set(quill_staged "$ENV{DESTDIR}${quill_manifest}")
message(STATUS "Installing: ${quill_staged}")
file(WRITE "${quill_staged}" "${quill_text}\n")
# And in the build's list, as every file installed is.
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${quill_manifest}")

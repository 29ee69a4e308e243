# Run by cmake --install after everything else it installs (the last
# install rule of CMakeLists.txt), for a whole install and for the install of
# any one component: writes the list of the files this project's installs
# wrote under the prefix, itself included and last, to QUILL_INSTALL_MANIFEST
# under the prefix, one absolute path a line, as they are once installed
# (without DESTDIR). The build's own install_manifest.txt is written anew by
# every install of the build, cpack's and the tests' included; this one stays
# with the install it lists, for its uninstall:
#
#   xargs -d '\n' rm -- < PREFIX/share/quillobrantix/install_manifest.txt
#
# An install of one component lists that component's files. Components
# installed one after another into the same prefix (Runtime, then
# Development) share the list: it keeps the files an earlier list named that
# are still there, so the one uninstall removes them all, and drops those
# that are gone, which rm would fail on.
#
# cmake/package_staging.cmake leaves it out of the packages, whose files the
# package manager lists.

cmake_path(ABSOLUTE_PATH QUILL_INSTALL_MANIFEST BASE_DIRECTORY "${CMAKE_INSTALL_PREFIX}"
           NORMALIZE OUTPUT_VARIABLE quill_manifest)
set(quill_staged "$ENV{DESTDIR}${quill_manifest}")
set(quill_installed)
if(EXISTS "${quill_staged}")
  file(STRINGS "${quill_staged}" quill_earlier)
  foreach(quill_file IN LISTS quill_earlier)
    if(EXISTS "$ENV{DESTDIR}${quill_file}" OR IS_SYMLINK "$ENV{DESTDIR}${quill_file}")
      list(APPEND quill_installed "${quill_file}")
    endif()
  endforeach()
endif()
# The paths of CMAKE_INSTALL_MANIFEST_FILES are the files' places, without
# DESTDIR; the file itself is written into DESTDIR.
list(APPEND quill_installed ${CMAKE_INSTALL_MANIFEST_FILES})
list(REMOVE_ITEM quill_installed "${quill_manifest}")
list(APPEND quill_installed "${quill_manifest}")
list(REMOVE_DUPLICATES quill_installed)
list(JOIN quill_installed "\n" quill_text)
message(STATUS "Installing: ${quill_staged}")
file(WRITE "${quill_staged}" "${quill_text}\n")
# And in the build's list, as every file installed is.
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${quill_manifest}")

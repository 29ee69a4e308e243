# Run by cpack on the staged install, before it is packed (see
# cmake/package.cmake). The tarball is staged as one install, the Debian
# packages one component each, each in its own directory. For each Debian
# package it does what Debian's own packaging tools would: the manual pages
# gzipped, the documents moved to /usr/share/doc/PACKAGE, where the copyright
# file replaces the LICENSE and a changelog in Debian's format and the
# upstream changes, gzipped, are put beside them, and any other document
# there larger than 4 KiB gzipped. Compressed with -n: no name and no time
# stamp inside, so the package's bytes depend on the files alone. The tarball
# is left as cmake --install lays it out.

function(quill_gzip file)
  execute_process(COMMAND gzip -9nf "${file}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip -9nf ${file}: ${failed}")
  endif()
endfunction()

# Every package leaves out the install's list of its files: it names the
# staging directory, and the files of a package are its package manager's to
# list and remove.
function(quill_drop_manifest root)
  file(REMOVE "${root}/${CPACK_QUILL_INSTALL_MANIFEST}")
  cmake_path(GET CPACK_QUILL_INSTALL_MANIFEST PARENT_PATH manifest_dir)
  file(GLOB left "${root}/${manifest_dir}/*")
  if(NOT left)
    file(REMOVE_RECURSE "${root}/${manifest_dir}")
  endif()
endfunction()

# The Debian package of the files staged under root.
function(quill_debian_package root package)
  file(GLOB pages "${root}/${CPACK_QUILL_MANDIR}/man*/*")
  foreach(page IN LISTS pages)
    if(NOT page MATCHES "\\.gz$")
      quill_gzip("${page}")
    endif()
  endforeach()

  # Every package's documents are its own: the install's directory of them
  # (share/doc/quillobrantix) becomes the package's.
  cmake_path(GET CPACK_QUILL_DOCDIR PARENT_PATH docs_dir)
  set(doc "${root}/${docs_dir}/${package}")
  if(NOT "${root}/${CPACK_QUILL_DOCDIR}" STREQUAL doc)
    file(RENAME "${root}/${CPACK_QUILL_DOCDIR}" "${doc}")
  endif()

  file(REMOVE "${doc}/LICENSE")
  file(COPY_FILE "${CPACK_QUILL_DEBIAN_COPYRIGHT}" "${doc}/copyright")

  # The changes, in every package, gzipped whatever their size, as Debian
  # does with every changelog.
  if(NOT EXISTS "${doc}/CHANGELOG.md")
    file(COPY_FILE "${CPACK_QUILL_CHANGELOG}" "${doc}/CHANGELOG.md")
  endif()
  quill_gzip("${doc}/CHANGELOG.md")
  file(GLOB_RECURSE docs "${doc}/*")
  foreach(file IN LISTS docs)
    file(SIZE "${file}" size)
    if(size GREATER 4096 AND NOT file MATCHES "/copyright$|\\.gz$")
      quill_gzip("${file}")
    endif()
  endforeach()

  # The packages are native (no Debian revision), so their changelog is
  # changelog.gz; the changes themselves are in CHANGELOG.md.gz beside it.
  # The date is the time of packaging, or SOURCE_DATE_EPOCH where that is
  # set.
  string(TIMESTAMP date "%a, %d %b %Y %H:%M:%S +0000" UTC)
  file(WRITE "${doc}/changelog"
"quillobrantix (${CPACK_QUILL_VERSION}) unstable; urgency=medium

  * Version ${CPACK_QUILL_VERSION}. Its changes are listed in CHANGELOG.md.gz.

 -- ${CPACK_DEBIAN_PACKAGE_MAINTAINER}  ${date}
")
  quill_gzip("${doc}/changelog")
endfunction()

if(NOT CPACK_GENERATOR STREQUAL "DEB")
  quill_drop_manifest("${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
  return()
endif()

foreach(component IN LISTS CPACK_COMPONENTS_ALL)
  set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/${component}${CPACK_PACKAGING_INSTALL_PREFIX}")
  string(TOUPPER "${component}" name)
  quill_drop_manifest("${root}")
  quill_debian_package("${root}" "${CPACK_DEBIAN_${name}_PACKAGE_NAME}")
endforeach()

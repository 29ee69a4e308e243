# Run by cpack on the staged install, before it is packed (see
# cmake/package.cmake). For the Debian package it does what Debian's own
# packaging tools would: the manual pages gzipped, the copyright file and a
# changelog in Debian's format in /usr/share/doc/quillobrantix (whose LICENSE
# the copyright file replaces), and the changes and any other document there
# larger than 4 KiB gzipped. Compressed with -n: no name and no time stamp inside, so the
# package's bytes depend on the files alone. The tarball is left as cmake
# --install lays it out.
set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")

# Every package leaves out the install's list of its files: it names the
# staging directory, and the files of a package are its package manager's to
# list and remove.
file(REMOVE "${root}/${CPACK_QUILL_INSTALL_MANIFEST}")
cmake_path(GET CPACK_QUILL_INSTALL_MANIFEST PARENT_PATH manifest_dir)
file(GLOB left "${root}/${manifest_dir}/*")
if(NOT left)
  file(REMOVE_RECURSE "${root}/${manifest_dir}")
endif()

if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()

set(doc "${root}/${CPACK_QUILL_DOCDIR}")

function(quill_gzip file)
  execute_process(COMMAND gzip -9nf "${file}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip -9nf ${file}: ${failed}")
  endif()
endfunction()

file(GLOB pages "${root}/${CPACK_QUILL_MANDIR}/man*/*")
foreach(page IN LISTS pages)
  if(NOT page MATCHES "\\.gz$")
    quill_gzip("${page}")
  endif()
endforeach()

file(REMOVE "${doc}/LICENSE")
file(COPY_FILE "${CPACK_QUILL_DEBIAN_COPYRIGHT}" "${doc}/copyright")

# The changes are gzipped whatever their size, as Debian does with every
# changelog.
quill_gzip("${doc}/CHANGELOG.md")
file(GLOB_RECURSE docs "${doc}/*")
foreach(file IN LISTS docs)
  file(SIZE "${file}" size)
  if(size GREATER 4096 AND NOT file MATCHES "/copyright$|\\.gz$")
    quill_gzip("${file}")
  endif()
endforeach()

# The package is native (no Debian revision), so its changelog is
# changelog.gz; the changes themselves are in CHANGELOG.md.gz beside it. The
# date is the time of packaging, or SOURCE_DATE_EPOCH where that is set.
string(TIMESTAMP date "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(WRITE "${doc}/changelog"
"quillobrantix (${CPACK_QUILL_VERSION}) unstable; urgency=medium

  * Version ${CPACK_QUILL_VERSION}. Its changes are listed in CHANGELOG.md.gz.

 -- ${CPACK_DEBIAN_PACKAGE_MAINTAINER}  ${date}
")
quill_gzip("${doc}/changelog")

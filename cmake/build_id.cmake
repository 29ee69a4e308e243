# Writes OUTPUT, a C++ source defining program_build_id: the GNU build ID of
# PROGRAM in hex, or "" when it has none.
#   cmake -DPROGRAM=<file> -DOUTPUT=<file.cpp> -P build_id.cmake
#
# The note sits among the first bytes of the file, in the first loaded
# segment: its header is namesz 4, descsz 20 (a SHA-1), type 3
# (NT_GNU_BUILD_ID) and the name "GNU", little-endian, and the ID follows.
file(READ "${PROGRAM}" head LIMIT 16384 HEX)
string(FIND "${head}" "040000001400000003000000474e5500" at)
set(id "")
if(at GREATER_EQUAL 0)
  math(EXPR from "${at} + 32")
  string(SUBSTRING "${head}" ${from} 40 id)
endif()
set(text "// Written by cmake/build_id.cmake from ${PROGRAM}.\n#include \"plan/program_build_id.h\"\n\nconst char program_build_id[] = \"${id}\";\n")
# Rewritten only when it changes, so that relinking the program with the same
# content does not rebuild the tool.
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
else()
  set(old "")
endif()
if(NOT old STREQUAL text)
  file(WRITE "${OUTPUT}" "${text}")
endif()

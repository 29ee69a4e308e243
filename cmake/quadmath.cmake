# libquadmath, used by the numeric tests and benchmarks as an oracle and a
# baseline for binary128 square roots (never by the program itself).
#
# quadmath.h and the unversioned libquadmath.so live in GCC's private folder,
# which g++ searches by itself and clang++ does not. The folder is asked of
# gcc, whichever compiler builds the project.
include_guard(GLOBAL)

find_program(QUILL_GCC NAMES gcc gcc-12 REQUIRED)
execute_process(COMMAND ${QUILL_GCC} -print-file-name=include
                OUTPUT_VARIABLE quill_gcc_include OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND ${QUILL_GCC} -print-file-name=libquadmath.so
                OUTPUT_VARIABLE quill_gcc_libquadmath OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(quill_gcc_libdir "${quill_gcc_libquadmath}" DIRECTORY)

find_path(QUADMATH_INCLUDE_DIR quadmath.h HINTS "${quill_gcc_include}" REQUIRED)
find_library(QUADMATH_LIBRARY NAMES quadmath libquadmath.so.0
             HINTS "${quill_gcc_libdir}" REQUIRED)

# The folder also holds GCC's own stddef.h and intrinsic headers. -idirafter
# makes it a system folder searched after the compiler's own ones, so clang++
# still takes its own headers and finds only quadmath.h there; to g++ it is a
# folder it already searches.
add_library(quill_quadmath INTERFACE)
target_compile_options(quill_quadmath INTERFACE "SHELL:-idirafter ${QUADMATH_INCLUDE_DIR}")
target_link_libraries(quill_quadmath INTERFACE "${QUADMATH_LIBRARY}")

# Interface targets that carry the project's compile options.

# Warnings are errors in the project's presets and in CI, which set
# CMAKE_COMPILE_WARNING_AS_ERROR, and not hard-coded here: a packager whose
# newer compiler warns of something new still gets a build.

# Program code: strict warnings, no exceptions, and no contraction of
# floating-point operations (the numeric routines are bit-exact sequences of
# separately rounded operations).
add_library(quill_options INTERFACE)
target_compile_options(quill_options INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
  -Wold-style-cast -Wcast-qual -Wundef
  -fno-exceptions -ffp-contract=off)

# Tests and benchmarks: the test frameworks' macros are not held to the
# program's conversion rules.
add_library(quill_test_options INTERFACE)
target_compile_options(quill_test_options INTERFACE
  -Wall -Wextra -ffp-contract=off)

# Sanitizers apply to every target when QUILL_SANITIZE is on, so that the
# libraries under test are instrumented as well as the tests.
if(QUILL_SANITIZE)
  # float-cast-overflow is not part of g++'s "undefined" group: a float to
  # integer conversion out of range is undefined behaviour all the same.
  add_compile_options(-fsanitize=address,undefined,float-cast-overflow
                      -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined,float-cast-overflow)
endif()

# The fuzz build: every target instrumented for libFuzzer's coverage and
# checked by the sanitizers; the fuzz targets link libFuzzer itself
# (tests/fuzz).
if(QUILL_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "QUILL_FUZZ needs clang++ (libFuzzer): set CMAKE_CXX_COMPILER=clang++")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# The routines' reference forms (tests/oracles), header only: the tests take
# their expected values from them and the benchmarks their baselines.
add_library(quill_oracles INTERFACE)
target_include_directories(quill_oracles INTERFACE ${PROJECT_SOURCE_DIR}/tests/oracles)

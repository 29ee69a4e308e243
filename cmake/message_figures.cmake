# The stored text's figures for the manual pages, from the file the message
# encoder writes them to (tools/make_message.py --write), so that a new
# stored text changes the pages with the tests. Sets:
#   QUILL_REDUCTION_PASSES           the reduction's passes
#   QUILL_FIRST_WAIT_1, _2           the first pass's two busy waits
#   QUILL_WAIT_TOTAL_ABOUT           the waits' total to two digits, as roff
#   QUILL_FIRST_PASS_YEARS_ABOUT     the first pass at 4 x 10^9 iterations a
#   QUILL_REDUCTION_YEARS_ABOUT      second, and the whole reduction, in years
set(quill_message_run ${PROJECT_SOURCE_DIR}/tests/fixtures/message_run.txt)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${quill_message_run})

function(quill_message_figure name out)
  file(STRINGS ${quill_message_run} rows REGEX "^${name} ")
  list(LENGTH rows found)
  if(NOT found EQUAL 1)
    message(FATAL_ERROR "${quill_message_run}: ${found} rows named '${name}', not one")
  endif()
  string(REGEX REPLACE "^${name} " "" value "${rows}")
  if(NOT value MATCHES "^[0-9]+( [0-9]+)*$")
    message(FATAL_ERROR "${quill_message_run}: '${name}' is not a list of counts")
  endif()
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

# A count of any size in decimal, to two significant digits, as roff:
# "5.9\ \(mu\ 10^20" (a count below 100 as it is).
function(quill_about_count digits out)
  string(LENGTH "${digits}" n)
  if(n LESS 3)
    set(${out} "${digits}" PARENT_SCOPE)
    return()
  endif()
  # Three leading digits, rounded to two: 594 -> 59, 995 -> 100.
  string(SUBSTRING "${digits}" 0 3 lead)
  math(EXPR two "(${lead} + 5) / 10")
  math(EXPR exponent "${n} - 1")
  if(two EQUAL 100)
    set(two 10)
    math(EXPR exponent "${exponent} + 1")
  endif()
  string(SUBSTRING "${two}" 0 1 whole)
  string(SUBSTRING "${two}" 1 1 tenth)
  set(${out} "${whole}.${tenth}\\ \\(mu\\ 10^${exponent}" PARENT_SCOPE)
endfunction()

# A count of any size in decimal as whole billions and the rest below 10^9,
# each within CMake's 64-bit arithmetic.
function(quill_billions digits billions_out rest_out)
  string(LENGTH "${digits}" n)
  if(n LESS_EQUAL 9)
    set(billions 0)
    set(rest ${digits})
  else()
    math(EXPR keep "${n} - 9")
    string(SUBSTRING "${digits}" 0 ${keep} billions)
    string(SUBSTRING "${digits}" ${keep} 9 rest)
    string(REGEX REPLACE "^0+(.)" "\\1" rest "${rest}")
  endif()
  set(${billions_out} ${billions} PARENT_SCOPE)
  set(${rest_out} ${rest} PARENT_SCOPE)
endfunction()

# Whole billions of iterations at 4 x 10^9 a second, in years of 365.25 days
# (126230400 billions a year), to two significant digits, as "some 160
# years" ("less than a year" below one, "about a year" for one).
function(quill_about_years billions out)
  math(EXPR years "${billions} / 126230400")
  if(years LESS 1)
    set(${out} "less than a year" PARENT_SCOPE)
    return()
  elseif(years EQUAL 1)
    set(${out} "about a year" PARENT_SCOPE)
    return()
  endif()
  string(LENGTH "${years}" places)
  if(places GREATER 2)
    math(EXPR dropped "${places} - 2")
    string(SUBSTRING "${years}" 0 3 lead)
    math(EXPR years "(${lead} + 5) / 10")
    foreach(k RANGE 1 ${dropped})
      string(APPEND years "0")
    endforeach()
  endif()
  set(${out} "some ${years} years" PARENT_SCOPE)
endfunction()

quill_message_figure(passes QUILL_REDUCTION_PASSES)
quill_message_figure(first_waits first_waits)
quill_message_figure(wait_total wait_total)
string(REPLACE " " ";" first_waits "${first_waits}")
list(LENGTH first_waits found)
if(NOT found EQUAL 2)
  message(FATAL_ERROR "${quill_message_run}: 'first_waits' holds ${found} counts, not two")
endif()
list(GET first_waits 0 QUILL_FIRST_WAIT_1)
list(GET first_waits 1 QUILL_FIRST_WAIT_2)
quill_about_count(${wait_total} QUILL_WAIT_TOTAL_ABOUT)
quill_billions(${wait_total} total_billions total_rest)
quill_about_years(${total_billions} QUILL_REDUCTION_YEARS_ABOUT)
# The first pass's two waits added in billions, the carry of their rests
# included, so that the years are those of the exact sum.
quill_billions(${QUILL_FIRST_WAIT_1} b1 r1)
quill_billions(${QUILL_FIRST_WAIT_2} b2 r2)
math(EXPR first_billions "${b1} + ${b2} + (${r1} + ${r2}) / 1000000000")
quill_about_years(${first_billions} QUILL_FIRST_PASS_YEARS_ABOUT)

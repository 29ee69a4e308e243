# The stored text's figures for the manual pages, from the file the message
# encoder writes them to (tools/make_message.py --write), so that a new
# stored text changes the pages with the tests. The encoder writes them as the
# pages print them; this only takes them. Sets:
#   QUILL_REDUCTION_PASSES           the reduction's passes
#   QUILL_FIRST_WAIT_1, _2           the first pass's two busy waits
#   QUILL_WAIT_TOTAL_ABOUT           the waits' total to two digits, as roff
#   QUILL_FIRST_PASS_YEARS_ABOUT     the first pass at 4 x 10^9 iterations a
#   QUILL_REDUCTION_YEARS_ABOUT      second, and the whole reduction, in years
set(quill_message_run ${PROJECT_SOURCE_DIR}/tests/fixtures/message_run.txt)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${quill_message_run})

# quill_message_figure(<name> <out> [WORDS]): the value of the row <name>, a
# list of counts, or with WORDS any text.
function(quill_message_figure name out)
  file(STRINGS ${quill_message_run} rows REGEX "^${name} ")
  list(LENGTH rows found)
  if(NOT found EQUAL 1)
    message(FATAL_ERROR "${quill_message_run}: ${found} rows named '${name}', not one")
  endif()
  string(REGEX REPLACE "^${name} " "" value "${rows}")
  if(NOT ARGV2 STREQUAL "WORDS" AND NOT value MATCHES "^[0-9]+( [0-9]+)*$")
    message(FATAL_ERROR "${quill_message_run}: '${name}' is not a list of counts")
  endif()
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

quill_message_figure(passes QUILL_REDUCTION_PASSES)
quill_message_figure(first_waits first_waits)
string(REPLACE " " ";" first_waits "${first_waits}")
list(LENGTH first_waits found)
if(NOT found EQUAL 2)
  message(FATAL_ERROR "${quill_message_run}: 'first_waits' holds ${found} counts, not two")
endif()
list(GET first_waits 0 QUILL_FIRST_WAIT_1)
list(GET first_waits 1 QUILL_FIRST_WAIT_2)
quill_message_figure(man_wait_total_about QUILL_WAIT_TOTAL_ABOUT WORDS)
quill_message_figure(man_first_pass_years_about QUILL_FIRST_PASS_YEARS_ABOUT WORDS)
quill_message_figure(man_reduction_years_about QUILL_REDUCTION_YEARS_ABOUT WORDS)

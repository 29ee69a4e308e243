# quill_add_python_test(NAME <name> SCRIPT <file> TIMEOUT <seconds>
#                       [ARGS <args...>] [LABELS <labels...>] [RUN_SERIAL]
#                       [SKIP_RETURN_CODE <code>] [COST <seconds>])
# One CTest test that runs a Python script with the build's interpreter. The
# timeout is required: a script that takes that long is hanging, and fails.
# RUN_SERIAL is for a test that times the machine or builds with many jobs
# (docs/testing.md). SKIP_RETURN_CODE is the status by which the script says
# it could not run here (77, as automake has it). COST is what the test took
# in a measured run, so that a fresh tree's first parallel run starts the long
# ones first (later runs order by the times CTest records itself).
function(quill_add_python_test)
  cmake_parse_arguments(PARSE_ARGV 0 arg "RUN_SERIAL" "NAME;SCRIPT;TIMEOUT;SKIP_RETURN_CODE;COST"
                        "ARGS;LABELS")
  if(NOT arg_NAME OR NOT arg_SCRIPT OR NOT arg_TIMEOUT)
    message(FATAL_ERROR "quill_add_python_test: NAME, SCRIPT and TIMEOUT are required")
  endif()
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "quill_add_python_test: unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  add_test(NAME ${arg_NAME} COMMAND Python3::Interpreter ${arg_SCRIPT} ${arg_ARGS})
  set_tests_properties(${arg_NAME} PROPERTIES TIMEOUT ${arg_TIMEOUT})
  if(arg_LABELS)
    set_tests_properties(${arg_NAME} PROPERTIES LABELS "${arg_LABELS}")
  endif()
  if(arg_RUN_SERIAL)
    set_tests_properties(${arg_NAME} PROPERTIES RUN_SERIAL TRUE)
  endif()
  if(DEFINED arg_SKIP_RETURN_CODE)
    set_tests_properties(${arg_NAME} PROPERTIES SKIP_RETURN_CODE ${arg_SKIP_RETURN_CODE})
  endif()
  if(arg_COST)
    set_tests_properties(${arg_NAME} PROPERTIES COST ${arg_COST})
  endif()
endfunction()

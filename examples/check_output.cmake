# Runs PROGRAM and compares what it prints with the file EXPECTED: exit code 0,
# nothing on stderr, stdout exactly the file.
#   cmake -DPROGRAM=... -DEXPECTED=... -P check_output.cmake
execute_process(COMMAND "${PROGRAM}" RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
file(READ "${EXPECTED}" expected)
message("${out}${err}")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} exited with ${status}")
endif()
if(NOT err STREQUAL "")
  message(FATAL_ERROR "${PROGRAM} wrote to stderr")
endif()
if(NOT out STREQUAL expected)
  message(FATAL_ERROR "${PROGRAM}: the output above is not ${EXPECTED}")
endif()

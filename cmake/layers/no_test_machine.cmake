# SPDX-License-Identifier: MIT
# cmake -DNM=<nm> -DPROGRAM=<program> -P no_test_machine.cmake: fails when the program holds a
# symbol of the test machine (a shipped door links the kit, the PC model and the host only).
execute_process(COMMAND ${NM} -C ${PROGRAM} OUTPUT_VARIABLE symbols RESULT_VARIABLE code)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "${NM} could not read ${PROGRAM}")
endif()
string(REGEX MATCHALL "[^\n]*test_machine[^\n]*" found "${symbols}")
if(found)
  list(LENGTH found count)
  list(JOIN found "\n" lines)
  message(FATAL_ERROR "${PROGRAM} holds ${count} symbols of the test machine:\n${lines}")
endif()
message(STATUS "${PROGRAM} holds nothing of the test machine")

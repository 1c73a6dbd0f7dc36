# SPDX-License-Identifier: MIT
# The nine first tries of a door author (doors/first_tries.cpp) against the kit installed in
# PREFIX, with warnings as errors: each alone, so that a failure names its try, then all in one
# door, built and run in local mode, which must write what the text tries gave.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
pkg_config_flags(zelvoran flags)
set(source ${CMAKE_CURRENT_LIST_DIR}/doors/first_tries.cpp)
set(warnings -std=c++20 -Wall -Wextra -Wpedantic -Werror)
foreach(try RANGE 1 9)
  run(${CXX} ${warnings} -DFIRST_TRY=${try} -fsyntax-only ${source} ${flags})
endforeach()
run(${CXX} ${warnings} ${source} ${flags} -o ${WORK_DIR}/door)
set(ENV{ZELVORAN_HEADLESS} 1)
execute_process(COMMAND ${WORK_DIR}/door 0 0 WORKING_DIRECTORY ${WORK_DIR} RESULT_VARIABLE code
  OUTPUT_QUIET ERROR_VARIABLE errors TIMEOUT 60)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "the door ended with ${code}: ${errors}")
endif()
file(READ ${WORK_DIR}/FIRST_TRIES.TXT tries)
set(expected "Hello, UNKNOWN\nUNKNOWN\n7\nUNKNOWN!\nAlias: \n")
if(NOT tries STREQUAL expected)
  message(FATAL_ERROR "the text tries gave:\n${tries}\nnot:\n${expected}")
endif()

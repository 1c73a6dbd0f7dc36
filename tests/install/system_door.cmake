# SPDX-License-Identifier: MIT
# Builds a door that calls the C and POSIX library beside the kit (::close, ::random, std::exit)
# with warnings as errors, against the kit installed in PREFIX, and runs it in local mode: its end
# by exit() leaves nothing of the kit's in TMPDIR.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
pkg_config_flags(zelvoran flags)
run(${CXX} -std=c++20 -Wall -Wextra -Wpedantic -Werror
  ${CMAKE_CURRENT_LIST_DIR}/doors/system_calls_door.cpp
  ${flags} -o ${WORK_DIR}/door)
set(ENV{ZELVORAN_HEADLESS} 1)
file(MAKE_DIRECTORY ${WORK_DIR}/tmp)
set(ENV{TMPDIR} ${WORK_DIR}/tmp)
execute_process(COMMAND ${WORK_DIR}/door 0 0 WORKING_DIRECTORY ${WORK_DIR} RESULT_VARIABLE code
  OUTPUT_QUIET ERROR_VARIABLE errors TIMEOUT 60)
if(NOT code EQUAL 3)
  message(FATAL_ERROR "the door ended with ${code}, not 3: ${errors}")
endif()
file(GLOB left ${WORK_DIR}/tmp/*)
if(left)
  message(FATAL_ERROR "the door's exit left ${left} behind")
endif()
file(READ ${WORK_DIR}/ROLL.LOG roll)
if(NOT roll MATCHES "^rolled [1-6]\n$")
  message(FATAL_ERROR "the door logged: ${roll}")
endif()

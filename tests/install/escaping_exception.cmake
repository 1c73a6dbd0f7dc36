# SPDX-License-Identifier: MIT
# A door built against the kit installed in PREFIX whose main routine lets an exception escape,
# run on the host in local mode: it ends through the exit chain with exit code 250, says so on
# standard error, and leaves nothing of the kit's in TMPDIR.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
pkg_config_flags(zelvoran flags)
run(${CXX} -std=c++20 ${CMAKE_CURRENT_LIST_DIR}/doors/throwing_door.cpp ${flags}
  -o ${WORK_DIR}/door)
set(ENV{ZELVORAN_HEADLESS} 1)
file(MAKE_DIRECTORY ${WORK_DIR}/tmp)
set(ENV{TMPDIR} ${WORK_DIR}/tmp)
execute_process(COMMAND ${WORK_DIR}/door 0 0 WORKING_DIRECTORY ${WORK_DIR} RESULT_VARIABLE code
  OUTPUT_QUIET ERROR_VARIABLE errors TIMEOUT 60)
if(NOT code EQUAL 250)
  message(FATAL_ERROR "the door ended with ${code}, not 250: ${errors}")
endif()
if(NOT errors STREQUAL "zelvoran: the door's main routine let an exception escape: no dice\n")
  message(FATAL_ERROR "the door said: ${errors}")
endif()
file(GLOB left ${WORK_DIR}/tmp/*)
if(left)
  message(FATAL_ERROR "the door left ${left} behind")
endif()
file(READ ${WORK_DIR}/ENDED.LOG ended)
if(NOT ended STREQUAL "local destroyed\nexit chain\n")
  message(FATAL_ERROR "the door logged: ${ended}")
endif()

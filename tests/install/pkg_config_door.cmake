# SPDX-License-Identifier: MIT
# Builds a door's one source file with nothing but a compiler and pkg-config, against the kit
# installed in PREFIX, then runs it for a caller (see common.cmake).
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
pkg_config_flags(zelvoran flags)
run(${CXX} -std=c++20 ${SOURCE} ${flags} -o ${WORK_DIR}/door)
run_door_for_caller(${WORK_DIR}/door ${WORK_DIR})

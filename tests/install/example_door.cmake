# SPDX-License-Identifier: MIT
# Builds an example door from its own CMakeLists.txt against the kit installed in PREFIX, runs its
# own tests, then runs the door DOOR for a caller (see common.cmake), with the files RUN_FILES
# (relative to the example) in its folder.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
file(REMOVE_RECURSE ${WORK_DIR})
run(${CMAKE_COMMAND} -S ${EXAMPLE_DIR} -B ${WORK_DIR} -G Ninja -DCMAKE_PREFIX_PATH=${PREFIX}
  -DCMAKE_CXX_COMPILER=${CXX})
run(${CMAKE_COMMAND} --build ${WORK_DIR})
run(${CMAKE_CTEST_COMMAND} --test-dir ${WORK_DIR} --output-on-failure --no-tests=ignore)
file(MAKE_DIRECTORY ${WORK_DIR}/run)
foreach(name ${RUN_FILES})
  file(COPY ${EXAMPLE_DIR}/${name} DESTINATION ${WORK_DIR}/run)
endforeach()
run_door_for_caller(${WORK_DIR}/${DOOR} ${WORK_DIR}/run)

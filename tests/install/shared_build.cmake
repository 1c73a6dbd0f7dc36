# SPDX-License-Identifier: MIT
# The kit built as shared libraries (BUILD_SHARED_LIBS=ON) from SOURCE_DIR and installed into a
# prefix of its own: each library carries a versioned soname, and the hello door built on it with
# pkg-config links the shared kit and runs for a caller.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
file(REMOVE_RECURSE ${WORK_DIR})
set(build ${WORK_DIR}/build)
set(PREFIX ${WORK_DIR}/prefix)
run(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${build} -G Ninja -DCMAKE_BUILD_TYPE=Release
  -DCMAKE_CXX_COMPILER=${CXX} -DBUILD_SHARED_LIBS=ON -DZELVORAN_TESTS=OFF -DZELVORAN_BENCH=OFF
  -DZELVORAN_DOS=OFF)
run(${CMAKE_COMMAND} --build ${build} -j 4 --target zelvoran_kit zelvoran_pc zelvoran_host
  zelvoran_testing zelvoran-demo zelvoran-console)
run(${CMAKE_COMMAND} --install ${build} --prefix ${PREFIX})
file(GLOB_RECURSE kit ${PREFIX}/libzelvoran_kit.so)
if(NOT kit)
  message(FATAL_ERROR "no libzelvoran_kit.so installed in ${PREFIX}")
endif()
get_filename_component(libdir ${kit} DIRECTORY)
execute_process(COMMAND readelf --dynamic ${kit} OUTPUT_VARIABLE dynamic COMMAND_ERROR_IS_FATAL ANY)
if(NOT dynamic MATCHES "SONAME[^\n]*libzelvoran_kit\\.so\\.${VERSION_MAJOR_MINOR}\\]")
  message(FATAL_ERROR
    "libzelvoran_kit.so has no soname of version ${VERSION_MAJOR_MINOR}:\n${dynamic}")
endif()
pkg_config_flags(zelvoran flags)
run(${CXX} -std=c++20 ${SOURCE} ${flags} -o ${WORK_DIR}/door)
execute_process(COMMAND readelf --dynamic ${WORK_DIR}/door OUTPUT_VARIABLE door_dynamic)
if(NOT door_dynamic MATCHES "libzelvoran_kit\\.so\\.${VERSION_MAJOR_MINOR}")
  message(FATAL_ERROR "the door does not link the shared kit:\n${door_dynamic}")
endif()
# A private prefix is not in the loader's search: the sysop names it, as for any library there.
set(ENV{LD_LIBRARY_PATH} ${libdir})
run_door_for_caller(${WORK_DIR}/door ${WORK_DIR})

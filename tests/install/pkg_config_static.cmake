# SPDX-License-Identifier: MIT
# What pkg-config gives a door author for the kit installed in PREFIX: --cflags only the include
# folder (no -std, none of ncurses's macros), so that a door that asks for C++23 first keeps it;
# --static everything a fully static door links with (zlib among it), and such a door runs.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
pkg_config_flags(zelvoran cflags --cflags)
foreach(flag ${cflags})
  if(NOT flag MATCHES "^-I")
    message(FATAL_ERROR "pkg-config --cflags gives ${flag}: ${cflags}")
  endif()
endforeach()

file(WRITE ${WORK_DIR}/cxx23.cpp "#include <zelvoran/zelvoran.h>
static_assert(__cplusplus > 202002L, \"the door asked for C++23\");
int main() { return 0; }
")
run(${CXX} -std=c++23 ${cflags} -fsyntax-only ${WORK_DIR}/cxx23.cpp)

pkg_config_flags(zelvoran static_flags --static --cflags --libs)
run(${CXX} -std=c++20 -static ${SOURCE} ${static_flags} -o ${WORK_DIR}/door)
execute_process(COMMAND readelf --dynamic ${WORK_DIR}/door OUTPUT_VARIABLE dynamic)
if(dynamic MATCHES "NEEDED")
  message(FATAL_ERROR "the static door needs shared libraries:\n${dynamic}")
endif()
run_door_for_caller(${WORK_DIR}/door ${WORK_DIR})

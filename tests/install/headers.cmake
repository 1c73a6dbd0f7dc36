# SPDX-License-Identifier: MIT
# Every header installed in PREFIX compiles on its own, and all of them together beside the
# system headers a door includes and `using namespace std;`, with warnings as errors; so no
# installed header includes one that is not installed. The kit's names stay in its namespace and
# its macros carry its prefix.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
set(flags -std=c++20 -fsyntax-only -Wall -Wextra -Wpedantic -Werror -I${PREFIX}/include)
file(GLOB_RECURSE headers RELATIVE ${PREFIX}/include ${PREFIX}/include/zelvoran/*.h)
list(SORT headers)
list(LENGTH headers count)
if(count LESS 10)
  message(FATAL_ERROR "only ${count} headers installed in ${PREFIX}/include/zelvoran")
endif()
set(all "")
foreach(header ${headers})
  string(MAKE_C_IDENTIFIER ${header} name)
  file(WRITE ${WORK_DIR}/${name}.cpp "#include <${header}>\n")
  run(${CXX} ${flags} ${WORK_DIR}/${name}.cpp)
  string(APPEND all "#include <${header}>\n")
endforeach()
set(system "#include <fcntl.h>\n#include <unistd.h>\n\n#include <cstdio>\n#include <cstdlib>\n")
file(WRITE ${WORK_DIR}/system_first.cpp "${system}\nusing namespace std;\n\n${all}")
run(${CXX} ${flags} ${WORK_DIR}/system_first.cpp)
file(WRITE ${WORK_DIR}/kit_first.cpp "${all}\n${system}\nusing namespace std;\n")
run(${CXX} ${flags} ${WORK_DIR}/kit_first.cpp)

# The kit's names are its own: beside all its headers a door may have global names of its own
# that the kit's operations and types also carry.
file(WRITE ${WORK_DIR}/global_names.cpp "${system}\n${all}
using namespace std;
int halt = 0, reset = 0, eof = 0, assign = 0, append = 0, seek = 0, door_write = 0;
int door_session = 0, exit_code = 0, random_seed = 0, multitasker = 0;
struct Text {};
struct DoorSession {};
namespace test_machine {}
int main() { return halt + reset + eof + assign + append + seek + door_write + door_session; }
")
run(${CXX} ${flags} ${WORK_DIR}/global_names.cpp)

# Every macro the installed headers define carries the ZELVORAN_ prefix: the macros of all of
# them, less those of the standard headers they include, all start with it.
set(standard "#include <cstddef>\n#include <cstdint>\n#include <functional>\n#include <string>\n#include <string_view>\n#include <type_traits>\n#include <vector>\n")
file(WRITE ${WORK_DIR}/standard.cpp "${standard}")
file(WRITE ${WORK_DIR}/kit_macros.cpp "${standard}${all}")
foreach(name standard kit_macros)
  execute_process(COMMAND ${CXX} -std=c++20 -dM -E -I${PREFIX}/include ${WORK_DIR}/${name}.cpp
    OUTPUT_VARIABLE ${name}_out COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX MATCHALL "#define [A-Za-z_0-9]+" ${name}_list "${${name}_out}")
endforeach()
list(REMOVE_ITEM kit_macros_list ${standard_list})
foreach(macro ${kit_macros_list})
  if(NOT macro MATCHES "^#define ZELVORAN_")
    message(FATAL_ERROR "an installed header defines ${macro}, without the ZELVORAN_ prefix")
  endif()
endforeach()

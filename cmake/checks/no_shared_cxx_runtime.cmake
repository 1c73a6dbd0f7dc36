# SPDX-License-Identifier: MIT
# cmake -DREADELF=<readelf> -DPROGRAM=<program> -P no_shared_cxx_runtime.cmake: fails when the
# program needs the shared C++ runtime (libstdc++, libgcc_s) or libm, which a door that carries its
# runtime inside it maps at every start.
execute_process(COMMAND ${READELF} -d ${PROGRAM} OUTPUT_VARIABLE dynamic RESULT_VARIABLE code)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "${READELF} could not read ${PROGRAM}")
endif()
string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[(libstdc\\+\\+|libgcc_s|libm)\\.so[^]]*\\]" found "${dynamic}")
if(found)
  list(JOIN found "\n" lines)
  message(FATAL_ERROR "${PROGRAM} needs the shared C++ runtime:\n${lines}")
endif()
message(STATUS "${PROGRAM} carries its C++ runtime")

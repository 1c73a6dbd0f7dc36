# SPDX-License-Identifier: MIT
# Prints the size of a .COM program that stays resident: its file, and what it keeps of memory
# (up to __resident_end, PSP included). PROGRAM: the .COM file; MAP: the linker's map of it.
file(SIZE ${PROGRAM} file_bytes)
file(STRINGS ${MAP} line REGEX "^ +0x[0-9a-fA-F]+ +__resident_end = ")
string(REGEX MATCH "0x[0-9a-fA-F]+" hex "${line}")
if(hex STREQUAL "")
  message(FATAL_ERROR "${MAP} does not give __resident_end")
endif()
math(EXPR resident "${hex}" OUTPUT_FORMAT DECIMAL)
get_filename_component(name ${PROGRAM} NAME)
message(STATUS "${name}: ${file_bytes} bytes of file; ${resident} bytes resident")

# Prints the size of each part of a DOS .EXE program (small model: the code in one segment, the
# data, the least heap and the stack in the other) and fails when one of them does not fit its
# 64 KB segment. PROGRAM: the .EXE file; MAP: the linker's map of it.
set(SEGMENT_BYTES 65536)
set(DATA_ORIGIN 16)      # as platform/dos/dos.ld
set(STACK_RESERVE 8192)
set(HEAP_MINIMUM 16384)

function(map_symbol name result)
  file(STRINGS ${MAP} line REGEX "^ +0x[0-9a-fA-F]+ +${name} = ")
  string(REGEX MATCH "0x[0-9a-fA-F]+" hex "${line}")
  if(hex STREQUAL "")
    message(FATAL_ERROR "${MAP} does not give ${name}")
  endif()
  math(EXPR value "${hex}" OUTPUT_FORMAT DECIMAL)
  set(${result} ${value} PARENT_SCOPE)
endfunction()

file(SIZE ${PROGRAM} file_bytes)
map_symbol(__code_bytes code_bytes)
map_symbol(__data_file_end data_file_end)
map_symbol(__bss_end bss_end)
math(EXPR data_bytes "${data_file_end} - ${DATA_ORIGIN}")
math(EXPR cleared_bytes "${bss_end} - ${data_file_end}")
math(EXPR data_segment_bytes "${bss_end} + ${HEAP_MINIMUM} + ${STACK_RESERVE}")
math(EXPR heap_room "${SEGMENT_BYTES} - ${bss_end} - ${STACK_RESERVE}")
get_filename_component(name ${PROGRAM} NAME)
message(STATUS "${name}: ${file_bytes} bytes of file; code ${code_bytes} of its segment's "
  "${SEGMENT_BYTES}; data ${data_bytes} and cleared data ${cleared_bytes}, with the stack's "
  "${STACK_RESERVE} and the least heap's ${HEAP_MINIMUM}: ${data_segment_bytes} of the data "
  "segment's ${SEGMENT_BYTES} (heap up to ${heap_room})")
if(code_bytes GREATER SEGMENT_BYTES)
  message(FATAL_ERROR "${name}: the code does not fit its 64 KB segment")
endif()
if(data_segment_bytes GREATER SEGMENT_BYTES)
  message(FATAL_ERROR "${name}: the data, the least heap and the stack do not fit their 64 KB segment")
endif()

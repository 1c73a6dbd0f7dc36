# Prints the size of a DOS .COM program and fails when it and its data and stack do not fit the
# one 64 KB segment it runs in. PROGRAM: the .COM file; MAP: the linker's map of it.
set(SEGMENT_BYTES 65536)
set(LOAD_OFFSET 256)     # the PSP comes first
set(STACK_RESERVE 8192)  # as platform/dos/dos.ld keeps

file(SIZE ${PROGRAM} file_bytes)
file(STRINGS ${MAP} bss_end_line REGEX "__bss_end = \\.")
string(REGEX MATCH "0x[0-9a-fA-F]+" bss_end_hex "${bss_end_line}")
math(EXPR memory_bytes "${bss_end_hex} + ${STACK_RESERVE}" OUTPUT_FORMAT DECIMAL)
math(EXPR data_bytes "${bss_end_hex} - ${LOAD_OFFSET} - ${file_bytes}" OUTPUT_FORMAT DECIMAL)
get_filename_component(name ${PROGRAM} NAME)
message(STATUS "${name}: ${file_bytes} bytes of file, ${data_bytes} bytes of cleared data; "
  "${memory_bytes} of the segment's ${SEGMENT_BYTES} bytes with the PSP and the stack")
if(memory_bytes GREATER SEGMENT_BYTES)
  message(FATAL_ERROR "${name} does not fit one 64 KB segment")
endif()

# SPDX-License-Identifier: MIT
# Prints the size of each part of a DOS .EXE program (small model: the code in one segment, the
# data, the least heap and the stack in the other) and fails when one of them does not fit its
# 64 KB segment, or when the file does not hold the data where the code addresses it: every
# section of the data segment loaded at its run address plus one distance (where the segment
# starts in the file), and the MZ header's size covering all of them. PROGRAM: the .EXE file;
# MAP: the linker's map of it.
set(SEGMENT_BYTES 65536)
set(DATA_ORIGIN 16)      # as platform/dos/dos.ld
set(HEADER_BYTES 32)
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

# The output sections of the map with their run address, size and load address (the run address
# when the map gives none); NOLOAD sections are not in the file.
function(check_section_placement)
  map_symbol(__data_load data_load)
  file(STRINGS ${MAP} lines REGEX "^\\.[a-z_.]+ +0x[0-9a-fA-F]+ +0x[0-9a-fA-F]+")
  set(file_end 0)
  foreach(line IN LISTS lines)
    string(REGEX MATCH "^(\\.[a-z_.]+) +(0x[0-9a-fA-F]+) +(0x[0-9a-fA-F]+)( load address (0x[0-9a-fA-F]+))?" 
      _ "${line}")
    set(section ${CMAKE_MATCH_1})
    math(EXPR run "${CMAKE_MATCH_2}")
    math(EXPR size "${CMAKE_MATCH_3}")
    set(load ${run})
    if(CMAKE_MATCH_5)
      math(EXPR load "${CMAKE_MATCH_5}")
    endif()
    if(size EQUAL 0 OR section STREQUAL ".bss")
      continue()
    elseif(section STREQUAL ".header")
      set(distance 0)
    elseif(section STREQUAL ".text")
      set(distance ${HEADER_BYTES})
    else()
      set(distance ${data_load})
    endif()
    math(EXPR found "${load} - ${run}")
    if(NOT found EQUAL distance)
      message(FATAL_ERROR "${name}: ${section} is loaded ${found} bytes past its run address, "
        "not ${distance}: the code would find it in the wrong place")
    endif()
    math(EXPR end "${load} + ${size}")
    if(end GREATER file_end)
      set(file_end ${end})
    endif()
  endforeach()
  # The header's bytes in the last 512-byte page and its count of pages.
  file(READ ${PROGRAM} header HEX OFFSET 2 LIMIT 4)
  string(SUBSTRING "${header}" 0 2 last_low)
  string(SUBSTRING "${header}" 2 2 last_high)
  string(SUBSTRING "${header}" 4 2 pages_low)
  string(SUBSTRING "${header}" 6 2 pages_high)
  math(EXPR last "0x${last_high}${last_low}")
  math(EXPR pages "0x${pages_high}${pages_low}")
  if(last EQUAL 0)
    math(EXPR header_bytes "${pages} * 512")
  else()
    math(EXPR header_bytes "(${pages} - 1) * 512 + ${last}")
  endif()
  file(SIZE ${PROGRAM} file_bytes)
  if(header_bytes LESS file_end OR NOT header_bytes EQUAL file_bytes)
    message(FATAL_ERROR "${name}: the header gives ${header_bytes} bytes of image, the file has "
      "${file_bytes} and its sections end at ${file_end}")
  endif()
endfunction()
check_section_placement()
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

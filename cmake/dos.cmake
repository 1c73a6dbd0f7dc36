# SPDX-License-Identifier: MIT
# The DOS build: programs on the kit's freestanding folders and platform/dos/ compiled for real
# mode (16-bit code on a 386, freestanding, no exceptions or RTTI) and linked into small-model
# .EXE files: the code in one 64 KB segment, the data, heap and stack in another.

set(ZELVORAN_DOS_FLAGS -m16 -march=i386 -ffreestanding -fno-pic -fno-exceptions -fno-rtti
  -fno-asynchronous-unwind-tables -fno-threadsafe-statics -fno-stack-protector -Os -std=c++20
  -ffunction-sections -fdata-sections -Wall -Wextra -Werror)
file(GLOB ZELVORAN_DOS_PLATFORM_SOURCES CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/platform/dos/*.S ${PROJECT_SOURCE_DIR}/platform/dos/*.cpp)
# What every platform shares: the text files over their hooks.
list(APPEND ZELVORAN_DOS_PLATFORM_SOURCES ${PROJECT_SOURCE_DIR}/platform/text_files.cpp)
set(ZELVORAN_DOS_LINKER_SCRIPT ${PROJECT_SOURCE_DIR}/platform/dos/dos.ld)

# Whether the compiler can build for DOS (g++ with the 32-bit headers of g++-multilib).
function(zelvoran_check_dos_compiler result)
  set(probe ${CMAKE_CURRENT_BINARY_DIR}/dos-probe)
  file(WRITE ${probe}/probe.cpp "#include <cstdint>\nstd::uint32_t probe(std::uint16_t x) { return x; }\n")
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} ${ZELVORAN_DOS_FLAGS} -c probe.cpp -o probe.o
    WORKING_DIRECTORY ${probe} RESULT_VARIABLE failed OUTPUT_QUIET ERROR_QUIET)
  if(failed)
    set(${result} FALSE PARENT_SCOPE)
  else()
    set(${result} TRUE PARENT_SCOPE)
  endif()
endfunction()

# zelvoran_add_dos_program(NAME <NAME> SOURCES <files...> [CODE_PADDING <bytes>]): <NAME>.EXE in
# the current binary directory from the sources, comm/ and platform/dos/ (what nothing calls is
# left out), its size printed and checked against the two 64 KB segments and its sections' places
# in the file checked against the map; the target is dos_<NAME>. CODE_PADDING adds that many bytes
# to the end of the code, which moves the data segment (for the tests of the layout).
function(zelvoran_add_dos_program)
  cmake_parse_arguments(ARG "" "NAME;CODE_PADDING" "SOURCES" ${ARGN})
  set(padding)
  if(ARG_CODE_PADDING)
    set(padding -Wl,--defsym=__code_padding=${ARG_CODE_PADDING})
  endif()
  file(GLOB comm_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/comm/*.cpp)
  set(sources ${ARG_SOURCES} ${comm_sources} ${ZELVORAN_DOS_PLATFORM_SOURCES})
  set(program ${CMAKE_CURRENT_BINARY_DIR}/${ARG_NAME}.EXE)
  set(map ${CMAKE_CURRENT_BINARY_DIR}/${ARG_NAME}.map)
  file(GLOB_RECURSE headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/comm/*.h
    ${PROJECT_SOURCE_DIR}/ansi/*.h ${PROJECT_SOURCE_DIR}/env/*.h ${PROJECT_SOURCE_DIR}/door/*.h
    ${PROJECT_SOURCE_DIR}/demo/*.h ${PROJECT_SOURCE_DIR}/platform/*.h
    ${PROJECT_SOURCE_DIR}/platform/dos/*.inc)
  # Linked as ELF, where ld leaves out the sections nothing reaches (it keeps every one when it
  # writes a flat binary itself), then copied out flat: the file is the sections at their load
  # addresses, which the script gives.
  set(linked ${CMAKE_CURRENT_BINARY_DIR}/${ARG_NAME}.elf)
  add_custom_command(OUTPUT ${program}
    COMMAND ${CMAKE_CXX_COMPILER} ${ZELVORAN_DOS_FLAGS} -I${PROJECT_SOURCE_DIR}
      -nostdlib -static -Wl,--nmagic -Wl,--gc-sections -Wl,--no-check-sections
      -Wl,-z,noexecstack -Wl,--build-id=none
      -Wl,-T,${ZELVORAN_DOS_LINKER_SCRIPT} -Wl,-Map,${map} ${padding}
      ${sources} -o ${linked}
    COMMAND ${CMAKE_OBJCOPY} -O binary ${linked} ${program}
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=${program} -DMAP=${map}
      -P ${PROJECT_SOURCE_DIR}/cmake/dos_size.cmake
    DEPENDS ${sources} ${headers} ${ZELVORAN_DOS_LINKER_SCRIPT}
      ${PROJECT_SOURCE_DIR}/cmake/dos_size.cmake
    COMMENT "DOS program ${ARG_NAME}.EXE"
    VERBATIM)
  add_custom_target(dos_${ARG_NAME} ALL DEPENDS ${program})
endfunction()

# The demonstration door for DOS, from the same sources as the Linux one: ZELVORAN.EXE.
function(zelvoran_add_dos_door)
  file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/ansi/*.cpp ${PROJECT_SOURCE_DIR}/env/*.cpp
    ${PROJECT_SOURCE_DIR}/door/*.cpp ${PROJECT_SOURCE_DIR}/demo/*.cpp)
  zelvoran_add_dos_program(NAME ZELVORAN SOURCES ${sources})
endfunction()

# ZVFOSSIL.COM, the resident FOSSIL over the kit's UART driver (platform/dos/fossil/): a .COM
# program of one segment, linked by its own script, from comm/uart.cpp and the parts of
# platform/dos/ that serve interrupts; its resident size is printed.
function(zelvoran_add_dos_fossil)
  set(folder ${PROJECT_SOURCE_DIR}/platform/dos/fossil)
  set(sources ${folder}/zvfossil.S ${folder}/zvfossil.cpp ${PROJECT_SOURCE_DIR}/comm/uart.cpp
    ${PROJECT_SOURCE_DIR}/platform/dos/cpu.cpp ${PROJECT_SOURCE_DIR}/platform/dos/interrupts.S
    ${PROJECT_SOURCE_DIR}/platform/dos/module_state.cpp)
  set(program ${CMAKE_CURRENT_BINARY_DIR}/ZVFOSSIL.COM)
  set(map ${CMAKE_CURRENT_BINARY_DIR}/ZVFOSSIL.map)
  file(GLOB headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/comm/*.h ${PROJECT_SOURCE_DIR}/platform/*.h
    ${PROJECT_SOURCE_DIR}/platform/dos/*.h ${PROJECT_SOURCE_DIR}/platform/dos/*.inc)
  add_custom_command(OUTPUT ${program}
    COMMAND ${CMAKE_CXX_COMPILER} ${ZELVORAN_DOS_FLAGS} -I${PROJECT_SOURCE_DIR}
      -nostdlib -static -Wl,--nmagic -Wl,--gc-sections -Wl,--no-check-sections
      -Wl,-T,${folder}/zvfossil.ld -Wl,-Map,${map} ${sources} -o ${program}
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=${program} -DMAP=${map}
      -P ${PROJECT_SOURCE_DIR}/cmake/dos_com_size.cmake
    DEPENDS ${sources} ${headers} ${folder}/zvfossil.ld ${PROJECT_SOURCE_DIR}/cmake/dos_com_size.cmake
    COMMENT "DOS program ZVFOSSIL.COM"
    VERBATIM)
  add_custom_target(dos_ZVFOSSIL ALL DEPENDS ${program})
endfunction()

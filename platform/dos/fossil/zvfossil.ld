/* SPDX-License-Identifier: MIT */
/* ZVFOSSIL.COM: a .COM program, one segment that DOS loads after the program's PSP, so that every
   address is an offset from the PSP and the file holds what follows offset 100h: the code, the
   constants and the initialised data. The cleared data follows in memory; what stays resident is
   everything up to its end (__resident_end). All sections run where they are loaded, so the file
   holds each at its own address. */
OUTPUT_FORMAT(binary)
ENTRY(_start)

COM_ORIGIN = 0x100;         /* after the PSP */
SEGMENT_TOP = 0x10000;
DOS_STACK_RESERVE = 0x200;  /* DOS's stack at the segment's top, in use while the start-up clears */

SECTIONS
{
    .text COM_ORIGIN : { *(.text.start) *(.text .text.*) }
    .rodata : { *(.rodata .rodata.*) }
    .init_array : {
        __init_array_start = .;
        KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
        KEEP(*(.init_array .ctors))
        __init_array_end = .;
    }
    .data : { *(.data .data.*) }
    .bss (NOLOAD) : {
        . = ALIGN(4);
        __bss_start = .;
        *(.bss .bss.*) *(COMMON)
        . = ALIGN(16);
        __bss_end = .;
    }
    __resident_end = __bss_end;
    /DISCARD/ : { *(.eh_frame*) *(.comment) *(.note*) *(.fini_array*) *(.dtors) }
}

ASSERT(__resident_end <= SEGMENT_TOP - DOS_STACK_RESERVE, "ZVFOSSIL.COM does not fit its 64 KB segment")

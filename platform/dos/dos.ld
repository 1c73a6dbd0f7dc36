/* A DOS .COM program: one segment, loaded at offset 100h after the PSP, the file the bytes from
   there on. The uninitialised data follows the file and is cleared by the start-up; the stack
   grows down from the top of the segment. */
OUTPUT_FORMAT(binary)
ENTRY(_start)

COM_LOAD_OFFSET = 0x100;
SEGMENT_TOP = 0xFFFE;       /* the stack pointer DOS gives a .COM program */
STACK_RESERVE = 0x2000;     /* room kept below it for the program's stack */

SECTIONS
{
    . = COM_LOAD_OFFSET;
    .text : { *(.text.start) *(.text .text.*) }
    .rodata : { *(.rodata .rodata.*) }
    .init_array : {
        __init_array_start = .;
        KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
        KEEP(*(.init_array .ctors))
        __init_array_end = .;
    }
    .data : { *(.data .data.*) }
    __file_end = .;
    .bss (NOLOAD) : {
        . = ALIGN(4);
        __bss_start = .;
        *(.bss .bss.*) *(COMMON)
        . = ALIGN(4);
        __bss_end = .;
    }
    /DISCARD/ : { *(.eh_frame*) *(.comment) *(.note*) *(.fini_array*) *(.dtors) }
}

ASSERT(__bss_end + STACK_RESERVE <= SEGMENT_TOP, "the program and its stack do not fit one 64 KB segment")

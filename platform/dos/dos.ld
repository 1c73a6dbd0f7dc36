/* SPDX-License-Identifier: MIT */
/* A DOS .EXE program in two segments: the code in one, from offset 0, and the data, the heap and
   the stack in the other (DS = ES = SS), which starts at the first paragraph after the code. Its
   first paragraph is left empty, so that no object sits at the null pointer. The MZ header is
   written here from the sizes of the two; the program needs no relocations: SS in the header is the
   data segment, which the start-up makes DS and ES. The file is the header, the code, and the
   data's initialised part; the cleared data follows in memory.

   Every section that goes into the file has its load address given here, as its run address plus
   where its segment starts in the file: left to itself, GNU ld rounds a section's load address up
   to the section's alignment, which moves the section in the file away from where the code
   addresses it whenever the code's size is not a multiple of that alignment. The build checks the
   map (cmake/dos_size.cmake): one distance from run to load address for all of the data segment's
   sections, and a header whose size covers all of them. The program is linked as ELF, so that
   what nothing calls is left out, and copied out flat by objcopy. */
ENTRY(_start)

HEADER_BYTES = 32;          /* two paragraphs: the fixed part of the header, no relocations */
DATA_ORIGIN = 0x10;         /* the data segment's first offset in use */
PARAGRAPH = 16;            /* a segment starts on one */
STACK_RESERVE = 0x2000;     /* room kept for the program's stack */
HEAP_MINIMUM = 0x4000;      /* the least heap the program loads with */
SEGMENT_TOP = 0x10000;

SECTIONS
{
    .header 0 : AT(0) {
        SHORT(0x5A4D)                                   /* "MZ" */
        SHORT(__file_bytes % 512)                       /* bytes in the last page */
        SHORT((__file_bytes + 511) / 512)               /* 512-byte pages of the file */
        SHORT(0)                                        /* relocations */
        SHORT(HEADER_BYTES / 16)                        /* header paragraphs */
        SHORT(__minimum_paragraphs)                     /* memory needed past the image */
        SHORT(0xFFFF)                                   /* memory wanted: all there is */
        SHORT(__data_paragraph)                         /* SS, from the load segment */
        SHORT(__initial_stack)                          /* SP */
        SHORT(0)                                        /* checksum */
        SHORT(_start)                                   /* IP */
        SHORT(0)                                        /* CS, from the load segment */
        SHORT(0x1C)                                     /* where relocations would be */
        SHORT(0)                                        /* overlay */
        LONG(0)                                         /* up to the two paragraphs */
    }

    /* The build may pad the code (zelvoran_add_dos_program's CODE_PADDING), to show that the
       data stays where the code addresses it whatever the code's size. */
    .text 0 : AT(HEADER_BYTES) {
        *(.text.start) *(.text .text.*)
        . += DEFINED(__code_padding) ? __code_padding : 0;
    }
    __code_bytes = ALIGN(SIZEOF(.text), PARAGRAPH);
    __data_paragraph = __code_bytes / PARAGRAPH;
    __data_load = HEADER_BYTES + __code_bytes;   /* where data offset 0 is in the file */

    .rodata DATA_ORIGIN : AT(__data_load + DATA_ORIGIN) {
        *(.rodata .rodata.*)
    }
    .init_array : AT(__data_load + ADDR(.init_array)) {
        __init_array_start = .;
        KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
        KEEP(*(.init_array .ctors))
        __init_array_end = .;
    }
    .data : AT(__data_load + ADDR(.data)) { *(.data .data.*) }
    __data_file_end = .;
    .bss (NOLOAD) : {
        . = ALIGN(4);
        __bss_start = .;
        *(.bss .bss.*) *(COMMON)
        . = ALIGN(16);
        __bss_end = .;
    }
    /DISCARD/ : { *(.eh_frame*) *(.comment) *(.note*) *(.fini_array*) *(.dtors) }
}

__file_bytes = __data_load + __data_file_end;
__initial_stack = __bss_end + HEAP_MINIMUM + STACK_RESERVE;
__minimum_paragraphs = (__initial_stack - __data_file_end + 15) / 16;

ASSERT(SIZEOF(.text) <= SEGMENT_TOP, "the program's code does not fit its 64 KB segment")
ASSERT(__initial_stack <= SEGMENT_TOP - 2, "the program's data, least heap and stack do not fit their 64 KB segment")

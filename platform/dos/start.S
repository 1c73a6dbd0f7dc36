/* SPDX-License-Identifier: MIT */
// The start-up of the .EXE program (the interrupt entries are in interrupts.S). Real mode, two
// segments: the code in CS, the data, heap and stack in DS = ES = SS (dos.ld). The C++ code is
// compiled for 16-bit mode with 32-bit registers, so it is called with CALLL, returns with RETL
// and keeps EBX, ESI, EDI and EBP.
        .code16
        .set    PSP_MEMORY_TOP, 2           // the PSP's word: the segment past the program's memory
        .set    SEGMENT_PARAGRAPHS, 0x1000  // 64 KB

// ---- Start-up ---------------------------------------------------------------------------------
// DOS enters with CS at the code, SS:SP in the data segment as the header says, DS = ES = the
// PSP. The data segment becomes DS and ES; its cleared part is cleared; the stack moves to the top
// of what DOS gave the segment (at most its 64 KB), which is also where the heap ends.
        .section .text.start, "ax"
        .globl  _start
_start:
        cld
        movw    %ds, %dx                // the PSP
        movw    %ss, %bx                // the data segment
        movw    %bx, %cs:dos_code_data_segment
        movw    %es:PSP_MEMORY_TOP, %si
        movw    %bx, %ds
        movw    %bx, %es
        movw    $__bss_start, %di       // what the file does not hold is zero before anything runs
        movw    $__bss_end, %cx
        subw    %di, %cx
        xorb    %al, %al
        rep stosb
        movw    %dx, dos_psp_segment
        subw    %bx, %si                // paragraphs from the data segment to the memory's end
        cmpw    $SEGMENT_PARAGRAPHS, %si
        jb      1f
        movw    $SEGMENT_PARAGRAPHS, %si
1:      movzwl  %si, %esi
        shll    $4, %esi
        movl    %esi, dos_segment_top
        subl    $4, %esi
        cli
        movl    %esi, %esp
        sti
        movw    $__init_array_start, %si  // the static initialisers, in order
1:      cmpw    $__init_array_end, %si
        jae     2f
        calll   *(%si)
        addw    $4, %si
        jmp     1b
2:      pushl   $0                      // main(0, nullptr): the command line is read from the PSP
        pushl   $0
        calll   main
        pushl   %eax
        calll   dos_exit                // main's result as the exit code, through the exit chain

        .data
        .globl  dos_psp_segment, dos_segment_top
dos_psp_segment:
        .word   0
        .p2align 2
dos_segment_top:                        // the end of the data segment DOS gave: heap's end, stack's top
        .long   0


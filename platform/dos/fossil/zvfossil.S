/* SPDX-License-Identifier: MIT */
// ZVFOSSIL.COM's machine code: the start-up of the .COM program and the entry of interrupt 14h.
// A .COM program is one segment (CS = DS = ES = SS, the PSP at offset 0, zvfossil.ld), so the
// data segment the interrupt entries switch to is CS. The C++ code is compiled for 16-bit mode
// with 32-bit registers: it is called with CALLL, returns with RETL and keeps EBX, ESI, EDI and
// EBP.
        .code16
        .set    INSTALL_STACK_BYTES, 1024
        .set    SERVICE_STACK_BYTES, 1024
#include "platform/dos/register_record.inc"
        .set    FOSSIL_SIGNATURE, 0x1954
        .set    FOSSIL_HIGHEST_FUNCTION, 0x1B

// ---- Start-up ---------------------------------------------------------------------------------
// DOS enters at offset 100h with every segment register on the PSP and SP at the top of the
// segment. The cleared data is cleared (on DOS's stack, which lies above it), the stack moves into
// the program, the static initialisers run, then zvfossil_main, whose result is the exit code of a
// program that does not stay resident.
        .section .text.start, "ax"
        .globl  _start
_start:
        cld
        movw    %cs, %cs:dos_code_data_segment
        movw    $__bss_start, %di
        movw    $__bss_end, %cx
        subw    %di, %cx
        xorb    %al, %al
        rep stosb
        cli
        movl    $(install_stack + INSTALL_STACK_BYTES), %esp
        sti
        movw    $__init_array_start, %si
1:      cmpw    $__init_array_end, %si
        jae     2f
        calll   *(%si)
        addw    $4, %si
        jmp     1b
2:      calll   zvfossil_main
        movb    $0x4C, %ah              // AL: the exit code
        int     $0x21

// ---- Interrupt 14h ----------------------------------------------------------------------------
// The FOSSIL's entry: the signature at offset 6 and the highest function at offset 8, where
// programs look for them. The caller's registers go into zvfossil_registers; zvfossil_serve runs on
// a stack of its own and says whether it served the call (AX, BX, CX and DX then come back from
// the record, every other register as it was) or the interrupt goes on to the vector that was
// there before. A call that comes while one is served (from an interrupt handler) goes on too.
        .text
        .globl  zvfossil_entry
zvfossil_entry:
        jmp     1f
        .byte   0, 0, 0, 0
        .word   FOSSIL_SIGNATURE
        .byte   FOSSIL_HIGHEST_FUNCTION
1:      cmpb    $0, %cs:serving
        jne     pass_on
        movb    $1, %cs:serving
        movw    %ss, %cs:caller_ss
        movw    %sp, %cs:caller_sp
        movw    %ds, %cs:caller_ds
        pushw   %cs
        popw    %ss                     // no interrupt comes between these two moves
        movl    $(service_stack + SERVICE_STACK_BYTES), %esp
        pushal
        pushw   %es
        pushw   %fs
        pushw   %gs
        pushw   %cs
        popw    %ds
        movw    %ax, zvfossil_registers + R_AX
        movw    %bx, zvfossil_registers + R_BX
        movw    %cx, zvfossil_registers + R_CX
        movw    %dx, zvfossil_registers + R_DX
        movw    %bp, zvfossil_registers + R_BP
        movw    %si, zvfossil_registers + R_SI
        movw    %di, zvfossil_registers + R_DI
        movw    %es, zvfossil_registers + R_ES
        movw    caller_ds, %ax
        movw    %ax, zvfossil_registers + R_DS
        pushw   %cs
        popw    %es
        cld
        calll   zvfossil_serve
        movl    %eax, %ecx              // served or not
        popw    %gs
        popw    %fs
        popw    %es
        testl   %ecx, %ecx
        jz      2f
        popal
        movw    zvfossil_registers + R_AX, %ax
        movw    zvfossil_registers + R_BX, %bx
        movw    zvfossil_registers + R_CX, %cx
        movw    zvfossil_registers + R_DX, %dx
        call    back_to_caller
        iret
2:      popal
        call    back_to_caller
pass_on:
        ljmp    *%cs:zvfossil_previous_vector

// The caller's stack and DS again, and the entry free for the next call; returns on the caller's
// stack with every other register kept.
back_to_caller:
        popw    %cs:return_address
        cli
        movw    %cs:caller_ss, %ss
        movw    %cs:caller_sp, %sp
        movw    %cs:caller_ds, %ds
        movb    $0, %cs:serving
        jmp     *%cs:return_address

serving:        .byte 0
caller_ss:      .word 0
caller_sp:      .word 0
caller_ds:      .word 0
return_address: .word 0
        .globl  zvfossil_previous_vector
zvfossil_previous_vector:               // offset, then segment: what LJMP takes
        .long   0

        .bss
        .p2align 2
install_stack:
        .space  INSTALL_STACK_BYTES
service_stack:
        .space  SERVICE_STACK_BYTES

/* SPDX-License-Identifier: MIT */
// The machine code every DOS program of the kit shares, whatever its start-up: the entries of the
// hardware interrupts the kit's handlers serve, and a software interrupt made with a register
// record. The C++ code is compiled for 16-bit mode with 32-bit registers, so it is called with
// CALLL, returns with RETL and keeps EBX, ESI, EDI and EBP.
        .code16
        .set    DOS_IRQ_STACK_BYTES, 1024   // dos_irq_stack in cpu.cpp

// The data segment, where the interrupt entries find it whatever DS holds when they come; the
// start-up sets it.
        .text
        .globl  dos_code_data_segment
dos_code_data_segment:
        .word   0

// ---- Hardware interrupt entries ---------------------------------------------------------------
// One entry per IRQ vector: it saves every register, switches to a stack of its own, calls the
// handler installed for that IRQ with DS and ES on the program's data segment and the direction flag
// clear, and returns from the interrupt. The handler runs with interrupts masked and sends its own
// end of interrupt; it never unmasks them, so the one stack is never entered twice.
        .macro  IRQ_ENTRY irq
        .globl  dos_irq_entry_\irq
dos_irq_entry_\irq:
        pushl   %eax
        movw    $(\irq * 4), %ax
        jmp     irq_common
        .endm

        IRQ_ENTRY 0
        IRQ_ENTRY 1
        IRQ_ENTRY 2
        IRQ_ENTRY 3
        IRQ_ENTRY 4
        IRQ_ENTRY 5
        IRQ_ENTRY 6
        IRQ_ENTRY 7
        IRQ_ENTRY 8
        IRQ_ENTRY 9
        IRQ_ENTRY 10
        IRQ_ENTRY 11
        IRQ_ENTRY 12
        IRQ_ENTRY 13
        IRQ_ENTRY 14
        IRQ_ENTRY 15

irq_common:
        pushl   %ecx
        pushl   %edx
        pushl   %ebx
        pushl   %ebp
        pushl   %esi
        pushl   %edi
        pushw   %ds
        pushw   %es
        pushw   %fs
        pushw   %gs
        movw    %ss, %cx                // the interrupted stack, to go back to
        movl    %esp, %edx
        movw    %cs:dos_code_data_segment, %bx
        movw    %bx, %ds
        movw    %bx, %es
        movw    %bx, %ss                // no interrupt comes between these two moves
        movl    $(dos_irq_stack + DOS_IRQ_STACK_BYTES), %esp
        pushl   %ecx
        pushl   %edx
        cld
        movzwl  %ax, %eax
        calll   *dos_irq_handlers(%eax)
        popl    %edx
        popl    %ecx
        movw    %cx, %ss
        movl    %edx, %esp
        popw    %gs
        popw    %fs
        popw    %es
        popw    %ds
        popl    %edi
        popl    %esi
        popl    %ebp
        popl    %ebx
        popl    %edx
        popl    %ecx
        popl    %eax
        iret

// ---- Software interrupts ----------------------------------------------------------------------
// dos_software_interrupt(): issues INT dos_interrupt_number with the registers of dos_interrupt_
// registers (AX, BX, CX, DX, BP, SI, DI, DS, ES, flags; 16 bits each) and stores the registers
// and flags it returns with back there. The INT instruction's operand is set before each call.
#include "platform/dos/register_record.inc"
        .globl  dos_software_interrupt
dos_software_interrupt:
        pushal
        pushw   %ds
        pushw   %es
        movb    dos_interrupt_number, %al
        movb    %al, %cs:interrupt_instruction + 1
        jmp     1f                      // a jump, so that the processor fetches the new operand
1:      movw    dos_interrupt_registers + R_BX, %bx
        movw    dos_interrupt_registers + R_CX, %cx
        movw    dos_interrupt_registers + R_DX, %dx
        movw    dos_interrupt_registers + R_BP, %bp
        movw    dos_interrupt_registers + R_SI, %si
        movw    dos_interrupt_registers + R_DI, %di
        movw    dos_interrupt_registers + R_ES, %ax
        movw    %ax, %es
        pushw   dos_interrupt_registers + R_DS
        movw    dos_interrupt_registers + R_AX, %ax
        popw    %ds
interrupt_instruction:
        int     $0
        pushf
        pushw   %ds
        pushw   %ax
        movw    %ss, %ax                // the data segment: INT keeps SS
        movw    %ax, %ds
        popw    dos_interrupt_registers + R_AX
        popw    dos_interrupt_registers + R_DS
        popw    dos_interrupt_registers + R_FLAGS
        movw    %bx, dos_interrupt_registers + R_BX
        movw    %cx, dos_interrupt_registers + R_CX
        movw    %dx, dos_interrupt_registers + R_DX
        movw    %bp, dos_interrupt_registers + R_BP
        movw    %si, dos_interrupt_registers + R_SI
        movw    %di, dos_interrupt_registers + R_DI
        movw    %es, dos_interrupt_registers + R_ES
        popw    %es
        popw    %ds
        popal
        retl

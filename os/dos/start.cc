// The start of GIFLS.COM: DOS loads it at offset 100h of a segment that begins
// with the program segment prefix, every segment register on it. The start sets
// the stack, clears the zero-initialised data, splits the command tail into the
// argument vector, runs the static constructors, calls main and ends the process
// with main's result as its status.
#include <cstdint>

#include "arguments.h"
#include "int21.h"

namespace {

// The command tail: a length byte at 80h, then the text, ended by a carriage return.
constexpr std::uintptr_t TAIL = 0x80;
constexpr int TAIL_MAX = 127;

// The name of the program, which DOS before 3.0 does not give.
char program_name[] = "GIFLS";

// The tail, copied out: the disk transfer area that DOS first gives a program
// lies on the tail, and the search writes there; and the arguments split from it.
char tail_text[TAIL_MAX];
char argument_text[TAIL_MAX + 1];
// The longest tail holds (TAIL_MAX + 1) / 2 arguments of one letter each, apart;
// the program's name comes before them and a null pointer after.
char *argument_vector[(TAIL_MAX + 1) / 2 + 2];

} // namespace

extern "C" {
int dos_arguments(char ***argv);
[[noreturn]] void dos_exit(int status);
}

// Splits the command tail, up to its carriage return, into the arguments. Runs
// the static constructors too, and gives argc.
int dos_arguments(char ***argv) {
    const volatile char *tail = reinterpret_cast<const volatile char *>(TAIL);
    int len = static_cast<unsigned char>(tail[0]) < TAIL_MAX ? tail[0] : TAIL_MAX;
    std::size_t n = 0;
    for (; n < static_cast<std::size_t>(len) && tail[n + 1] != '\r'; n++)
        tail_text[n] = tail[n + 1];
    int argc = split_arguments(tail_text, n, program_name, argument_text, argument_vector);
    run_constructors();
    *argv = argument_vector;
    return argc;
}

// Ends the process: INT 21h function 4Ch, the status in AL.
void dos_exit(int status) {
    DosRegs r = {static_cast<std::uint16_t>(0x4C00 | (status & 0xFF)), 0, 0, 0};
    int21(&r);
    for (;;) {
    }
}

// The entry point, first in the image at 100h. It first makes sure of a 386 with
// 16-bit instructions alone: an 8086 keeps bits 12 to 15 of FLAGS set, a 286 in
// real mode keeps them clear; on either, the message goes to standard error and
// the process ends with status 1. The stack's top and the data's bounds come
// from the linker script; every 32-bit register the code uses as an address
// must have its upper half clear, ESP first. Then it makes sure that the memory
// DOS gave the program, from the segment's start to the segment past its end
// (the word at 2 of the program segment prefix), holds the program, its data
// and its stack; else it says so, and ends with status 1. A freestanding
// compiler gives main no C linkage: it is main(int, char **) by its C++ name.
// Each call's arguments go both on the stack and in EAX and EDX, as the code is
// compiled to take its first three in registers (-mregparm=3).
asm(R"(
    .section .text.start,"ax",@progbits
    .globl _start
_start:
    pushfw
    popw %bx
    movw %bx, %ax
    andw $0x0FFF, %ax
    pushw %ax
    popfw
    pushfw
    popw %ax
    andw $0xF000, %ax
    cmpw $0xF000, %ax
    je .Lnot386
    movw %bx, %ax
    orw $0x7000, %ax
    pushw %ax
    popfw
    pushfw
    popw %ax
    pushw %bx
    popfw
    testw $0x7000, %ax
    jnz .L386
.Lnot386:
    movw $0x4000, %ax
    movw $2, %bx
    movw $.Lneeds386_end - .Lneeds386, %cx
    movw $.Lneeds386, %dx
    int $0x21
    movw $0x4C01, %ax
    int $0x21
.Lneeds386:
    .ascii "gifls: GIFLS.COM needs an 80386 or later processor\r\n"
.Lneeds386_end:
.L386:
    movw %cs, %ax
    movw 2, %dx
    subw %ax, %dx
    movzwl %dx, %edx
    shll $4, %edx
    cmpl $__stack_top, %edx
    jae .Lroom
    movw $0x4000, %ax
    movw $2, %bx
    movw $.Lmemory_end - .Lmemory, %cx
    movw $.Lmemory, %dx
    int $0x21
    movw $0x4C01, %ax
    int $0x21
.Lmemory:
    .ascii "gifls: not enough memory for GIFLS.COM\r\n"
.Lmemory_end:
.Lroom:
    movl $__stack_top, %esp
    cld
    movl $__bss_start, %edi
    movl $__bss_end, %ecx
    subl %edi, %ecx
    xorl %eax, %eax
    rep stosb
    subl $4, %esp
    movl %esp, %eax
    pushl %eax
    calll dos_arguments
    addl $4, %esp
    movl (%esp), %edx
    pushl %eax
    calll _Z4mainiPPc
    pushl %eax
    calll dos_exit
)");

// The start of GIFLS.EXE on OS/2: the loader gives it its code segment, its
// automatic data segment in DS and SS, the stack's top in SP, and the data past
// what the file holds cleared. It runs on a 386 or later, as OS/2 from 2.0 on
// does. The start sets ES to DS, splits the command line that DosGetEnv points
// at into the argument vector, runs the static constructors, calls main and
// ends the process with main's result as its status.
#include <cstddef>
#include <cstdint>

#include "arguments.h"
#include "doscalls.h"

namespace {

// The most of the command line's arguments taken; a longer line is refused.
constexpr std::size_t TEXT_MAX = 2048;

char program_name[] = "GIFLS";
char command_text[TEXT_MAX];
char argument_text[TEXT_MAX + 1];
char *argument_vector[(TEXT_MAX + 1) / 2 + 2];

// The message of a command line too long to take.
const char too_long[] = "gifls: the command line is too long\r\n";

} // namespace

extern "C" {
int os2_arguments(char ***argv);
[[noreturn]] void os2_exit(int status);
}

// Copies the text at selector:offset, up to its NUL, into out (size bytes):
// the count of bytes before the NUL, or size when it is no shorter. The text
// lies in another segment than the program's data: FS reaches it.
static std::size_t copy_far(std::uint16_t selector, std::uint16_t offset, char *out,
                            std::size_t size) {
    std::size_t n = 0;
    asm volatile("movw %w[sel], %%fs\n\t"
                 "1:\n\t"
                 "cmpl %[size], %[n]\n\t"
                 "jae 2f\n\t"
                 "movzwl %w[off], %%esi\n\t"
                 "movb %%fs:(%%esi), %%al\n\t"
                 "testb %%al, %%al\n\t"
                 "jz 2f\n\t"
                 "movb %%al, (%[out],%[n])\n\t"
                 "incl %[n]\n\t"
                 "incw %w[off]\n\t"
                 "jmp 1b\n\t"
                 "2:\n\t"
                 "xorw %%ax, %%ax\n\t"
                 "movw %%ax, %%fs"
                 : [n] "+r"(n), [off] "+r"(offset)
                 : [sel] "r"(selector), [out] "r"(out), [size] "r"(size)
                 : "eax", "esi", "memory", "cc");
    return n;
}

// Takes the arguments from the command line, past the program's name; runs the
// static constructors, and gives argc.
int os2_arguments(char ***argv) {
    std::uint16_t selector = 0;
    std::uint16_t offset = 0;
    std::size_t len = 0;
    if (DOSGETENV(&selector, &offset) == NO_ERROR) {
        std::size_t name = copy_far(selector, offset, command_text, sizeof command_text);
        if (name < sizeof command_text)
            len = copy_far(selector, static_cast<std::uint16_t>(offset + name + 1), command_text,
                           sizeof command_text);
    }
    if (len >= sizeof command_text) {
        std::uint16_t written;
        DOSWRITE(2, too_long, sizeof too_long - 1, &written);
        DOSEXIT(EXIT_PROCESS, 2);
    }
    int argc = split_arguments(command_text, len, program_name, argument_text, argument_vector);
    run_constructors();
    *argv = argument_vector;
    return argc;
}

// Ends the process, every thread of it, with the status.
void os2_exit(int status) {
    DOSEXIT(EXIT_PROCESS, static_cast<std::uint16_t>(status & 0xFF));
}

// The entry point. Every 32-bit register the code uses as an address must
// have its upper half clear, ESP first. The data past the file's is cleared by
// the loader, and once more here, ES set to DS for it and for the string
// instructions of the code after. A freestanding compiler gives main no C
// linkage: it is main(int, char **) by its C++ name. Each call's arguments go
// both on the stack and in EAX and EDX, as the code is compiled to take its
// first three in registers (-mregparm=3).
asm(R"(
    .section .text.start,"ax",@progbits
    .globl _start
_start:
    movzwl %sp, %esp
    pushw %ds
    popw %es
    cld
    movl $__bss_start, %edi
    movl $__bss_end, %ecx
    subl %edi, %ecx
    xorl %eax, %eax
    rep stosb
    xorl %ebp, %ebp
    subl $4, %esp
    movl %esp, %eax
    pushl %eax
    calll os2_arguments
    addl $4, %esp
    movl (%esp), %edx
    pushl %eax
    calll _Z4mainiPPc
    pushl %eax
    calll os2_exit
)");

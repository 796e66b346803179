// The calls of DOSCALLS from the 16-bit code that the compiler makes: each a
// far call, its arguments pushed from left to right as 16-bit words (Pascal's
// order, a far pointer as its selector and then its offset, a 32-bit value as
// its high word and then its low), the callee taking them off. The address of
// each is in an import slot of the data segment, which the loader fills.
#include <cstdint>

#include "doscalls.h"

namespace {

// An import slot: as linked, the ordinal of the call and the number of its
// module; as loaded, the call's far address, offset first.
struct Slot {
    std::uint16_t offset;
    std::uint16_t selector;
};

// DOSCALLS, the first module that GIFLS.EXE imports from.
constexpr std::uint16_t DOSCALLS = 1;

[[gnu::section(".imports")]] Slot exit_slot = {5, DOSCALLS};
[[gnu::section(".imports")]] Slot close_slot = {59, DOSCALLS};
[[gnu::section(".imports")]] Slot find_close_slot = {63, DOSCALLS};
[[gnu::section(".imports")]] Slot find_first_slot = {64, DOSCALLS};
[[gnu::section(".imports")]] Slot find_next_slot = {65, DOSCALLS};
[[gnu::section(".imports")]] Slot open_slot = {70, DOSCALLS};
[[gnu::section(".imports")]] Slot qfilemode_slot = {75, DOSCALLS};
[[gnu::section(".imports")]] Slot qhandtype_slot = {77, DOSCALLS};
[[gnu::section(".imports")]] Slot getenv_slot = {91, DOSCALLS};
[[gnu::section(".imports")]] Slot read_slot = {137, DOSCALLS};
[[gnu::section(".imports")]] Slot write_slot = {138, DOSCALLS};

} // namespace

// It takes its arguments on the stack, whatever the code around it is compiled to pass.
extern "C" [[gnu::regparm(0)]] std::uint16_t far_call(const Slot *slot, const std::uint16_t *words,
                                                      unsigned count);

// Pushes words[0, count) in turn, calls through slot and gives AX. OS/2 keeps
// SI, DI, BP, DS and SS; the rest, ES among them, and the upper halves of the
// 32-bit registers it may leave as they come: ES is set to DS again, and ESP and
// EBP are cut to the 16 bits that address the stack, before either is used.
asm(R"(
    .text
    .globl far_call
far_call:
    pushl %ebp
    movl %esp, %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    movl 12(%ebp), %esi
    movl 16(%ebp), %ecx
    testl %ecx, %ecx
    jz 2f
1:
    pushw (%esi)
    addl $2, %esi
    decl %ecx
    jnz 1b
2:
    movl 8(%ebp), %ebx
    lcallw *(%ebx)
    movzwl %sp, %esp
    movzwl %bp, %ebp
    pushw %ds
    popw %es
    movzwl %ax, %eax
    leal -12(%ebp), %esp
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    retl
)");

// The selector of the automatic data segment, that of every pointer passed.
static std::uint16_t data_selector() {
    std::uint16_t ds;
    asm("movw %%ds, %0" : "=r"(ds));
    return ds;
}

// A pointer's offset in the automatic data segment.
static std::uint16_t offset_of(const void *p) {
    return static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(p));
}

static std::uint16_t high(std::uint32_t v) {
    return static_cast<std::uint16_t>(v >> 16);
}

static std::uint16_t low(std::uint32_t v) {
    return static_cast<std::uint16_t>(v);
}

USHORT DOSFINDFIRST(const char *pszFSpec, std::uint16_t *phdir, std::uint16_t usAttr,
                    FindRecord *pfindbuf, std::uint16_t cbBuf, std::uint16_t *pcSearch,
                    std::uint32_t ulReserved) {
    std::uint16_t ds = data_selector();
    const std::uint16_t words[] = {ds,
                                   offset_of(pszFSpec),
                                   ds,
                                   offset_of(phdir),
                                   usAttr,
                                   ds,
                                   offset_of(pfindbuf),
                                   cbBuf,
                                   ds,
                                   offset_of(pcSearch),
                                   high(ulReserved),
                                   low(ulReserved)};
    return far_call(&find_first_slot, words, sizeof words / sizeof words[0]);
}

USHORT DOSFINDNEXT(std::uint16_t hdir, FindRecord *pfindbuf, std::uint16_t cbBuf,
                   std::uint16_t *pcSearch) {
    std::uint16_t ds = data_selector();
    const std::uint16_t words[] = {hdir, ds, offset_of(pfindbuf), cbBuf, ds, offset_of(pcSearch)};
    return far_call(&find_next_slot, words, sizeof words / sizeof words[0]);
}

USHORT DOSFINDCLOSE(std::uint16_t hdir) {
    return far_call(&find_close_slot, &hdir, 1);
}

USHORT DOSQFILEMODE(const char *pszFname, std::uint16_t *pusAttr, std::uint32_t ulReserved) {
    std::uint16_t ds = data_selector();
    const std::uint16_t words[] = {
        ds, offset_of(pszFname), ds, offset_of(pusAttr), high(ulReserved), low(ulReserved)};
    return far_call(&qfilemode_slot, words, sizeof words / sizeof words[0]);
}

USHORT DOSOPEN(const char *pszFname, std::uint16_t *phf, std::uint32_t *pulAction,
               std::uint32_t ulFSize, std::uint16_t usAttr, std::uint16_t fsOpenFlags,
               std::uint16_t fsOpenMode, std::uint32_t ulReserved) {
    std::uint16_t ds = data_selector();
    const std::uint16_t words[] = {ds,
                                   offset_of(pszFname),
                                   ds,
                                   offset_of(phf),
                                   ds,
                                   offset_of(pulAction),
                                   high(ulFSize),
                                   low(ulFSize),
                                   usAttr,
                                   fsOpenFlags,
                                   fsOpenMode,
                                   high(ulReserved),
                                   low(ulReserved)};
    return far_call(&open_slot, words, sizeof words / sizeof words[0]);
}

USHORT DOSREAD(std::uint16_t hf, void *pBuf, std::uint16_t cbBuf, std::uint16_t *pcbBytesRead) {
    std::uint16_t ds = data_selector();
    const std::uint16_t words[] = {hf, ds, offset_of(pBuf), cbBuf, ds, offset_of(pcbBytesRead)};
    return far_call(&read_slot, words, sizeof words / sizeof words[0]);
}

USHORT DOSWRITE(std::uint16_t hf, const void *pBuf, std::uint16_t cbBuf,
                std::uint16_t *pcbBytesWritten) {
    std::uint16_t ds = data_selector();
    const std::uint16_t words[] = {hf, ds, offset_of(pBuf), cbBuf, ds, offset_of(pcbBytesWritten)};
    return far_call(&write_slot, words, sizeof words / sizeof words[0]);
}

USHORT DOSCLOSE(std::uint16_t hf) {
    return far_call(&close_slot, &hf, 1);
}

USHORT DOSQHANDTYPE(std::uint16_t hf, std::uint16_t *pfsType, std::uint16_t *pusDevAttr) {
    std::uint16_t ds = data_selector();
    const std::uint16_t words[] = {hf, ds, offset_of(pfsType), ds, offset_of(pusDevAttr)};
    return far_call(&qhandtype_slot, words, sizeof words / sizeof words[0]);
}

USHORT DOSGETENV(std::uint16_t *pselEnv, std::uint16_t *pOffsetCmd) {
    std::uint16_t ds = data_selector();
    const std::uint16_t words[] = {ds, offset_of(pselEnv), ds, offset_of(pOffsetCmd)};
    return far_call(&getenv_slot, words, sizeof words / sizeof words[0]);
}

void DOSEXIT(std::uint16_t fTerminate, std::uint16_t usExitCode) {
    const std::uint16_t words[] = {fTerminate, usExitCode};
    far_call(&exit_slot, words, 2);
    for (;;) {
    }
}

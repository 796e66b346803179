// The DOS function call, INT 21h, from the 16-bit code that the compiler makes.
// Every address is an offset in the one segment that CS, DS, ES and SS share.
#ifndef GIFLS_INT21_H
#define GIFLS_INT21_H

#include <cstdint>

// The registers of one call: set before it, read after it.
struct DosRegs {
    std::uint16_t ax;
    std::uint16_t bx;
    std::uint16_t cx;
    std::uint16_t dx;
};

// Makes the call r describes and gives true when DOS reports an error (the carry
// flag set); r then holds what DOS left in the registers, the error code in ax.
// The carry goes to the compiler as the flag itself ("=@ccc"), so that the
// caller branches on it at once.
[[gnu::always_inline]] inline bool int21(DosRegs *r) {
    bool carry;
    asm volatile("int $0x21"
                 : "+a"(r->ax), "+b"(r->bx), "+c"(r->cx), "+d"(r->dx), "=@ccc"(carry)
                 :
                 : "cc", "memory", "si", "di");
    return carry;
}

// The same, with SI and DI set too, for the calls that take them (function 60h:
// DS:SI the path, ES:DI where its canonical form goes).
inline bool int21(DosRegs *r, const void *si, void *di) {
    bool carry;
    asm volatile("int $0x21"
                 : "+a"(r->ax), "+b"(r->bx), "+c"(r->cx), "+d"(r->dx), "=@ccc"(carry), "+S"(si),
                   "+D"(di)
                 :
                 : "cc", "memory");
    return carry;
}

// The offset of a pointer into the segment, as DOS takes it in a 16-bit register.
inline std::uint16_t offset_of(const void *p) {
    return static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(p));
}

#endif

// The string and memory functions of the C library that gifls and the compiler
// call, on the 386's string instructions: one instruction a byte where a loop
// took five, and copies four bytes at a time. Every address is an offset in the
// one segment that DS and ES share, and the direction flag stays clear, as the
// start leaves it.
#include <cstddef>

extern "C" {

// The double words by REP MOVSD, then the bytes left by REP MOVSB.
void *memcpy(void *dest, const void *src, std::size_t n) {
    void *d = dest;
    std::size_t words = n >> 2;
    std::size_t bytes = n & 3;
    asm volatile("rep movsl\n\tmovl %[bytes], %%ecx\n\trep movsb"
                 : "+D"(d), "+S"(src), "+c"(words)
                 : [bytes] "r"(bytes)
                 : "memory");
    return dest;
}

void *memmove(void *dest, const void *src, std::size_t n) {
    char *d = static_cast<char *>(dest);
    const char *s = static_cast<const char *>(src);
    if (d <= s || d >= s + n)
        return memcpy(dest, src, n);
    // Overlapping, the copy runs from the end down.
    d += n - 1;
    s += n - 1;
    asm volatile("std\n\trep movsb\n\tcld" : "+D"(d), "+S"(s), "+c"(n) : : "memory", "cc");
    return dest;
}

void *memset(void *dest, int c, std::size_t n) {
    void *d = dest;
    asm volatile("rep stosb" : "+D"(d), "+c"(n) : "a"(c) : "memory");
    return dest;
}

// The first c in n bytes of s, by REPNE SCASB, or nullptr.
void *memchr(const void *s, int c, std::size_t n) {
    if (n == 0)
        return nullptr;
    const unsigned char *p = static_cast<const unsigned char *>(s);
    asm("repne scasb" : "+D"(p), "+c"(n) : "a"(c) : "cc", "memory");
    // The scan stops past the byte it found, or past the last.
    return p[-1] == static_cast<unsigned char>(c) ? const_cast<unsigned char *>(p - 1) : nullptr;
}

// By REPE CMPSB, which stops past the first byte that differs, or past the last.
int memcmp(const void *a, const void *b, std::size_t n) {
    if (n == 0)
        return 0;
    const unsigned char *p = static_cast<const unsigned char *>(a);
    const unsigned char *q = static_cast<const unsigned char *>(b);
    asm("repe cmpsb" : "+S"(p), "+D"(q), "+c"(n) : : "cc", "memory");
    return p[-1] == q[-1] ? 0 : p[-1] < q[-1] ? -1 : 1;
}

// The bytes before the first NUL within max of s, by REPNE SCASB, which counts
// in a 16-bit register: no object is larger than the segment.
std::size_t strnlen(const char *s, std::size_t max) {
    if (max > 0xFFFF)
        max = 0xFFFF;
    if (max == 0)
        return 0;
    const char *p = s;
    std::size_t left = max;
    asm("repne scasb" : "+D"(p), "+c"(left) : "a"(0) : "cc", "memory");
    // The scan stops past the NUL, or past the last byte it may look at.
    return p[-1] == '\0' ? static_cast<std::size_t>(p - s) - 1 : max;
}

std::size_t strlen(const char *s) {
    return strnlen(s, 0xFFFF);
}

// a's bytes and its NUL against b's: they differ at the latest at b's NUL, or
// at a's, where b goes on.
int strcmp(const char *a, const char *b) {
    return memcmp(a, b, strlen(a) + 1);
}

} // extern "C"

// The string and memory functions of the C library that gifls and the compiler call.
#include <cstddef>

extern "C" {

void *memcpy(void *dest, const void *src, std::size_t n) {
    char *d = static_cast<char *>(dest);
    const char *s = static_cast<const char *>(src);
    while (n-- > 0)
        *d++ = *s++;
    return dest;
}

void *memmove(void *dest, const void *src, std::size_t n) {
    char *d = static_cast<char *>(dest);
    const char *s = static_cast<const char *>(src);
    if (d <= s)
        return memcpy(dest, src, n);
    while (n-- > 0)
        d[n] = s[n];
    return dest;
}

void *memset(void *dest, int c, std::size_t n) {
    unsigned char *d = static_cast<unsigned char *>(dest);
    while (n-- > 0)
        *d++ = static_cast<unsigned char>(c);
    return dest;
}

int memcmp(const void *a, const void *b, std::size_t n) {
    const unsigned char *p = static_cast<const unsigned char *>(a);
    const unsigned char *q = static_cast<const unsigned char *>(b);
    for (; n > 0; n--, p++, q++)
        if (*p != *q)
            return *p < *q ? -1 : 1;
    return 0;
}

std::size_t strlen(const char *s) {
    std::size_t n = 0;
    while (s[n] != '\0')
        n++;
    return n;
}

std::size_t strnlen(const char *s, std::size_t max) {
    std::size_t n = 0;
    while (n < max && s[n] != '\0')
        n++;
    return n;
}

int strcmp(const char *a, const char *b) {
    const unsigned char *p = reinterpret_cast<const unsigned char *>(a);
    const unsigned char *q = reinterpret_cast<const unsigned char *>(b);
    while (*p != '\0' && *p == *q)
        p++, q++;
    return *p < *q ? -1 : *p > *q ? 1 : 0;
}

} // extern "C"

#include "util.h"

// Numbers that fit in 32 bits, every size and field of a line among them, are
// divided in 32 bits: a 16-bit build has no 64-bit division of its own.
char *put_number(char *out, std::uint64_t value, std::size_t width, char fill) {
    char digits[20];
    char *end = digits + sizeof digits;
    char *p = end;
    for (; value >> 32 != 0; value /= 10)
        *--p = static_cast<char>('0' + value % 10);
    std::uint32_t low = static_cast<std::uint32_t>(value);
    do {
        *--p = static_cast<char>('0' + low % 10);
        low /= 10;
    } while (low != 0);
    // The few bytes of a field are put one by one: a call would cost more.
    for (std::size_t n = static_cast<std::size_t>(end - p); n < width; n++)
        *out++ = fill;
    while (p != end)
        *out++ = *p++;
    return out;
}

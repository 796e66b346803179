#include "util.h"

const char TWO_DIGITS[201] = "00010203040506070809"
                             "10111213141516171819"
                             "20212223242526272829"
                             "30313233343536373839"
                             "40414243444546474849"
                             "50515253545556575859"
                             "60616263646566676869"
                             "70717273747576777879"
                             "80818283848586878889"
                             "90919293949596979899";

// Divides *value by ten and gives the remainder, in four pieces of 16 bits,
// each divided within 32: a 16-bit build then needs no 64-bit division, which
// it would have to carry for values it never meets.
static unsigned divide_ten(std::uint64_t *value) {
    std::uint32_t high = static_cast<std::uint32_t>(*value >> 32);
    std::uint32_t low = static_cast<std::uint32_t>(*value);
    std::uint32_t pieces[4] = {high >> 16, high & 0xFFFF, low >> 16, low & 0xFFFF};
    std::uint32_t rest = 0;
    for (std::uint32_t &piece : pieces) {
        std::uint32_t part = rest << 16 | piece;
        piece = part / 10;
        rest = part % 10;
    }
    *value = static_cast<std::uint64_t>(pieces[0] << 16 | pieces[1]) << 32 |
             (pieces[2] << 16 | pieces[3]);
    return rest;
}

// Any value at all: its digits gathered, then padded and copied out. The
// fields of the entry line, which take the most, are put by put_field.
char *put_number(char *out, std::uint64_t value, std::size_t width, char fill) {
    char digits[20];
    char *end = digits + sizeof digits;
    char *p = end;
    while (value >> 32 != 0)
        *--p = static_cast<char>('0' + divide_ten(&value));
    std::uint32_t low = static_cast<std::uint32_t>(value);
    do {
        *--p = static_cast<char>('0' + low % 10);
        low /= 10;
    } while (low != 0);
    for (std::size_t n = static_cast<std::size_t>(end - p); n < width; n++)
        *out++ = fill;
    while (p != end)
        *out++ = *p++;
    return out;
}

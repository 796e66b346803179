/*
 * Takes a sequence's length from its lead byte, then checks the bytes after it.
 */
#include "util.h"

std::size_t utf8_len(const unsigned char *s, std::size_t len) {
    // Needs len of at least 1, since this read comes before len is checked.
    unsigned c = s[0];
    std::size_t n = c < 0x80                 ? 1
                    : c >= 0xC2 && c <= 0xDF ? 2
                    : c >= 0xE0 && c <= 0xEF ? 3
                    : c >= 0xF0 && c <= 0xF4 ? 4
                                             : 0;
    // Rejecting a sequence cut short by len keeps the reads of s[i] below in bounds.
    if (n == 0 || n > len)
        return 0;
    for (std::size_t i = 1; i < n; i++)
        if ((s[i] & 0xC0) != 0x80)
            return 0;
    // No overlong form, no surrogate, nothing past U+10FFFF.
    if ((c == 0xE0 && s[1] < 0xA0) || (c == 0xED && s[1] > 0x9F) || (c == 0xF0 && s[1] < 0x90) ||
        (c == 0xF4 && s[1] > 0x8F))
        return 0;
    return n;
}

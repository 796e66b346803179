/*
 * Writes a decimal number right-aligned, with put_field doing the padding.
 */
#include <charconv>

#include "util.h"

char *put_number(char *out, std::uint64_t value, std::size_t width, char fill) {
    // The largest 64-bit value has 20 digits, so to_chars cannot fail.
    char digits[20];
    std::to_chars_result r = std::to_chars(digits, digits + sizeof digits, value);
    return put_field(out, digits, static_cast<std::size_t>(r.ptr - digits), width, ALIGN_RIGHT,
                     fill);
}

// Helpers shared by the program's parts.
#ifndef GIFLS_UTIL_H
#define GIFLS_UTIL_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

// Prints "gifls: " and text on standard error, standard output flushed first.
void warn(const char *text);

// Prints "gifls: what: " and the system's reason for the errno value err on
// standard error, standard output flushed first.
void warn_reason(const char *what, int err);

// Prints "gifls: what: " and the reason that errno gives on standard error.
void warn_errno(const char *what);

// Flushes and closes fp; on failure warns, with the reason that reason_for gives
// for the flush's errno, and gives nonzero.
int fshut(std::FILE *fp, int (*reason_for)(int));

// Bytes in the well-formed UTF-8 sequence at s[0, len), or 0 when none starts there.
std::size_t utf8_len(const unsigned char *s, std::size_t len);

// Puts the literal text, without its NUL, at out; gives the end of what it put.
// Its length is known where the line is put together, so that the copy is made
// in place, by a freestanding build too, which calls no strlen.
template <std::size_t N> inline char *put_text(char *out, const char (&text)[N]) {
    __builtin_memcpy(out, text, N - 1);
    return out + N - 1;
}

// The digits of 0 to 99, two for each: "00" to "99".
extern const char TWO_DIGITS[201];

// Puts value, below 100, in two digits at out, the first one fill when it would
// be '0'; gives the end. The digits come from a table: no division, and with a
// fill of '0' a plain copy of two bytes.
inline char *put_two(char *out, unsigned value, char fill) {
    __builtin_memcpy(out, TWO_DIGITS + 2 * value, 2);
    if (fill != '0' && value < 10)
        out[0] = fill;
    return out + 2;
}

// Puts value in decimal at out, right-aligned in width characters with fill
// before it; gives the end of what it put (at most 20 digits, or width).
char *put_number(char *out, std::uint64_t value, std::size_t width, char fill);

// The same, made where it is called, for the fields of the entry line: a value
// that fits in 32 bits and in its field, as every field of a line does, is put
// straight into the field from its right end, two digits at a time from the
// table, divided in 32 bits (a 16-bit build has no 64-bit division of its own).
[[gnu::always_inline]] inline char *put_field(char *out, std::uint64_t value, std::size_t width,
                                              char fill) {
    std::uint32_t low = static_cast<std::uint32_t>(value);
    char *end = out + width;
    char *p = end;
    // The field filled first, in a few stores where its width is known.
    __builtin_memset(out, fill, width);
    for (; value >> 32 == 0 && low >= 10 && p - out >= 2; low /= 100) {
        p -= 2;
        __builtin_memcpy(p, TWO_DIGITS + 2 * (low % 100), 2);
    }
    // One digit left, or the 0 of a value of 0.
    if (low < 10 && (low != 0 || p == end) && p != out) {
        *--p = static_cast<char>('0' + low);
        low = 0;
    }
    // What does not fit, and a field of no width, take the general way.
    if (value >> 32 != 0 || low != 0 || p == end)
        return put_number(out, value, width, fill);
    return end;
}

// Copies the len bytes of text into out, NUL-terminated, as much of them as size
// holds; gives len, as snprintf gives what it would have written.
int give_text(const char *text, std::size_t len, char *out, std::size_t size);

// A civil date and time of day.
struct Civil {
    std::int64_t year;
    unsigned month, day, hour, minute, second;
};

// The civil date and time, as UTC, of s seconds since 1970-01-01 00:00:00 UTC.
Civil civil_time(std::int64_t s);

#endif

/*
 * Turns UTF-8 into UTF-16 for console output, and carries file names from UTF-16 to UTF-8 and back
 * without losing a unit. The two name functions share one layout: the text, its NUL, then two
 * bytes for each '?' in the text, so name_from_utf8 may be given only what name_to_utf8 made. No
 * state is kept between calls; console_text reports how far it got, and its caller resumes from
 * there.
 */
#include "utf16.h"

#include <cstring>

#include "util.h"

std::size_t console_text(const char *text, std::size_t *used, char16_t *out, std::size_t cap) {
    const unsigned char *s = reinterpret_cast<const unsigned char *>(text);
    std::size_t len = std::strlen(text);
    std::size_t i = 0;
    std::size_t o = 0;

    // Two free units are asked for each round, as a line end or a surrogate pair takes both; one
    // unit may thus stay unused, and a cap below 2 would make no progress.
    while (i < len && o + 2 <= cap) {
        std::size_t n = utf8_len(s + i, len - i);
        char32_t c = 0xFFFD;
        if (n == 1)
            c = s[i];
        else if (n > 1)
            c = s[i] & (0x7F >> n);
        for (std::size_t k = 1; k < n; k++)
            c = c << 6 | (s[i + k] & 0x3F);
        if (c == '\n')
            out[o++] = u'\r';
        if (c >= 0x10000) {
            // U+1F600 less 0x10000 is 0xF600: its top bits give D83D, its low ten DE00.
            out[o++] = static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            out[o++] = static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out[o++] = static_cast<char16_t>(c);
        }
        i += n > 0 ? n : 1;
    }
    *used = i;
    return o;
}

static bool is_high(char16_t c) {
    return c >= 0xD800 && c < 0xDC00;
}

static bool is_low(char16_t c) {
    return c >= 0xDC00 && c < 0xE000;
}

// Puts c into out at *o as UTF-8 when it fits below cap, a NUL's room kept.
static bool put_utf8(char32_t c, char *out, std::size_t *o, std::size_t cap) {
    static const unsigned char lead[] = {0, 0, 0xC0, 0xE0, 0xF0};
    int n = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    if (*o + n >= cap)
        return false;
    // Fills from the last byte back, leaving in c the bits that join the lead byte: U+20AC gives
    // AC, then 82, then E2.
    for (int k = n - 1; k > 0; k--, c >>= 6)
        out[*o + k] = static_cast<char>(0x80 | (c & 0x3F));
    out[*o] = static_cast<char>(lead[n] | c);
    *o += n;
    return true;
}

// The character at name[*i], a surrogate pair taken whole; *i moves past it.
// *kept takes a unit that UTF-8 gives as '?': half of a pair alone, or a '?'
// itself; 0 for any other.
static char32_t next_char(const char16_t *name, std::size_t len, std::size_t *i, char16_t *kept) {
    char16_t u = name[(*i)++];
    *kept = 0;
    if (is_high(u) && *i < len && is_low(name[*i]))
        return 0x10000 + ((u - 0xD800) << 10) + (name[(*i)++] - 0xDC00);
    if (is_high(u) || is_low(u) || u == u'?') {
        *kept = u;
        return U'?';
    }
    return u;
}

bool name_to_utf8(const char16_t *name, std::size_t len, char *out, std::size_t cap) {
    std::size_t o = 0;
    std::size_t kept_units = 0;
    char16_t kept;
    for (std::size_t i = 0; i < len;) {
        char32_t c = next_char(name, len, &i, &kept);
        kept_units += kept != 0 ? 1 : 0;
        if (!put_utf8(c, out, &o, cap))
            return false;
    }
    out[o++] = '\0';
    // The tail may end exactly at cap, since nothing follows it.
    if (o + 2 * kept_units > cap)
        return false;
    // A second walk meets the same units in the same order, so the nth pair of bytes belongs to
    // the nth '?'.
    for (std::size_t i = 0; i < len;) {
        next_char(name, len, &i, &kept);
        if (kept != 0) {
            out[o++] = static_cast<char>(kept & 0xFF);
            out[o++] = static_cast<char>(kept >> 8);
        }
    }
    return true;
}

std::size_t name_from_utf8(const char *text, char16_t *out, std::size_t cap) {
    const unsigned char *s = reinterpret_cast<const unsigned char *>(text);
    const unsigned char *lone = s + std::strlen(text) + 1;
    std::size_t o = 0;
    while (*s != '\0') {
        int n = *s < 0x80 ? 1 : *s < 0xE0 ? 2 : *s < 0xF0 ? 3 : 4;
        char32_t c = n == 1 ? *s : *s & (0x7F >> n);
        for (int k = 1; k < n; k++)
            c = c << 6 | (s[k] & 0x3F);
        s += n;
        // A '?' that was in the name has its pair too, so each one moves lone on by two.
        if (c == U'?') {
            c = static_cast<char32_t>(lone[0] | lone[1] << 8);
            lone += 2;
        }
        if (o + (c >= 0x10000 ? 2 : 1) >= cap)
            return 0;
        if (c >= 0x10000) {
            out[o++] = static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            c = 0xDC00 + ((c - 0x10000) & 0x3FF);
        }
        out[o++] = static_cast<char16_t>(c);
    }
    return o;
}

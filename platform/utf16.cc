/*
 * Decodes one UTF-8 character a pass into UTF-16 units; when out fills first, the caller can go on
 * from text + *used.
 */
#include "utf16.h"

#include <cstring>

#include "util.h"

std::size_t console_text(const char *text, std::size_t *used, char16_t *out, std::size_t cap) {
    const unsigned char *s = reinterpret_cast<const unsigned char *>(text);
    std::size_t len = std::strlen(text);
    std::size_t i = 0;
    std::size_t o = 0;

    // Two free units cover the most one pass writes, a surrogate pair or "\r\n", so neither is
    // split.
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
            // U+1F600 less 0x10000 is 0xF600: its upper bits give 0xD83D, its low ten 0xDE00.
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

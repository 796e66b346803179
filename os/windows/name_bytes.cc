// A found name's bytes on Windows: its WTF-8. The search puts half a surrogate
// pair that stands alone into achName as '?', and so a '?', and keeps the units
// they stand for after the NUL, two bytes each in order (utf16.h).
#include <cstring>

#include "system.h"

std::size_t name_bytes(const char *name, char *out, std::size_t size) {
    const unsigned char *kept =
        reinterpret_cast<const unsigned char *>(name) + std::strlen(name) + 1;
    std::size_t o = 0;
    for (const char *p = name; *p != '\0' && o + 4 <= size; p++) {
        unsigned u = *p == '?' ? static_cast<unsigned>(kept[0] | kept[1] << 8) : '?';
        if (*p == '?')
            kept += 2;
        if (*p != '?' || u == '?') {
            out[o++] = *p;
            continue;
        }
        // The three bytes of a code point from U+D800 to U+DFFF, as UTF-8 would
        // encode it if it could.
        out[o++] = static_cast<char>(0xE0 | u >> 12);
        out[o++] = static_cast<char>(0x80 | (u >> 6 & 0x3F));
        out[o++] = static_cast<char>(0x80 | (u & 0x3F));
    }
    if (size > 0)
        out[o] = '\0';
    return o;
}

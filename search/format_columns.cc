#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "entry.h"
#include "util.h"

static bool valid_utf8(const unsigned char *s, std::size_t len) {
    for (std::size_t i = 0; i < len;) {
        std::size_t n = utf8_len(s + i, len - i);
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

// Copies the found name with every control character shown as one '?', so that no
// name can break its line or reach a terminal as an escape sequence: C0 and DEL,
// and the C1 controls U+0080 to U+009F. A name that is not UTF-8 is taken for a
// single-byte one, where bytes 0x80 to 0x9F are those controls.
static void copy_shown(const char *name, std::size_t len, char *out) {
    const unsigned char *s = reinterpret_cast<const unsigned char *>(name);
    bool utf8 = valid_utf8(s, len);
    std::size_t o = 0;
    for (std::size_t i = 0; i < len; i++) {
        unsigned c = s[i];
        if (utf8 && c == 0xC2 && s[i + 1] <= 0x9F) {
            out[o++] = '?';
            i++;
        } else if (c < 0x20 || c == 0x7F || (!utf8 && c >= 0x80 && c <= 0x9F)) {
            out[o++] = '?';
        } else {
            out[o++] = name[i];
        }
    }
    out[o] = '\0';
}

int format_columns(const FILEFINDBUF *pfindbuf, char *out, std::size_t size) {
    char name[sizeof pfindbuf->achName];
    const char *ext = "";

    copy_shown(pfindbuf->achName, strnlen(pfindbuf->achName, CCHMAXNAME), name);
    char *dot = std::strrchr(name, '.');
    if (dot != nullptr) {
        *dot = '\0';
        ext = dot + 1;
    }

    unsigned date = pfindbuf->fdateLastWrite;
    int month = (date >> 5) & 15;
    int day = date & 31;
    int year = ((date >> 9) + 80) % 100;

    unsigned time = pfindbuf->ftimeLastWrite;
    int hour = time >> 11;
    int minute = (time >> 5) & 63;
    char half = hour >= 12 ? 'p' : 'a';
    if (hour > 12)
        hour -= 12;

    return std::snprintf(out, size, "   %-8s  %3s  %8" PRIu64 "  %2d-%02d-%02d  %02d:%02d%c", name,
                         ext, pfindbuf->cbFile, month, day, year, hour, minute, half);
}

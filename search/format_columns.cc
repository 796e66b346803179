#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "entry.h"

// Copies the found name with every control character shown as '?', so that no
// name can break its line or reach a terminal as an escape sequence.
static void copy_shown(const char *name, std::size_t len, char *out) {
    for (std::size_t i = 0; i < len; i++) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        out[i] = c < 0x20 || c == 0x7F ? '?' : name[i];
    }
    out[len] = '\0';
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

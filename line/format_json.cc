// The JSON object of a listed file, for JSON Lines: its path as text or as
// base64, and its fields. Pure formatting, as the line's columns are.
#include <cstring>

#include "line.h"
#include "util.h"

namespace {

const char kHex[] = "0123456789abcdef";

const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

} // namespace

bool json_text(const char *text, std::size_t len, bool unicode) {
    const unsigned char *s = reinterpret_cast<const unsigned char *>(text);
    for (std::size_t i = 0; i < len;) {
        std::size_t n = utf8_len(s + i, len - i);
        if (n == 0 || (!unicode && n > 1))
            return false;
        i += n;
    }
    return true;
}

// Puts the escape \u00XX of the character c, below U+0100.
static char *put_escape(char *p, unsigned c) {
    p = put_text(p, "\\u00");
    *p++ = kHex[c >> 4];
    *p++ = kHex[c & 15];
    return p;
}

// Every control character, C0, DEL and C1 (C2 80 to C2 9F in UTF-8), is escaped
// as \u00XX, so that no line can reach a terminal as anything but text.
std::size_t format_json_text(const char *text, std::size_t len, char *out, std::size_t size,
                             std::size_t *put) {
    const unsigned char *s = reinterpret_cast<const unsigned char *>(text);
    char *p = out;
    std::size_t i = 0;
    while (i < len && static_cast<std::size_t>(p - out) + 7 <= size) {
        unsigned c = s[i];
        if (c == 0xC2 && i + 1 < len && s[i + 1] <= 0x9F) {
            p = put_escape(p, s[i + 1]);
            i += 2;
            continue;
        }
        if (c < 0x20 || c == 0x7F)
            p = put_escape(p, c);
        else if (c == '"' || c == '\\')
            *p++ = '\\', *p++ = static_cast<char>(c);
        else
            *p++ = static_cast<char>(c);
        i++;
    }
    *put = static_cast<std::size_t>(p - out);
    return i;
}

std::size_t format_base64(const unsigned char *bytes, std::size_t len, char *out, std::size_t size,
                          std::size_t *put) {
    char *p = out;
    std::size_t i = 0;
    while (i < len && static_cast<std::size_t>(p - out) + 5 <= size) {
        unsigned a = bytes[i];
        unsigned b = i + 1 < len ? bytes[i + 1] : 0;
        unsigned c = i + 2 < len ? bytes[i + 2] : 0;
        *p++ = kBase64[a >> 2];
        *p++ = kBase64[(a & 3) << 4 | b >> 4];
        *p++ = i + 1 < len ? kBase64[(b & 15) << 2 | c >> 6] : '=';
        *p++ = i + 2 < len ? kBase64[c & 63] : '=';
        i += 3;
    }
    *put = static_cast<std::size_t>(p - out);
    return i < len ? i : len;
}

// Puts a signed number in decimal.
static char *put_signed(char *p, std::int64_t v, std::size_t width) {
    if (v < 0)
        *p++ = '-';
    std::uint64_t magnitude = v < 0 ? 0 - static_cast<std::uint64_t>(v) : v;
    return put_number(p, magnitude, width, '0');
}

// Puts YYYY-MM-DDTHH:MM:SS.
static char *put_civil(char *p, const Civil &c) {
    p = put_signed(p, c.year, 4);
    *p++ = '-';
    p = put_number(p, c.month, 2, '0');
    *p++ = '-';
    p = put_number(p, c.day, 2, '0');
    *p++ = 'T';
    p = put_number(p, c.hour, 2, '0');
    *p++ = ':';
    p = put_number(p, c.minute, 2, '0');
    *p++ = ':';
    return put_number(p, c.second, 2, '0');
}

// The civil time of t seconds since the epoch less the leap seconds lag, as
// the C library breaks down a time of a zone that counts them: a leap second
// is the 60th second of the minute before.
static Civil broken_down(std::int64_t t, const StampTime *when) {
    Civil c = civil_time(t - when->lag);
    c.second += when->leap ? 1 : 0;
    return c;
}

// Puts the mtime and, where the system knows its zone, mtime_unix: local time
// with the offset in force then, the same broken-down time the stamp was
// packed from, or UTC where the offset has seconds or the local year falls
// outside 1 to 9999; without a zone, the packed stamp's time.
static char *put_times(char *p, const FILEFINDBUF *rec, const StampTime *when) {
    // Where the system knows no zone, the rest is never reached, nor built in.
    if (!ZONES || !when->zoned) {
        unsigned d = rec->fdateLastWrite;
        unsigned t = rec->ftimeLastWrite;
        Civil c = {1980 + (d >> 9), (d >> 5) & 15, d & 31, t >> 11, (t >> 5) & 63, (t & 31) * 2};
        p = put_text(p, ",\"mtime\":\"");
        p = put_civil(p, c);
        return put_text(p, "\"");
    }
    p = put_text(p, ",\"mtime_unix\":");
    p = put_signed(p, when->unix_time, 1);
    std::int64_t offset = when->utc_offset;
    Civil c = broken_down(when->unix_time + offset, when);
    if (offset % 60 != 0 || c.year < 1 || c.year > 9999) {
        offset = 0;
        c = broken_down(when->unix_time, when);
    }
    p = put_text(p, ",\"mtime\":\"");
    p = put_civil(p, c);
    *p++ = offset < 0 ? '-' : '+';
    std::int64_t minutes = (offset < 0 ? -offset : offset) / 60;
    p = put_number(p, static_cast<std::uint64_t>(minutes / 60), 2, '0');
    *p++ = ':';
    p = put_number(p, static_cast<std::uint64_t>(minutes % 60), 2, '0');
    return put_text(p, "\"");
}

// The version, width, height and colours are the listing's: the same rule
// tells a GIF file; colors is the global colour table's entries, 0 without one.
int format_json_fields(const FILEFINDBUF *rec, const StampTime *when, const unsigned char *bytes,
                       std::size_t len, char *out, std::size_t size) {
    char fields[JSON_FIELDS_MAX];
    char *p = put_text(fields, "\",\"size\":");
    p = put_number(p, rec->cbFile, 1, ' ');
    p = put_times(p, rec, when);
    bool gif = len >= HEADER_BYTES &&
               (std::memcmp(bytes, "GIF87a", 6) == 0 || std::memcmp(bytes, "GIF89a", 6) == 0);
    if (!gif) {
        p = put_text(p, ",\"gif\":false}\n");
        return give_text(fields, static_cast<std::size_t>(p - fields), out, size);
    }
    p = put_text(p, ",\"gif\":true,\"version\":\"");
    std::memcpy(p, bytes + 3, 3);
    p = put_text(p + 3, "\",\"width\":");
    p = put_number(p, get_word(bytes + 6), 1, ' ');
    p = put_text(p, ",\"height\":");
    p = put_number(p, get_word(bytes + 8), 1, ' ');
    p = put_text(p, ",\"colors\":");
    p = put_number(p, (bytes[10] & 0x80) != 0 ? 1u << ((bytes[10] & 7) + 1) : 0, 1, ' ');
    p = put_text(p, "}\n");
    return give_text(fields, static_cast<std::size_t>(p - fields), out, size);
}

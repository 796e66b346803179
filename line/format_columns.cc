#include <cstring>
#include <string_view>

#include "line.h"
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

// Copies text[0, len) into out as long as it is printable ASCII, as names
// mostly are, which every system shows as it is; gives the bytes copied, up
// to the first that is not (a NUL among them). Four bytes go at a time where
// none is below 0x20 or above 0x7E: one of the three sums sets its high bit
// where one is (a borrow or a carry between bytes only comes from a byte that
// is set already), and the bytes from there go one by one.
static std::size_t copy_plain(const char *text, std::size_t len, char *out) {
    std::size_t i = 0;
    for (; i + 4 <= len; i += 4) {
        std::uint32_t x;
        __builtin_memcpy(&x, text + i, 4);
        if (((x - 0x20202020u) | x | (x + 0x01010101u)) & 0x80808080u)
            break;
        __builtin_memcpy(out + i, &x, 4);
    }
    for (; i < len && static_cast<unsigned char>(text[i] - 0x20) <= 0x5E; i++)
        out[i] = text[i];
    return i;
}

// Whether the C1 controls of text[0, len) are those of UTF-8: where C1_CONTROLS
// holds and the text is valid UTF-8.
static bool shown_as_utf8(const char *text, std::size_t len) {
    return C1_CONTROLS && valid_utf8(reinterpret_cast<const unsigned char *>(text), len);
}

// Copies the found name with every control character shown as one '?', so that no
// name can break its line or reach a terminal as an escape sequence: C0 and DEL,
// and the C1 controls U+0080 to U+009F. A name that is not UTF-8 (utf8 false, as
// shown_as_utf8 tells of the whole name) is taken for a single-byte one, where
// bytes 0x80 to 0x9F are those controls. On a system whose code pages print
// characters there (C1_CONTROLS false) only C0 and DEL are. Gives the length of
// the copy.
static std::size_t copy_shown(const char *name, std::size_t len, bool utf8, char *out) {
    const unsigned char *s = reinterpret_cast<const unsigned char *>(name);
    std::size_t o = 0;
    for (std::size_t i = 0; i < len; i++) {
        unsigned c = s[i];
        if (utf8 && c == 0xC2 && s[i + 1] <= 0x9F) {
            out[o++] = '?';
            i++;
        } else if (c < 0x20 || c == 0x7F || (C1_CONTROLS && !utf8 && c >= 0x80 && c <= 0x9F)) {
            out[o++] = '?';
        } else {
            out[o++] = name[i];
        }
    }
    return o;
}

// The line is put together by hand, exactly as printf's
// "   %-8s  %3s  %8llu  %2d-%02d-%02d  %02d:%02d%c" would put it: printf alone
// took most of the time of a listing read from memory.
int format_columns(const FILEFINDBUF *pfindbuf, char *out, std::size_t size) {
    const char *name = pfindbuf->achName;
    // Put straight into out where it has room for the widest, as it mostly has.
    char room[COLUMNS_MAX];
    char *line = size >= COLUMNS_MAX ? out : room;
    char *p = put_text(line, "   ");
    // A name of printable ASCII alone, as names mostly are, goes over whole at
    // once, its copy stopping at its NUL: that tells its length too.
    std::size_t len = copy_plain(name, CCHMAXNAME, p);
    bool plain = name[len] == '\0';
    if (!plain)
        len = strnlen(name, CCHMAXNAME);
    // A '.' is shown as itself, and no '?' takes its place: the name's last
    // '.' is that of its copy.
    std::size_t base = std::string_view(name, len).rfind('.');
    std::size_t ext = base == std::string_view::npos ? len : base + 1;
    if (base == std::string_view::npos)
        base = len;

    unsigned date = pfindbuf->fdateLastWrite;
    unsigned month = (date >> 5) & 15;
    unsigned day = date & 31;
    unsigned year = ((date >> 9) + 80) % 100;

    unsigned time = pfindbuf->ftimeLastWrite;
    unsigned hour = time >> 11;
    unsigned minute = (time >> 5) & 63;
    char half = hour >= 12 ? 'p' : 'a';
    if (hour > 12)
        hour -= 12;

    // The base padded to 8 after it, two blanks, and the extension padded to 3
    // before it. Pads a byte at a time: they are short.
    std::size_t n = len - ext;
    if (plain) {
        // The extension moves up from the copy into its field, which lies past
        // it, from its end down; blanks take what lies between.
        char *field = p + (base > 8 ? base : 8) + 2 + (n < 3 ? 3 - n : 0);
        for (std::size_t i = n; i-- > 0;)
            field[i] = p[ext + i];
        for (char *q = p + base; q != field; q++)
            *q = ' ';
        p = field;
    } else {
        bool utf8 = shown_as_utf8(name, len);
        n = copy_shown(name, base, utf8, p);
        for (p += n; n < 8; n++)
            *p++ = ' ';
        p = put_text(p, "  ");
        // The extension moved up once copied, when shorter.
        n = copy_shown(name + ext, len - ext, utf8, p);
        if (n < 3) {
            std::size_t pad = 3 - n;
            for (std::size_t i = n; i-- > 0;)
                p[i + pad] = p[i];
            for (std::size_t i = 0; i < pad; i++)
                p[i] = ' ';
            n = 3;
        }
    }
    p = put_text(p + n, "  ");
    p = put_field(p, pfindbuf->cbFile, 8, ' ');
    p = put_text(p, "  ");
    p = put_two(p, month, ' ');
    p = put_text(p, "-");
    p = put_two(p, day, '0');
    p = put_text(p, "-");
    p = put_two(p, year, '0');
    p = put_text(p, "  ");
    p = put_two(p, hour, '0');
    p = put_text(p, ":");
    p = put_two(p, minute, '0');
    *p++ = half;
    std::size_t line_len = static_cast<std::size_t>(p - line);
    if (line == out) {
        *p = '\0';
        return static_cast<int>(line_len);
    }
    return give_text(line, line_len, out, size);
}

// The directory is the user's own text, but a shell may have spelt it from names
// on the disk: its control characters show as the names' do.
int format_heading(const char *dir, std::size_t len, bool after_run, char *out, std::size_t size) {
    if (size < len + 4)
        return give_text("", 0, out, size);
    char *p = out;
    if (after_run)
        *p++ = '\n';
    p += copy_shown(dir, len, shown_as_utf8(dir, len), p);
    p = put_text(p, ":\n");
    *p = '\0';
    return static_cast<int>(p - out);
}

int format_shown(const char *text, std::size_t len, char *out, std::size_t size) {
    if (size < len + 1)
        return give_text("", 0, out, size);
    std::size_t n = copy_shown(text, len, shown_as_utf8(text, len), out);
    out[n] = '\0';
    return static_cast<int>(n);
}

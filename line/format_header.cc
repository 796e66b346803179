#include "line.h"
#include "util.h"

// Only the two published versions count: a file that merely begins with 'G' is no GIF.
static bool is_gif(const unsigned char *bytes) {
    return __builtin_memcmp(bytes, "GIF8", 4) == 0 && (bytes[4] == '7' || bytes[4] == '9') &&
           bytes[5] == 'a';
}

// Put together by hand, as printf's " - [%3ux%3ux%3d]\n" would, for the same
// reason as the columns before it.
int format_header(const unsigned char *bytes, std::size_t len, char *out, std::size_t size) {
    static const char not_gif[] = " - NOT A GIF FILE\n";
    if (len < HEADER_BYTES || !is_gif(bytes))
        return give_text(not_gif, sizeof not_gif - 1, out, size);

    unsigned width = get_word(bytes + 6);
    unsigned height = get_word(bytes + 8);
    // The size bits alone give the count; the table flag in bit 7 is not consulted.
    unsigned colours = 1u << ((bytes[10] & 7) + 1);

    char room[TAIL_MAX];
    char *tail = size >= TAIL_MAX ? out : room;
    char *p = put_text(tail, " - [");
    p = put_number(p, width, 3, ' ');
    p = put_text(p, "x");
    p = put_number(p, height, 3, ' ');
    p = put_text(p, "x");
    p = put_number(p, colours, 3, ' ');
    p = put_text(p, "]\n");
    std::size_t tail_len = static_cast<std::size_t>(p - tail);
    if (tail == out) {
        *p = '\0';
        return static_cast<int>(tail_len);
    }
    return give_text(tail, tail_len, out, size);
}

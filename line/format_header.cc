#include "line.h"
#include "util.h"

// Only the two published versions count: a file that merely begins with 'G' is no GIF.
// The first four bytes are compared at once, as one word: no call.
static bool is_gif(const unsigned char *bytes) {
    std::uint32_t head;
    std::uint32_t gif;
    __builtin_memcpy(&head, bytes, 4);
    __builtin_memcpy(&gif, "GIF8", 4);
    return head == gif && (bytes[4] == '7' || bytes[4] == '9') && bytes[5] == 'a';
}

// Puts value in a field of three, blank-filled, as put_number would: one below
// 1000, as a header's numbers mostly are, in one division, its last two digits
// from the table.
static char *put_three(char *out, unsigned value) {
    if (value >= 1000)
        return put_number(out, value, 3, ' ');
    unsigned hundreds = value / 100;
    __builtin_memcpy(out + 1, TWO_DIGITS + 2 * (value - 100 * hundreds), 2);
    out[0] = hundreds != 0 ? static_cast<char>('0' + hundreds) : ' ';
    if (value < 10)
        out[1] = ' ';
    return out + 3;
}

// Put together by hand, as printf's " - [%3ux%3ux%3d]\n" would, for the same
// reason as the columns before it.
int format_header(const unsigned char *bytes, std::size_t len, char *out, std::size_t size) {
    static const char not_gif[] = " - NOT A GIF FILE\n";
    if (len < HEADER_BYTES || !is_gif(bytes))
        return give_text(not_gif, sizeof not_gif - 1, out, size);

    // Width, height, and the colours: the size bits alone give their count;
    // the table flag in bit 7 is not consulted.
    const unsigned fields[3] = {get_word(bytes + 6), get_word(bytes + 8),
                                1u << ((bytes[10] & 7) + 1)};

    char room[TAIL_MAX];
    char *tail = size >= TAIL_MAX ? out : room;
    char *p = put_text(tail, " - [");
    // One field after another, each with its 'x' after it but the last: the
    // code for a field is made once.
    for (unsigned i = 0;; i++) {
        p = put_three(p, fields[i]);
        if (i == 2)
            break;
        *p++ = 'x';
    }
    p = put_text(p, "]\n");
    std::size_t tail_len = static_cast<std::size_t>(p - tail);
    if (tail == out) {
        *p = '\0';
        return static_cast<int>(tail_len);
    }
    return give_text(tail, tail_len, out, size);
}

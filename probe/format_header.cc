#include <cstdio>
#include <cstring>

#include "probe.h"

// Only the two published versions count: a file that merely begins with 'G' is no GIF.
static bool is_gif(const unsigned char *bytes) {
    return std::memcmp(bytes, "GIF87a", 6) == 0 || std::memcmp(bytes, "GIF89a", 6) == 0;
}

int format_header(const unsigned char *bytes, std::size_t len, char *out, std::size_t size) {
    if (len < HEADER_BYTES || !is_gif(bytes))
        return std::snprintf(out, size, " - NOT A GIF FILE\n");

    unsigned width = get_word(bytes + 6);
    unsigned height = get_word(bytes + 8);
    // The size bits alone give the count; the table flag in bit 7 is not consulted.
    int colours = 1 << ((bytes[10] & 7) + 1);
    return std::snprintf(out, size, " - [%3ux%3ux%3d]\n", width, height, colours);
}

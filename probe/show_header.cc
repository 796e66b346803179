#include "probe.h"

void show_header(std::FILE *fp) {
    unsigned char bytes[HEADER_BYTES];
    char tail[TAIL_MAX];

    // A read error leaves the header short, and a short header is not a GIF's.
    std::size_t len = std::fread(bytes, 1, sizeof bytes, fp);
    format_header(bytes, len, tail, sizeof tail);
    std::fputs(tail, stdout);
}

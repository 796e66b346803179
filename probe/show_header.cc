#include <cstdio>

#include "line.h"
#include "probe.h"

void show_header(HFILE hf) {
    unsigned char bytes[HEADER_BYTES];
    char tail[TAIL_MAX];

    // A read error leaves the header short, and a short header is not a GIF's.
    std::size_t len = read_found(hf, bytes, sizeof bytes);
    format_header(bytes, len, tail, sizeof tail);
    put_out(tail);
}

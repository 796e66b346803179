/*
 * Writes text padded to width and returns the unterminated end, so that calls can chain.
 */
#include <cstring>

#include "util.h"

char *put_field(char *out, const char *text, std::size_t len, std::size_t width, Align align,
                char fill) {
    // Text longer than width is written whole, never cut.
    std::size_t pad = len < width ? width - len : 0;
    if (align == ALIGN_RIGHT) {
        std::memset(out, fill, pad);
        out += pad;
    }
    std::memcpy(out, text, len);
    out += len;
    if (align == ALIGN_LEFT) {
        std::memset(out, fill, pad);
        out += pad;
    }
    return out;
}

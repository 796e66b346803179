/*
 * Copies as much text as fits with its terminator, yet returns the full len, as snprintf does.
 */
#include <cstring>

#include "util.h"

int give_text(const char *text, std::size_t len, char *out, std::size_t size) {
    if (size > 0) {
        std::size_t n = len < size ? len : size - 1;
        std::memcpy(out, text, n);
        out[n] = '\0';
    }
    return static_cast<int>(len);
}

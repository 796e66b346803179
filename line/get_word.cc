/*
 * Builds the value bytewise, so p needs no alignment: 40 01 gives 320.
 */
#include "line.h"

std::uint16_t get_word(const unsigned char *p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

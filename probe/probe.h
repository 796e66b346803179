// The GIF header probe: finishes an entry's line from the file's first bytes.
#ifndef GIFLS_PROBE_H
#define GIFLS_PROBE_H

#include <cstddef>
#include <cstdint>

#include "dosfind.h"

// Bytes read from the start of a file: the header and the logical screen descriptor.
constexpr std::size_t HEADER_BYTES = 12;
static_assert(HEADER_BYTES <= FOUND_BYTES, "the search reads the whole header");

// Room enough for the longest tail, " - [65535x65535x256]\n" or the not-a-GIF notice.
constexpr std::size_t TAIL_MAX = 32;

// Reads the header of the open file hf and writes the rest of its line to standard output.
void show_header(HFILE hf);

// Puts the line's tail for the first len bytes of a file into out; returns its length.
int format_header(const unsigned char *bytes, std::size_t len, char *out, std::size_t size);

// The little-endian 16-bit value at p.
std::uint16_t get_word(const unsigned char *p);

#endif

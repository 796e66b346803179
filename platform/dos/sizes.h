// The sizes that the search and the driver take on DOS, where the program, its
// data and its stack share one 64 KiB segment.
#ifndef GIFLS_SIZES_H
#define GIFLS_SIZES_H

#include <cstddef>

// Longest pattern, in bytes with its NUL: DOS's own path limit, a drive, the
// root's backslash, a directory path of 64 characters and an 8.3 name.
constexpr std::size_t CCHMAXPATH = 80;

// Longest found name, in bytes, without its NUL: eight, a dot and three.
constexpr int CCHMAXNAME = 12;

// Standard output's buffer, when it is not a device.
constexpr std::size_t OUTPUT_BUFFER = 1024;

#endif

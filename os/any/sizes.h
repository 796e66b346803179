// The sizes that the search and the driver take, and how names are encoded, on
// systems with long paths and memory to spare: POSIX and Windows. A system with
// other limits gives its own sizes.h, on an include directory chosen in CMake.
#ifndef GIFLS_SIZES_H
#define GIFLS_SIZES_H

#include <cstddef>

// Longest pattern, in bytes with its NUL, that the calls take: 32767 wide
// characters of UTF-8. Each system refuses a longer path than it can search.
constexpr std::size_t CCHMAXPATH = 3 * 32767 + 1;

// Longest found name, in bytes, without its NUL: 255 characters of three UTF-8
// bytes each, which is what a 255-character Windows name can take.
constexpr int CCHMAXNAME = 3 * 255;

// Standard output's buffer, when it is not a terminal.
constexpr std::size_t OUTPUT_BUFFER = 64 * 1024;

// Whether bytes 0x80 to 0x9F of a name may be C1 controls: names are UTF-8, or
// in a single-byte encoding that keeps the controls there.
constexpr bool C1_CONTROLS = true;

// Whether names are Unicode, as UTF-8 (WTF-8 on Windows, whose names may hold
// half a surrogate pair alone), so that JSON may carry a valid one as text.
constexpr bool NAMES_UNICODE = true;

// Whether the system knows a time zone (StampTime's zoned may be true): POSIX's and
// Windows', whose stamps may carry their offset from UTC.
constexpr bool ZONES = true;

#endif

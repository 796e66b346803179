// The sizes that the search and the driver take, and how names are encoded, on
// DOS, where the program, its data and its stack share one 64 KiB segment.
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

// Whether bytes 0x80 to 0x9F of a name may be C1 controls: not in DOS's code
// pages, which print letters there (code page 437: \x82 is e with an acute).
constexpr bool C1_CONTROLS = false;

// Whether names are Unicode: not DOS's, whose bytes 80h and up are the code
// page's, so that JSON carries a name that holds one as bytes.
constexpr bool NAMES_UNICODE = false;

// Whether the system knows a time zone (StampTime's zoned may be true): not DOS, whose
// stamps are the local time the directory holds, with no offset.
constexpr bool ZONES = false;

#endif

// The sizes that the search and the driver take, and how names are encoded, on
// OS/2, where the program's data and its stack share one 64 KiB segment.
#ifndef GIFLS_SIZES_H
#define GIFLS_SIZES_H

#include <cstddef>

// Longest path, in bytes with its NUL, as OS/2 1.2 and later take it.
constexpr std::size_t CCHMAXPATH = 260;

// Longest found name, in bytes, without its NUL: HPFS's 255.
constexpr int CCHMAXNAME = 255;

// Standard output's buffer, when it is not a device.
constexpr std::size_t OUTPUT_BUFFER = 1024;

// Whether bytes 0x80 to 0x9F of a name may be C1 controls: not in OS/2's code
// pages, which print letters there, as DOS's do.
constexpr bool C1_CONTROLS = false;

// Whether names are Unicode: not OS/2's, whose bytes 80h and up are the code
// page's, so that JSON carries a name that holds one as bytes.
constexpr bool NAMES_UNICODE = false;

// Whether the system knows a time zone (StampTime's zoned may be true): not OS/2, whose
// stamps are the local time the directory holds, with no offset.
constexpr bool ZONES = false;

#endif

// Pieces of the POSIX search that need no system: name matching and time packing.
#ifndef GIFLS_POSIX_H
#define GIFLS_POSIX_H

#include <cstdint>
#include <ctime>

// Tells whether name matches the wildcard pattern: '*' any run, '?' one character.
// With any_case, the letters A-Z and a-z match without regard to case.
bool match_name(const char *pattern, const char *name, bool any_case = false);

// Whether name holds a letter A-Z or a-z, the characters that any_case changes.
bool has_letter(const char *name);

// A last-write date and time in the packed form of FILEFINDBUF.
struct DosStamp {
    std::uint16_t date;
    std::uint16_t time;
};

// Packs a broken-down local time, clamped to 1980-01-01 00:00:00 .. 2107-12-31 23:59:58.
DosStamp pack_tm(const std::tm &tm);

// Packs a time in seconds since the epoch as local time, TZ honoured.
DosStamp pack_time(std::time_t t);

#endif

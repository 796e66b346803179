// The packed last-write date and time of FILEFINDBUF, made from a broken-down
// time on every system.
#ifndef GIFLS_STAMP_H
#define GIFLS_STAMP_H

#include <cstdint>
#include <ctime>

// A last-write date and time in the packed form of FILEFINDBUF.
struct DosStamp {
    std::uint16_t date;
    std::uint16_t time;
};

// Packs a broken-down local time, clamped to 1980-01-01 00:00:00 .. 2107-12-31 23:59:58.
DosStamp pack_tm(const std::tm &tm);

#endif

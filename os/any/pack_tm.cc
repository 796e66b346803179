/*
 * Returns early for years that seven bits cannot hold, so the shifts pack only 0 to 127.
 */
#include "stamp.h"

DosStamp pack_tm(const std::tm &tm) {
    long year = tm.tm_year + 1900L;

    if (year < 1980)
        return {(1 << 5) | 1, 0};
    if (year > 2107)
        return {(127 << 9) | (12 << 5) | 31, (23 << 11) | (59 << 5) | 29};
    DosStamp s;
    s.date = static_cast<std::uint16_t>(((year - 1980) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
    // Seconds are halved to fit five bits: 59 is stored as 29.
    s.time = static_cast<std::uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
    return s;
}

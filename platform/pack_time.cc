/*
 * Breaks a time down to local fields, then checks the year before any shifting, since a year
 * outside 1980 to 2107 would overflow the seven bits kept for it.
 */
#include "posix.h"

static const DosStamp earliest = {(1 << 5) | 1, 0};
static const DosStamp latest = {(127 << 9) | (12 << 5) | 31, (23 << 11) | (59 << 5) | 29};

DosStamp pack_tm(const std::tm &tm) {
    long year = tm.tm_year + 1900L;

    if (year < 1980)
        return earliest;
    if (year > 2107)
        return latest;
    DosStamp s;
    s.date = static_cast<std::uint16_t>(((year - 1980) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
    // Five bits hold the seconds in twos, so 59 is stored as 29 and reads back as 58.
    s.time = static_cast<std::uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
    return s;
}

DosStamp pack_time(std::time_t t) {
    std::tm tm;

    // Only a time too far out for the calendar fails to convert.
    if (localtime_r(&t, &tm) == nullptr)
        return t < 0 ? earliest : latest;
    return pack_tm(tm);
}

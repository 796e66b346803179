#include "posix.h"

DosStamp pack_time(std::time_t t) {
    std::tm tm{};

    // Only a time too far out for the calendar fails to convert; it clamps.
    if (localtime_r(&t, &tm) == nullptr)
        tm.tm_year = t < 0 ? 0 : 9999 - 1900;
    return pack_tm(tm);
}

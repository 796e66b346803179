#include "util.h"

// Days to a date by whole eras of 400 years (146097 days), counted from 1 March,
// so that a leap day ends its year.
Civil civil_time(std::int64_t s) {
    const std::int64_t day = 86400;
    std::int64_t days = s >= 0 ? s / day : -((-(s + 1)) / day) - 1;
    std::int64_t secs = s - days * day;
    std::int64_t z = days + 719468;
    std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    std::int64_t doe = z - era * 146097;
    std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    std::int64_t mp = (5 * doy + 2) / 153;
    unsigned month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
    return {yoe + era * 400 + (month <= 2),
            month,
            static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1),
            static_cast<unsigned>(secs / 3600),
            static_cast<unsigned>(secs / 60 % 60),
            static_cast<unsigned>(secs % 60)};
}

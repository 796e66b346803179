// Local time. localtime_r takes a lock that every thread shares, for every
// call; the workers, which pack a stamp for each file, share instead a table
// of the local zone's changes of offset over the years a stamp holds, learnt
// once, and break a time down by arithmetic alone.
#include <cstdint>

#include "posix.h"
#include "util.h"

namespace {

constexpr std::int64_t DAY = 86400;
// The times the table covers: the years a stamp holds, and a day on either side
// for the zone's offset. Beyond them the stamp clamps, and localtime_r serves.
constexpr std::int64_t FIRST = 315532800 - DAY; // 1979-12-31
constexpr std::int64_t LAST = 4354819200 + DAY; // 2108-01-02
// No zone of the time zone database changes its offset twice within four days:
// looked at every three days, a zone shows every change.
constexpr std::int64_t STEP = 3 * DAY;

} // namespace

// The broken-down time of a count of seconds since the epoch, as UTC.
static std::tm civil_tm(std::int64_t s) {
    Civil c = civil_time(s);
    std::tm tm{};
    tm.tm_year = static_cast<int>(c.year - 1900);
    tm.tm_mon = static_cast<int>(c.month - 1);
    tm.tm_mday = static_cast<int>(c.day);
    tm.tm_hour = static_cast<int>(c.hour);
    tm.tm_min = static_cast<int>(c.minute);
    tm.tm_sec = static_cast<int>(c.second);
    return tm;
}

// The offset from UTC at t, as localtime_r gives it; *plain is cleared when
// its time is not t and the offset alone, as in a zone that counts leap
// seconds, where no table serves.
static long offset_at(std::int64_t t, bool *plain) {
    std::time_t when = static_cast<std::time_t>(t);
    std::tm tm{};
    if (localtime_r(&when, &tm) == nullptr) {
        *plain = false;
        return 0;
    }
    std::tm mine = civil_tm(t + tm.tm_gmtoff);
    if (mine.tm_year != tm.tm_year || mine.tm_mon != tm.tm_mon || mine.tm_mday != tm.tm_mday ||
        mine.tm_hour != tm.tm_hour || mine.tm_min != tm.tm_min || mine.tm_sec != tm.tm_sec)
        *plain = false;
    return tm.tm_gmtoff;
}

// Adds a change at t to offset; false when the table is full.
static bool add_change(ZoneTable *zone, std::int64_t t, long offset) {
    if (zone->count == ZONE_CHANGES)
        return false;
    zone->at[zone->count] = t;
    zone->offset[zone->count] = offset;
    zone->count++;
    return true;
}

void learn_zone(ZoneTable *zone) {
    bool plain = true;
    zone->count = 0;
    zone->usable = false;
    long offset = offset_at(FIRST, &plain);
    add_change(zone, FIRST, offset);
    for (std::int64_t t = FIRST; t < LAST && plain; t += STEP) {
        std::int64_t next = t + STEP < LAST ? t + STEP : LAST;
        if (offset_at(next, &plain) == offset)
            continue;
        // The change lies in (t, next]: its first second, by halves.
        std::int64_t lo = t;
        std::int64_t hi = next;
        while (hi - lo > 1) {
            std::int64_t mid = lo + (hi - lo) / 2;
            (offset_at(mid, &plain) == offset ? lo : hi) = mid;
        }
        offset = offset_at(hi, &plain);
        if (!add_change(zone, hi, offset))
            return;
    }
    zone->usable = plain;
}

// The offset from UTC at t, from the table: that of the last change at or before t.
static long table_offset(const ZoneTable *zone, std::int64_t t) {
    unsigned lo = 0;
    unsigned hi = zone->count;
    while (hi - lo > 1) {
        unsigned mid = lo + (hi - lo) / 2;
        (zone->at[mid] <= t ? lo : hi) = mid;
    }
    return zone->offset[lo];
}

DosStamp pack_time(std::time_t t, const ZoneTable *zone, long *offset) {
    long mine = 0;
    long *off = offset != nullptr ? offset : &mine;
    if (zone != nullptr && zone->usable && t >= FIRST && t < LAST) {
        *off = table_offset(zone, t);
        return pack_tm(civil_tm(t + *off));
    }
    std::tm tm{};
    // Only a time too far out for the calendar fails to convert; it clamps.
    *off = 0;
    if (localtime_r(&t, &tm) == nullptr)
        tm.tm_year = t < 0 ? 0 : 9999 - 1900;
    else
        *off = tm.tm_gmtoff;
    return pack_tm(tm);
}

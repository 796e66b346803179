// Local time. localtime_r takes a lock that every thread shares, for every
// call; the workers, which pack a stamp for each file, share instead a table
// of the local zone's changes of offset over the years a stamp holds, learnt
// once, and break a time down by arithmetic alone. The table serves only a
// zone that the C library reads from a file of the time zone database, which
// counts no leap seconds: a rule given in TZ itself may change its offset
// twice within any span, and is left to localtime_r.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

#include "posix.h"
#include "util.h"

namespace {

constexpr std::int64_t DAY = 86400;
// The times the table covers: the years a stamp holds, and a day on either side
// for the zone's offset. Beyond them the stamp clamps, and localtime_r serves.
constexpr std::int64_t FIRST = 315532800 - DAY; // 1979-12-31
constexpr std::int64_t LAST = 4354819200 + DAY; // 2108-01-02
// No zone of the time zone database changes its offset twice within four days:
// looked at every three days from its last change, a zone shows every change.
// Up to its file's last transition that is checked, transition by transition;
// beyond it, where the file's own rule serves, it is taken as the database has it.
constexpr std::int64_t STEP = 3 * DAY;
// A zone file larger than this is none that the database holds.
constexpr std::size_t ZONE_FILE_MAX = 1 << 20;
// The fixed header of a zone file: "TZif", its version and six counts.
constexpr std::size_t ZONE_HEADER = 44;

// The transitions of a zone file: count times of width bytes, big-endian.
struct Transitions {
    const unsigned char *times;
    std::uint32_t count;
    unsigned width;
};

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

// The seconds since the epoch, counted as UTC counts them, of a broken-down
// time whose second is 0 to 59: the inverse of civil_time, by eras of 400 years.
static std::int64_t civil_seconds(const std::tm &tm) {
    std::int64_t year = static_cast<std::int64_t>(tm.tm_year) + 1900 - (tm.tm_mon < 2);
    std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    std::int64_t yoe = year - era * 400;
    std::int64_t mp = tm.tm_mon < 2 ? tm.tm_mon + 10 : tm.tm_mon - 2;
    std::int64_t doy = (153 * mp + 2) / 5 + tm.tm_mday - 1;
    std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    std::int64_t days = era * 146097 + doe - 719468;
    return days * DAY + tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec;
}

// The offset from UTC at t, as localtime_r gives it; *plain is cleared when the
// broken-down time is not t plus that offset alone, as in a zone that counts
// leap seconds, where no table serves.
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

// The path of the file that the C library reads the local zone from, as glibc
// finds it: TZ unset names /etc/localtime, empty names Universal, a leading
// ':' is dropped, and a name not from the root lies under TZDIR. False where
// TZ names no file, or its path does not fit.
static bool zone_path(char *path, std::size_t size) {
    const char *tz = std::getenv("TZ");
    if (tz == nullptr)
        tz = "/etc/localtime";
    else if (*tz == '\0')
        tz = "Universal";
    else if (*tz == ':')
        tz++;
    if (*tz == '\0')
        return false;
    const char *dir = std::getenv("TZDIR");
    if (dir == nullptr || *dir == '\0')
        dir = "/usr/share/zoneinfo";
    int n = *tz == '/' ? std::snprintf(path, size, "%s", tz)
                       : std::snprintf(path, size, "%s/%s", dir, tz);
    return n > 0 && static_cast<std::size_t>(n) < size;
}

// Reads the whole of the local zone's file into *bytes; false where there is
// none to read, and the C library takes TZ for a rule.
static bool read_zone_file(std::vector<unsigned char> *bytes) {
    char path[4096];
    if (!zone_path(path, sizeof path))
        return false;
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    unsigned char chunk[4096];
    ssize_t n;
    while ((n = read(fd, chunk, sizeof chunk)) > 0 && bytes->size() <= ZONE_FILE_MAX)
        bytes->insert(bytes->end(), chunk, chunk + n);
    close(fd);
    return n == 0 && bytes->size() <= ZONE_FILE_MAX;
}

// A big-endian number of width bytes at p, signed.
static std::int64_t big_endian(const unsigned char *p, unsigned width) {
    std::uint64_t v = p[0] & 0x80 ? ~std::uint64_t{0} : 0;
    for (unsigned i = 0; i < width; i++)
        v = v << 8 | p[i];
    return static_cast<std::int64_t>(v);
}

// The transitions of a zone file as the C library reads it: those of its
// 64-bit data where its version has them, else of its 32-bit data. False
// where the bytes are no zone file, or the zone counts leap seconds.
static bool zone_transitions(const std::vector<unsigned char> &file, Transitions *out) {
    const unsigned char *p = file.data();
    std::size_t left = file.size();
    for (unsigned width = 4;; width = 8) {
        if (left < ZONE_HEADER || std::memcmp(p, "TZif", 4) != 0)
            return false;
        std::int64_t count[6];
        for (unsigned i = 0; i < 6; i++)
            count[i] = big_endian(p + 20 + 4 * i, 4) & 0xFFFFFFFF;
        // The counts: UT/local indicators, standard/wall indicators, leap
        // seconds, transitions, types and bytes of abbreviations.
        if (count[2] != 0)
            return false;
        std::uint64_t data = static_cast<std::uint64_t>(count[3]) * (width + 1) + count[4] * 6 +
                             count[5] + count[2] * (width + 4) + count[1] + count[0];
        if (left - ZONE_HEADER < data)
            return false;
        if (width == 8 || p[4] == '\0') {
            *out = {p + ZONE_HEADER, static_cast<std::uint32_t>(count[3]), width};
            return true;
        }
        p += ZONE_HEADER + data;
        left -= ZONE_HEADER + data;
    }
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

// Learns the changes of offset by looking every STEP from the last change
// found, each change narrowed down to its first second by halves; false when
// the table is full, or the zone's times are not its offsets alone.
static bool scan_zone(ZoneTable *zone) {
    bool plain = true;
    long offset = offset_at(FIRST, &plain);
    add_change(zone, FIRST, offset);
    std::int64_t t = FIRST;
    while (t < LAST && plain) {
        std::int64_t next = t + STEP < LAST ? t + STEP : LAST;
        if (offset_at(next, &plain) == offset) {
            t = next;
            continue;
        }
        // The change lies in (t, next]; the look goes on from it, so that a
        // change soon after it is not passed over.
        std::int64_t lo = t;
        std::int64_t hi = next;
        while (hi - lo > 1) {
            std::int64_t mid = lo + (hi - lo) / 2;
            (offset_at(mid, &plain) == offset ? lo : hi) = mid;
        }
        offset = offset_at(hi, &plain);
        if (!add_change(zone, hi, offset))
            return false;
        t = hi;
    }
    return plain;
}

// Whether the table gives the offset that localtime_r gives on both sides of
// every transition of the zone's file within the times it covers: so that no
// two changes that fell between two looks went unseen.
static bool holds_transitions(const ZoneTable *zone, const Transitions &file) {
    bool plain = true;
    for (std::uint32_t i = 0; i < file.count; i++) {
        std::int64_t t = big_endian(file.times + i * file.width, file.width);
        if (t <= FIRST || t >= LAST)
            continue;
        if (table_offset(zone, t) != offset_at(t, &plain) ||
            table_offset(zone, t - 1) != offset_at(t - 1, &plain))
            return false;
    }
    return plain;
}

// The table of a zone read from a file, or none.
void learn_zone(ZoneTable *zone) {
    zone->count = 0;
    zone->usable = false;
    std::vector<unsigned char> file;
    Transitions transitions{};
    if (!read_zone_file(&file) || !zone_transitions(file, &transitions))
        return;
    zone->usable = scan_zone(zone) && holds_transitions(zone, transitions);
}

// The stamp of t, from the table where it serves, else from localtime_r.
DosStamp pack_time(std::time_t t, const ZoneTable *zone, StampTime *when) {
    StampTime mine{};
    StampTime *w = when != nullptr ? when : &mine;
    *w = {t, 0, true, 0, false};
    if (zone != nullptr && zone->usable && t >= FIRST && t < LAST) {
        w->utc_offset = static_cast<std::int32_t>(table_offset(zone, t));
        return pack_tm(civil_tm(t + w->utc_offset));
    }
    std::tm tm{};
    // Only a time too far out for the calendar fails to convert; it clamps.
    if (localtime_r(&t, &tm) == nullptr) {
        tm.tm_year = t < 0 ? 0 : 9999 - 1900;
        return pack_tm(tm);
    }
    // In a zone that counts leap seconds the broken-down time lags t and the
    // offset, and a leap second is the 60th of its minute.
    std::tm minute = tm;
    minute.tm_sec = tm.tm_sec < 60 ? tm.tm_sec : 59;
    w->utc_offset = static_cast<std::int32_t>(tm.tm_gmtoff);
    w->lag = static_cast<std::int32_t>(t + tm.tm_gmtoff - civil_seconds(minute));
    w->leap = tm.tm_sec == 60;
    return pack_tm(tm);
}

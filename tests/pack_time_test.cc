#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "line.h"
#include "posix.h"
#include "support.h"

namespace {

struct PackCase {
    const char *what;
    std::tm tm;
    std::uint16_t date;
    std::uint16_t time;
};

const std::uint16_t kFirstDate = 1 << 5 | 1;
const std::uint16_t kLastDate = 127 << 9 | 12 << 5 | 31;
const std::uint16_t kLastTime = 23 << 11 | 59 << 5 | 29;

TEST(PackTm, Table) {
    const PackCase cases[] = {
        {"first instant", civil(1980, 1, 1, 0, 0, 0), kFirstDate, 0},
        {"CAT.GIF", civil(1991, 5, 7, 15, 15, 0), 11 << 9 | 5 << 5 | 7, 15 << 11 | 15 << 5},
        {"odd seconds round down", civil(2001, 12, 25, 12, 30, 59), 21 << 9 | 12 << 5 | 25,
         12 << 11 | 30 << 5 | 29},
        {"leap second", civil(2016, 12, 31, 23, 59, 60), 36 << 9 | 12 << 5 | 31,
         23 << 11 | 59 << 5 | 30},
        {"last instant", civil(2107, 12, 31, 23, 59, 58), kLastDate, kLastTime},
        {"before 1980 clamps", civil(1979, 12, 31, 23, 59, 59), kFirstDate, 0},
        {"1970 clamps", civil(1970, 1, 1, 0, 0, 0), kFirstDate, 0},
        {"after 2107 clamps", civil(2108, 1, 1, 0, 0, 0), kLastDate, kLastTime},
        {"far future clamps", civil(30000, 6, 1, 12, 0, 0), kLastDate, kLastTime},
    };
    for (const PackCase &c : cases) {
        DosStamp s = pack_tm(c.tm);
        EXPECT_EQ(s.date, c.date) << c.what;
        EXPECT_EQ(s.time, c.time) << c.what;
    }
}

TEST(PackTime, UsesLocalTime) {
    std::time_t t = local_time(1991, 5, 7, 15, 15, 0, "UTC0");
    setenv("TZ", "EST5", 1);
    tzset();
    DosStamp est = pack_time(t);
    setenv("TZ", "UTC0", 1);
    tzset();
    DosStamp utc = pack_time(t);
    unsetenv("TZ");
    tzset();
    EXPECT_EQ(utc.time, 15 << 11 | 15 << 5);
    EXPECT_EQ(est.time, 10 << 11 | 15 << 5);
    EXPECT_EQ(est.date, utc.date);
}

TEST(PackTime, OutOfRangeTimesClamp) {
    setenv("TZ", "UTC0", 1);
    tzset();
    DosStamp epoch = pack_time(0);
    DosStamp ancient = pack_time(-(std::time_t{1} << 62));
    DosStamp distant = pack_time(std::time_t{1} << 62);
    unsetenv("TZ");
    tzset();
    EXPECT_EQ(epoch.date, kFirstDate);
    EXPECT_EQ(epoch.time, 0);
    EXPECT_EQ(ancient.date, kFirstDate);
    EXPECT_EQ(ancient.time, 0);
    EXPECT_EQ(distant.date, kLastDate);
    EXPECT_EQ(distant.time, kLastTime);
}

} // namespace

namespace {

// The packing of t as localtime_r gives it, lock and all.
DosStamp packed_by_the_system(std::time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    return pack_tm(tm);
}

long offset_at(std::time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm.tm_gmtoff;
}

// The first second of each change of offset from 1980 to 2040: the zone is
// looked at every six hours (no change follows another so soon), and each
// change found is narrowed down to its second.
std::vector<std::time_t> changes() {
    std::vector<std::time_t> found;
    const std::time_t step = 6 * 3600;
    for (std::time_t t = 315532800; t < 2208988800; t += step) {
        if (offset_at(t) == offset_at(t + step))
            continue;
        std::time_t lo = t;
        std::time_t hi = t + step;
        while (hi - lo > 1) {
            std::time_t mid = lo + (hi - lo) / 2;
            (offset_at(mid) == offset_at(lo) ? lo : hi) = mid;
        }
        found.push_back(hi);
    }
    return found;
}

// Times around each change, the ends of its day, plain times, and the seconds
// about three leap seconds (1982, 1998, 2016), where a zone counts them.
std::vector<std::time_t> times_to_try() {
    std::vector<std::time_t> times = {315532800, 946684799, 946684800, 1700000000, 4354819199};
    for (std::time_t c : changes())
        for (std::time_t d : {-86400L, -3601L, -1L, 0L, 1L, 1799L, 3600L, 86399L})
            times.push_back(c + d);
    for (std::time_t midnight : {394329600L, 915148800L, 1483228800L})
        for (std::time_t d = -2; d < 30; d++)
            times.push_back(midnight + d);
    return times;
}

// The first of times that the table packs otherwise than localtime_r does, or "".
std::string first_mispacked(const ZoneTable &zone, const std::vector<std::time_t> &times) {
    for (std::time_t t : times) {
        DosStamp got = pack_time(t, &zone);
        DosStamp want = packed_by_the_system(t);
        if (got.date != want.date || got.time != want.time)
            return std::to_string(t) + " packs as " + std::to_string(got.date) + " " +
                   std::to_string(got.time) + ", not " + std::to_string(want.date) + " " +
                   std::to_string(want.time);
    }
    return "";
}

// The mtime of t as `date -d @t +%FT%T%:z` gives it, from localtime_r; "" where
// the offset has seconds, which the JSON object gives in UTC.
std::string date_says(std::time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    if (tm.tm_gmtoff % 60 != 0)
        return "";
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &tm);
    long minutes = std::labs(tm.tm_gmtoff) / 60;
    char zone[32];
    std::snprintf(zone, sizeof zone, "%c%02ld:%02ld", tm.tm_gmtoff < 0 ? '-' : '+', minutes / 60,
                  minutes % 60);
    return std::string(text) + zone;
}

// The JSON mtime of t as packed with zone.
std::string json_mtime(std::time_t t, const ZoneTable &zone) {
    StampTime when{};
    pack_time(t, &zone, &when);
    FILEFINDBUF rec{};
    char out[JSON_FIELDS_MAX];
    format_json_fields(&rec, &when, nullptr, 0, out, sizeof out);
    std::string fields = out;
    std::size_t at = fields.find("\"mtime\":\"") + 9;
    return fields.substr(at, fields.find('"', at) - at);
}

// The first of times whose JSON mtime is not what date gives, or "".
std::string first_misdated(const ZoneTable &zone, const std::vector<std::time_t> &times) {
    for (std::time_t t : times) {
        std::string want = date_says(t);
        std::string got = json_mtime(t, zone);
        if (!want.empty() && got != want)
            return std::to_string(t) + " is " + got + ", not " + want;
    }
    return "";
}

// How many of times are a leap second, 23:59:60, as localtime_r has them.
int leap_seconds(const std::vector<std::time_t> &times) {
    int n = 0;
    for (std::time_t t : times) {
        std::tm tm{};
        localtime_r(&t, &tm);
        n += tm.tm_sec == 60;
    }
    return n;
}

struct ZoneCase {
    const char *tz;    // TZ; nullptr: unset, the system's zone
    const char *tzdir; // TZDIR, or nullptr
    bool table;        // whether the learnt table serves
    bool leaps;        // whether the zone counts leap seconds
};

void set_zone(const char *tz, const char *tzdir) {
    if (tz != nullptr)
        setenv("TZ", tz, 1);
    else
        unsetenv("TZ");
    if (tzdir != nullptr)
        setenv("TZDIR", tzdir, 1);
    else
        unsetenv("TZDIR");
    tzset();
}

// Every time packs as the system packs it, and its JSON mtime is what date
// says, in zones of every kind: read from a file of the time zone database,
// by name, path or ':', with half hours, 45 minutes, a 30-minute summer time,
// two hours, a negative one, a day skipped; rules given in TZ itself, one with
// a day of summer time, which the table, looking every few days, would miss;
// zones that count leap seconds, by name or through TZDIR.
TEST(PackTime, EveryZoneAsTheSystemHasIt) {
    const ZoneCase cases[] = {
        {"Europe/London", nullptr, true, false},
        {":Europe/London", nullptr, true, false},
        {"/usr/share/zoneinfo/Europe/London", nullptr, true, false},
        {"America/New_York", nullptr, true, false},
        {"Australia/Lord_Howe", nullptr, true, false},
        {"Asia/Kathmandu", nullptr, true, false},
        {"Pacific/Chatham", nullptr, true, false},
        {"America/St_Johns", nullptr, true, false},
        {"Africa/Casablanca", nullptr, true, false},
        {"Antarctica/Troll", nullptr, true, false},
        {"Europe/Dublin", nullptr, true, false},
        {"Pacific/Apia", nullptr, true, false},
        {"America/Sao_Paulo", nullptr, true, false},
        {"Europe/London", "/usr/share/zoneinfo", true, false},
        {"", nullptr, true, false}, // Universal
        {"CCC0DDD-2,M3.2.0/0,M3.2.1/0", nullptr, false, false},
        {"EST5EDT,M3.2.0,M11.1.0", nullptr, false, false},
        {"<+1030>-10:30<+11>-11,M10.1.0,M4.1.0", nullptr, false, false},
        {"UTC0", nullptr, false, false},
        {":", nullptr, false, false},
        {"/etc/hostname", nullptr, false, false},        // a file, but no zone's
        {"Europe/London", "/nonexistent", false, false}, // read as a rule
        {"right/UTC", nullptr, false, true},
        {"right/Europe/London", nullptr, false, true},
        {":right/Europe/London", nullptr, false, true},
        {"UTC", "/usr/share/zoneinfo/right", false, true},
    };
    bool right = std::getenv("CI") != nullptr || access("/usr/share/zoneinfo/right/UTC", R_OK) == 0;
    static ZoneTable zone;
    for (const ZoneCase &c : cases) {
        if (c.leaps && !right)
            continue;
        set_zone(c.tz, c.tzdir);
        learn_zone(&zone);
        std::vector<std::time_t> times = times_to_try();
        std::string what = std::string("TZ=") + c.tz + " TZDIR=" + (c.tzdir ? c.tzdir : "");
        EXPECT_EQ(zone.usable, c.table) << what;
        EXPECT_EQ(leap_seconds(times) > 0, c.leaps) << what;
        EXPECT_EQ(first_mispacked(zone, times), "") << what;
        EXPECT_EQ(first_misdated(zone, times), "") << what;
    }
    set_zone(nullptr, nullptr);
}

// A rule of a day's summer time, its changes less than a day apart, packs as
// the system packs it at every minute of the days about its changes.
TEST(PackTime, EveryMinuteOfADaysSummerTime) {
    static ZoneTable zone;
    set_zone("CCC0DDD-2,M3.2.0/0,M3.2.1/0", nullptr);
    learn_zone(&zone);
    std::vector<std::time_t> times;
    for (std::time_t c : changes())
        for (std::time_t t = c - 86400; t < c + 86400; t += 60)
            times.push_back(t);
    std::string mispacked = first_mispacked(zone, times);
    set_zone(nullptr, nullptr);
    EXPECT_GT(times.size(), 100000u);
    EXPECT_EQ(mispacked, "");
}

// Writes a zone file of version 1 at path: offsets 0, +1 and +2 hours, and
// at each of at the type of the same index.
void write_zone_file(const std::string &path, const std::vector<std::int64_t> &at,
                     const std::vector<unsigned char> &type) {
    std::string b = std::string("TZif") + std::string(16, '\0');
    const std::uint32_t counts[6] = {0, 0, 0, static_cast<std::uint32_t>(at.size()), 3, 6};
    auto put32 = [&b](std::int64_t v) {
        for (int shift = 24; shift >= 0; shift -= 8)
            b += static_cast<char>(static_cast<std::uint32_t>(v) >> shift & 0xFF);
    };
    for (std::uint32_t n : counts)
        put32(n);
    for (std::int64_t t : at)
        put32(t);
    for (unsigned char i : type)
        b += static_cast<char>(i);
    for (int i = 0; i < 3; i++) {
        put32(3600 * i);
        b += static_cast<char>(i > 0);
        b += static_cast<char>(2 * i);
    }
    b += std::string("A\0B\0C\0", 6);
    write_file(path, b, 0);
}

// Zone files whose changes come closer than the table's looks: one with two
// changes on within half a day, twice, which the table follows from the first
// of each; one with an hour's change there and back within a day, which falls
// between two looks, and which the check of the file's transitions finds
// missing. Each packs as the system packs it.
TEST(PackTime, ZoneFilesWithChangesCloseTogether) {
    const std::int64_t day = 86400;
    const std::int64_t t0 = 952646400; // 2000-03-10
    const struct {
        const char *name;
        std::vector<std::int64_t> at;
        std::vector<unsigned char> type;
        bool table;
    } cases[] = {
        {"on", {t0, t0 + day / 2, t0 + 40 * day, t0 + 40 * day + 7 * 3600}, {1, 2, 1, 0}, true},
        {"back", {t0, t0 + 200 * day, t0 + 200 * day + 20 * 3600}, {2, 1, 2}, false},
    };
    TempDir dir;
    static ZoneTable zone;
    for (const auto &c : cases) {
        // A file of its own for each: the C library reads a path again only
        // once the file there has changed.
        std::string path = dir / (std::string("zone-") + c.name);
        write_zone_file(path, c.at, c.type);
        set_zone(path.c_str(), nullptr);
        learn_zone(&zone);
        std::vector<std::time_t> times = times_to_try();
        std::size_t found = changes().size();
        set_zone(nullptr, nullptr);
        EXPECT_EQ(found, c.at.size()) << c.name;
        EXPECT_EQ(zone.usable, c.table) << c.name;
        set_zone(path.c_str(), nullptr);
        EXPECT_EQ(first_mispacked(zone, times), "") << c.name;
        set_zone(nullptr, nullptr);
    }
}

} // namespace

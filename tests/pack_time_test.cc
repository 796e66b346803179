#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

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

// Times around each change, the ends of its day, and plain times: the first
// that the table packs otherwise than localtime_r does, or "".
std::string first_mispacked(const ZoneTable &zone) {
    std::vector<std::time_t> times = {315532800, 946684799, 946684800, 1700000000, 4354819199};
    for (std::time_t c : changes())
        for (std::time_t d : {-86400L, -3601L, -1L, 0L, 1L, 1799L, 3600L, 86399L})
            times.push_back(c + d);
    if (times.size() == 5)
        return "no change of offset found";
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

// The table of a zone's changes, learnt by looking every few days, packs every
// time as the system does, in zones of every kind of change: half hours, 45
// minutes, a 30-minute summer time, two hours, a negative one, a day skipped,
// and rules given in TZ itself.
TEST(PackTime, EveryChangeOfOffsetAsTheSystemHasIt) {
    const char *zones[] = {
        "Europe/London",
        "America/New_York",
        "Australia/Lord_Howe",
        "Asia/Kathmandu",
        "Pacific/Chatham",
        "America/St_Johns",
        "Africa/Casablanca",
        "Antarctica/Troll",
        "Europe/Dublin",
        "Pacific/Apia",
        "America/Sao_Paulo",
        "EST5EDT,M3.2.0,M11.1.0",
        "<+1030>-10:30<+11>-11,M10.1.0,M4.1.0",
    };
    static ZoneTable zone;
    for (const char *name : zones) {
        setenv("TZ", name, 1);
        tzset();
        learn_zone(&zone);
        EXPECT_TRUE(zone.usable) << name;
        EXPECT_EQ(first_mispacked(zone), "") << name;
    }
    unsetenv("TZ");
    tzset();
}

// A zone that counts leap seconds has times that no offset alone gives: its
// table is not used, and every time packs as the system packs it.
TEST(PackTime, ALeapSecondZoneIsLeftToTheSystem) {
    static ZoneTable zone;
    setenv("TZ", "right/UTC", 1);
    tzset();
    learn_zone(&zone);
    std::time_t t = 1700000000;
    DosStamp got = pack_time(t, &zone);
    DosStamp want = packed_by_the_system(t);
    unsetenv("TZ");
    tzset();
    if (std::getenv("CI") == nullptr && access("/usr/share/zoneinfo/right/UTC", R_OK) != 0)
        GTEST_SKIP() << "no leap-second zones here";
    EXPECT_FALSE(zone.usable);
    EXPECT_EQ(got.time, want.time);
}

} // namespace

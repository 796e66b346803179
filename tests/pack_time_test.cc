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

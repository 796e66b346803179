/*
 * Checks format_columns, which turns a find record into one line of the listing: name, extension,
 * size, date and time. The helpers pack a date and a clock time into 16 bits each, put them into a
 * record, and return the line formatted from it. The tests compare that line first with lines
 * written out by hand, then with what printf gives for the same fields over wide sweeps of values.
 * The last test calls format_columns directly, because it needs a buffer too small for the line.
 */
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "line.h"

namespace {

// The years since 1980 go in the top seven bits, the month in four and the day in five: 7 May 1991
// is 11 << 9 | 5 << 5 | 7, or 0x16A7, the fixed date of the sweeps below. Nothing is checked, so
// that month 13 can be packed as it is; the year must lie in 1980 to 2107 to fit.
std::uint16_t pack_date(int year, int month, int day) {
    return static_cast<std::uint16_t>((year - 1980) << 9 | month << 5 | day);
}

// Five bits of hour, six of minute and five of seconds halved, so an odd second is lost: 23:59:58
// ends in 29.
std::uint16_t pack_clock(int hour, int minute, int second = 0) {
    return static_cast<std::uint16_t>(hour << 11 | minute << 5 | second / 2);
}

// The name must fit achName together with its terminator, as the copy does not look at the room.
FILEFINDBUF record(const std::string &name, std::uint64_t size, std::uint16_t date,
                   std::uint16_t time) {
    FILEFINDBUF rec;
    // Bytes that are not set below hold 'Z' rather than zero, so a formatter that read past the
    // name's terminator would show it in the line.
    std::memset(&rec, 0x5A, sizeof rec);
    rec.cbFile = size;
    rec.fdateLastWrite = date;
    rec.ftimeLastWrite = time;
    std::memcpy(rec.achName, name.c_str(), name.size() + 1);
    return rec;
}

std::string columns(const FILEFINDBUF &rec) {
    char out[COLUMNS_MAX];
    // The length returned is that of the whole line even when it is cut, so this comparison also
    // fails if COLUMNS_MAX is too small for a record.
    int n = format_columns(&rec, out, sizeof out);
    EXPECT_EQ(n, static_cast<int>(std::strlen(out)));
    return out;
}

// One record and the exact line wanted for it; what names the case when it fails.
struct ColumnsCase {
    const char *what;
    FILEFINDBUF rec;
    const char *columns;
};

TEST(FormatColumns, Table) {
    const std::uint16_t d = pack_date(1991, 5, 7);
    const std::uint16_t t = pack_clock(15, 15);
    // Fields are padded by bytes, not by characters on the screen: the five bytes of "caf\xc3\xa9"
    // get three spaces to fill eight, then the two between columns. Padding follows the
    // replacement of control characters, so the two bytes of a C1 control count as one '?'. A
    // field that is too long pushes the rest to the right and is never cut.
    const ColumnsCase cases[] = {
        {"CAT.GIF", record("CAT.GIF", 1234, d, t), "   CAT       GIF      1234   5-07-91  03:15p"},
        {"SUNSET.GIF", record("SUNSET.GIF", 45678, pack_date(1990, 10, 3), pack_clock(9, 41)),
         "   SUNSET    GIF     45678  10-03-90  09:41a"},
        {"EMPTY.GIF", record("EMPTY.GIF", 0, pack_date(1991, 1, 1), pack_clock(23, 59, 58)),
         "   EMPTY     GIF         0   1-01-91  11:59p"},
        // Name and extension
        {"real extension", record("notes.txt", 1, d, t),
         "   notes     txt         1   5-07-91  03:15p"},
        {"cut at the last dot", record("a.b.gif", 1, d, t),
         "   a.b       gif         1   5-07-91  03:15p"},
        {"no dot prints whole", record("README", 1, d, t),
         "   README                1   5-07-91  03:15p"},
        {"trailing dot", record("odd.", 1, d, t), "   odd                   1   5-07-91  03:15p"},
        {"long extension widens", record("x.jpeg", 1, d, t),
         "   x         jpeg         1   5-07-91  03:15p"},
        {"four characters", record("A.GI", 1, d, t),
         "   A          GI         1   5-07-91  03:15p"},
        {"short name", record("AB", 1, d, t), "   AB                    1   5-07-91  03:15p"},
        {"fifteen characters widen", record("ABCDEFGHIJKLMNO.GIF", 1, d, t),
         "   ABCDEFGHIJKLMNO  GIF         1   5-07-91  03:15p"},
        {"control characters shown as ?", record("a\nb\x1b[2J\x7f.G\tF", 1, d, t),
         "   a?b?[2J?  G?F         1   5-07-91  03:15p"},
        {"UTF-8 passes through", record("caf\xc3\xa9.GIF", 1, d, t),
         "   caf\xc3\xa9     GIF         1   5-07-91  03:15p"},
        {"C1 controls shown as ?",
         record("\xc2\x9b"
                "2J\xc2\x85.G\xc2\x80"
                "F",
                1, d, t),
         "   ?2J?      G?F         1   5-07-91  03:15p"},
        {"continuation bytes 0x80 to 0x9F in UTF-8 pass",
         record("\xc4\x80\xf0\x9f\x98\x80.GIF", 1, d, t),
         "   \xc4\x80\xf0\x9f\x98\x80    GIF         1   5-07-91  03:15p"},
        {"not UTF-8: bytes 0x80 to 0x9F shown as ?", record("\xe9\x9b\xc2\x85\xa0.GIF", 1, d, t),
         "   \xe9?\xc2?\xa0     GIF         1   5-07-91  03:15p"},
        {"overlong form is not UTF-8", record("\xc0\x9b.GIF", 1, d, t),
         "   \xc0?        GIF         1   5-07-91  03:15p"},
        // Size
        {"eight digits fill the field", record("BIG.GIF", 99999999, d, t),
         "   BIG       GIF  99999999   5-07-91  03:15p"},
        {"a hundred: two digits and one", record("A.GIF", 100, d, t),
         "   A         GIF       100   5-07-91  03:15p"},
        {"nine digits widen", record("BIG.GIF", 123456789, d, t),
         "   BIG       GIF  123456789   5-07-91  03:15p"},
        {"over 4 GiB", record("HUGE.GIF", 5000000000ULL, d, t),
         "   HUGE      GIF  5000000000   5-07-91  03:15p"},
        {"largest size", record("MAX.GIF", UINT64_MAX, d, t),
         "   MAX       GIF  18446744073709551615   5-07-91  03:15p"},
        // Date
        {"first day", record("A.GIF", 1, pack_date(1980, 1, 1), 0),
         "   A         GIF         1   1-01-80  00:00a"},
        {"1999", record("A.GIF", 1, pack_date(1999, 12, 31), t),
         "   A         GIF         1  12-31-99  03:15p"},
        {"2000 prints 00", record("A.GIF", 1, pack_date(2000, 2, 29), t),
         "   A         GIF         1   2-29-00  03:15p"},
        {"2001 prints 01", record("A.GIF", 1, pack_date(2001, 12, 25), t),
         "   A         GIF         1  12-25-01  03:15p"},
        {"2026", record("A.GIF", 1, pack_date(2026, 12, 22), t),
         "   A         GIF         1  12-22-26  03:15p"},
        {"last day", record("A.GIF", 1, pack_date(2107, 12, 31), pack_clock(23, 59, 58)),
         "   A         GIF         1  12-31-07  11:59p"},
        {"month 0 and day 0 as decoded", record("A.GIF", 1, 0, t),
         "   A         GIF         1   0-00-80  03:15p"},
        {"month 13 as decoded", record("A.GIF", 1, pack_date(1991, 13, 1), t),
         "   A         GIF         1  13-01-91  03:15p"},
        // Time
        {"00:05", record("A.GIF", 1, d, pack_clock(0, 5)),
         "   A         GIF         1   5-07-91  00:05a"},
        {"11:59", record("A.GIF", 1, d, pack_clock(11, 59)),
         "   A         GIF         1   5-07-91  11:59a"},
        {"12:00 is p.m.", record("A.GIF", 1, d, pack_clock(12, 0)),
         "   A         GIF         1   5-07-91  12:00p"},
        {"12:30 is p.m.", record("A.GIF", 1, d, pack_clock(12, 30)),
         "   A         GIF         1   5-07-91  12:30p"},
        {"13:00", record("A.GIF", 1, d, pack_clock(13, 0)),
         "   A         GIF         1   5-07-91  01:00p"},
        {"seconds unused", record("A.GIF", 1, d, pack_clock(13, 0, 58)),
         "   A         GIF         1   5-07-91  01:00p"},
    };
    for (const ColumnsCase &c : cases)
        EXPECT_EQ(columns(c.rec), c.columns) << c.what;
}

TEST(FormatColumns, LongestNameFits) {
    // Four bytes go to ".ext", so the whole name is exactly CCHMAXNAME long.
    std::string name = std::string(CCHMAXNAME - 4, 'n') + ".ext";
    std::string want = "   " + name.substr(0, CCHMAXNAME - 4) + "  ext         7   5-07-91  03:15p";
    EXPECT_EQ(columns(record(name, 7, pack_date(1991, 5, 7), pack_clock(15, 15))), want);

    // Every byte a control character, none a dot: the widest name column there is.
    FILEFINDBUF rec = record(std::string(CCHMAXNAME, '\x01'), UINT64_MAX, 0xFFFF, 0xFFFF);
    // With all bits set the time reads as hour 31 and minute 63, and the size has twenty digits.
    // Only the name column is compared here, but columns() still checks that the whole line fits.
    std::string got = columns(rec);
    EXPECT_EQ(got.substr(0, 3 + CCHMAXNAME), "   " + std::string(CCHMAXNAME, '?'));
}

TEST(FormatColumns, NameWithoutTerminatorStopsAtTheField) {
    FILEFINDBUF rec = record("", 1, pack_date(1991, 5, 7), pack_clock(15, 15));
    // Overwrites the terminator too, so only the field's own limit can end the name.
    std::memset(rec.achName, 'z', sizeof rec.achName);
    std::string got = columns(rec);
    EXPECT_EQ(got, "   " + std::string(CCHMAXNAME, 'z') + "              1   5-07-91  03:15p");
}

// The columns are put together by hand; printf with the documented format is the
// judge, over every packed date, every packed time, sizes at every change of
// digit count, and names around the widths of their fields.
std::string printf_columns(const std::string &base, const std::string &ext, std::uint64_t size,
                           unsigned date, unsigned time) {
    // Needs no mask, as the callers pass at most 16 bits.
    unsigned hour = time >> 11;
    char out[COLUMNS_MAX];
    // For 0x16A7 the year is (11 + 80) % 100, or 91; for 2000 it is 100 % 100, printed 00. Hour 0
    // stays 00 with 'a', and 12 stays 12 with 'p'.
    std::snprintf(out, sizeof out, "   %-8s  %3s  %8" PRIu64 "  %2u-%02u-%02u  %02u:%02u%c",
                  base.c_str(), ext.c_str(), size, (date >> 5) & 15, date & 31,
                  ((date >> 9) + 80) % 100, hour > 12 ? hour - 12 : hour, (time >> 5) & 63,
                  hour >= 12 ? 'p' : 'a');
    return out;
}

TEST(FormatColumns, AgreesWithPrintf) {
    // The counter is wider than 16 bits because a 16-bit one would wrap after 0xFFFF and never end
    // the loop. The assertions stop at the first mismatch instead of reporting thousands.
    for (unsigned v = 0; v <= 0xFFFF; v++) {
        ASSERT_EQ(columns(record("A.GIF", 7, static_cast<std::uint16_t>(v), 0x7BBE)),
                  printf_columns("A", "GIF", 7, v, 0x7BBE))
            << "date " << v;
        ASSERT_EQ(columns(record("A.GIF", 7, 0x16A7, static_cast<std::uint16_t>(v))),
                  printf_columns("A", "GIF", 7, 0x16A7, v))
            << "time " << v;
    }
    // For p = 100 the sizes are 99, 100, 101, 900 and 999. The bound on p keeps p * 10 from
    // overflowing.
    for (std::uint64_t p = 1; p != 0 && p <= UINT64_MAX / 10; p *= 10)
        for (std::uint64_t size : {p - 1, p, p + 1, 9 * p, p * 10 - 1})
            ASSERT_EQ(columns(record("A.GIF", size, 0x16A7, 0x7BBE)),
                      printf_columns("A", "GIF", size, 0x16A7, 0x7BBE))
                << "size " << size;
    // Lengths run from empty to past the widths of 8 and 3, so padding, an exact fit and widening
    // are all met. Length 0 gives names such as ".ee", "bb." and "." alone.
    for (std::size_t b = 0; b <= 10; b++)
        for (std::size_t e = 0; e <= 5; e++) {
            std::string base(b, 'b');
            std::string ext(e, 'e');
            ASSERT_EQ(columns(record(base + "." + ext, 1, 0x16A7, 0x7BBE)),
                      printf_columns(base, ext, 1, 0x16A7, 0x7BBE))
                << b << "." << e;
        }
}

TEST(FormatColumns, CutsToTheRoomGivenAndTellsTheWholeLength) {
    FILEFINDBUF rec = record("CAT.GIF", 1234, pack_date(1991, 5, 7), pack_clock(15, 15));
    char out[10];
    std::memset(out, 'x', sizeof out);
    // Room for ten bytes holds nine characters and the terminator, yet the result is 44, the
    // length of the uncut line, as snprintf would return.
    EXPECT_EQ(format_columns(&rec, out, sizeof out), 44);
    EXPECT_STREQ(out, "   CAT   ");
    // The call before left a space here; a fresh mark shows that with no room not even a
    // terminator is written.
    out[0] = 'x';
    EXPECT_EQ(format_columns(&rec, out, 0), 44);
    EXPECT_EQ(out[0], 'x');
}

} // namespace

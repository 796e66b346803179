// The JSON object's pieces: the path as text or base64, cut into pieces anywhere,
// and the fields after it.
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "line.h"
#include "support.h"

namespace {

// text as format_json_text puts it, in pieces of at most room bytes.
std::string escaped(const std::string &text, std::size_t room) {
    std::string out;
    char buf[64];
    for (std::size_t i = 0; i < text.size();) {
        std::size_t put = 0;
        std::size_t took = format_json_text(text.data() + i, text.size() - i, buf, room, &put);
        EXPECT_GT(took, 0u) << text;
        if (took == 0)
            break;
        out.append(buf, put);
        i += took;
    }
    return out;
}

// bytes in base64 as format_base64 puts them, in pieces of at most room bytes.
std::string base64(const std::string &bytes, std::size_t room) {
    std::string out;
    char buf[64];
    const unsigned char *b = reinterpret_cast<const unsigned char *>(bytes.data());
    for (std::size_t i = 0; i < bytes.size();) {
        std::size_t put = 0;
        std::size_t took = format_base64(b + i, bytes.size() - i, buf, room, &put);
        EXPECT_GT(took, 0u);
        if (took == 0)
            break;
        out.append(buf, put);
        i += took;
    }
    return out;
}

} // namespace

TEST(Json, TextOrBytes) {
    EXPECT_TRUE(json_text("cat.gif", 7, true));
    EXPECT_TRUE(json_text("caf\xc3\xa9", 5, true));
    EXPECT_FALSE(json_text("caf\xc3\xa9", 5, false)); // a code page's bytes
    EXPECT_FALSE(json_text("\xff", 1, true));
    EXPECT_FALSE(json_text("\xed\xa0\x80", 3, true)); // a lone surrogate, as WTF-8
    EXPECT_TRUE(json_text("", 0, false));
}

// Whatever the pieces, the escapes are whole: C0, DEL and C1 as \u00XX.
TEST(Json, EscapesInAnyPieces) {
    const std::string text = "a\"b\\c\x01\x1f\x7f\xc2\x80\xc2\x9f\xc2\xa0\xc4\x80/";
    const std::string want = "a\\\"b\\\\c\\u0001\\u001f\\u007f\\u0080\\u009f\xc2\xa0\xc4\x80/";
    for (std::size_t room : {7u, 8u, 9u, 12u, 13u, 64u})
        EXPECT_EQ(escaped(text, room), want) << room;
}

TEST(Json, Base64InAnyPieces) {
    const struct {
        std::string bytes;
        const char *want;
    } cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"\xff.gif", "/y5naWY="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto &c : cases)
        for (std::size_t room : {5u, 6u, 9u, 13u, 64u})
            EXPECT_EQ(base64(c.bytes, room), c.want) << c.want << " " << room;
}

// The fields after the path: DOS's time without a zone, a GIF without a
// global colour table.
TEST(Json, Fields) {
    FILEFINDBUF rec{};
    rec.cbFile = 13;
    rec.fdateLastWrite = static_cast<std::uint16_t>((11 << 9) | (5 << 5) | 7);
    rec.ftimeLastWrite = static_cast<std::uint16_t>((15 << 11) | (15 << 5) | 29);
    const unsigned char gif[] = {'G', 'I', 'F', '8', '7', 'a', 0x40, 0x01, 0xC8, 0x00, 0x07, 0};
    StampTime dos = {0, 0, false, 0, false};
    char out[JSON_FIELDS_MAX];
    format_json_fields(&rec, &dos, gif, sizeof gif, out, sizeof out);
    EXPECT_STREQ(out, "\",\"size\":13,\"mtime\":\"1991-05-07T15:15:58\",\"gif\":true,"
                      "\"version\":\"87a\",\"width\":320,\"height\":200,\"colors\":0}\n");
    StampTime early = {-1, -3600 - 1800, true, 0, false};
    format_json_fields(&rec, &early, gif, 11, out, sizeof out);
    EXPECT_STREQ(out, "\",\"size\":13,\"mtime_unix\":-1,\"mtime\":\"1969-12-31T22:29:59-01:30\","
                      "\"gif\":false}\n");
    StampTime year_one = {-62135596800, 0, true, 0, false}; // 0001-01-01T00:00:00Z
    format_json_fields(&rec, &year_one, gif, 0, out, sizeof out);
    EXPECT_STREQ(out, "\",\"size\":13,\"mtime_unix\":-62135596800,"
                      "\"mtime\":\"0001-01-01T00:00:00+00:00\",\"gif\":false}\n");
    StampTime before = {-62135596800, -60, true, 0, false}; // in year 0 locally: given in UTC
    format_json_fields(&rec, &before, gif, 0, out, sizeof out);
    EXPECT_STREQ(out, "\",\"size\":13,\"mtime_unix\":-62135596800,"
                      "\"mtime\":\"0001-01-01T00:00:00+00:00\",\"gif\":false}\n");
}

namespace {

// The mtime of each line of a JSON listing, by its path.
std::vector<std::pair<std::string, std::string>> mtimes(const std::string &out) {
    std::vector<std::pair<std::string, std::string>> found;
    for (const std::string &line : sorted_lines(out)) {
        std::size_t path = line.find("\"path\":\"") + 8;
        std::size_t at = line.find("\"mtime\":\"") + 9;
        found.emplace_back(line.substr(path, line.find('"', path) - path),
                           line.substr(at, line.find('"', at) - at));
    }
    return found;
}

// The mtime of t in zone as `date -d @t +%FT%T%:z` gives it, from localtime_r.
std::string date_says(std::time_t t, const char *zone) {
    setenv("TZ", zone, 1);
    tzset();
    std::tm tm{};
    localtime_r(&t, &tm);
    unsetenv("TZ");
    tzset();
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &tm);
    long minutes = std::labs(tm.tm_gmtoff) / 60;
    return std::string(text) + (tm.tm_gmtoff < 0 ? "-" : "+") + std::to_string(minutes / 600) +
           std::to_string(minutes / 60 % 10) + ":" + std::to_string(minutes % 60 / 10) +
           std::to_string(minutes % 10);
}

} // namespace

// In a zone that counts leap seconds the mtime is the local time as the system
// breaks it down, the column's time, a leap second among them, not the
// seconds since the epoch and the offset alone.
TEST(Json, MtimeOfAZoneWithLeapSeconds) {
    if (std::getenv("CI") == nullptr && !std::ifstream("/usr/share/zoneinfo/right/UTC"))
        GTEST_SKIP() << "no leap-second zones here";
    const std::time_t times[] = {315532800,  915148821,  1483228825, 1483228826,
                                 1483228827, 1700000000, 4102444800};
    TempDir dir;
    for (std::time_t t : times)
        write_file(dir / (std::to_string(t) + ".gif"), gif_bytes("89a", 1, 1, 0), t);
    for (const char *zone : {"right/UTC", "right/Europe/London"}) {
        Result r = run_gifls(dir.path(), {"--json"}, zone);
        ASSERT_EQ(r.status, 0) << r.err;
        auto found = mtimes(r.out);
        ASSERT_EQ(found.size(), sizeof times / sizeof times[0]) << r.out;
        for (const auto &f : found) {
            std::time_t t = std::stoll(f.first);
            EXPECT_EQ(f.second, date_says(t, zone)) << zone << " " << t;
        }
    }
}

// Under a rule given in TZ with a day of summer time, its changes less than a
// day apart, ten thousand files of one time all show it, in the columns and
// in JSON alike: enough that most are packed once the workers have learnt
// the zone.
TEST(Json, ADaysSummerTimeInEveryLine) {
    const char *zone = "CCC0DDD-2,M3.2.0/0,M3.2.1/0";
    const std::time_t t = 352900800; // 1981-03-08 12:00:00 UTC, 14:00 there
    TempDir dir;
    for (int i = 0; i < 10000; i++)
        write_file(dir / ("F" + std::to_string(i) + ".GIF"), gif_bytes("89a", 1, 1, 0), t);
    Result text = run_gifls(dir.path(), {}, zone);
    Result json = run_gifls(dir.path(), {"--json"}, zone);
    ASSERT_EQ(text.status, 0) << text.err;
    ASSERT_EQ(json.status, 0) << json.err;
    std::vector<std::string> lines = sorted_lines(text.out);
    ASSERT_EQ(lines.size(), 10000u);
    int wrong = 0;
    for (const std::string &line : lines)
        wrong += line.find("  3-08-81  02:00p ") == std::string::npos;
    EXPECT_EQ(wrong, 0) << lines[0];
    auto found = mtimes(json.out);
    ASSERT_EQ(found.size(), 10000u);
    const std::string want = date_says(t, zone);
    EXPECT_EQ(want, "1981-03-08T14:00:00+02:00");
    int misdated = 0;
    for (const auto &f : found)
        misdated += f.second != want;
    EXPECT_EQ(misdated, 0);
}

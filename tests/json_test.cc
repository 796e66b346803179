// The JSON object's pieces: the path as text or base64, cut into pieces anywhere,
// and the fields after it.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "line.h"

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
    StampTime dos = {0, 0, false};
    char out[JSON_FIELDS_MAX];
    format_json_fields(&rec, &dos, gif, sizeof gif, out, sizeof out);
    EXPECT_STREQ(out, "\",\"size\":13,\"mtime\":\"1991-05-07T15:15:58\",\"gif\":true,"
                      "\"version\":\"87a\",\"width\":320,\"height\":200,\"colors\":0}\n");
    StampTime early = {-1, -3600 - 1800, true};
    format_json_fields(&rec, &early, gif, 11, out, sizeof out);
    EXPECT_STREQ(out, "\",\"size\":13,\"mtime_unix\":-1,\"mtime\":\"1969-12-31T22:29:59-01:30\","
                      "\"gif\":false}\n");
    StampTime year_one = {-62135596800, 0, true}; // 0001-01-01T00:00:00Z
    format_json_fields(&rec, &year_one, gif, 0, out, sizeof out);
    EXPECT_STREQ(out, "\",\"size\":13,\"mtime_unix\":-62135596800,"
                      "\"mtime\":\"0001-01-01T00:00:00+00:00\",\"gif\":false}\n");
    StampTime before = {-62135596800, -60, true}; // in year 0 locally: given in UTC
    format_json_fields(&rec, &before, gif, 0, out, sizeof out);
    EXPECT_STREQ(out, "\",\"size\":13,\"mtime_unix\":-62135596800,"
                      "\"mtime\":\"0001-01-01T00:00:00+00:00\",\"gif\":false}\n");
}

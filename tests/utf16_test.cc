#include <string>

#include <gtest/gtest.h>

#include "utf16.h"

namespace {

std::u16string convert(const char *text, std::size_t cap = 256) {
    char16_t out[256];
    std::u16string all;
    // Whole characters while they fit, then on from where it stopped.
    while (*text != '\0') {
        std::size_t used;
        std::size_t n = console_text(text, &used, out, cap);
        EXPECT_GT(used, 0u) << text;
        if (used == 0)
            break;
        all.append(out, n);
        text += used;
    }
    return all;
}

TEST(ConsoleText, Table) {
    const struct {
        const char *what;
        const char *text;
        std::u16string wide;
    } cases[] = {
        {"ASCII", "CAT.GIF", u"CAT.GIF"},
        {"line feed", "a\nb\n", u"a\r\nb\r\n"},
        {"two bytes", "caf\xc3\xa9", u"caf\u00e9"},
        {"three bytes", "\xe2\x82\xac", u"\u20ac"},
        {"four bytes, a pair", "\xf0\x9f\x98\x80", u"\U0001F600"},
        {"stray continuation", "a\x80z", u"a\uFFFDz"},
        {"cut short", "\xe2\x82", u"\uFFFD\uFFFD"},
        {"overlong", "\xc0\xaf", u"\uFFFD\uFFFD"},
        {"surrogate in UTF-8", "\xed\xa0\x80", u"\uFFFD\uFFFD\uFFFD"},
        {"Latin-1", "caf\xe9", u"caf\uFFFD"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(convert(c.text), c.wide) << c.what;
}

TEST(ConsoleText, StopsAtWholeCharacters) {
    // Room for two units: a pair or "\r\n" is never split.
    EXPECT_EQ(convert("a\xf0\x9f\x98\x80\nb", 2), u"a\U0001F600\r\nb");
    char16_t out[3];
    std::size_t used;
    EXPECT_EQ(console_text("ab\n", &used, out, 3), 2u);
    EXPECT_EQ(used, 2u);
}

// File names go to UTF-8 for the line and come back to the unit for the open,
// half of a surrogate pair alone too, which UTF-8 cannot carry: it shows as '?'.
TEST(FileNames, GoToUtf8AndBackToTheUnit) {
    const struct {
        const char *what;
        std::u16string name;
        std::string bytes; // the UTF-8, its NUL, and the units kept after it
    } cases[] = {
        {"ASCII", u"CAT.GIF", std::string("CAT.GIF\0", 8)},
        {"beyond ASCII", u"caf\u00e9 \u20ac", std::string("caf\xc3\xa9 \xe2\x82\xac\0", 10)},
        {"a pair", u"\U0001F600.gif", std::string("\xf0\x9f\x98\x80.gif\0", 9)},
        {"high half alone", u"a\xD800z", std::string("a?z\0\x00\xD8", 6)},
        {"low half alone, first", u"\xDC01z", std::string("?z\0\x01\xDC", 5)},
        {"high half alone, last", u"z\xDBFF", std::string("z?\0\xFF\xDB", 5)},
        {"halves the wrong way round", u"\xDC00\xD800", std::string("??\0\x00\xDC\x00\xD8", 7)},
        {"a question mark", u"a?\xD800", std::string("a??\0?\x00\x00\xD8", 8)},
    };
    for (const auto &c : cases) {
        char out[64];
        ASSERT_TRUE(name_to_utf8(c.name.data(), c.name.size(), out, sizeof out)) << c.what;
        EXPECT_EQ(std::string(out, c.bytes.size()), c.bytes) << c.what;
        EXPECT_EQ(std::string(out), c.bytes.substr(0, c.bytes.find('\0'))) << c.what;
        char16_t back[64];
        std::size_t n = name_from_utf8(out, back, 64);
        EXPECT_EQ(std::u16string(back, n), c.name) << c.what;
    }
}

// The longest names fit the record's name: 255 units of three bytes each way.
TEST(FileNames, TheLongestNamesFit) {
    const std::size_t room = 3 * 255 + 1;
    for (char16_t unit : {u'\u4e00', u'\xD800', u'?'}) {
        std::u16string name(255, unit);
        char out[room];
        ASSERT_TRUE(name_to_utf8(name.data(), name.size(), out, room)) << unit;
        EXPECT_FALSE(name_to_utf8(name.data(), name.size(), out, room - 1)) << unit;
        char16_t back[256];
        EXPECT_EQ(std::u16string(back, name_from_utf8(out, back, 256)), name) << unit;
        // A name longer than what it goes into gives nothing.
        EXPECT_EQ(name_from_utf8(out, back, 255), 0u) << unit;
    }
}

} // namespace

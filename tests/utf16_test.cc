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

} // namespace

/*
 * Checks match_name through tables of pattern, name and expected verdict, then with one very long
 * input. A match has to cover the whole name: '*' takes any run of characters, even none, and '?'
 * takes exactly one. Without a third argument letter case counts; passing true folds it.
 */
#include <string>

#include <gtest/gtest.h>

#include "posix.h"

namespace {

// Pattern comes before name, and both are plain C strings, so a row with the two swapped still
// compiles and tests something else.
struct MatchCase {
    const char *pattern;
    const char *name;
    bool matches;
};

TEST(MatchName, Table) {
    const MatchCase cases[] = {
        {"*.GIF", "CAT.GIF", true},
        {"*.GIF", "CAT.gif", false},
        {"*.GIF", "CAT.GIF.bak", false},
        {"*.GIF", ".GIF", true},
        {"*.GIF", "GIF", false},
        {"*.gif", "cat.gif", true},
        {"CAT.GIF", "CAT.GIF", true},
        {"CAT.GIF", "CAT.GIFF", false},
        {"CAT.GIF", "XCAT.GIF", false},
        {"*", "anything at all", true},
        {"*", "", true},
        {"", "", true},
        {"", "a", false},
        {"?", "a", true},
        {"?", "", false},
        {"?", "ab", false},
        {"???.GIF", "CAT.GIF", true},
        {"???.GIF", "CATS.GIF", false},
        {"C*T*.GIF", "CxxTyy.GIF", true},
        {"C*T*.GIF", "CxxUyy.GIF", false},
        {"*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
        {"*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab", true},
        {"**", "x", true},
        {"a**b", "ab", true},
        // '?' is one character, however many bytes UTF-8 gives it
        {"caf?.GIF", "caf\xc3\xa9.GIF", true},
        {"caf??.GIF", "caf\xc3\xa9.GIF", false},
        {"?", "\xe2\x82\xac", true},
        {"?", "\xf0\x9f\x98\x80", true},
        {"*?", "\xc3\xa9", true},
        {"*??", "a\xc3\xa9", true},
        {"*???", "a\xc3\xa9", false},
        {"caf\xc3\xa9*", "caf\xc3\xa9.GIF", true},
        {"?", "\xff", true},
        {"??", "\x80\x80", true},
        // Every other character stands for itself
        {"[ab].GIF", "a.GIF", false},
        {"[ab].GIF", "[ab].GIF", true},
        {"a\\*", "a\\bc", true},
        {"a\\*", "a*", false},
        {"a b.GIF", "a b.GIF", true},
        // A star and a plain tail: the name's end, whole characters only
        {"*.GIF", "\xc3\xa9.GIF", true},
        {"*.GIF", ".GIF.GIF", true},
        {"*GIF", "GIF", true},
        {"*GIF", "IF", false},
        {"*\xa9", "\xc3\xa9", false},
        {"*\xc3\xa9", "caf\xc3\xa9", true},
        // A trailing ".*" also takes names without a dot
        {"*.*", "CAT.GIF", true},
        {"*.*", "README", true},
        {"*.*", "", true},
        {"CAT.*", "CAT", true},
        {"CAT.*", "CAT.GIF", true},
        {"CAT.*", "CATS", false},
        {"*.*", "a.b.c", true},
        {"x.*", "y", false},
        {".*", "", true},
    };
    // EXPECT_EQ lets the later rows run after a failure, and the message has to name the row,
    // since all rows share this line.
    for (const MatchCase &c : cases)
        EXPECT_EQ(match_name(c.pattern, c.name), c.matches)
            << "pattern \"" << c.pattern << "\", name \"" << c.name << "\"";
}

// '@' and '`', like '[' and '{', differ by 0x20 just as 'A' and 'a' do, so folding by that bit
// without a letter check would fail here.
TEST(MatchName, AnyCaseFoldsAsciiLettersOnly) {
    const MatchCase cases[] = {
        {"*.GIF", "cat.gif", true},
        {"*.gif", "CAT.GIF", true},
        {"PHOTO.GIF", "Photo.Gif", true},
        {"c*", "CAT2.GIF", true},
        {"C?T.*", "cat", true},
        {"*.GIF", "cat.png", false},
        // Only A-Z and a-z: other bytes, and letters beyond ASCII, stand for themselves
        {"@", "`", false},
        {"[", "{", false},
        {"\xc3\xa9.GIF", "\xc3\x89.gif", false},
        {"?.GIF", "\xc3\x89.gif", true},
    };
    for (const MatchCase &c : cases)
        EXPECT_EQ(match_name(c.pattern, c.name, true), c.matches)
            << "pattern \"" << c.pattern << "\", name \"" << c.name << "\"";
}

// No time is measured: a matcher that retried every split among the 5000 stars would simply not
// finish.
TEST(MatchName, ManyStarsStayFast) {
    std::string pattern(5000, '*');
    pattern += "b";
    std::string name(100000, 'a');
    EXPECT_FALSE(match_name(pattern.c_str(), name.c_str()));
    // The only 'b' is now the last character, so the stars must take all 100000 letters before it.
    name += "b";
    EXPECT_TRUE(match_name(pattern.c_str(), name.c_str()));
}

} // namespace

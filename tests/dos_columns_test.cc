// The entry line's columns as GIFLS.COM puts them together: the same source,
// built with DOS's sizes and rules for names, run on the host. DOSBox itself
// opens no file whose name holds a code page letter (80h and up).
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "line.h"

namespace {

std::string columns(const char *name, std::uint64_t size) {
    FILEFINDBUF rec;
    std::memset(&rec, 0x5A, sizeof rec);
    rec.cbFile = size;
    rec.fdateLastWrite = static_cast<std::uint16_t>(11 << 9 | 5 << 5 | 7);
    rec.ftimeLastWrite = static_cast<std::uint16_t>(15 << 11 | 15 << 5);
    std::strcpy(rec.achName, name);
    char out[COLUMNS_MAX];
    format_columns(&rec, out, sizeof out);
    return out;
}

TEST(DosColumns, CodePageLettersPrintAsTheyAre) {
    static_assert(CCHMAXNAME == 12, "DOS's own sizes");
    struct {
        const char *name;
        const char *columns;
    } cases[] = {
        // Code page 437: 82h e acute, 90h E acute, 9Ah U umlaut, A4h n tilde.
        {"CAF\x90.GIF", "   CAF\x90      GIF      1234   5-07-91  03:15p"},
        {"\x82\x9A\xA4.\x80\x9F\x81",
         "   \x82\x9A\xA4       \x80\x9F\x81      1234   5-07-91  03:15p"},
        // A pair that would be a C1 control as UTF-8 is two letters too.
        {"A\xC2\x85.GIF", "   A\xC2\x85       GIF      1234   5-07-91  03:15p"},
        // Controls and DEL still print as '?'.
        {"A\x1B\x7F.GIF", "   A??       GIF      1234   5-07-91  03:15p"},
        {"12345678.123", "   12345678  123      1234   5-07-91  03:15p"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(columns(c.name, 1234), c.columns) << c.name;
}

} // namespace

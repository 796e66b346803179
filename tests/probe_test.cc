/*
 * Feeds hand-built leading bytes to format_header and compares the tail it writes with a fixed
 * text, with snprintf's output, or with a cut-off copy. The table, prefix and printf tests go
 * through tail_of, which also checks the returned length; the truncation test calls format_header
 * directly, since there length and text differ. The last test reads 16-bit values with get_word
 * alone.
 */
#include <cstdio>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "line.h"
#include "support.h"

namespace {

struct HeaderCase {
    const char *what;
    // A std::string keeps its own length, so zero bytes inside a header count as data; the PNG
    // case passes its length of 16 for the same reason.
    std::string bytes;
    const char *tail;
};

std::string tail_of(const std::string &bytes) {
    // The returned length equals the text's only while the tail and its terminating zero fit in
    // TAIL_MAX, as format_header returns the uncut length.
    char out[TAIL_MAX];
    int n = format_header(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size(), out,
                          sizeof out);
    EXPECT_EQ(n, static_cast<int>(std::string(out).size()));
    return out;
}

const char *const kNotGif = " - NOT A GIF FILE\n";

TEST(FormatHeader, Table) {
    // The low three bits of the packed byte give the colours: 0xF7 has 7 there, so 1 << (7 + 1) is
    // 256, and 0xF3 has 3, giving 16.
    const std::string full = gif_bytes("GIF89a", 320, 200, 0xF7);
    const HeaderCase cases[] = {
        {"89a with 256 colours", full, " - [320x200x256]\n"},
        {"87a probed alike", gif_bytes("GIF87a", 640, 480, 0xF3), " - [640x480x 16]\n"},
        {"table flag clear, size bits still count", gif_bytes("GIF89a", 10, 10, 0x07),
         " - [ 10x 10x256]\n"},
        {"0x80 gives 2", gif_bytes("GIF89a", 1, 1, 0x80), " - [  1x  1x  2]\n"},
        {"0x00 gives 2", gif_bytes("GIF89a", 1, 1, 0x00), " - [  1x  1x  2]\n"},
        {"width of four digits widens", gif_bytes("GIF89a", 1024, 768, 0xF3),
         " - [1024x768x 16]\n"},
        {"40000 is unsigned", gif_bytes("GIF89a", 40000, 1024, 0x07), " - [40000x1024x256]\n"},
        {"largest values", gif_bytes("GIF89a", 65535, 65535, 0xFF), " - [65535x65535x256]\n"},
        {"exactly twelve bytes", full.substr(0, 12), " - [320x200x256]\n"},
        {"later bytes ignored", full + std::string(100, '\xFF'), " - [320x200x256]\n"},
        {"empty file", "", kNotGif},
        {"the single byte G", "G", kNotGif},
        {"ends inside the width", full.substr(0, 7), kNotGif},
        {"ends before the background byte", full.substr(0, 11), kNotGif},
        {"text that begins with Good", "Good morning, all\n", kNotGif},
        {"GIFTS is no version", "GIFTS and other things", kNotGif},
        {"unknown version", gif_bytes("GIF90a", 320, 200, 0xF7), kNotGif},
        {"lower-case signature", gif_bytes("gif89a", 320, 200, 0xF7), kNotGif},
        {"PNG signature", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), kNotGif},
    };
    for (const HeaderCase &c : cases)
        EXPECT_EQ(tail_of(c.bytes), c.tail) << c.what;
}

TEST(FormatHeader, EveryPrefixShorterThanTheHeaderIsNoGif) {
    const std::string full = gif_bytes("GIF87a", 320, 200, 0xF7);
    for (std::size_t n = 0; n < HEADER_BYTES; n++)
        EXPECT_EQ(tail_of(full.substr(0, n)), kNotGif) << n << " bytes";
}

// The tail is put together by hand; printf with the documented format is the
// judge, over widths and heights at every change of digit count and every
// packed byte.
TEST(FormatHeader, AgreesWithPrintf) {
    const unsigned sides[] = {0, 1, 9, 10, 99, 100, 999, 1000, 9999, 10000, 65535};
    for (unsigned width : sides)
        for (unsigned height : sides)
            for (unsigned packed = 0; packed < 256; packed++) {
                char want[TAIL_MAX];
                std::snprintf(want, sizeof want, " - [%3ux%3ux%3d]\n", width, height,
                              1 << ((packed & 7) + 1));
                // ASSERT ends the test at the first mismatch, which spares a report for each of
                // the 30976 combinations.
                ASSERT_EQ(tail_of(gif_bytes("GIF89a", width, height, packed)), want)
                    << width << "x" << height << " packed " << packed;
            }
}

TEST(FormatHeader, CutsToTheRoomGivenAndTellsTheWholeLength) {
    const std::string bytes = gif_bytes("GIF89a", 320, 200, 0xF7);
    const unsigned char *p = reinterpret_cast<const unsigned char *>(bytes.data());
    char out[8];
    // With no zero left in the buffer, the string comparison below passes only if format_header
    // ends the text itself.
    std::memset(out, 'x', sizeof out);
    // Room for 8 holds seven characters and the zero, yet the result is 17, the length of " -
    // [320x200x256]\n".
    EXPECT_EQ(format_header(p, bytes.size(), out, sizeof out), 17);
    EXPECT_STREQ(out, " - [320");
    EXPECT_EQ(format_header(p, 3, out, 5), 18);
    EXPECT_STREQ(out, " - N");
    // The earlier calls left a space here, so a fresh mark is needed to show that zero room writes
    // nothing, not even a terminator.
    out[0] = 'x';
    EXPECT_EQ(format_header(p, bytes.size(), out, 0), 17);
    EXPECT_EQ(out[0], 'x');
}

TEST(GetWord, IsLittleEndianAndUnsigned) {
    // Low byte first, 0x40 0x9C is 0x9C40, or 40000; a signed 16-bit reading would give -25536.
    const unsigned char bytes[] = {0x40, 0x01, 0xFF, 0xFF, 0x40, 0x9C};
    EXPECT_EQ(get_word(bytes), 320);
    EXPECT_EQ(get_word(bytes + 2), 65535);
    EXPECT_EQ(get_word(bytes + 4), 40000);
}

} // namespace

// What the Windows build must get right about names that Windows paths would
// clean up, devices, and names that no Windows file may hold. Run under Wine,
// whose files live on the POSIX file system beneath it.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "support.h"

namespace {

const char *const kNoGifs = "No GIFs here...\n";
const std::time_t kMay7 = local_time(1991, 5, 7, 15, 15);

// The line of a file of this name, size and tail, last written on kMay7.
std::string line(const std::string &name, const std::string &ext, std::size_t size,
                 const std::string &tail) {
    char buf[512];
    std::snprintf(buf, sizeof buf, "   %-8s  %3s  %8zu   5-07-91  03:15p%s\n", name.c_str(),
                  ext.c_str(), size, tail.c_str());
    return buf;
}

const std::string kGif = gif_bytes("GIF89a", 320, 200, 0xF7, 1234);
const std::string kGifTail = " - [320x200x256]";
const std::string kText = "Good morning\n";
const std::string kTextTail = " - NOT A GIF FILE";

// Names that Windows' path clean-up would turn into another name, or into a device.
TEST(Windows, EveryNameIsOpenedAsFound) {
    TempDir dir;
    write_file(dir / "X.GIF", kGif, kMay7);
    write_file(dir / "X.GIF.", kText, kMay7);
    write_file(dir / "Y.GIF", kGif, kMay7);
    write_file(dir / "Y.GIF ", kText, kMay7);
    write_file(dir / "Z.GIF. . .", kText, kMay7);
    std::vector<std::string> want = {
        line("X", "GIF", 1234, kGifTail),     line("X.GIF", "", 13, kTextTail),
        line("Y", "GIF", 1234, kGifTail),     line("Y", "GIF ", 13, kTextTail),
        line("Z.GIF. . ", "", 13, kTextTail),
    };
    for (const char *device : {"NUL", "CON", "AUX", "PRN", "COM1", "LPT1"}) {
        write_file(dir / (std::string(device) + ".GIF"), kGif, kMay7);
        want.push_back(line(device, "GIF", 1234, kGifTail));
    }
    Result r = run_gifls(dir.path(), {"*"});
    std::sort(want.begin(), want.end());
    EXPECT_EQ(sorted_lines(r.out), want);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);

    // A device-named file is found by a pattern that names it, in any case.
    EXPECT_EQ(run_gifls(dir.path(), {"nul.*"}).out, line("NUL", "GIF", 1234, kGifTail));
    EXPECT_EQ(run_gifls(dir.path(), {"X.GIF."}).out, line("X.GIF", "", 13, kTextTail));
}

// A pattern that names a device finds no file.
TEST(Windows, DevicePatternsFindNothing) {
    TempDir dir;
    for (const char *pattern : {"NUL", "CON.GIF", "nul.*", "COM1", "aux", "LPT1.GIF", "NUL:"}) {
        Result r = run_gifls(dir.path(), {pattern});
        EXPECT_EQ(r.out, kNoGifs) << pattern;
        EXPECT_EQ(r.status, 16) << pattern;
    }
    // Nor does it among real files.
    write_file(dir / "CAT.GIF", kGif, kMay7);
    Result r = run_gifls(dir.path(), {"CON", "CAT.GIF"});
    EXPECT_EQ(r.out, line("CAT", "GIF", 1234, kGifTail));
    EXPECT_EQ(r.status, 0);
}

// Names that the file system beneath holds but no Windows name may: read by a path,
// they would lead to another file, here one in a subdirectory or outside the
// searched directory. They are left out.
TEST(Windows, ForeignNamesAreLeftOut) {
    TempDir root;
    std::string in = root / "in";
    std::string deep = in + "/deep";
    ASSERT_EQ(mkdir(in.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((deep + "/back").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((deep + "/x").c_str(), 0755), 0);
    write_file(deep + "/back/sl.GIF", kGif, kMay7);
    write_file(in + "/OUTSIDE.GIF", kGif, kMay7);
    write_file(deep + "/co", kGif, kMay7);
    write_file(deep + "/back\\sl.GIF", kText, kMay7);
    write_file(deep + "/x\\..\\..\\OUTSIDE.GIF", kText, kMay7);
    write_file(deep + "/co:lon.GIF", kText, kMay7);
    write_file(deep + "/what?.GIF", kText, kMay7);
    write_file(deep + "/PLAIN.GIF", kGif, kMay7);

    const std::string plain = line("PLAIN", "GIF", 1234, kGifTail);
    const struct {
        const char *pattern;
        std::string out;
    } cases[] = {
        {"*", line("co", "", 1234, kGifTail) + plain},
        {"*.GIF", plain},
        {"*sl.GIF", kNoGifs},
        {"*OUTSIDE*", kNoGifs},
    };
    for (const auto &c : cases) {
        Result r = run_gifls(deep, {c.pattern});
        EXPECT_EQ(sorted_lines(r.out), sorted_lines(c.out)) << c.pattern;
        EXPECT_EQ(r.status, c.out == kNoGifs ? 16 : 0) << c.pattern;
    }
}

// A directory deeper than the old 260-character limit is searched.
TEST(Windows, LongPathsAreSearched) {
    TempDir dir;
    std::string deep;
    for (int i = 0; i < 20; i++) {
        deep += std::string(99, static_cast<char>('a' + i)) + "/";
        ASSERT_EQ(mkdir((dir / deep).c_str(), 0755), 0);
    }
    write_file(dir / (deep + "DEEP.GIF"), kGif, kMay7);
    for (const std::string &pattern : {deep + "*.GIF", deep + "deep.gif", dir / deep + "*"}) {
        Result r = run_gifls(dir.path(), {pattern});
        EXPECT_EQ(r.out, line("DEEP", "GIF", 1234, kGifTail)) << pattern.size();
        EXPECT_EQ(r.status, 0) << pattern.size();
    }
}

// A directory argument, with either separator, a drive or a long path, lists its
// GIF files; arguments in two directories take headings, spelt as given.
TEST(Windows, DirectoriesAsWindowsSpellsThem) {
    TempDir dir;
    std::string deep; // more than 260 characters, spelt as on Windows
    std::string posix_deep;
    for (int i = 0; i < 3; i++) {
        deep += std::string(99, static_cast<char>('a' + i)) + "\\";
        posix_deep += std::string(99, static_cast<char>('a' + i)) + "/";
        ASSERT_EQ(mkdir((dir / posix_deep).c_str(), 0755), 0);
    }
    for (const char *sub : {"one", "two"})
        ASSERT_EQ(mkdir((dir / sub).c_str(), 0755), 0);
    write_file(dir / "one/x.gif", kGif, kMay7);
    write_file(dir / "two/y.gif", kGif, kMay7);
    write_file(dir / (posix_deep + "DEEP.GIF"), kGif, kMay7);
    std::string windows_dir = "Z:" + dir.path();
    for (char &c : windows_dir)
        c = c == '/' ? '\\' : c;
    const std::string x = line("x", "gif", 1234, kGifTail);
    const std::string y = line("y", "gif", 1234, kGifTail);
    const struct {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"one\\"}, x},
        {{"one\\", "one/x.gif", "one\\x.gif"}, x + x + x},
        {{"one\\", "two\\y.gif"}, "one:\n" + x + "\ntwo:\n" + y},
        {{"two\\y.gif", "x.gif", "one"}, "two:\n" + y + "\none:\n" + x},
        {{windows_dir + "\\one\\"}, x},
        {{"Z:one"}, x},
        {{"Z:one", "Z:two\\y.gif"}, "Z:one:\n" + x + "\nZ:two:\n" + y},
        {{deep}, line("DEEP", "GIF", 1234, kGifTail)},
        {{"one\\*.gif\\"}, kNoGifs},
    };
    for (const auto &c : cases) {
        Result r = run_gifls(dir.path(), c.args);
        EXPECT_EQ(r.out, c.out) << c.args[0].substr(0, 40);
        EXPECT_EQ(r.status, c.out == kNoGifs ? 16 : 0) << c.args[0].substr(0, 40);
    }
}

} // namespace

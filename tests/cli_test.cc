// The options and the messages, end to end: each case runs the built program in a
// fresh directory with files whose contents and times are set here, and compares
// its whole standard output, standard error and status.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "support.h"

namespace {

const char *const kNoGifs = "No GIFs here...\n";
const std::time_t kMay7 = local_time(1991, 5, 7, 15, 15);
const char *const kTry = "Try 'gifls --help' for more information.\n";

std::string cat_line(const char *name) {
    std::string n = name;
    return "   " + n + std::string(n.size() < 8 ? 8 - n.size() : 0, ' ') +
           "  GIF      1234   5-07-91  03:15p - [320x200x256]\n";
}

struct Case {
    std::vector<std::string> args;
    std::string out; // the whole standard output; "usage" for the help text
    std::string err;
    int status;
    bool posix_only = false;
};

std::string unknown(const std::string &arg) {
    return "gifls: unknown option '" + arg + "'\n" + kTry;
}

// A fresh directory with CAT.GIF, a file called -l and one called --help.
void make_files(const TempDir &dir) {
    std::string gif = gif_bytes("GIF89a", 320, 200, 0xF7, 1234);
    write_file(dir / "CAT.GIF", gif, kMay7);
    write_file(dir / "-l", gif, kMay7);
    write_file(dir / "--help", gif, kMay7);
    write_file(dir / "-", gif, kMay7);
}

void expect_case(const Case &c) {
    TempDir dir;
    make_files(dir);
    std::string what;
    for (const std::string &a : c.args)
        what += "\"" + a + "\" ";
    Result r = run_gifls(dir.path(), c.args);
    if (c.out == "usage")
        EXPECT_EQ(r.out.rfind("usage: gifls ", 0), 0u) << what << r.out;
    else
        EXPECT_EQ(r.out, c.out) << what;
    EXPECT_EQ(r.err, c.err) << what;
    EXPECT_EQ(r.status, c.status) << what;
}

} // namespace

// Options stand before the first operand; the first of help, version or an
// unknown option acts; "--" and the first operand end them.
TEST(Options, Grammar) {
    const std::string cat = cat_line("CAT");
    const std::string version = "gifls " GIFLS_VERSION "\n";
    const std::string dash_l = "   -l                 1234   5-07-91  03:15p - [320x200x256]\n";
    const std::string dash_help = "   --help             1234   5-07-91  03:15p - [320x200x256]\n";
    const std::string dash = "   -                  1234   5-07-91  03:15p - [320x200x256]\n";
    const Case cases[] = {
        {{"-h"}, "usage", "", 0},
        {{"--help"}, "usage", "", 0},
        {{"-h", "CAT.GIF"}, "usage", "", 0},
        {{"--version"}, version, "", 0},
        {{"--version", "--help"}, version, "", 0},
        {{"--help", "--version"}, "usage", "", 0},
        {{"--help", "--bogus"}, "usage", "", 0},
        {{"--bogus", "--help"}, "", unknown("--bogus"), 2},
        {{"-l"}, "", unknown("-l"), 2},
        {{"-R"}, "", unknown("-R"), 2},
        {{"--recursive"}, "", unknown("--recursive"), 2},
        {{"-Rh"}, "", unknown("-Rh"), 2},
        {{"-hh"}, "", unknown("-hh"), 2},
        {{"--hel"}, "", unknown("--hel"), 2},
        {{"--help=yes"}, "", unknown("--help=yes"), 2},
        {{"---"}, "", unknown("---"), 2},
        {{"-\x1b[2J"}, "", unknown("-?[2J"), 2},
        // Operands: "-", what follows "--", and everything after the first operand.
        {{"-"}, dash, "", 0},
        {{"--", "-l"}, dash_l, "", 0},
        {{"./-l"}, dash_l, "", 0},
        {{"--", "--help"}, dash_help, "", 0},
        {{"CAT.GIF", "-l"}, cat + dash_l, "", 0},
        {{"CAT.GIF", "--help"}, cat + dash_help, "", 0},
        {{"--"}, cat, "", 0},
        // On POSIX a '/' begins a path: "/?" is a pattern in the root.
        {{"/?"}, kNoGifs, "", 16, true},
    };
    for (const Case &c : cases)
        if (!(kWindows && c.posix_only))
            expect_case(c);
}

// On Windows "/?" alone is the help switch; any other argument that begins
// with '/' is a path.
TEST(Options, SlashSwitchOnWindows) {
    if (!kWindows)
        GTEST_SKIP() << "Windows and DOS alone take switches";
    expect_case({{"/?"}, "usage", "", 0});
    expect_case({{"/?", "--bogus"}, "usage", "", 0});
    expect_case({{"CAT.GIF", "/?"}, cat_line("CAT"), "", 0});
    expect_case({{"/h"}, kNoGifs, "", 16});
}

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
        {{"-r"}, "", unknown("-r"), 2},
        {{"--recursive=yes"}, "", unknown("--recursive=yes"), 2},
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
        {{"--", "--", "CAT.GIF"}, cat, "gifls: --: No such file or directory\n", 1},
        {{"CAT.GIF", "-l"}, cat + dash_l, "", 0},
        {{"CAT.GIF", "--help"}, cat + dash_help, "", 0},
        {{"CAT.GIF", "--bogus"}, cat, "gifls: --bogus: No such file or directory\n", 1},
        {{"--"}, cat, "", 0},
        // On POSIX a '/' begins a path: "/?" is a pattern in the root, and /S
        // after an operand is one too.
        {{"/?"}, kNoGifs, "", 16, true},
        {{"CAT.GIF", "/S"}, ".:\n" + cat, "gifls: /S: No such file or directory\n", 1, true},
    };
    for (const Case &c : cases)
        if (!(kWindows && c.posix_only))
            expect_case(c);
}

// On Windows, as DIR has them, an argument that begins with '/' is a switch
// wherever it stands, before "--": /? the help, /S and /s the trees, any other
// one refused, the rest unread. -R and the other options stand before the
// first operand alone.
TEST(Options, SwitchesOnWindows) {
    if (!kWindows)
        GTEST_SKIP() << "Windows and DOS alone take switches";
    const std::string cat = cat_line("CAT");
    const std::string dash_l = "   -l                 1234   5-07-91  03:15p - [320x200x256]\n";
    auto invalid = [](const std::string &arg) {
        return "gifls: invalid switch '" + arg + "'\nTry 'gifls /?' for more information.\n";
    };
    const Case cases[] = {
        {{"/?"}, "usage", "", 0},
        {{"/?", "--bogus"}, "usage", "", 0},
        {{"CAT.GIF", "/?"}, "usage", "", 0},
        {{"CAT.GIF", "-l", "/?", "/x"}, "usage", "", 0},
        {{"/S", "CAT.GIF"}, ".:\n" + cat, "", 0},
        {{"CAT.GIF", "/S"}, ".:\n" + cat, "", 0},
        {{"CAT.GIF", "/s", "-l"}, ".:\n" + cat + dash_l, "", 0},
        {{"/h"}, "", invalid("/h"), 2},
        {{"/"}, "", invalid("/"), 2},
        {{"/b", "/?"}, "", invalid("/b"), 2},
        {{"CAT.GIF", "/S", "/B"}, "", invalid("/B"), 2},
        {{"--json", "CAT.GIF", "/S:x"}, "", invalid("/S:x"), 2},
        {{"CAT.GIF", "/\x1b[2J"}, "", invalid("/?[2J"), 2},
        // After "--" each is an operand.
        {{"--", "/h"}, kNoGifs, "gifls: /h: No such file or directory\n", 16},
        {{"--", "CAT.GIF", "/S"}, ".:\n" + cat, "gifls: /S: No such file or directory\n", 1},
        // A POSIX option after an operand is an operand still.
        {{"CAT.GIF", "-R"}, cat, "gifls: -R: No such file or directory\n", 1},
    };
    for (const Case &c : cases)
        expect_case(c);
}

namespace {

// The message for what, which is not there.
std::string missing(const std::string &what) {
    return "gifls: " + what + ": No such file or directory\n";
}

// A fresh directory with a file, a hidden one, an empty directory and, on
// POSIX, a FIFO and a directory no other user may enter; runs each case in it.
void expect_messages(const std::vector<Case> &cases, bool unprivileged) {
    TempDir dir;
    chmod(dir.path().c_str(), 0755);
    std::string gif = gif_bytes("GIF89a", 320, 200, 0xF7, 1234);
    write_file(dir / "CAT.GIF", gif, kMay7);
    write_file(dir / ".hidden.gif", gif, kMay7);
    mkdir((dir / "sub").c_str(), 0755);
    mkdir((dir / "photos").c_str(), 0755);
    write_file(dir / "photos/DOG.GIF", gif, kMay7);
    if (!kWindows) {
        mkfifo((dir / "pipe.gif").c_str(), 0644);
        mkdir((dir / "locked").c_str(), 0700);
        write_file(dir / "locked/x.gif", gif, kMay7);
        mkdir((dir / "search").c_str(), 0755);
        write_file(dir / "search/x.gif", gif, kMay7);
        // Denied to their owner too, for a run of the tests by an unprivileged
        // user, who owns them then: searched but not read, and neither.
        chmod((dir / "search").c_str(), 0111);
        chmod((dir / "locked").c_str(), 0000);
    }
    for (const Case &c : cases) {
        if (kWindows && c.posix_only)
            continue;
        std::string what;
        for (const std::string &a : c.args)
            what += "\"" + a + "\" ";
        Result r = unprivileged ? run_gifls_unprivileged(dir.path(), c.args)
                                : run_gifls(dir.path(), c.args);
        EXPECT_EQ(r.out, c.out) << what;
        EXPECT_EQ(r.err, c.err) << what;
        EXPECT_EQ(r.status, c.status) << what;
    }
    // So that the scratch directory can be removed by its owner.
    if (!kWindows) {
        chmod((dir / "search").c_str(), 0755);
        chmod((dir / "locked").c_str(), 0755);
    }
}

} // namespace

// What is not there, and a directory that cannot be searched, are told of on
// standard error, and the status is 1 when the rest is listed; a pattern that
// matches nothing, and what is there but is no ordinary file, are not told of.
TEST(Messages, OnStandardError) {
    const std::string cat = cat_line("CAT");
    const std::string not_dir = kWindows ? "No such file or directory" : "Not a directory";
    expect_messages(
        {
            {{"phtos"}, kNoGifs, missing("phtos"), 16},
            {{"CAT.GIF", "phtos"}, cat, missing("phtos"), 1},
            {{"phtos", "CAT.GIF", "gone.gif"}, cat, missing("phtos") + missing("gone.gif"), 1},
            {{"missing/*.gif"}, kNoGifs, missing("missing"), 16},
            {{"missing//*.gif"}, kNoGifs, missing("missing"), 16},
            {{"missing/x.gif"}, kNoGifs, missing("missing/x.gif"), 16},
            {{"missing/"}, kNoGifs, missing("missing/"), 16},
            {{"CAT.GIF/*"}, kNoGifs, "gifls: CAT.GIF: " + not_dir + "\n", 16},
            {{"CAT.GIF/x.gif"}, kNoGifs, "gifls: CAT.GIF/x.gif: " + not_dir + "\n", 16},
            {{"a\x1b[2J\x7f.gif"}, kNoGifs, missing("a?[2J?.gif"), 16, true},
            {{"new\nline/*"}, kNoGifs, missing("new?line"), 16, true},
            {{""}, kNoGifs, missing(""), 16},
            // No message: a pattern that matches nothing, a hidden file, an empty
            // directory, a FIFO.
            {{"*.png", "photos/*.png"}, kNoGifs, "", 16},
            {{".hidden.gif"}, kNoGifs, "", 16},
            {{"sub", "sub/"}, kNoGifs, "", 16},
            {{"pipe.gif"}, kNoGifs, "", 16, true},
            {{"photos", "phtos"},
             "photos:\n   DOG       GIF      1234   5-07-91  03:15p - [320x200x256]\n",
             missing("phtos"),
             1},
        },
        false);
}

// A directory that cannot be read, one whose names cannot be looked up, and a
// pattern in one: the system's reason.
TEST(Messages, PermissionDenied) {
    if (kWindows)
        GTEST_SKIP() << "Wine runs as the user that owns its prefix";
    const std::string denied = ": Permission denied\n";
    const std::string x = "   x         gif      1234   5-07-91  03:15p - [320x200x256]\n";
    expect_messages(
        {
            {{"locked"}, kNoGifs, "gifls: locked" + denied, 16},
            {{"locked/"}, kNoGifs, "gifls: locked/" + denied, 16},
            {{"locked/*.gif"}, kNoGifs, "gifls: locked" + denied, 16},
            {{"locked/x.gif"}, kNoGifs, "gifls: locked/x.gif" + denied, 16},
            {{"locked/", "CAT.GIF"}, ".:\n" + cat_line("CAT"), "gifls: locked/" + denied, 1},
            // A directory that may be searched but not read: its names list.
            {{"search/x.gif"}, x, "", 0},
            {{"search/x.gif", "search/x.gif", "search/y.gif"}, x + x, missing("search/y.gif"), 1},
            {{"search/*.gif"}, kNoGifs, "gifls: search" + denied, 16},
            {{"search"}, kNoGifs, "gifls: search" + denied, 16},
        },
        true);
}

// Standard output is flushed before each message, so that the two come in order
// where they meet, as on a terminal or with 2>&1.
TEST(Messages, InOrderWithTheListing) {
    TempDir dir;
    std::string gif = gif_bytes("GIF89a", 320, 200, 0xF7, 1234);
    write_file(dir / "CAT.GIF", gif, kMay7);
    Result r = run_gifls_merged(dir.path(), {"CAT.GIF", "phtos", "CAT.GIF", "x.gif"});
    EXPECT_EQ(r.out, cat_line("CAT") + missing("phtos") + cat_line("CAT") + missing("x.gif"));
    EXPECT_EQ(r.status, 1);
}

namespace {

// A JSON object as gifls writes it for a file of cat's bytes and the given time.
std::string cat_json(const std::string &path, std::time_t t, const char *mtime) {
    return "{\"path\":\"" + path + "\",\"size\":1234,\"mtime_unix\":" + std::to_string(t) +
           ",\"mtime\":\"" + mtime +
           "\",\"gif\":true,\"version\":\"89a\",\"width\":320,\"height\":200,\"colors\":256}\n";
}

struct JsonCase {
    std::vector<std::string> args;
    std::string out;
    bool sorted = false; // one directory's objects come in its own order
    bool posix_only = false;
    const char *zone = kZone;
};

} // namespace

// --json: one object a listed file, in the listing's order, its path as one would
// type it from here; no headings and no "No GIFs here...", the status the same.
TEST(Json, Objects) {
    TempDir dir;
    const std::string cat = gif_bytes("GIF89a", 320, 200, 0xF7, 1234);
    const std::time_t winter = local_time(1990, 1, 2, 10, 0, 30);
    const std::time_t moon = local_time(1969, 1, 20, 16, 17, 40); // before the epoch
    write_file(dir / "CAT.GIF", cat, kMay7);
    write_file(dir / "OLD.GIF", gif_bytes("GIF87a", 640, 480, 0x03, 20), winter);
    write_file(dir / "notes.txt", "Good morning\n", kMay7);
    mkdir((dir / "photos").c_str(), 0755);
    write_file(dir / "photos/DOG.GIF", cat, moon);
    const std::string may = std::to_string(kMay7);
    // The zone under Wine has no summer time (tests/support.cc).
    const char *may_local = kWindows ? "1991-05-07T15:15:00-05:00" : "1991-05-07T15:15:00-04:00";
    const char *may_utc = kWindows ? "1991-05-07T20:15:00+00:00" : "1991-05-07T19:15:00+00:00";
    const std::string dog = cat_json("photos/DOG.GIF", moon, "1969-01-20T16:17:40-05:00");
    const std::string dog_win = cat_json("photos\\\\DOG.GIF", moon, "1969-01-20T16:17:40-05:00");
    const std::string old =
        "{\"path\":\"OLD.GIF\",\"size\":20,\"mtime_unix\":" + std::to_string(winter) +
        ",\"mtime\":\"1990-01-02T10:00:30-05:00\",\"gif\":true,\"version\":"
        "\"87a\",\"width\":640,\"height\":480,\"colors\":0}\n";
    const std::string notes = "{\"path\":\"notes.txt\",\"size\":13,\"mtime_unix\":" + may +
                              ",\"mtime\":\"" + may_local + "\",\"gif\":false}\n";
    if (!kWindows) {
        mkdir((dir / "odd").c_str(), 0755);
        write_file(dir / "odd/a\"b\\c\x01\x7f\xc2\x85.gif", "", kMay7);
        write_file(dir / "odd/\xff.gif", "", kMay7);
    }
    const JsonCase cases[] = {
        {{"--json"}, cat_json("CAT.GIF", kMay7, may_local) + old, true},
        {{"--json", "CAT.GIF", "notes.txt"}, cat_json("CAT.GIF", kMay7, may_local) + notes},
        {{"--json", "./CAT.GIF"}, cat_json("./CAT.GIF", kMay7, may_local)},
        {{"--json", "photos/"}, dog},
        {{"--json", "photos//*.GIF"}, dog},
        {{"--json", "photos"}, kWindows ? dog_win : dog},
        {{"--json", "--", "CAT.GIF", "photos/DOG.GIF"},
         cat_json("CAT.GIF", kMay7, may_local) + dog},
        {{"--json", "*.png"}, ""},
        // An offset with seconds is given in UTC.
        {{"--json", "CAT.GIF"}, cat_json("CAT.GIF", kMay7, may_utc), false, true, "ABC-0:00:30"},
        {{"--json", "CAT.GIF"}, cat_json("CAT.GIF", kMay7, may_utc), false, false, "UTC0"},
        {{"--json", "odd/a\"b\\c\x01\x7f\xc2\x85.gif"},
         "{\"path\":\"odd/a\\\"b\\\\c\\u0001\\u007f\\u0085.gif\",\"size\":0,\"mtime_unix\":" + may +
             ",\"mtime\":\"" + may_local + "\",\"gif\":false}\n",
         false,
         true},
        {{"--json", "odd/\xff.gif"},
         "{\"path_bytes\":\"b2RkL/8uZ2lm\",\"size\":0,\"mtime_unix\":" + may + ",\"mtime\":\"" +
             may_local + "\",\"gif\":false}\n",
         false,
         true},
    };
    for (const JsonCase &c : cases) {
        if (kWindows && c.posix_only)
            continue;
        std::string what;
        for (const std::string &a : c.args)
            what += "\"" + a + "\" ";
        Result r = run_gifls(dir.path(), c.args, c.zone);
        if (c.sorted)
            EXPECT_EQ(sorted_lines(r.out), sorted_lines(c.out)) << what;
        else
            EXPECT_EQ(r.out, c.out) << what;
        EXPECT_EQ(r.err, "") << what;
        EXPECT_EQ(r.status, c.out.empty() ? 16 : 0) << what;
    }
}

// A year beyond 9999 in local time is given in UTC, where the file system
// holds such a time.
TEST(Json, FarYearsInUtc) {
    TempDir dir;
    const std::time_t far = 253402300799; // 9999-12-31T23:59:59Z, in the year 10000 east of UTC
    write_file(dir / "FAR.GIF", "", far);
    struct stat st;
    if (stat((dir / "FAR.GIF").c_str(), &st) != 0 || st.st_mtime != far)
        GTEST_SKIP() << "the file system does not hold the year 9999";
    Result r = run_gifls(dir.path(), {"--json"}, "XYZ-1");
    EXPECT_EQ(r.out, "{\"path\":\"FAR.GIF\",\"size\":0,\"mtime_unix\":253402300799,"
                     "\"mtime\":\"9999-12-31T23:59:59+00:00\",\"gif\":false}\n");
    r = run_gifls(dir.path(), {"--json"}, "XYZ1");
    EXPECT_EQ(r.out, "{\"path\":\"FAR.GIF\",\"size\":0,\"mtime_unix\":253402300799,"
                     "\"mtime\":\"9999-12-31T22:59:59-01:00\",\"gif\":false}\n");
}

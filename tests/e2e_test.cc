// Runs of the built program in scratch directories, checking the whole output and status.
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support.h"

namespace {

// Doubles as the marker for an empty listing: the tests compare output with it by content, because
// the other side is a std::string, and pair it with exit status 16. Checks on raw_out can't use it
// on Windows, where the line ends in "\r\n".
const char *const kNoGifs = "No GIFs here...\n";
// Listed as "5-07-91  03:15p". A single digit month takes a leading space, the day keeps its zero,
// and 15:15 turns into 03:15 with a "p". Most expected lines in these tests have this text built
// in, so changing the time means changing them all.
const std::time_t kMay7 = local_time(1991, 5, 7, 15, 15);

// The low three bits of 0xF7 are 7, and the listing shows 2 to the power 7 + 1, or 256 colours.
// With the size of 1234 bytes this gives "1234" and "[320x200x256]" in the expected lines. The
// other flag values work alike: 0xF3 gives 16, 0xF2 gives 8, 0xF1 gives 4 and 0x80 gives 2.
std::string cat_gif() {
    return gif_bytes("GIF89a", 320, 200, 0xF7, 1234);
}

TEST(Gifls, NothingToList) {
    TempDir dir;
    write_file(dir / "CAT.PNG", cat_gif(), kMay7);
    mkdir((dir / "SUB").c_str(), 0755);
    // What is not there, and a directory part that cannot be searched, are told of.
    const std::string none = "gifls: : No such file or directory\n";
    const std::string not_dir = kWindows ? "gifls: CAT.PNG: No such file or directory\n"
                                         : "gifls: CAT.PNG: Not a directory\n";
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{}, ""},
        {{"*.PNG.GIF"}, ""},
        {{""}, none},
        {{"missing/*.GIF"}, "gifls: missing: No such file or directory\n"},
        {{"SUB/"}, ""},
        {{kWindows ? "\\" : "/"}, ""},
        {{"SUB"}, ""},
        {{"CAT.PNG/*"}, not_dir},
        {{"", "SUB", "*.JPG"}, none},
    };
    for (const auto &c : cases) {
        Result r = run_gifls(dir.path(), c.args);
        std::string what = c.args.empty() ? "(no argument)" : c.args[0].substr(0, 20);
        EXPECT_EQ(r.out, kNoGifs) << what;
        EXPECT_EQ(r.err, c.err) << what;
        EXPECT_EQ(r.status, 16) << what;
    }
}

// Names compare as the system compares them: exactly on POSIX, without regard to
// case on Windows.
TEST(Gifls, NamesCompareAsTheSystemDoes) {
    TempDir dir;
    write_file(dir / "cat.gif", cat_gif(), kMay7);
    const std::string line = "   cat       gif      1234   5-07-91  03:15p - [320x200x256]\n";
    const struct {
        const char *pattern;
        bool posix_lists;
    } cases[] = {
        {"*.gif", true}, {"cat.gif", true}, {"*.GIF", false}, {"CAT.GIF", false}, {"C?T.*", false}};
    for (const auto &c : cases) {
        // On Windows all five patterns must list the file, so the flag in the table matters on
        // POSIX alone. "C?T.*" is there to show that letters next to wildcards keep their case
        // too.
        bool lists = c.posix_lists || kWindows;
        Result r = run_gifls(dir.path(), {c.pattern});
        EXPECT_EQ(r.out, lists ? line : kNoGifs) << c.pattern;
        EXPECT_EQ(r.status, lists ? 0 : 16) << c.pattern;
    }
}

TEST(Gifls, LinesEndAsTheSystemEndsThem) {
    TempDir dir;
    TempDir empty;
    write_file(dir / "CAT.GIF", cat_gif(), kMay7);
    // An empty file gives the "NOT A GIF FILE" form of the line, so both forms have their endings
    // checked.
    write_file(dir / "DOG.GIF", "", kMay7);
    const char *eol = kWindows ? "\r\n" : "\n";
    Result r = run_gifls(dir.path(), {});
    // raw_out is needed here, since out is compared with plain "\n" endings on every system
    // elsewhere in these tests. The lines keep their endings when sorted, which is what the loop
    // below looks at.
    std::vector<std::string> lines = sorted_lines(r.raw_out);
    ASSERT_EQ(lines.size(), 2u);
    for (const std::string &l : lines) {
        EXPECT_EQ(l.substr(l.size() - std::strlen(eol)), eol) << l;
        // find returns the first carriage return. On Windows it must stand just before the final
        // newline, which also rules out a doubled "\r\r\n"; elsewhere there must be none.
        EXPECT_EQ(l.find('\r'), kWindows ? l.size() - 2 : std::string::npos) << l;
    }
    // The message appears only when no file is listed, so it needs a run of its own in a directory
    // without files.
    EXPECT_EQ(run_gifls(empty.path(), {}).raw_out, std::string("No GIFs here...") + eol);
}

TEST(Gifls, ListsEachMatchingFile) {
    TempDir dir;
    write_file(dir / "CAT.GIF", cat_gif(), kMay7);
    write_file(dir / "SUNSET.GIF", gif_bytes("GIF87a", 640, 480, 0xF3, 45678),
               local_time(1990, 10, 3, 9, 41));
    write_file(dir / "EMPTY.GIF", "", local_time(1991, 1, 1, 23, 59));
    write_file(dir / "notes.txt", "not listed", kMay7);

    Result r = run_gifls(dir.path(), {});
    // Directory order isn't fixed, so the output is sorted before the comparison. This list isn't
    // sorted by the test and has to be written in sorted order; a new line goes in its
    // alphabetical place.
    std::vector<std::string> want = {
        "   CAT       GIF      1234   5-07-91  03:15p - [320x200x256]\n",
        "   EMPTY     GIF         0   1-01-91  11:59p - NOT A GIF FILE\n",
        "   SUNSET    GIF     45678  10-03-90  09:41a - [640x480x 16]\n",
    };
    EXPECT_EQ(sorted_lines(r.out), want);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

// One row stands for one file and one run. The test also demands an empty standard error and
// status 0 for each row, so a case that lists nothing or reports a name doesn't fit in this table.
// posix_only comes last with a default so that rows can leave it out.
struct OneFileCase {
    const char *what;
    std::string name;
    std::string bytes;
    std::time_t mtime;
    std::vector<std::string> args;
    std::string out;
    bool posix_only = false; // a name that Windows cannot hold
};

TEST(Gifls, OneFile) {
    // 85 letters and the four of ".GIF" make 89. The expected line holds all 85 letters followed
    // by two spaces, as a long name widens its column and isn't cut.
    const std::string long89 = std::string(85, 'L') + ".GIF";
    // Several rows sit on an edge. Six or seven bytes are too few for a header even with a right
    // signature, while the 13 bytes of WIDE.GIF are enough. Half past noon is "12:30p", but five
    // past midnight is "00:05a", not 12. Dates are held between 1980 and 2107: 1975 shows as
    // 1-01-80 00:00a, and both 2108 and 2262 as 12-31-07 11:59p. Control characters in a name each
    // turn into "?", so a newline can't split the line.
    const OneFileCase cases[] = {
        {"pattern naming the file",
         "CAT.GIF",
         cat_gif(),
         kMay7,
         {"CAT.GIF"},
         "   CAT       GIF      1234   5-07-91  03:15p - [320x200x256]\n"},
        {"further arguments are patterns too",
         "CAT.GIF",
         cat_gif(),
         kMay7,
         {"C*", "*.PNG", "x*"},
         "   CAT       GIF      1234   5-07-91  03:15p - [320x200x256]\n"},
        {"pattern of 89 characters",
         long89,
         cat_gif(),
         kMay7,
         {long89},
         "   " + long89.substr(0, 85) + "  GIF      1234   5-07-91  03:15p - [320x200x256]\n"},
        {"real extension",
         "notes.txt",
         "Good morning\n",
         kMay7,
         {"*.*"},
         "   notes     txt        13   5-07-91  03:15p - NOT A GIF FILE\n"},
        {"no extension",
         "README",
         "GIF89a",
         kMay7,
         {"*.*"},
         "   README                6   5-07-91  03:15p - NOT A GIF FILE\n"},
        {"lower-case pattern",
         "cat.gif",
         cat_gif(),
         kMay7,
         {"*.gif"},
         "   cat       gif      1234   5-07-91  03:15p - [320x200x256]\n"},
        {"text beginning with G",
         "GOOD.GIF",
         "Good morning\n",
         kMay7,
         {},
         "   GOOD      GIF        13   5-07-91  03:15p - NOT A GIF FILE\n"},
        {"header cut short",
         "SHORT.GIF",
         cat_gif().substr(0, 7),
         kMay7,
         {},
         "   SHORT     GIF         7   5-07-91  03:15p - NOT A GIF FILE\n"},
        {"single G",
         "G.GIF",
         "G",
         kMay7,
         {},
         "   G         GIF         1   5-07-91  03:15p - NOT A GIF FILE\n"},
        {"wide screen",
         "WIDE.GIF",
         gif_bytes("GIF89a", 40000, 1024, 0x07),
         kMay7,
         {},
         "   WIDE      GIF        13   5-07-91  03:15p - [40000x1024x256]\n"},
        {"year 2001 and half past noon",
         "XMAS.GIF",
         cat_gif(),
         local_time(2001, 12, 25, 12, 30),
         {},
         "   XMAS      GIF      1234  12-25-01  12:30p - [320x200x256]\n"},
        {"just after midnight",
         "LATE.GIF",
         cat_gif(),
         local_time(2026, 12, 22, 0, 5),
         {},
         "   LATE      GIF      1234  12-22-26  00:05a - [320x200x256]\n"},
        {"summer time",
         "JULY.GIF",
         cat_gif(),
         local_time(2020, 7, 4, 13, 0),
         {},
         "   JULY      GIF      1234   7-04-20  01:00p - [320x200x256]\n"},
        {"after 2107",
         "NEW.GIF",
         cat_gif(),
         local_time(2108, 1, 1, 0, 0),
         {},
         "   NEW       GIF      1234  12-31-07  11:59p - [320x200x256]\n"},
        {"far after 2107",
         "FAR.GIF",
         cat_gif(),
         local_time(2262, 4, 11, 6, 0),
         {},
         "   FAR       GIF      1234  12-31-07  11:59p - [320x200x256]\n"},
        {"before 1980",
         "OLD.GIF",
         cat_gif(),
         local_time(1975, 6, 1, 8, 0),
         {},
         "   OLD       GIF      1234   1-01-80  00:00a - [320x200x256]\n"},
        {"long name widens",
         "ABCDEFGHIJKLMNO.GIF",
         cat_gif(),
         kMay7,
         {},
         "   ABCDEFGHIJKLMNO  GIF      1234   5-07-91  03:15p - [320x200x256]\n"},
        {"newline and escape in the name",
         "a\nb\x1b[31m.GIF",
         cat_gif(),
         kMay7,
         {},
         "   a?b?[31m  GIF      1234   5-07-91  03:15p - [320x200x256]\n",
         true},
        {"space in the name",
         "my cat.GIF",
         cat_gif(),
         kMay7,
         {"my cat.GIF"},
         "   my cat    GIF      1234   5-07-91  03:15p - [320x200x256]\n"},
    };
    for (const OneFileCase &c : cases) {
        if (kWindows && c.posix_only)
            continue;
        // A new directory for each row, because many rows use the default search and would
        // otherwise list the files of earlier rows as well.
        TempDir dir;
        write_file(dir / c.name, c.bytes, c.mtime);
        Result r = run_gifls(dir.path(), c.args);
        EXPECT_EQ(r.out, c.out) << c.what;
        EXPECT_EQ(r.err, "") << c.what;
        EXPECT_EQ(r.status, 0) << c.what;
    }
}

// Runs gifls in dir with args and expects out, in its order or in any (sorted),
// err on standard error, and the exit status that goes with them: 16 for no
// GIFs, 1 for a listing that lacks something it reported, else 0.
static void expect_listing(const std::string &dir, const std::vector<std::string> &args,
                           const std::string &out, bool sorted, const std::string &err = "") {
    std::string what;
    for (const std::string &a : args)
        what += "\"" + a + "\" ";
    Result r = run_gifls(dir, args);
    if (sorted)
        EXPECT_EQ(sorted_lines(r.out), sorted_lines(out)) << what;
    else
        EXPECT_EQ(r.out, out) << what;
    EXPECT_EQ(r.err, err) << what;
    EXPECT_EQ(r.status, out == kNoGifs ? 16 : !err.empty() ? 1 : 0) << what;
}

// Each argument is searched in turn, as a shell passes them; the default takes
// GIF files whatever the case of their names.
TEST(Gifls, ArgumentsAndTheDefault) {
    TempDir dir;
    write_file(dir / "beach photo.gif", gif_bytes("GIF89a", 64, 48, 0xF2, 300), kMay7);
    write_file(dir / "cat.gif", cat_gif(), kMay7);
    write_file(dir / "DOG.GIF", "", kMay7);
    write_file(dir / "Photo.Gif", gif_bytes("GIF87a", 640, 480, 0xF3, 45678), kMay7);
    write_file(dir / "notes.txt", "Good morning\n", kMay7);
    // The part after the dot counts as an extension even when it is digits, so the line shows
    // "1990" and "12" in separate columns.
    write_file(dir / "1990.12", "", kMay7);
    const std::string beach = "   beach photo  gif       300   5-07-91  03:15p - [ 64x 48x  8]\n";
    const std::string cat = "   cat       gif      1234   5-07-91  03:15p - [320x200x256]\n";
    const std::string dog = "   DOG       GIF         0   5-07-91  03:15p - NOT A GIF FILE\n";
    const std::string photo = "   Photo     Gif     45678   5-07-91  03:15p - [640x480x 16]\n";
    const std::string digits = "   1990       12         0   5-07-91  03:15p - NOT A GIF FILE\n";
    const struct {
        std::vector<std::string> args;
        std::string out;     // in this order, or sorted when sorted is set
        bool sorted = false; // one search's lines come in the directory's order
        bool windows_differs = false;
        std::string err = "";
    } cases[] = {
        {{}, beach + cat + dog + photo, true},
        {{"*.gif"}, beach + cat, true, true},
        {{"*.GIF"}, dog, false, true},
        {{"Photo.Gif"}, photo},
        {{"cat.gif", "DOG.GIF", "notes.txt"},
         cat + dog + "   notes     txt        13   5-07-91  03:15p - NOT A GIF FILE\n"},
        {{"DOG.GIF", "cat.gif"}, dog + cat},
        {{"cat.gif", "cat.gif"}, cat + cat},
        // A pattern in another directory, even one that is not there, makes headings.
        {{"*.png", "missing/*", "cat.gif", "*.jpg"},
         ".:\n" + cat,
         false,
         false,
         "gifls: missing: No such file or directory\n"},
        {{"beach photo.gif", "Photo.Gif", "beach"},
         beach + photo,
         false,
         false,
         "gifls: beach: No such file or directory\n"},
        {{"*.12"}, digits},
        {{"1990.*", "????.??"}, digits + digits},
        {{"*.png", "*.jpg"}, kNoGifs},
    };
    for (const auto &c : cases) {
        if (kWindows && c.windows_differs)
            continue;
        expect_listing(dir.path(), c.args, c.out, c.sorted, c.err);
    }
}

// The arguments as a user gives them: names the shell has expanded, listed as
// themselves whatever they hold; directories, searched for their GIF files;
// headings when the lines come from more than one directory; the two options.
TEST(Gifls, WhatAUserNamesIsWhatIsListed) {
    TempDir dir;
    const std::string gif = cat_gif();
    const bool posix = !kWindows;
    // "photos/inner.gif" is made as a directory with a GIF file's name. A search of "photos" has
    // to leave it out, yet naming it as an argument must list the file inside.
    for (const char *name :
         {"ab.gif", "abc.gif", "my cat.gif", "one/x.gif", "two/y.gif", "photos/dog.gif",
          "photos/CAT.GIF", "photos/inner.gif/deep.gif", "--help"}) {
        std::string path = dir / name;
        // Makes each parent in turn, since mkdir creates one level at a time: for
        // "photos/inner.gif/deep.gif" first "photos", then "photos/inner.gif". The search starts
        // behind the scratch directory's own path, which exists already. A parent made for an
        // earlier name makes mkdir fail, and that result is ignored on purpose of the shared
        // parents.
        for (std::size_t at = dir.path().size() + 1; (at = path.find('/', at)) != path.npos; at++)
            mkdir(path.substr(0, at).c_str(), 0755);
        write_file(path, gif, kMay7);
    }
    mkdir((dir / "empty").c_str(), 0755);
    mkdir((dir / "dir.gif").c_str(), 0755);
    write_file(dir / "photos/notes.txt", "Good morning\n", kMay7);
    if (posix) {
        // The name holds a wildcard itself. Given as an argument it must list this file only,
        // although read as a pattern it would also match ab.gif and abc.gif.
        write_file(dir / "a*.gif", gif_bytes("GIF87a", 1, 2, 0x80, 20), kMay7);
        write_file(dir / "q?.gif", "", kMay7);
        mkfifo((dir / "pipe.gif").c_str(), 0644);
        mkdir((dir / "new\nline\x1b[2J").c_str(), 0755);
        write_file(dir / "new\nline\x1b[2J/x.gif", gif, kMay7);
        // One link without a target and one with: the first must be passed over without a message,
        // the second is listed under its own name with the size and time of ab.gif.
        symlink("nowhere.gif", (dir / "gone.gif").c_str());
        symlink("ab.gif", (dir / "link.gif").c_str());
    }
    // Takes names of at most eight characters. With a longer one the unsigned subtraction wraps
    // round and the string constructor throws; cat_line further down copes with longer names.
    auto line = [](const char *name, const char *ext) {
        return "   " + std::string(name) + std::string(8 - std::strlen(name), ' ') + "  " + ext +
               "      1234   5-07-91  03:15p - [320x200x256]\n";
    };
    const std::string ab = line("ab", "gif"), abc = line("abc", "gif"), x = line("x", "gif");
    const std::string y = line("y", "gif"), dog = line("dog", "gif"), cat = line("CAT", "GIF");
    const std::string mycat = line("my cat", "gif"), link = line("link", "gif");
    const std::string help = "   --help             1234   5-07-91  03:15p - [320x200x256]\n";
    const std::string notes = "   notes     txt        13   5-07-91  03:15p - NOT A GIF FILE\n";
    const std::string star = "   a*        gif        20   5-07-91  03:15p - [  1x  2x  2]\n";
    const std::string query = "   q?        gif         0   5-07-91  03:15p - NOT A GIF FILE\n";
    // Names come before directories, so "ab.gif one abc.gif two one/x.gif" is taken as ab, abc,
    // one/x.gif, then one, two. The file from one/x.gif and the search of "one" then meet under a
    // single "one:" heading, giving x twice. Runs that don't touch aren't merged: "ab.gif
    // one/x.gif ./ab.gif" prints ".:" twice. Different spellings of one directory, such as "one"
    // and "one//", count as the same and call for no headings.
    const struct {
        std::vector<std::string> args;
        std::string out;
        bool sorted = false; // one directory's lines come in its own order
        bool posix_only = false;
        std::string err = "";
    } cases[] = {
        // Names, each itself alone, in the order given.
        {{"abc.gif", "ab.gif", "my cat.gif", "ab.gif"}, abc + ab + mycat + ab},
        {{"ab.gif", "a*.gif", "abc.gif", "q?.gif"}, ab + star + abc + query, false, true},
        {{"a*.gif"}, star, false, true},
        {{"link.gif", "gone.gif", "pipe.gif"}, link, false, true},
        {{"gone.gif"}, kNoGifs, false, true},
        {{"pipe.gif", "dir.gif"}, kNoGifs, false, true},
        {{"dir.gif"}, kNoGifs},
        {{"ab.gif", "*.png"}, ab},
        {{"none.gif", "*.png"},
         kNoGifs,
         false,
         false,
         "gifls: none.gif: No such file or directory\n"},
        // Directories: their GIF files in any case, none of their directories.
        {{"photos"}, dog + cat, true},
        {{"photos/"}, dog + cat, true},
        {{"photos/*.gif"}, dog, false, true},
        {{"photos/*"}, dog + cat + notes, true},
        {{"photos/inner.gif"}, line("deep", "gif")},
        {{"one", "one/x.gif", "one//"}, x + x + x},
        {{"."}, ab + abc + mycat + star + query + link, true, true},
        {{"empty"}, kNoGifs},
        // Headings before each run of lines from one directory, only when there
        // is more than one, and only before a run that has a line.
        {{"one", "two"}, "one:\n" + x + "\ntwo:\n" + y},
        {{"one/x.gif", "two/"}, "one:\n" + x + "\ntwo:\n" + y},
        // Names and patterns first, then directories, each in the order given.
        {{"one/", "ab.gif"}, ".:\n" + ab + "\none:\n" + x},
        {{"ab.gif", "one", "abc.gif", "two", "one/x.gif"},
         ".:\n" + ab + abc + "\none:\n" + x + x + "\ntwo:\n" + y},
        {{"ab.gif", "one/x.gif", "./ab.gif"}, ".:\n" + ab + "\none:\n" + x + "\n.:\n" + ab},
        {{"one/x.gif", "two/none.gif", "empty", "one/x.gif"},
         "one:\n" + x + x,
         false,
         false,
         "gifls: two/none.gif: No such file or directory\n"},
        {{"empty", "two/*.png", "one"}, "one:\n" + x},
        {{"ab.gif", "."}, ab + ab + abc + mycat + star + query + link, true, true},
        {{"new\nline\x1b[2J", "ab.gif"}, ".:\n" + ab + "\nnew?line?[2J:\n" + x, false, true},
        // The options, and -- before a name that looks like one.
        {{"--", "--help"}, help},
        {{"--", "ab.gif", "--help"}, ab + help},
        {{"ab.gif", "--version"},
         ab,
         false,
         false,
         "gifls: --version: No such file or directory\n"},
    };
    for (const auto &c : cases) {
        if (c.posix_only && !posix)
            continue;
        expect_listing(dir.path(), c.args, c.out, c.sorted, c.err);
    }
}

// --help and --version as the first argument answer and end; the listing's own
// rules do not apply to them.
TEST(Gifls, HelpAndVersion) {
    TempDir dir;
    write_file(dir / "CAT.GIF", cat_gif(), kMay7);
    Result version = run_gifls(dir.path(), {"--version", "CAT.GIF"});
    EXPECT_EQ(version.out, "gifls " GIFLS_VERSION "\n");
    EXPECT_EQ(version.status, 0);
    Result help = run_gifls(dir.path(), {"--help", "CAT.GIF"});
    EXPECT_EQ(
        help.out.rfind("usage: gifls [-R] [--json] [--] [pattern | file | directory ...]\n", 0), 0u)
        << help.out;
    // Each system's text speaks of that system alone: its manual, and no other's.
    const struct {
        const char *text;
        bool posix;
        bool windows;
    } told[] = {
        {"--version", true, true},
        {"--json", true, true},
        {"-R, --recursive", true, true},
        {"-h, --help", true, true},
        {" 16 ", true, true},
        {"\"No GIFs here...\"", true, true},
        {"2 an unknown", true, true},
        {" 1 something could not be read", true, true},
        {"man gifls", true, false},
        {"'art/*.gif'", true, false},
        {"/?", false, true},
        {"gifls.txt", false, true},
        {"gifls.exe", false, true},
        {"GIFLS.COM", false, false},
        {"README.TXT", false, false},
        {"build/", false, false},
        {" 6 a search", true, true},
        {"art\\*.gif", false, true},
    };
    for (const auto &t : told)
        EXPECT_EQ(help.out.find(t.text) != std::string::npos, kWindows ? t.windows : t.posix)
            << t.text;
    EXPECT_EQ(help.out.find("CAT"), std::string::npos);
    EXPECT_EQ(help.out.back(), '\n');
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(help.status, 0);
    Result full = run_gifls(dir.path(), {"--help"}, kZone, "/dev/full");
    EXPECT_EQ(full.err, "gifls: write error: No space left on device\n");
    EXPECT_EQ(full.status, 1);
}

// The line of a file of cat_gif()'s in the listing.
static std::string cat_line(const std::string &name, const std::string &ext) {
    // The length is tested before the subtraction, which would wrap for names longer than eight
    // characters. "n0007" gets three spaces, and a name of eight or more gets none.
    std::string pad = name.size() < 8 ? std::string(8 - name.size(), ' ') : "";
    return "   " + name + pad + "  " + ext + "      1234   5-07-91  03:15p - [320x200x256]\n";
}

// Names as the shell hands them over, thousands at a time, read ahead as one
// search: a directory, a pattern, a missing name or a special file among them
// is listed, or not, where it stands, with the headings as for names one by one.
TEST(Gifls, LongRunsOfNames) {
    TempDir dir;
    std::vector<std::string> names;
    char name[16];
    for (int i = 0; i < 1500; i++) {
        std::snprintf(name, sizeof name, "n%04d.gif", i);
        names.push_back(name);
        write_file(dir / name, cat_gif(), kMay7);
    }
    mkdir((dir / "sub").c_str(), 0755);
    write_file(dir / "sub/x.gif", cat_gif(), kMay7);
    write_file(dir / ".h.gif", cat_gif(), kMay7);
    auto lines = [&](int from, int to) {
        std::string out;
        for (int i = from; i < to; i++)
            out += cat_line(names[i].substr(0, 5), "gif");
        return out;
    };
    auto args = [&](int from, int to, std::vector<std::string> then) {
        std::vector<std::string> a(names.begin() + from, names.begin() + to);
        a.insert(a.end(), then.begin(), then.end());
        return a;
    };
    const std::string x = cat_line("x", "gif");
    const std::string star = cat_line("a*", "gif");
    struct Case {
        std::vector<std::string> args;
        std::string out;
        std::string err = "";
    };
    std::vector<Case> cases = {
        {args(0, 1500, {}), lines(0, 1500)},
        {args(0, 1500, {"n0007.gif", "n0007.gif"}), lines(0, 1500) + lines(7, 8) + lines(7, 8)},
        // A pattern, a missing name and a hidden one among names list nothing.
        {args(0, 700, {"missing.gif", ".h.gif", "n9*.gif", "n0699.gif"}),
         lines(0, 700) + lines(699, 700), "gifls: missing.gif: No such file or directory\n"},
        {args(0, 1000, {"sub"}), ".:\n" + lines(0, 1000) + "\nsub:\n" + x},
        {args(0, 600, {"sub/", "sub/x.gif", "n0001.gif", "sub", "n1499.gif"}),
         ".:\n" + lines(0, 600) + "\nsub:\n" + x + "\n.:\n" + lines(1, 2) + lines(1499, 1500) +
             "\nsub:\n" + x + x},
        {{"sub", "n0000.gif", "n0001.gif"}, ".:\n" + lines(0, 2) + "\nsub:\n" + x},
        {{"n0000.gif", "missing/n0001.gif", "n0001.gif"},
         ".:\n" + lines(0, 2),
         "gifls: missing/n0001.gif: No such file or directory\n"},
        {{"missing.gif", "n0003.gif"},
         lines(3, 4),
         "gifls: missing.gif: No such file or directory\n"},
        {{"missing.gif", "*.png"}, kNoGifs, "gifls: missing.gif: No such file or directory\n"},
    };
    if (!kWindows) {
        // A name that holds wildcards and is there is itself; one not there is a pattern.
        write_file(dir / "a*.gif", cat_gif(), kMay7);
        cases.push_back({args(0, 700, {"a*.gif", "n00[1].gif", "n?.gif"}), lines(0, 700) + star,
                         "gifls: n00[1].gif: No such file or directory\n"});
        mkfifo((dir / "p.gif").c_str(), 0644);
        symlink("n0002.gif", (dir / "l.gif").c_str());
        symlink("nowhere", (dir / "d.gif").c_str());
        symlink("sub", (dir / "sl").c_str());
        symlink("p.gif", (dir / "lp.gif").c_str());
        const std::string l = cat_line("l", "gif");
        std::vector<std::string> more = args(0, 800, {"p.gif", "l.gif", "d.gif", "lp.gif"});
        std::vector<std::string> rest = args(800, 1500, {"sl", "l.gif"});
        more.insert(more.end(), rest.begin(), rest.end());
        cases.push_back({more, ".:\n" + lines(0, 800) + l + lines(800, 1500) + l + "\nsl:\n" + x});
        cases.push_back({{"p.gif", "d.gif", "lp.gif"}, kNoGifs});
        cases.push_back({{"d.gif", "sl", "l.gif"}, ".:\n" + l + "\nsl:\n" + x});
    }
    for (const Case &c : cases) {
        Result r = run_gifls(dir.path(), c.args);
        std::string what = std::to_string(c.args.size()) + " arguments, last " + c.args.back();
        EXPECT_EQ(r.out, c.out) << what;
        EXPECT_EQ(r.err, c.err) << what;
        EXPECT_EQ(r.status, c.out == kNoGifs ? 16 : c.err.empty() ? 0 : 1) << what;
    }
}

// Each name given is looked up once, however many there are, for all that the
// headings ask whether any of them is a directory: the search that lists the
// names takes the lookups that asked.
TEST(Gifls, EachNameIsLookedUpOnce) {
    if (kWindows)
        GTEST_SKIP() << "system calls are traced on POSIX";
    // Without strace the test is skipped on a developer's machine but fails under CI, where a skip
    // could go unnoticed. FAIL and GTEST_SKIP both return from the test, so the code below can
    // count on the tool.
    if (std::system("command -v strace >/dev/null 2>&1") != 0) {
        if (std::getenv("CI") != nullptr)
            FAIL() << "CI must run this case: no strace (Debian: strace)";
        GTEST_SKIP() << "no strace (Debian: strace)";
    }
    TempDir dir;
    // The trace goes to a directory of its own, so that its file doesn't appear among those being
    // listed.
    TempDir trace;
    // The command goes through a shell, with paths in single quotes, so a scratch path can't
    // contain that character. Leak detection is turned off because LeakSanitizer doesn't work
    // under a tracer. Several calls are traced because the C library and the architecture decide
    // which of them a status lookup uses.
    std::string cmd = "cd '" + dir.path() + "' && ASAN_OPTIONS=detect_leaks=0 strace -f -qq " +
                      "-e trace=stat,lstat,newfstatat,fstatat64,statx -o '" + (trace / "calls") +
                      "' '" GIFLS_BINARY "'";
    char name[16];
    // Large enough to make a second lookup for each name stand out clearly. The names add about
    // 1200 x 10 = 12,000 characters to one shell command, which Linux limits to 128 KiB for a
    // single argument.
    const int count = 1200;
    for (int i = 0; i < count; i++) {
        std::snprintf(name, sizeof name, "n%04d.gif", i);
        write_file(dir / name, cat_gif(), kMay7);
        cmd += std::string(" ") + name;
    }
    ASSERT_EQ(std::system((cmd + " >/dev/null").c_str()), 0);
    std::ifstream f(trace / "calls");
    // Counts lines with a quoted path that begins with "n". This works because all the files are
    // named that way and passed without a directory in front.
    int lookups = 0;
    // A status call by a name, not on a file already open ("", AT_EMPTY_PATH).
    for (std::string line; std::getline(f, line);)
        lookups += line.find("\"n") != std::string::npos ? 1 : 0;
    // One more for the first name that holds a letter, looked up in the other case.
    EXPECT_LE(lookups, count + 1);
    // The lower bound guards the count itself. If the trace were empty or its format didn't match,
    // zero lookups would satisfy the upper bound and the test would prove nothing.
    EXPECT_GE(lookups, count);
}

// A name is looked up, not searched for: no directory is read for it, however
// large, whether it is there or not, while a pattern reads its directory, and a
// directory named (".", "sub") is read once, as the default reads it.
TEST(Gifls, NamesReadNoDirectory) {
    if (kWindows)
        GTEST_SKIP() << "system calls are traced on POSIX";
    if (std::system("command -v strace >/dev/null 2>&1") != 0) {
        if (std::getenv("CI") != nullptr)
            FAIL() << "CI must run this case: no strace (Debian: strace)";
        GTEST_SKIP() << "no strace (Debian: strace)";
    }
    TempDir dir;
    TempDir trace;
    write_file(dir / "CAT.GIF", cat_gif(), kMay7);
    write_file(dir / "Cat.gif", cat_gif(), kMay7);
    mkdir((dir / "sub").c_str(), 0755);
    write_file(dir / "sub/DOG.GIF", cat_gif(), kMay7);
    // The calls that read a directory: a small one is read in one call, and one
    // more finds its end.
    const struct {
        std::vector<std::string> args;
        int reads;
        int status;
    } cases[] = {
        {{"CAT.GIF"}, 0, 0},
        {{"sub/DOG.GIF", "CAT.GIF", "Cat.gif"}, 0, 0},
        {{"C*.GIF"}, 2, 0},
        {{"sub"}, 2, 0},
        {{"CAT.GIF", "none.gif"}, 0, 1},
        {{"none.gif", "CAT.GIF"}, 0, 1},
        {{"."}, 2, 0},
        {{"sub/.."}, 2, 0},
        {{}, 2, 0},
    };
    for (const auto &c : cases) {
        std::string cmd = "cd '" + dir.path() + "' && TZ=UTC0 ASAN_OPTIONS=detect_leaks=0 " +
                          "strace -f -qq -e trace=getdents64,getdents -o '" + (trace / "calls") +
                          "' '" GIFLS_BINARY "'";
        for (const std::string &a : c.args)
            cmd += " '" + a + "'";
        std::string what = c.args.empty() ? "(none)" : c.args[0];
        int rc = std::system((cmd + " >/dev/null 2>&1").c_str());
        ASSERT_TRUE(WIFEXITED(rc)) << what;
        ASSERT_EQ(WEXITSTATUS(rc), c.status) << what;
        std::ifstream f(trace / "calls");
        std::string calls((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        int reads = 0;
        for (std::size_t at = 0; (at = calls.find("getdents", at)) != std::string::npos; at++)
            reads++;
        EXPECT_EQ(reads, c.reads) << what << "\n" << calls;
    }
}

// A directory that holds both spellings compares names exactly, even where the
// two are one file under two names.
TEST(Gifls, BothSpellingsInOneDirectory) {
    if (kWindows)
        GTEST_SKIP() << "Windows cannot hold two names that differ only in case";
    const std::string lower = "   cat       gif      1234   5-07-91  03:15p - [320x200x256]\n";
    const std::string upper = "   CAT       GIF      1234   5-07-91  03:15p - [320x200x256]\n";
    // The second pass gives one file two names. Both must still be listed by the default search,
    // so files mustn't be merged because they are the same on disk.
    for (bool hard_link : {false, true}) {
        TempDir dir;
        write_file(dir / "cat.gif", cat_gif(), kMay7);
        // On a file system that ignores case the second name already exists and link fails, so the
        // test stops here and doesn't go on to compare names that can't be told apart.
        if (hard_link)
            ASSERT_EQ(link((dir / "cat.gif").c_str(), (dir / "CAT.GIF").c_str()), 0);
        else
            write_file(dir / "CAT.GIF", cat_gif(), kMay7);
        const char *what = hard_link ? "hard link" : "two files";
        EXPECT_EQ(run_gifls(dir.path(), {"*.gif"}).out, lower) << what;
        EXPECT_EQ(run_gifls(dir.path(), {"CAT.GIF"}).out, upper) << what;
        EXPECT_EQ(run_gifls(dir.path(), {"c*"}).out, lower) << what;
        EXPECT_EQ(sorted_lines(run_gifls(dir.path(), {}).out), sorted_lines(upper + lower)) << what;
    }
}

// Patterns as long as the system's paths are searched; one longer finds nothing.
TEST(Gifls, PatternsUpToThePathLimit) {
    if (kWindows)
        GTEST_SKIP() << "the Windows limit is tried in the Windows cases";
    TempDir dir;
    std::string deep;
    // Twenty levels of 99 letters and a slash make a path of 2000 characters. Each level stays
    // below the usual limit of 255 for one name, and each is made in its own pass because its
    // parent must exist first.
    for (int i = 0; i < 20; i++) {
        deep += std::string(99, static_cast<char>('a' + i)) + "/";
        ASSERT_EQ(mkdir((dir / deep).c_str(), 0755), 0) << deep.size();
    }
    write_file(dir / (deep + "DEEP.GIF"), cat_gif(), kMay7);
    write_file(dir / "TOP.GIF", cat_gif(), kMay7);
    const std::string line = "   DEEP      GIF      1234   5-07-91  03:15p - [320x200x256]\n";
    const std::string top = "   TOP       GIF      1234   5-07-91  03:15p - [320x200x256]\n";
    // PATH_MAX holds the path and its NUL.
    const std::size_t longest = PATH_MAX - 1;
    // Fills the pattern up to the limit exactly. With a PATH_MAX of 4096, longest is 4095, and
    // 4095 - 2000 - 4 leaves 2091 stars; the 4 is for ".GIF". One more star in the table's next
    // row makes 4096 characters and must find nothing. The pattern is relative, so the length of
    // the scratch directory's path doesn't count.
    const std::string stars = std::string(longest - deep.size() - 4, '*');
    const struct {
        std::string pattern;
        std::string out;
    } cases[] = {
        {deep + "*.GIF", line},
        {deep + "DEEP.GIF", line},
        {deep + stars + ".GIF", line},
        {deep + "*" + stars + ".GIF", kNoGifs},
        {std::string(longest, '*'), top},
        {std::string(longest + 1, '*'), kNoGifs},
        {std::string(20000, '*'), kNoGifs},
    };
    for (const auto &c : cases) {
        Result r = run_gifls(dir.path(), {c.pattern});
        std::string what = std::to_string(c.pattern.size()) + " characters";
        EXPECT_EQ(r.out, c.out) << what;
        // The status is compared with what was really printed, so a wrong listing shows up in the
        // check above and isn't reported twice. Standard error isn't checked in this test.
        EXPECT_EQ(r.status, r.out == kNoGifs ? 16 : 0) << what;
    }
}

TEST(Gifls, EmptyArgumentVectorUsesTheDefaultPattern) {
    if (kWindows)
        GTEST_SKIP() << "a Windows program is always given its own name";
    TempDir dir;
    write_file(dir / "CAT.GIF", cat_gif(), kMay7);
    // The last argument asks for a run in which not even the program's name is passed. The program
    // must not take its first argument for granted, and should search as it does when none is
    // given.
    Result r = run_gifls(dir.path(), {}, kZone, nullptr, true);
    EXPECT_EQ(r.out, "   CAT       GIF      1234   5-07-91  03:15p - [320x200x256]\n");
    EXPECT_EQ(r.status, 0);
}

TEST(Gifls, TimeIsLocalToTheZone) {
    TempDir dir;
    write_file(dir / "CAT.GIF", cat_gif(), local_time(1991, 5, 7, 15, 15, 0, "UTC0"));
    Result utc = run_gifls(dir.path(), {}, "UTC0");
    // In a POSIX zone string the sign is reversed: "JST-9" is nine hours ahead of UTC. 15:15 plus
    // nine hours is 00:15 on the next day, so both the date and the time must change.
    Result tokyo = run_gifls(dir.path(), {}, "JST-9");
    EXPECT_EQ(utc.out, "   CAT       GIF      1234   5-07-91  03:15p - [320x200x256]\n");
    EXPECT_EQ(tokyo.out, "   CAT       GIF      1234   5-08-91  00:15a - [320x200x256]\n");
}

TEST(Gifls, SizeBeyondFourGigabytes) {
    TempDir dir;
    // The size is above 4,294,967,296, so a 32-bit count would show 705032704. Its ten digits are
    // wider than the usual eight-character column, and the rest of the line moves right.
    make_sparse(dir / "HUGE.GIF", 5000000000LL, kMay7);
    Result r = run_gifls(dir.path(), {});
    EXPECT_EQ(r.out, "   HUGE      GIF  5000000000   5-07-91  03:15p - [  1x  1x  2]\n");
    EXPECT_EQ(r.status, 0);
}

TEST(Gifls, PatternWithDirectoryOpensFilesThere) {
    TempDir dir;
    mkdir((dir / "sub").c_str(), 0755);
    write_file(dir / "sub/A.GIF", gif_bytes("GIF89a", 10, 20, 0xF1, 100),
               local_time(1999, 3, 4, 5, 6));
    write_file(dir / "sub/ONLY.GIF", gif_bytes("GIF87a", 30, 40, 0x80, 50),
               local_time(1999, 3, 4, 5, 6));
    // A same-named file where gifls starts must not lend the line its header.
    write_file(dir / "A.GIF", "not a gif at all", kMay7);

    std::vector<std::string> want = {
        "   A         GIF       100   3-04-99  05:06a - [ 10x 20x  4]\n",
        "   ONLY      GIF        50   3-04-99  05:06a - [ 30x 40x  2]\n",
    };
    for (const std::string &pattern : {std::string("sub/*.GIF"), dir / "sub/*.GIF"}) {
        // After "--", as on Windows an argument that begins with '/' is a switch.
        Result r = run_gifls(dir.path(), {"--", pattern});
        EXPECT_EQ(sorted_lines(r.out), want) << pattern;
        EXPECT_EQ(r.status, 0) << pattern;
    }
    // A backslash separates directories on Windows only; elsewhere it is part of a name.
    Result r = run_gifls(dir.path(), {"sub\\*.GIF"});
    if (kWindows) {
        EXPECT_EQ(sorted_lines(r.out), want);
        EXPECT_EQ(r.status, 0);
    } else {
        EXPECT_EQ(r.out, kNoGifs);
        EXPECT_EQ(r.status, 16);
    }
}

TEST(Gifls, ListsOnlyOrdinaryFiles) {
    TempDir dir;
    // Differs from the time at which the links are made, so the line for LINK.GIF shows that size
    // and date are taken from the file it leads to.
    std::time_t target_time = local_time(2010, 8, 9, 10, 11);
    write_file(dir / "REAL.GIF", gif_bytes("GIF89a", 64, 48, 0xF2, 300), target_time);
    symlink("REAL.GIF", (dir / "LINK.GIF").c_str());
    write_file(dir / ".HIDDEN.GIF", cat_gif(), kMay7);
    mkdir((dir / "DIR.GIF").c_str(), 0755);
    mkfifo((dir / "FIFO.GIF").c_str(), 0644);
    symlink("nowhere.GIF", (dir / "BROKEN.GIF").c_str());
    // A link to itself can't be resolved. Like the broken link and the link to a directory, it
    // must be left out without a message, which the check on standard error confirms.
    symlink("LOOP.GIF", (dir / "LOOP.GIF").c_str());
    symlink("DIR.GIF", (dir / "DIRLINK.GIF").c_str());
    make_socket(dir / "SOCK.GIF");

    Result r = run_gifls(dir.path(), {});
    std::vector<std::string> want = {
        "   LINK      GIF       300   8-09-10  10:11a - [ 64x 48x  8]\n",
        "   REAL      GIF       300   8-09-10  10:11a - [ 64x 48x  8]\n",
    };
    EXPECT_EQ(sorted_lines(r.out), want);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

// A file that will not open has no line, and is told of: the listing is not whole.
TEST(Gifls, UnreadableFileIsTold) {
    if (kWindows)
        GTEST_SKIP() << "Wine runs as the user that owns its prefix";
    TempDir dir;
    chmod(dir.path().c_str(), 0755);
    mkdir((dir / "sub").c_str(), 0755);
    for (const char *d : {"", "sub/"}) {
        write_file(dir / (std::string(d) + "CAT.GIF"), cat_gif(), kMay7);
        write_file(dir / (std::string(d) + "LOCKED.GIF"), cat_gif(), kMay7);
        chmod((dir / (std::string(d) + "LOCKED.GIF")).c_str(), 0);
    }
    const std::string cat = "   CAT       GIF      1234   5-07-91  03:15p - [320x200x256]\n";
    const std::string denied = ": Permission denied\n";
    // Where it is all there is to list, nothing is listed.
    const struct {
        std::vector<std::string> args;
        std::string out, err;
        int status;
    } cases[] = {
        {{}, cat, "gifls: LOCKED.GIF" + denied, 1},
        {{"LOCKED.GIF"}, kNoGifs, "gifls: LOCKED.GIF" + denied, 16},
        {{"sub"}, cat, "gifls: sub/LOCKED.GIF" + denied, 1},
        {{"sub/*.GIF"}, cat, "gifls: sub/LOCKED.GIF" + denied, 1},
        {{"sub/L*.GIF"}, kNoGifs, "gifls: sub/LOCKED.GIF" + denied, 16},
        {{"--json", "sub/LOCKED.GIF"}, "", "gifls: sub/LOCKED.GIF" + denied, 16},
        {{"-R", "sub"}, "sub:\n" + cat, "gifls: sub/LOCKED.GIF" + denied, 1},
    };
    for (const auto &c : cases) {
        Result r = run_gifls_unprivileged(dir.path(), c.args);
        std::string what = c.args.empty() ? "(none)" : c.args.back();
        EXPECT_EQ(r.out, c.out) << what;
        EXPECT_EQ(r.err, c.err) << what;
        EXPECT_EQ(r.status, c.status) << what;
    }
}

// gifls | head -1, with SIGPIPE ignored: the listing stops at the first failed
// write, and says why.
TEST(Gifls, ClosedPipeStopsTheListing) {
    TempDir dir;
    char name[32];
    // 3000 lines of 61 bytes are 183,000 bytes, more than the 65,536 a Linux pipe usually holds.
    // The program therefore can't hand over the whole listing before the reader goes away.
    for (int i = 0; i < 3000; i++) {
        std::snprintf(name, sizeof name, "F%04d.GIF", i);
        write_file(dir / name, cat_gif(), kMay7);
    }
    Result r = run_gifls_into_closed_pipe(dir.path(), {});
    // How much gets through before the pipe closes isn't fixed, so only the indent of the first
    // line is compared.
    EXPECT_EQ(r.out.substr(0, 3), "   ");
    EXPECT_EQ(r.err, "gifls: write error: Broken pipe\n");
    EXPECT_EQ(r.status, 1);
}

// On a terminal names show as they are, beyond ASCII too, whatever the code page.
TEST(Gifls, TerminalShowsNamesAsTheyAre) {
    TempDir dir;
    write_file(dir / "caf\xc3\xa9 \xe2\x82\xac.GIF", cat_gif(), kMay7);
    // The name column is padded by bytes, not by visible characters. This name shows six
    // characters but has nine bytes, so it gets no padding, only the two spaces before the
    // extension. The four-byte name below gets four spaces of padding for the same reason.
    std::string want =
        "   caf\xc3\xa9 \xe2\x82\xac  GIF      1234   5-07-91  03:15p - [320x200x256]\n";
    // Wine's terminal shows each half of a UTF-16 pair apart, as two unknown characters.
    if (!kWindows) {
        write_file(dir / "\xf0\x9f\x98\x80.GIF", "", kMay7);
        want += "   \xf0\x9f\x98\x80      GIF         0   5-07-91  03:15p - NOT A GIF FILE\n";
    }
    Result r = run_gifls_on_terminal(dir.path(), {});
    EXPECT_EQ(sorted_lines(r.out), sorted_lines(want));
    EXPECT_EQ(r.status, 0);
}

TEST(Gifls, WriteErrorIsReported) {
    TempDir dir;
    TempDir empty;
    write_file(dir / "CAT.GIF", cat_gif(), kMay7);
    // Covers both kinds of output, a file's line and the message that there are no GIFs. In the
    // empty directory a failed write must give status 1 in place of the usual 16.
    for (const std::string &where : {dir.path(), empty.path()}) {
        Result r = run_gifls(where, {}, kZone, "/dev/full");
        EXPECT_EQ(r.err, "gifls: write error: No space left on device\n");
        EXPECT_EQ(r.status, 1);
    }
}

} // namespace

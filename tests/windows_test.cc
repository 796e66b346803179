// What the Windows build must get right about names that Windows paths would
// clean up, devices, and names that no Windows file may hold. Run under Wine,
// whose files live on the POSIX file system beneath it.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <linux/magic.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <sys/xattr.h>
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

// The path Wine gives a POSIX path, on its drive Z:, with separator sep.
std::string windows_path(const std::string &posix, char sep = '\\') {
    std::string w = "Z:" + posix;
    for (char &c : w)
        if (c == '/')
            c = sep;
    return w;
}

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
    // A trailing dot goes from the pattern, as from any path, and leaves a match
    // for the end of the name or a dot; a \\?\ pattern keeps it.
    EXPECT_EQ(sorted_lines(run_gifls(dir.path(), {"X.GIF."}).out),
              sorted_lines(line("X", "GIF", 1234, kGifTail) + line("X.GIF", "", 13, kTextTail)));
    EXPECT_EQ(run_gifls(dir.path(), {"\\\\?\\" + windows_path(dir.path()) + "\\X.GIF."}).out,
              line("X.GIF", "", 13, kTextTail));
}

// The writes that gifls's thread that reads the directory made, as Wine traces
// them: the trace holds every process of Wine's, its services too; gifls's
// thread is the one that reads a directory 64 KiB at a time for file IDs.
std::size_t writes_traced(const std::string &err) {
    std::istringstream in(err);
    std::string thread;
    std::size_t writes = 0;
    for (std::string l; std::getline(in, l);) {
        std::string tid = l.substr(0, l.find(':'));
        if (thread.empty() && l.find("NtQueryDirectoryFile (") != std::string::npos &&
            l.find(" 0x00010000 0x00000025 ") != std::string::npos)
            thread = tid;
        else if (tid == thread && l.find(":trace:file:NtWriteFile (") != std::string::npos)
            writes++;
    }
    return thread.empty() ? 0 : writes;
}

// Standard output that is no console is written in blocks, also when it is a
// character device (NUL, a COM port, /dev/null beneath Wine), which the C
// run-time takes for a terminal. The run-time hands a block on in pieces of 2 KiB
// (it turns each line feed into CR LF as it goes): the 3,150 bytes of fifty lines
// take two writes, where a byte at a time takes one for each byte.
TEST(Windows, OutputThatIsNoConsoleIsBuffered) {
    TempDir dir;
    TempDir capture;
    std::string want;
    for (int i = 0; i < 50; i++) {
        char name[16];
        std::snprintf(name, sizeof name, "F%02d", i);
        write_file(dir / (std::string(name) + ".GIF"), kGif, kMay7);
        want += line(name, "GIF", 1234, kGifTail);
    }
    const std::string file = capture / "out";
    for (const char *out : {"/dev/null", file.c_str()}) {
        Result r = run_gifls_env(dir.path(), {"*.GIF"}, "WINEDEBUG=trace+file", out);
        EXPECT_EQ(writes_traced(r.err), 2u) << out;
        EXPECT_EQ(r.status, 0) << out;
    }
    std::ifstream written(file, std::ios::binary);
    std::string got{std::istreambuf_iterator<char>(written), {}};
    EXPECT_EQ(sorted_lines(unix_line_ends(got)), sorted_lines(want));
}

// A name given outright goes to the file system as typed, and the file system
// compares it as it compares names: Wine's directories on the POSIX file system
// (as NTFS's case-sensitive ones) hold names apart by case. Each lists exactly
// what `dir NAME` lists there: the name as spelt where there is one so spelt,
// else the first that compares alike without regard to case.
TEST(Windows, NamesGivenOutrightCompareAsTheFileSystemCompares) {
    TempDir dir;
    const char *names[] = {"CAT.GIF", "cat.gif", "Dog.Gif", "dog.gif", "Eel.Gif"};
    std::vector<std::string> lines;
    for (unsigned i = 0; i < 5; i++) {
        write_file(dir / names[i], gif_bytes("GIF89a", i + 1, i + 1, 0x00), kMay7);
        std::string n = names[i];
        char tail[32];
        std::snprintf(tail, sizeof tail, " - [%3ux%3ux  2]", i + 1, i + 1);
        lines.push_back(line(n.substr(0, n.size() - 4), n.substr(n.size() - 3), 13, tail));
    }
    const struct {
        const char *name;
        std::string out;
    } cases[] = {
        {"cat.gif", lines[1]}, {"CAT.GIF", lines[0]},  {"dog.gif", lines[3]},
        {"Dog.Gif", lines[2]}, {"DOG.GIF", lines[2]},  {"eel.gif", lines[4]},
        {"EEL.GIF", lines[4]}, {"dog.gif ", lines[3]}, {"fox.gif", kNoGifs},
    };
    for (const auto &c : cases) {
        Result r = run_gifls(dir.path(), {c.name});
        EXPECT_EQ(r.out, c.out) << c.name;
        EXPECT_EQ(r.status, c.out == kNoGifs ? 16 : 0) << c.name;
    }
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
        Result r = run_gifls(dir.path(), {"--", pattern});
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
        std::string err = "";
    } cases[] = {
        {{"one\\"}, x},
        {{"one\\", "one/x.gif", "one\\x.gif"}, x + x + x},
        // Names and patterns first, then directories.
        {{"one\\", "two\\y.gif"}, "two:\n" + y + "\none:\n" + x},
        {{"two\\y.gif", "x.gif", "one"},
         "two:\n" + y + "\none:\n" + x,
         "gifls: x.gif: No such file or directory\n"},
        {{windows_dir + "\\one\\"}, x},
        {{"Z:one"}, x},
        {{"Z:one", "Z:two\\y.gif"}, "Z:two:\n" + y + "\nZ:one:\n" + x},
        {{deep}, line("DEEP", "GIF", 1234, kGifTail)},
        {{"one\\*.gif\\"}, kNoGifs, "gifls: one\\*.gif\\: No such file or directory\n"},
    };
    for (const auto &c : cases) {
        Result r = run_gifls(dir.path(), c.args);
        EXPECT_EQ(r.out, c.out) << c.args[0].substr(0, 40);
        EXPECT_EQ(r.err, c.err) << c.args[0].substr(0, 40);
        EXPECT_EQ(r.status, c.out == kNoGifs ? 16
                            : c.err.empty()  ? 0
                                             : 1)
            << c.args[0].substr(0, 40);
    }
}

// A drive of Wine's, letter: mapped to a directory while it stands.
class Drive {
  public:
    Drive(char letter, const std::string &target) {
        const char *prefix = std::getenv("WINEPREFIX");
        if (prefix == nullptr)
            return;
        link_ = std::string(prefix) + "/dosdevices/" + letter + ":";
        unlink(link_.c_str());
        if (symlink(target.c_str(), link_.c_str()) != 0)
            link_.clear();
    }
    ~Drive() {
        if (!link_.empty())
            unlink(link_.c_str());
    }
    Drive(const Drive &) = delete;
    Drive &operator=(const Drive &) = delete;
    bool mapped() const {
        return !link_.empty();
    }

  private:
    std::string link_;
};

// A path relative to a drive that is not the current one goes from that drive's
// current directory, which the environment's =Q: holds as cmd sets it, or its
// root where none is set.
TEST(Windows, DriveRelativePathsFromAnotherDrive) {
    TempDir dir;
    TempDir root;
    ASSERT_EQ(mkdir((root / "sub").c_str(), 0755), 0);
    write_file(root / "ROOT.GIF", kGif, kMay7);
    write_file(root / "sub/IN.GIF", gif_bytes("GIF87a", 10, 20, 0x80, 50), kMay7);
    write_file(dir / "HERE.GIF", gif_bytes("GIF89a", 1, 1, 0x00), kMay7);
    Drive drive('q', root.path());
    ASSERT_TRUE(drive.mapped());
    const std::string at_root = line("ROOT", "GIF", 1234, kGifTail);
    const std::string in_sub = line("IN", "GIF", 50, " - [ 10x 20x  2]");
    const char *const in = "=Q:=Q:\\sub";
    const struct {
        std::vector<std::string> args;
        const char *env;
        std::string out;
    } cases[] = {
        {{"Q:sub\\*.gif"}, nullptr, in_sub},
        {{"Q:"}, nullptr, at_root},
        {{"Q:sub"}, nullptr, in_sub},
        {{"Q:*.gif"}, in, in_sub},
        {{"Q:"}, in, in_sub},
        {{"Q:IN.GIF"}, in, in_sub},
        {{"Q:..\\ROOT.GIF"}, in, at_root},
        {{"Q:", "Q:..\\*.GIF"}, in, "Q:..:\n" + at_root + "\nQ::\n" + in_sub},
    };
    for (const auto &c : cases) {
        Result r = run_gifls_env(dir.path(), c.args, c.env);
        std::string what = c.args[0] + (c.env != nullptr ? " in Q:\\sub" : "");
        EXPECT_EQ(r.out, c.out) << what;
        EXPECT_EQ(r.err, "") << what;
        EXPECT_EQ(r.status, 0) << what;
    }
}

// Names compare without regard to case as Windows folds them, beyond ASCII too;
// a letter and another that only looks like it stay apart.
TEST(Windows, NamesCompareWithoutRegardToCaseBeyondAscii) {
    TempDir dir;
    write_file(dir / "caf\xc3\xa9.gif", kGif, kMay7);
    write_file(dir / "\xc3\x86sir.gif", kGif, kMay7);
    write_file(dir / "\xce\xb1\xce\xb2\xce\xb3.gif", kGif, kMay7);
    const std::string cafe = line("caf\xc3\xa9", "gif", 1234, kGifTail);
    const std::string aesir = line("\xc3\x86sir", "gif", 1234, kGifTail);
    const std::string greek = line("\xce\xb1\xce\xb2\xce\xb3", "gif", 1234, kGifTail);
    const struct {
        const char *pattern;
        std::string out;
    } cases[] = {
        {"CAF\xc3\x89.GIF", cafe},
        {"caf?.GIF", cafe},
        {"\xc3\xa6SIR.*", aesir},
        {"\xce\x91\xce\x92\xce\x93.GIF", greek},
        {"CAFE.GIF", kNoGifs},
        {"\xce\x91"
         "B\xce\x93.GIF",
         kNoGifs},
    };
    for (const auto &c : cases) {
        Result r = run_gifls(dir.path(), {c.pattern});
        EXPECT_EQ(r.out, c.out) << c.pattern;
        EXPECT_EQ(r.status, c.out == kNoGifs ? 16 : 0) << c.pattern;
    }
    EXPECT_EQ(sorted_lines(run_gifls(dir.path(), {}).out), sorted_lines(cafe + aesir + greek));
}

// Pairs of names that the file system beneath holds apart and Windows gives alike:
// names that are not UTF-8 come through Wine as U+FFFD. Each file is listed with
// its own size and header, or left out; none is listed twice, none with the
// other's data.
TEST(Windows, NamesGivenAlikeListEachFileAsItself) {
    const struct {
        const char *first;
        const char *second;
    } pairs[] = {
        {"caf\xe9.gif", "caf\xe8.gif"},
        {"\xef\xbf\xbd.gif", "\xff.gif"},
        {"\xff\xfe.gif", "\xfe\xff.gif"},
        {"a\xc3\xa9\xe9.gif", "a\xc3\xa9\xe8.gif"},
    };
    const std::string first_rest = " gif        12   5-07-91  03:15p - [  1x  1x  2]\n";
    const std::string second_rest = " gif        19   5-07-91  03:15p - [640x480x256]\n";
    const std::string plain = line("plain", "gif", 1234, kGifTail);
    for (const auto &p : pairs) {
        TempDir dir;
        write_file(dir / p.first, gif_bytes("GIF89a", 1, 1, 0x00, 12), kMay7);
        write_file(dir / p.second, gif_bytes("GIF89a", 640, 480, 0xF7, 19), kMay7);
        write_file(dir / "plain.gif", kGif, kMay7);
        for (const std::vector<std::string> &args :
             {std::vector<std::string>{}, std::vector<std::string>{"*"}}) {
            std::string what = std::string(p.first) + (args.empty() ? ", default" : ", *");
            Result r = run_gifls(dir.path(), args);
            std::multiset<std::string> rests;
            bool plain_seen = false;
            for (const std::string &l : sorted_lines(r.out)) {
                if (l == plain) {
                    plain_seen = true;
                    continue;
                }
                std::size_t ext = l.find(" gif ");
                ASSERT_NE(ext, std::string::npos) << what << ": " << l;
                rests.insert(l.substr(ext));
            }
            EXPECT_TRUE(plain_seen) << what;
            EXPECT_LE(rests.count(first_rest), 1u) << what;
            EXPECT_LE(rests.count(second_rest), 1u) << what;
            EXPECT_EQ(rests.size(), rests.count(first_rest) + rests.count(second_rest)) << what;
            EXPECT_EQ(r.status, 0) << what;
        }
    }
}

// An entry for which the directory gives no file ID (0), as Wine gives for a link
// to a device, is checked by the attributes, size and time the directory gave:
// a device never stands for a file, and no file is listed twice, whichever of the
// two names that Windows gives alike comes first in the directory.
TEST(Windows, EntriesWithoutIdAreCheckedByTheirFacts) {
    const std::string cat = line("\xef\xbf\xbd", "gif", 1234, kGifTail);
    for (bool link_first : {true, false}) {
        TempDir dir;
        const char *link = link_first ? "\xff.gif" : "\xfe.gif";
        const char *file = link_first ? "\xfe.gif" : "\xff.gif";
        ASSERT_EQ(symlink("/dev/null", (dir / link).c_str()), 0);
        write_file(dir / file, kGif, kMay7);
        for (const std::vector<std::string> &args :
             {std::vector<std::string>{}, std::vector<std::string>{"*"}}) {
            Result r = run_gifls(dir.path(), args);
            EXPECT_EQ(r.out, cat) << link << (args.empty() ? ", default" : ", *");
            EXPECT_EQ(r.status, 0) << link;
        }
    }
}

// Files replaced by rename while the listing waits on a full pipe, after the
// directory was read: each name is listed once, as the file it held when it was
// opened, the old or the new, and none is dropped.
TEST(Windows, FilesReplacedWhileListedAreListedAsTheyAreNow) {
    TempDir dir;
    const int files = 6000;
    std::set<std::string> old_lines;
    std::set<std::string> new_lines;
    char name[32];
    char tail[32];
    for (int i = 0; i < files; i++) {
        std::snprintf(name, sizeof name, "F%05d.GIF", i);
        write_file(dir / name, gif_bytes("GIF89a", i, 7, 0x02), kMay7);
        std::snprintf(tail, sizeof tail, " - [%3dx  7x  8]", i);
        old_lines.insert(line(std::string(name).substr(0, 6), "GIF", 13, tail));
        new_lines.insert(line(std::string(name).substr(0, 6), "GIF", 13, kTextTail));
    }
    Result r = run_gifls_pausing(dir.path(), {"*.GIF"}, [&] {
        char other[32];
        for (int i = 0; i < files; i++) {
            std::snprintf(other, sizeof other, "F%05d.GIF", i);
            write_file(dir / "new.tmp", "Good morning\n", kMay7);
            ASSERT_EQ(rename((dir / "new.tmp").c_str(), (dir / other).c_str()), 0);
        }
    });
    std::vector<std::string> got = sorted_lines(r.out);
    std::set<std::string> names;
    for (const std::string &l : got) {
        names.insert(l.substr(0, 9));
        EXPECT_TRUE(old_lines.count(l) != 0 || new_lines.count(l) != 0) << l;
    }
    // The read-ahead's window of 8,192 may have opened every file before the
    // first was replaced: whether any line is of a new file is left to timing.
    EXPECT_EQ(got.size(), static_cast<std::size_t>(files));
    EXPECT_EQ(names.size(), static_cast<std::size_t>(files));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

// Every pattern form but \\?\ goes through the system's conversion of paths: the
// device forms \\.\ and //./, //?/ (which is no \\?\), and a directory part that
// the conversion changes. Whatever the form, each line is its own file's.
TEST(Windows, PatternFormsAreConvertedAsTheSystemConvertsPaths) {
    TempDir dir;
    write_file(dir / "x.gif", kGif, kMay7);
    write_file(dir / "x.gif.", "Good morning\n", kMay7);
    write_file(dir / "x.gif ", "Good evening!\n", kMay7);
    write_file(dir / "y.gif.", "Good night\n", kMay7);
    ASSERT_EQ(mkdir((dir / "sub").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dir / "sub.").c_str(), 0755), 0);
    write_file(dir / "sub/S.GIF", gif_bytes("GIF87a", 10, 20, 0x80, 50), kMay7);
    write_file(dir / "sub./D.GIF", "Good day\n", kMay7);
    const std::string x = line("x", "gif", 1234, kGifTail);
    const std::string x_dot = line("x.gif", "", 13, kTextTail);
    const std::string x_blank = line("x", "gif ", 14, kTextTail);
    const std::string y_dot = line("y.gif", "", 11, kTextTail);
    const std::string all = x + x_dot + x_blank + y_dot;
    const std::string in_sub = line("S", "GIF", 50, " - [ 10x 20x  2]");
    const std::string in_sub_dot = line("D", "GIF", 9, kTextTail);
    const std::string back = windows_path(dir.path());
    const std::string slash = windows_path(dir.path(), '/');
    const struct {
        std::string pattern;
        std::string out;
    } cases[] = {
        {"\\\\?\\" + back + "\\*", all},
        {"\\\\?\\" + back + "\\x.gif.", x_dot},
        {"\\\\?\\" + back + "\\x.gif ", x_blank},
        {"\\\\?\\" + back + "\\sub.\\*", in_sub_dot},
        {"\\\\.\\" + back + "\\*", all},
        {"\\\\.\\" + back + "\\x.gif.", x + x_dot},
        {"\\\\.\\" + back + "\\sub.\\*", in_sub},
        {"//./" + slash + "/*", all},
        {"//./" + slash + "/y.gif.", y_dot},
        {"//?/" + slash + "/*", all},
        {"//?/" + slash + "/x.gif ", x},
        {"\\??\\" + back + "\\*", kNoGifs},
        {"\\??\\" + back + "\\x.gif.", kNoGifs},
        {back + "\\*.", x_dot + y_dot},
        {"*", all},
        {"x.gif ", x},
        {"y.gif", kNoGifs},
        {"sub.\\*", in_sub},
        {"sub./S.GIF", in_sub},
        {"sub\\..\\x.gif", x},
    };
    // After "--", where //./ and //?/ are no switches.
    for (const auto &c : cases) {
        Result r = run_gifls(dir.path(), {"--", c.pattern});
        EXPECT_EQ(sorted_lines(r.out), sorted_lines(c.out)) << c.pattern;
        EXPECT_EQ(r.status, c.out == kNoGifs ? 16 : 0) << c.pattern;
    }
}

// Blanks and dots that end an argument go as Windows drops them from a path's
// last name: ". " is the current directory, "sp " names sp, not "sp ", which
// the POSIX file system beneath holds beside it.
TEST(Windows, ArgumentsEndingInBlanksAreResolvedAsWindowsResolvesThem) {
    TempDir dir;
    write_file(dir / "sp", kGif, kMay7);
    write_file(dir / "sp ", kText, kMay7);
    write_file(dir / "D.GIF", gif_bytes("GIF89a", 1, 1, 0x00), kMay7);
    const std::string d = line("D", "GIF", 13, " - [  1x  1x  2]");
    const std::string sp = line("sp", "", 1234, kGifTail);
    const struct {
        std::string arg;
        std::string out;
    } cases[] = {
        {". ", d},         {".", d},
        {". .", d},        {"sp ", sp},
        {"sp", sp},        {"sp. . ", sp},
        {". \\", kNoGifs}, {"..\\" + dir.path().substr(dir.path().rfind('/') + 1) + ". ", d},
    };
    for (const auto &c : cases) {
        Result r = run_gifls(dir.path(), {c.arg});
        EXPECT_EQ(r.out, c.out) << "[" << c.arg << "]";
        EXPECT_EQ(r.status, c.out == kNoGifs ? 16 : 0) << "[" << c.arg << "]";
    }
}

// The runs of a listing with headings: each heading, without its colon, and
// the lines under it.
std::vector<std::pair<std::string, std::string>> runs_of(const std::string &out) {
    std::vector<std::pair<std::string, std::string>> runs;
    std::istringstream in(out);
    for (std::string l; std::getline(in, l);) {
        if (l.empty())
            continue;
        if (l.back() == ':' && l.compare(0, 3, "   ") != 0)
            runs.push_back({l.substr(0, l.size() - 1), ""});
        else if (!runs.empty())
            runs.back().second += l + "\n";
    }
    return runs;
}

// The path of a JSON line, its escapes undone.
std::string json_path(const std::string &object) {
    const std::string key = "{\"path\":\"";
    std::string path;
    for (std::size_t i = key.size(); i < object.size() && object[i] != '"'; i++)
        path += object[i] == '\\' ? object[++i] : object[i];
    return path;
}

// Every heading and JSON path gifls prints, given back to it as the shell
// passes it, lists what was listed under it, though Windows drops the blanks
// and dots that end a name and takes CON for a device: beside each such name
// lies the one Windows would take it for, with a file of its own.
TEST(Windows, PrintedPathsAreTakenBack) {
    TempDir dir;
    const std::string other = gif_bytes("GIF87a", 9, 9, 0x00);
    for (const char *sub :
         {"sp ", "sp", "dot.", "dot", "con", "aux.d", "sp /in.", "sp /in", "plain"})
        ASSERT_EQ(mkdir((dir / sub).c_str(), 0755), 0) << sub;
    for (const char *name : {"sp /S.GIF", "dot./D.GIF", "con/C.GIF", "aux.d/X.GIF", "sp /in./I.GIF",
                             "plain/P.GIF", "T.GIF.", "U.GIF ", "NUL.GIF", "Top.GIF"})
        write_file(dir / name, kGif, kMay7);
    for (const char *name : {"sp/WRONG.GIF", "dot/WRONG.GIF", "sp /in/WRONG.GIF", "T.GIF", "U.GIF"})
        write_file(dir / name, other, kMay7);
    const std::string root = windows_path(dir.path());

    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"/S"}, {"/S", root}, {"/S", "."}}) {
        Result r = run_gifls(dir.path(), args);
        auto runs = runs_of(r.out);
        EXPECT_EQ(runs.size(), 10u) << args.back();
        for (const auto &run : runs) {
            Result back = run_gifls(dir.path(), {run.first});
            EXPECT_EQ(back.out, run.second) << "[" << run.first << "]";
            EXPECT_EQ(back.err, "") << "[" << run.first << "]";
        }
    }
    std::set<std::string> paths;
    for (const std::vector<std::string> &args : {std::vector<std::string>{"--json", "/S", "*"},
                                                 {"--json", "*"},
                                                 {"--json", "/S", root + "\\*"}}) {
        Result r = run_gifls(dir.path(), args);
        std::istringstream in(r.out);
        for (std::string object; std::getline(in, object);) {
            std::string path = json_path(object);
            paths.insert(path);
            Result back = run_gifls(dir.path(), {"--json", path});
            EXPECT_EQ(back.out, object + "\n") << "[" << path << "]";
            EXPECT_EQ(back.err, "") << "[" << path << "]";
        }
    }
    // The paths that need it, and only those, are printed in the \\?\ form.
    for (const std::string &p :
         {std::string("Top.GIF"), std::string("plain\\P.GIF"),
          "\\\\?\\" + root + "\\sp \\in.\\I.GIF", "\\\\?\\" + root + "\\T.GIF."})
        EXPECT_EQ(paths.count(p), 1u) << p;
    for (const std::string &p : paths) {
        bool needs = false;
        for (const char *name :
             {"sp \\", "dot.\\", "con\\", "aux.d\\", "T.GIF.", "U.GIF ", "NUL.GIF"})
            needs = needs || p.find(name) != std::string::npos;
        EXPECT_EQ(p.compare(0, 4, "\\\\?\\") == 0, needs) << p;
    }
}

// The default pattern means GIF files: it matches long names only, never the
// short names that end in .GIF for longer extensions. A pattern the user gives
// matches short names too, as the system's own search does.
TEST(Windows, DefaultPatternMatchesLongNamesOnly) {
    TempDir dir;
    const char *gifs[] = {"CAT.GIF", "beach photo.gif", "a.b.Gif"};
    const char *others[] = {"photo.gif~", "clip.gifv", "x.giff", "y.gif_old", "notes.gifs"};
    std::string listed;
    std::string also;
    for (const char *name : gifs) {
        write_file(dir / name, kGif, kMay7);
        std::string n = name;
        listed += line(n.substr(0, n.size() - 4), n.substr(n.size() - 3), 1234, kGifTail);
    }
    for (const char *name : others) {
        write_file(dir / name, kGif, kMay7);
        std::string n = name;
        std::size_t dot = n.rfind('.');
        also += line(n.substr(0, dot), n.substr(dot + 1), 1234, kGifTail);
    }
    Result r = run_gifls(dir.path(), {});
    EXPECT_EQ(sorted_lines(r.out), sorted_lines(listed));
    EXPECT_EQ(r.status, 0);
    r = run_gifls(dir.path(), {"*.gif"});
    EXPECT_EQ(sorted_lines(r.out), sorted_lines(listed + also));
    EXPECT_EQ(r.status, 0);
}

// Times that the listing's dates cannot hold, among them times before 1601, which
// Windows will not turn to a date, and the very first time Windows has (FILETIME
// 0) in a zone west of UTC, where it lies before that first time in local time.
// They need a file system that keeps such times: tmpfs.
TEST(Windows, TimesBeyondTheCalendar) {
    struct statfs fs;
    if (statfs("/dev/shm", &fs) != 0 || fs.f_type != TMPFS_MAGIC) {
        if (std::getenv("CI") != nullptr)
            FAIL() << "/dev/shm is no tmpfs here";
        GTEST_SKIP() << "/dev/shm is no tmpfs here";
    }
    TempDir dir("/dev/shm");
    const std::time_t filetime_zero = -11644473600; // 1601-01-01 00:00 UTC
    const std::string first = "   1-01-80  00:00a";
    const std::string last = "  12-31-07  11:59p";
    const struct {
        const char *name;
        std::time_t mtime;
        const char *zone;
        std::string when;
    } cases[] = {
        {"B1500.GIF", local_time(1500, 6, 1, 12, 0), kZone, first},
        {"B1066.GIF", local_time(1066, 10, 14, 9, 0), kZone, first},
        {"ZERO.GIF", filetime_zero, kZone, first},
        {"ZERO.GIF", filetime_zero, "JST-9", first},
        {"ZERO.GIF", filetime_zero + 1, "UTC0", first},
        {"B1979.GIF", local_time(1979, 12, 31, 23, 59), kZone, first},
        {"A2200.GIF", local_time(2200, 1, 1, 0, 0), kZone, last},
        {"A9999.GIF", local_time(9999, 12, 31, 0, 0), kZone, last},
    };
    for (const auto &c : cases) {
        write_file(dir / c.name, kGif, c.mtime);
        Result r = run_gifls(dir.path(), {c.name}, c.zone);
        std::string n = c.name;
        char want[128];
        std::snprintf(want, sizeof want, "   %-8s  GIF      1234%s%s\n",
                      n.substr(0, n.size() - 4).c_str(), c.when.c_str(), kGifTail.c_str());
        EXPECT_EQ(r.out, want) << c.name << " in " << c.zone;
        EXPECT_EQ(r.status, 0) << c.name;
        unlink((dir / c.name).c_str());
    }
}

// A directory renamed away and another put in its place while its listing waits
// on a full pipe: every line is from the directory that was opened, and none of
// its files is missing.
TEST(Windows, DirectoryReplacedWhileListed) {
    TempDir root;
    const std::string photos = root / "photos";
    ASSERT_EQ(mkdir(photos.c_str(), 0755), 0);
    const int files = 6000;
    std::vector<std::string> want;
    char name[32];
    char tail[32];
    for (int i = 0; i < files; i++) {
        std::snprintf(name, sizeof name, "F%05d.GIF", i);
        write_file(photos + "/" + name, gif_bytes("GIF89a", i, 7, 0x02), kMay7);
        std::snprintf(tail, sizeof tail, " - [%3dx  7x  8]", i);
        want.push_back(line(std::string(name).substr(0, 6), "GIF", 13, tail));
    }
    Result r = run_gifls_pausing(root.path(), {"photos\\*.GIF"}, [&] {
        ASSERT_EQ(rename(photos.c_str(), (photos + ".old").c_str()), 0);
        ASSERT_EQ(mkdir(photos.c_str(), 0755), 0);
        char other[32];
        for (int i = 0; i < files; i++) {
            std::snprintf(other, sizeof other, "F%05d.GIF", i);
            write_file(photos + "/" + other, "Good morning\n", kMay7);
        }
    });
    std::sort(want.begin(), want.end());
    std::vector<std::string> got = sorted_lines(r.out);
    EXPECT_EQ(got.size(), want.size());
    EXPECT_TRUE(got == want) << "lines that differ from the directory opened";
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

// The JSON object of a file of kGif's bytes, last written on kMay7, at path.
std::string gif_json(const std::string &path) {
    return "{\"path\":\"" + path + "\",\"size\":1234,\"mtime_unix\":" + std::to_string(kMay7) +
           ",\"mtime\":\"1991-05-07T15:15:00-05:00\",\"gif\":true,\"version\":\"89a\"," +
           "\"width\":320,\"height\":200,\"colors\":256}\n";
}

// Makes the directory path, or fails the test.
void make_dir(const std::string &path) {
    ASSERT_EQ(mkdir(path.c_str(), 0755), 0) << path;
}

// The trees of -R: each directory's files, then its subdirectories, each a tree,
// each run headed by the directory as the argument gives it, the names below it
// joined on with '\', and no '\' after a bare drive. Wine hands a directory's
// entries over sorted by name, without regard to case, which is the order here.
// A directory with a leading dot is hidden to Wine, a link to a directory is a
// reparse point to it: neither is entered unless named.
TEST(WindowsTree, TreesAreWalkedDepthFirst) {
    TempDir dir;
    write_file(dir / "TOP.GIF", kGif, kMay7);
    write_file(dir / "readme.txt", kText, kMay7);
    make_dir(dir / "art");
    write_file(dir / "art/CAT.GIF", kGif, kMay7);
    make_dir(dir / "art/.dot");
    write_file(dir / "art/.dot/IN.GIF", kGif, kMay7);
    make_dir(dir / "art/deep");
    write_file(dir / "art/deep/DOT.GIF", kGif, kMay7);
    write_file(dir / "art/deep/notes.txt", kText, kMay7);
    make_dir(dir / "art/empty");
    ASSERT_EQ(symlink((dir / "art").c_str(), (dir / "link").c_str()), 0);
    make_dir(dir / "zoo");
    write_file(dir / "zoo/plain.txt", kText, kMay7);
    make_dir(dir / "zoo/more");
    write_file(dir / "zoo/more/ZEBRA.GIF", kGif, kMay7);

    const std::string top = line("TOP", "GIF", 1234, kGifTail);
    const std::string cat = line("CAT", "GIF", 1234, kGifTail);
    const std::string dot = line("DOT", "GIF", 1234, kGifTail);
    const std::string zebra = line("ZEBRA", "GIF", 1234, kGifTail);
    const std::string in = line("IN", "GIF", 1234, kGifTail);
    const std::string here = ".:\n" + top + "\n.\\art:\n" + cat + "\n.\\art\\deep:\n" + dot +
                             "\n.\\zoo\\more:\n" + zebra;
    const std::string art = "art:\n" + cat + "\nart\\deep:\n" + dot;
    const std::string drive = windows_path(dir.path());
    const struct {
        std::vector<std::string> args;
        std::string out;
        std::string err = "";
    } cases[] = {
        {{"-R"}, here},
        {{"--recursive"}, here},
        {{"/S"}, here},
        {{"/s"}, here},
        {{"-R", "."}, here},
        {{"/S", ".\\"}, here},
        {{"-R", "art"}, art},
        {{"-R", "art\\"}, art},
        {{"/S", "art/"}, art},
        {{"-R", "art\\*.gif"}, art},
        {{"-R", "art\\*.*"}, art + line("notes", "txt", 13, kTextTail)},
        {{"-R", "art\\deep\\"}, "art\\deep:\n" + dot},
        {{"-R", "Z:"},
         "Z::\n" + top + "\nZ:art:\n" + cat + "\nZ:art\\deep:\n" + dot + "\nZ:zoo\\more:\n" +
             zebra},
        {{"-R", "Z:art"}, "Z:art:\n" + cat + "\nZ:art\\deep:\n" + dot},
        {{"-R", drive + "\\art"}, drive + "\\art:\n" + cat + "\n" + drive + "\\art\\deep:\n" + dot},
        // Named, a hidden directory and a link are entered.
        {{"-R", "art\\.dot"}, "art\\.dot:\n" + in},
        {{"-R", "link"}, "link:\n" + cat + "\nlink\\deep:\n" + dot},
        // A pattern matches in every directory of its directory part's tree.
        {{"-R", "*.txt"},
         ".:\n" + line("readme", "txt", 13, kTextTail) + "\n.\\art\\deep:\n" +
             line("notes", "txt", 13, kTextTail) + "\n.\\zoo:\n" +
             line("plain", "txt", 13, kTextTail)},
        {{"-R", "zoo\\*.GIF"}, "zoo\\more:\n" + zebra},
        // A file operand is that file alone, headed.
        {{"-R", "TOP.GIF", "art\\deep"}, ".:\n" + top + "\nart\\deep:\n" + dot},
        // A later -R is an operand, here one that names nothing; /S is a switch
        // wherever it stands.
        {{"art\\deep", "-R"}, "art\\deep:\n" + dot, "gifls: -R: No such file or directory\n"},
        {{"art\\deep", "/S"}, "art\\deep:\n" + dot},
        {{"-R", "*.PNG"}, kNoGifs},
        {{"-R", "art\\empty"}, kNoGifs},
        {{"/S", "zoo\\*.txt", "art\\empty"}, "zoo:\n" + line("plain", "txt", 13, kTextTail)},
        // No headings in JSON; paths as typed from the current directory.
        {{"--json", "-R"},
         gif_json("TOP.GIF") + gif_json("art\\\\CAT.GIF") + gif_json("art\\\\deep\\\\DOT.GIF") +
             gif_json("zoo\\\\more\\\\ZEBRA.GIF")},
        {{"-R", "--json", "art\\"},
         gif_json("art\\\\CAT.GIF") + gif_json("art\\\\deep\\\\DOT.GIF")},
        {{"/S", "--json", "art/"}, gif_json("art/CAT.GIF") + gif_json("art\\\\deep\\\\DOT.GIF")},
        {{"--json", "/S", "Z:art"},
         gif_json("Z:art\\\\CAT.GIF") + gif_json("Z:art\\\\deep\\\\DOT.GIF")},
        {{"--json", "-R", "*.PNG"}, ""},
    };
    for (const auto &c : cases) {
        std::string what;
        for (const std::string &a : c.args)
            what += " " + a;
        Result r = run_gifls(dir.path(), c.args);
        EXPECT_EQ(r.out, c.out) << what;
        EXPECT_EQ(r.err, c.err) << what;
        bool none = c.out == kNoGifs || c.out.empty();
        EXPECT_EQ(r.status, none ? 16 : c.err.empty() ? 0 : 1) << what;
    }
}

// A tree 300 levels deep lists whole, each level headed by its path.
TEST(WindowsTree, DeepTreesListWhole) {
    TempDir dir;
    std::string posix = "deep";
    std::string heading = "deep";
    std::string want;
    for (int level = 0; level < 300; level++) {
        make_dir(dir / posix);
        char name[16];
        std::snprintf(name, sizeof name, "L%03d", level);
        write_file(dir / (posix + "/" + name + ".GIF"), kGif, kMay7);
        want += (level == 0 ? "" : "\n") + heading + ":\n" + line(name, "GIF", 1234, kGifTail);
        posix += "/d";
        heading += "\\d";
    }
    Result r = run_gifls(dir.path(), {"/S", "deep"});
    EXPECT_TRUE(r.out == want) << r.out.size() << " bytes against " << want.size();
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

// Sets the DOS attributes that Wine keeps for path in its extended attribute.
bool set_dos_attributes(const std::string &path, const char *value) {
    return setxattr(path.c_str(), "user.DOSATTRIB", value, std::strlen(value), 0) == 0;
}

// Directories with the hidden or system attribute are not entered in the walk,
// but are when named; files with either are never listed.
TEST(WindowsTree, HiddenAndSystemDirectoriesAreNotEntered) {
    TempDir dir;
    make_dir(dir / "hid");
    make_dir(dir / "sys");
    make_dir(dir / "both");
    make_dir(dir / "open");
    for (const char *d : {"hid", "sys", "both", "open"})
        write_file(dir / (std::string(d) + "/IN.GIF"), kGif, kMay7);
    write_file(dir / "open/HIDDEN.GIF", kGif, kMay7);
    if (!set_dos_attributes(dir / "hid", "0x2"))
        GTEST_SKIP() << "no extended attributes where the tests' directories lie";
    ASSERT_TRUE(set_dos_attributes(dir / "sys", "0x4"));
    ASSERT_TRUE(set_dos_attributes(dir / "both", "0x6"));
    ASSERT_TRUE(set_dos_attributes(dir / "open/HIDDEN.GIF", "0x2"));
    const std::string in = line("IN", "GIF", 1234, kGifTail);
    const struct {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"-R"}, ".\\open:\n" + in},
        {{"-R", "hid"}, "hid:\n" + in},
        {{"/S", "sys\\*.GIF"}, "sys:\n" + in},
        {{"-R", "both\\"}, "both:\n" + in},
        {{"-R", "*.TXT"}, kNoGifs},
    };
    for (const auto &c : cases) {
        Result r = run_gifls(dir.path(), c.args);
        EXPECT_EQ(r.out, c.out) << c.args.back();
        EXPECT_EQ(r.err, "") << c.args.back();
        EXPECT_EQ(r.status, c.out == kNoGifs ? 16 : 0) << c.args.back();
    }
}

// A directory mounted where the walk meets it again, a loop of the tree, for as
// long as the object lives.
struct BindMount {
    std::string at;
    bool mounted;
    BindMount(const std::string &from, const std::string &to)
        : at(to), mounted(mount(from.c_str(), to.c_str(), nullptr, MS_BIND, nullptr) == 0) {}
    ~BindMount() {
        if (mounted)
            umount2(at.c_str(), MNT_DETACH);
    }
};

// A directory that is one of its own ancestors is reported and not entered; the
// walk goes on past it, and the listing, not whole, ends with status 1.
TEST(WindowsTree, ADirectoryOnItsOwnPathIsNotEntered) {
    TempDir dir;
    make_dir(dir / "top");
    make_dir(dir / "top/in");
    make_dir(dir / "top/in/loop");
    make_dir(dir / "top/next");
    write_file(dir / "top/TOP.GIF", kGif, kMay7);
    write_file(dir / "top/in/IN.GIF", kGif, kMay7);
    write_file(dir / "top/next/NEXT.GIF", kGif, kMay7);
    BindMount loop(dir / "top", dir / "top/in/loop");
    if (!loop.mounted)
        GTEST_SKIP() << "no bind mounts here";
    Result r = run_gifls(dir.path(), {"-R", "top"});
    EXPECT_EQ(r.out, "top:\n" + line("TOP", "GIF", 1234, kGifTail) + "\ntop\\in:\n" +
                         line("IN", "GIF", 1234, kGifTail) + "\ntop\\next:\n" +
                         line("NEXT", "GIF", 1234, kGifTail));
    EXPECT_EQ(r.err, "gifls: top\\in\\loop: not entered: a directory on its own path\n");
    EXPECT_EQ(r.status, 1);
}

// What is put in a subdirectory's place, by name, while the walk is elsewhere.
enum Swap { SWAP_NOTHING, SWAP_LINK, SWAP_DIRECTORY, SWAP_FILE };

// A subdirectory renamed away, or removed, and something else (or nothing) put
// in its place while the walk is held in a directory of many files, the first,
// before the walk comes to it: the directory listed is walked, opened by its ID,
// under the name it was listed by, wherever it went; one that is gone is told of.
// Nothing from what took its place is listed, nor from outside the tree.
TEST(WindowsTree, ASwappedDirectoryIsWalkedOrTold) {
    // More than the read-ahead's window of 8,192 holds, that the walk is held there.
    const int files = 12000;
    const std::string in = line("IN", "GIF", 1234, kGifTail);
    const struct {
        Swap swap;
        bool kept; // the directory listed is still there, renamed
    } cases[] = {
        {SWAP_NOTHING, true},  {SWAP_LINK, true},  {SWAP_DIRECTORY, true},  {SWAP_FILE, true},
        {SWAP_NOTHING, false}, {SWAP_LINK, false}, {SWAP_DIRECTORY, false}, {SWAP_FILE, false},
    };
    for (const auto &c : cases) {
        TempDir root;
        TempDir outside;
        write_file(outside / "OUTSIDE.GIF", kGif, kMay7);
        make_dir(root / "a");
        make_dir(root / "b");
        write_file(root / "b/IN.GIF", kGif, kMay7);
        std::string listing = ".\\a:\n";
        char name[32];
        for (int i = 0; i < files; i++) {
            std::snprintf(name, sizeof name, "F%05d.GIF", i);
            write_file(root / ("a/" + std::string(name)), kGif, kMay7);
            listing += line(std::string(name).substr(0, 6), "GIF", 1234, kGifTail);
        }
        Result r = run_gifls_pausing(root.path(), {"-R"}, [&] {
            ASSERT_EQ(rename((root / "b").c_str(), (root / "b.old").c_str()), 0);
            if (!c.kept) {
                ASSERT_EQ(unlink((root / "b.old/IN.GIF").c_str()), 0);
                ASSERT_EQ(rmdir((root / "b.old").c_str()), 0);
            }
            if (c.swap == SWAP_LINK) {
                ASSERT_EQ(symlink(outside.path().c_str(), (root / "b").c_str()), 0);
            } else if (c.swap == SWAP_DIRECTORY) {
                make_dir(root / "b");
                write_file(root / "b/OTHER.GIF", kGif, kMay7);
            } else if (c.swap == SWAP_FILE) {
                write_file(root / "b", kGif, kMay7);
            }
        });
        std::string what = std::to_string(c.swap) + (c.kept ? ", kept" : ", gone");
        std::string want = listing + (c.kept ? "\n.\\b:\n" + in : "");
        EXPECT_TRUE(r.out == want)
            << what << ": " << r.out.size() << " bytes against " << want.size() << ", ending "
            << r.out.substr(r.out.size() < 200 ? 0 : r.out.size() - 200);
        EXPECT_EQ(r.err, c.kept ? "" : "gifls: .\\b: No such file or directory\n") << what;
        EXPECT_EQ(r.status, c.kept ? 0 : 1) << what;
    }
}

// Many subdirectories renamed while the walk is held in the first, each moved
// into another directory of the tree or renamed beside its place and another
// directory put there: every one is walked as it was listed, under its own name,
// in the order it was listed, and nothing of what took their places is listed.
TEST(WindowsTree, RenamedDirectoriesAreWalkedAsListed) {
    // More than the read-ahead's window of 8,192 holds, that the walk is held there.
    const int files = 12000;
    const int moved = 40;
    TempDir root;
    make_dir(root / "a");
    std::string want = ".\\a:\n";
    char name[32];
    for (int i = 0; i < files; i++) {
        std::snprintf(name, sizeof name, "F%05d.GIF", i);
        write_file(root / ("a/" + std::string(name)), kGif, kMay7);
        want += line(std::string(name).substr(0, 6), "GIF", 1234, kGifTail);
    }
    for (int i = 0; i < moved; i++) {
        std::snprintf(name, sizeof name, "d%02d", i);
        make_dir(root / name);
        char file[32];
        std::snprintf(file, sizeof file, "G%02d.GIF", i);
        write_file(root / (std::string(name) + "/" + file), kGif, kMay7);
        want += "\n.\\" + std::string(name) + ":\n" +
                line(std::string(file).substr(0, 3), "GIF", 1234, kGifTail);
    }
    Result r = run_gifls_pausing(root.path(), {"/S"}, [&] {
        make_dir(root / "later");
        for (int i = 0; i < moved; i++) {
            char from[32];
            std::snprintf(from, sizeof from, "d%02d", i);
            std::string to = i % 2 == 0 ? root / ("later/" + std::string(from))
                                        : root / (std::string(from) + ".old");
            ASSERT_EQ(rename((root / from).c_str(), to.c_str()), 0);
            if (i % 2 != 0) {
                make_dir(root / from);
                write_file(root / (std::string(from) + "/OTHER.GIF"), kGif, kMay7);
            }
        }
    });
    std::size_t headings = 0;
    for (std::size_t at = r.out.find("\n.\\d"); at != std::string::npos;
         at = r.out.find("\n.\\d", at + 1))
        headings++;
    EXPECT_EQ(headings, static_cast<std::size_t>(moved));
    EXPECT_TRUE(r.out == want) << r.out.size() << " bytes against " << want.size();
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

// A Windows program that holds a file open as another process may: denying
// others every access to it. It makes the file ready once it holds, and lets go
// once the file done is there. (A lock of a file's bytes binds no read under
// Wine, which leaves such locks to the programs that take them.)
const char *const kHolder = R"(#include <windows.h>
int main(int argc, char **argv) {
    if (argc != 4)
        return 2;
    HANDLE h = CreateFileA(argv[1], GENERIC_READ, 0, NULL, OPEN_EXISTING, 0, NULL);
    if (h == INVALID_HANDLE_VALUE)
        return 1;
    CloseHandle(CreateFileA(argv[2], GENERIC_WRITE, 0, NULL, CREATE_NEW, 0, NULL));
    while (GetFileAttributesA(argv[3]) == INVALID_FILE_ATTRIBUTES)
        Sleep(10);
    return 0;
}
)";

// A file held by the holder, a Wine process of its own, while the object lives.
class Held {
  public:
    // Builds the holder in scratch; empty, or why it cannot be built here.
    static std::string build(const TempDir &scratch) {
        if (!have("x86_64-w64-mingw32-gcc"))
            return "no x86_64-w64-mingw32-gcc (Debian: gcc-mingw-w64-x86-64)";
        std::ofstream(scratch / "holder.c") << kHolder;
        std::string log;
        if (run_quietly({"x86_64-w64-mingw32-gcc", "-O", "-o", scratch / "holder.exe",
                         scratch / "holder.c"},
                        &log) != 0)
            return "the holder did not build: " + log;
        return "";
    }
    Held(const TempDir &scratch, const std::string &file) : scratch_(scratch) {
        pid_ = start_process({GIFLS_WINE, scratch / "holder.exe", windows_path(file),
                              windows_path(scratch / "ready"), windows_path(scratch / "done")},
                             scratch / "holder.log");
    }
    ~Held() {
        if (pid_ <= 0)
            return;
        write_file(scratch_ / "done", "", kMay7);
        int ws;
        waitpid(pid_, &ws, 0);
        unlink((scratch_ / "ready").c_str());
        unlink((scratch_ / "done").c_str());
    }
    Held(const Held &) = delete;
    Held &operator=(const Held &) = delete;
    // Whether the holder holds the file, once it does; false when it ended or
    // did not come to it within a minute.
    bool holds() const {
        for (int i = 0; i < 6000 && pid_ > 0; i++) {
            if (access((scratch_ / "ready").c_str(), F_OK) == 0)
                return true;
            if (waitpid(pid_, nullptr, WNOHANG) == pid_)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

  private:
    const TempDir &scratch_;
    pid_t pid_;
};

// A file that another process holds open denying every access is told of with
// the system's reason, in a listing of a directory, of a name and of a tree,
// and the rest is listed: the listing is not whole. Once let go, it lists.
TEST(Windows, AFileHeldByAnotherProcessIsTold) {
    TempDir scratch;
    std::string why = Held::build(scratch);
    if (!why.empty()) {
        if (std::getenv("CI") != nullptr)
            FAIL() << "CI must run this case: " << why;
        GTEST_SKIP() << why;
    }
    TempDir dir;
    write_file(dir / "HELD.GIF", kGif, kMay7);
    write_file(dir / "OPEN.GIF", gif_bytes("GIF87a", 10, 20, 0x80, 50), kMay7);
    make_dir(dir / "sub");
    write_file(dir / "sub/IN.GIF", kGif, kMay7);
    const std::string held = line("HELD", "GIF", 1234, kGifTail);
    const std::string open = line("OPEN", "GIF", 50, " - [ 10x 20x  2]");
    const std::string in = line("IN", "GIF", 1234, kGifTail);
    const char *const denied = ": Permission denied\n";
    const struct {
        std::vector<std::string> args;
        std::string out;
        std::string err;
    } cases[] = {
        {{}, open, std::string("gifls: HELD.GIF") + denied},
        {{"*"}, open, std::string("gifls: HELD.GIF") + denied},
        {{"held.gif"}, kNoGifs, std::string("gifls: HELD.GIF") + denied},
        {{"HELD.GIF", "OPEN.GIF"}, open, std::string("gifls: HELD.GIF") + denied},
        {{"/S"}, ".:\n" + open + "\n.\\sub:\n" + in, std::string("gifls: .\\HELD.GIF") + denied},
        {{"-R", "*.GIF"},
         ".:\n" + open + "\n.\\sub:\n" + in,
         std::string("gifls: .\\HELD.GIF") + denied},
    };
    for (const auto &c : cases) {
        std::string what = c.args.empty() ? "default" : c.args[0];
        Held holder(scratch, dir / "HELD.GIF");
        ASSERT_TRUE(holder.holds()) << what;
        Result r = run_gifls(dir.path(), c.args);
        EXPECT_EQ(sorted_lines(r.out), sorted_lines(c.out)) << what;
        EXPECT_EQ(r.err, c.err) << what;
        EXPECT_EQ(r.status, c.out == kNoGifs ? 16 : 1) << what;
    }
    Result r = run_gifls(dir.path(), {});
    EXPECT_EQ(sorted_lines(r.out), sorted_lines(held + open));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

} // namespace

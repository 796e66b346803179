// The OS/2 layer (os/os2/search.cc, qfilemode.cc), built with OS/2's sizes and
// the serial window as GIFLS.EXE is, run on the host through the search calls
// over a stand-in for DOSCALLS (tests/os2/doscalls.cc) that plays a scripted
// volume as OS/2 answers. Every listing checks, once its search is closed, that
// no search or file handle was left open and that no call was misused.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "doscalls.h"
#include "dosfind.h"
#include "os2_volume.h"

namespace {

// A GIF89a file's first bytes, of width by height and packed field, padded to size.
std::string gif(unsigned width, unsigned height, unsigned packed, std::size_t size = 13) {
    std::string s = "GIF89a";
    for (unsigned v : {width, height}) {
        s += static_cast<char>(v & 0xFF);
        s += static_cast<char>(v >> 8);
    }
    s += static_cast<char>(packed);
    s += '\0';
    s += '\0';
    s.resize(size, '\x2C');
    return s;
}

std::string hex(const std::string &bytes) {
    std::string out;
    char digits[3];
    for (unsigned char c : bytes) {
        std::snprintf(digits, sizeof digits, "%02X", c);
        out += digits;
    }
    return out;
}

// The line a listing has for a file listed: its name, size, packed date and
// time in hex, and its first 16 bytes in hex.
std::string listed(const std::string &name, const std::string &bytes,
                   std::uint16_t date = 11 << 9 | 5 << 5 | 7,
                   std::uint16_t time = 15 << 11 | 15 << 5) {
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, " %zu %04X %04X ", bytes.size(), date, time);
    return name + stamp + hex(bytes.substr(0, FOUND_BYTES)) + "\n";
}

// Whether the stand-in saw no misuse and holds no handle open; else all it saw.
::testing::AssertionResult clean() {
    if (volume_misuses().empty() && volume_searches_open() == 0 && volume_files_open() == 0)
        return ::testing::AssertionSuccess();
    auto failure = ::testing::AssertionFailure();
    failure << volume_searches_open() << " searches and " << volume_files_open() << " files open\n";
    for (const std::string &m : volume_misuses())
        failure << "misuse: " << m << "\n";
    for (const std::string &c : volume_calls())
        failure << "  " << c << "\n";
    return failure;
}

// The line of the entry in findbuf, as the driver takes it: a file listed; a
// file that could not be, "!" and why (found_error); a directory of a tree in
// brackets (DosFindPath), "!" and why when it was not entered or read on.
std::string line_of(const FILEFINDBUF &f) {
    if ((f.attrFile & FILE_DIRECTORY) != 0) {
        const char *path = nullptr;
        ULONG len = 0;
        USHORT why = DosFindPath(HDIR_SYSTEM, &path, &len);
        std::string shown = "[" + std::string(path, len) + "]";
        return shown + (why != NO_ERROR ? " !" + std::to_string(why) : "") + "\n";
    }
    HFILE hf = open_found(f.achName);
    if (hf == NO_FILE)
        return std::string(f.achName) + " !" + std::to_string(found_error(f.achName)) + "\n";
    unsigned char bytes[FOUND_BYTES + 1];
    std::size_t n = read_found(hf, bytes, sizeof bytes);
    close_found(hf);
    char stamp[48];
    std::snprintf(stamp, sizeof stamp, " %llu %04X %04X ",
                  static_cast<unsigned long long>(f.cbFile), f.fdateLastWrite, f.ftimeLastWrite);
    return f.achName + std::string(stamp) + hex(std::string(bytes, bytes + n)) + "\n";
}

// Every entry of the search begun with rc, then "end" and what ended it; or
// "first" and why it did not begin. The search is closed, and checked clean.
std::string list_begun(USHORT rc, FILEFINDBUF *f) {
    if (rc != NO_ERROR) {
        EXPECT_TRUE(clean());
        return "first " + std::to_string(rc) + "\n";
    }
    std::string out;
    USHORT count = 1;
    do
        out += line_of(*f);
    while ((rc = DosFindNext(HDIR_SYSTEM, f, sizeof *f, &count)) == NO_ERROR);
    EXPECT_EQ(DosFindClose(HDIR_SYSTEM), NO_ERROR);
    EXPECT_TRUE(clean());
    return out + "end " + std::to_string(rc) + "\n";
}

// The listing of pattern, searched with attribute (FIND_ANY_CASE, FIND_TREE).
std::string list(const char *pattern, USHORT attribute = FIND_ANY_CASE) {
    FILEFINDBUF f;
    HDIR hdir = HDIR_SYSTEM;
    USHORT count = 1;
    return list_begun(DosFindFirst(pattern, &hdir, attribute, &f, sizeof f, &count, 0), &f);
}

// The listing of names given outright, and in *taken the names it took.
std::string list_names(const std::vector<const char *> &names, ULONG *taken) {
    FILEFINDBUF f;
    HDIR hdir = HDIR_SYSTEM;
    USHORT count = 1;
    std::string out =
        list_begun(DosFindNames(names.data(), names.size(), 0, &hdir, &f, sizeof f, &count), &f);
    USHORT attributes;
    *taken = DosFindNamesTaken(&attributes);
    return out;
}

const std::string kCat = gif(320, 200, 0xF7, 1234);
const std::string kDog = gif(64, 48, 0x80, 40);

// A directory ART of files that *.GIF matches and of some it does not.
void art() {
    volume_reset();
    volume_file("ART\\CAT.GIF", kCat);
    volume_file("ART\\dog.gif", kDog);
    volume_file("ART\\NOTE.TXT", "text");
    volume_file("ART\\TWO.DOTS.GIF", kDog);
    volume_file("ART\\README", "text");
    VolumeEntry &late = volume_file("ART\\LATE.GIF", "XY");
    late.date = 119 << 9 | 12 << 5 | 31;
    late.time = 23 << 11 | 59 << 5 | 29;
    volume_file("ART\\EMPTY.GIF", "");
}

const std::string kArt =
    listed("CAT.GIF", kCat) + listed("dog.gif", kDog) + listed("TWO.DOTS.GIF", kDog) +
    listed("LATE.GIF", "XY", 119 << 9 | 12 << 5 | 31, 23 << 11 | 59 << 5 | 29) +
    listed("EMPTY.GIF", "") + "end 18\n";

TEST(Os2Layer, ListsADirectoryInItsOwnOrderHoweverItsPathIsSpelt) {
    for (const char *pattern : {"ART\\*.GIF", "C:\\ART\\*.GIF", "c:ART\\*.gif", "art/*.Gif",
                                "\\ART\\*.GIF", ".\\ART\\..\\ART\\*.GIF"}) {
        art();
        EXPECT_EQ(list(pattern), kArt) << pattern;
    }
    art();
    volume_chdir("ART");
    EXPECT_EQ(list("*.GIF"), kArt);
    EXPECT_EQ(list("*"),
              listed("CAT.GIF", kCat) + listed("dog.gif", kDog) + listed("NOTE.TXT", "text") +
                  listed("TWO.DOTS.GIF", kDog) + listed("README", "text") +
                  listed("LATE.GIF", "XY", 119 << 9 | 12 << 5 | 31, 23 << 11 | 59 << 5 | 29) +
                  listed("EMPTY.GIF", "") + "end 18\n");
    EXPECT_EQ(list("?OG.GIF"), listed("dog.gif", kDog) + "end 18\n");
}

TEST(Os2Layer, FinishesTheLineAsGiflsExePrintsIt) {
    art();
    FILEFINDBUF f;
    HDIR hdir = HDIR_SYSTEM;
    USHORT count = 1;
    ASSERT_EQ(DosFindFirst("ART\\*.GIF", &hdir, FIND_ANY_CASE, &f, sizeof f, &count, 0), NO_ERROR);
    HFILE hf = open_found(f.achName);
    ASSERT_NE(hf, NO_FILE);
    std::size_t len = 0;
    const char *line = found_line(hf, &len);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(std::string(line, len),
              "   CAT       GIF      1234   5-07-91  03:15p - [320x200x256]\n");
    EXPECT_EQ(line[len], '\0');
    close_found(hf);
    ASSERT_EQ(DosFindNext(hdir, &f, sizeof f, &count), NO_ERROR);
    hf = open_found(f.achName);
    line = found_line(hf, &len);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(std::string(line, len),
              "   dog       gif        40   5-07-91  03:15p - [ 64x 48x  2]\n");
    EXPECT_EQ(line[len], '\0');
    close_found(hf);
    EXPECT_EQ(DosFindClose(hdir), NO_ERROR);
    EXPECT_TRUE(clean());
}

TEST(Os2Layer, ListsOrdinaryFilesOnlyWhateverTheSystemHandsOver) {
    struct {
        std::uint16_t attributes;
        bool listed;
    } cases[] = {
        {0, true},
        {A_READONLY, true},
        {A_ARCHIVED, true},
        {A_READONLY | A_ARCHIVED, true},
        {A_HIDDEN, false},
        {A_SYSTEM, false},
        {A_HIDDEN | A_READONLY, false},
        {A_LABEL, false},
        {A_DIRECTORY, false},
        {A_DIRECTORY | A_HIDDEN, false},
        {0x40, false}, // the device bit
    };
    // As OS/2 finds them for attribute 0, and as a file system that hands
    // over every entry whatever the search asked for.
    for (bool always : {false, true}) {
        for (const auto &c : cases) {
            volume_reset();
            volume_file("A.GIF", kDog);
            VolumeEntry &e = (c.attributes & A_DIRECTORY) != 0
                                 ? volume_dir("B.GIF", c.attributes)
                                 : volume_file("B.GIF", kCat, c.attributes);
            e.found_always = always;
            volume_file("C.GIF", kDog);
            std::string want = listed("A.GIF", kDog) + (c.listed ? listed("B.GIF", kCat) : "") +
                               listed("C.GIF", kDog) + "end 18\n";
            EXPECT_EQ(list("*.GIF"), want)
                << "attributes " << c.attributes << ", always " << always;
        }
    }
}

TEST(Os2Layer, LongNamesListWhereTheirPathFits) {
    struct {
        const char *dir; // the pattern's directory part, its separator included
        bool fits;       // whether it and a name of 255 bytes fit OS/2's path of 259
    } cases[] = {
        {"", true},
        {"C:\\", true},
        {"ABC\\", true},   // 259 bytes
        {"ABCD\\", false}, // 260 bytes
        {"C:\\ABCDEFGH\\", false},
    };
    std::string name = std::string(251, 'N') + ".GIF";
    for (const auto &c : cases) {
        volume_reset();
        std::string dir = c.dir;
        std::string in = dir.rfind("C:\\", 0) == 0 ? dir.substr(3) : dir;
        volume_file(in + "A.GIF", kDog);
        volume_file(in + name, kCat);
        std::string want =
            listed("A.GIF", kDog) + (c.fits ? listed(name, kCat) : name + " !206\n") + "end 18\n";
        EXPECT_EQ(list((dir + "*.GIF").c_str()), want) << c.dir;
    }
    // A pattern longer than OS/2's path searches nothing.
    volume_reset();
    volume_file("A.GIF", kDog);
    std::string pattern = std::string(CCHMAXPATH - 5, 'P') + "*.GIF";
    EXPECT_EQ(list(pattern.c_str()), "first 206\n");
    // One byte shorter, it is the system's to answer: its directory is not there.
    pattern = std::string(200, 'P') + "\\" + std::string(53, 'Q') + "*.GIF";
    EXPECT_EQ(list(pattern.c_str()), "first 3\n");
}

TEST(Os2Layer, NothingFoundEndsTheSearchWithNothingLeftOpen) {
    struct {
        const char *pattern;
        std::string listing;
    } cases[] = {
        {"EMPTY\\*.GIF", "first 18\n"},
        {"TEXT\\*.GIF", "first 18\n"},
        {"NOPE.GIF", "first 18\n"},
        {"NOWHERE\\*.GIF", "first 3\n"},
        {"TEXT\\NOTE.TXT\\*.GIF", "first 3\n"},
        {"D:\\*.GIF", "first 15\n"},
        {"TEXT\\", "first 2\n"},
        {"TEXT\\*.TXT", listed("NOTE.TXT", "text") + "end 18\n"},
    };
    // OS/2 tells the end as ERROR_NO_MORE_FILES; some file systems as a
    // search that succeeds with no entry.
    for (bool by_count : {false, true}) {
        for (const auto &c : cases) {
            volume_reset(64, 20, by_count);
            volume_dir("EMPTY");
            volume_file("TEXT\\NOTE.TXT", "text");
            EXPECT_EQ(list(c.pattern), c.listing) << c.pattern << ", by count " << by_count;
        }
    }
}

TEST(Os2Layer, FailuresAreHandedOverWithTheirReasons) {
    struct {
        const char *what;
        void (*fault)(VolumeEntry *dir, VolumeEntry *b);
        const char *b; // B.GIF's line, "" for none, or the whole tail of the listing
    } cases[] = {
        {"find-first denied", [](VolumeEntry *d, VolumeEntry *) { d->find_fails = 5; }, nullptr},
        {"find-first path", [](VolumeEntry *d, VolumeEntry *) { d->find_fails = 3; }, nullptr},
        {"open denied", [](VolumeEntry *, VolumeEntry *b) { b->open_fails = 5; }, "B.GIF !5\n"},
        {"open shared", [](VolumeEntry *, VolumeEntry *b) { b->open_fails = 32; }, "B.GIF !5\n"},
        {"open gone", [](VolumeEntry *, VolumeEntry *b) { b->open_fails = 2; }, ""},
        {"open gone with its path", [](VolumeEntry *, VolumeEntry *b) { b->open_fails = 3; }, ""},
        {"open short", [](VolumeEntry *, VolumeEntry *b) { b->open_fails = 4; }, "B.GIF !4\n"},
        {"open not ready", [](VolumeEntry *, VolumeEntry *b) { b->open_fails = 21; },
         "B.GIF !30\n"},
        {"read fails", [](VolumeEntry *, VolumeEntry *b) { b->read_fails = 30; }, "B.GIF !30\n"},
        {"read fails later",
         [](VolumeEntry *, VolumeEntry *b) {
             b->read_fails = 109;
             b->read_fails_at = 8;
             b->read_piece = 4;
         },
         "B.GIF !30\n"},
        {"device", [](VolumeEntry *, VolumeEntry *b) { b->device = true; }, ""},
    };
    for (const auto &c : cases) {
        volume_reset();
        VolumeEntry &dir = volume_dir("ART");
        volume_file("ART\\A.GIF", kDog);
        VolumeEntry &b = volume_file("ART\\B.GIF", kCat);
        volume_file("ART\\C.GIF", kDog);
        c.fault(&dir, &b);
        std::string want = c.b == nullptr
                               ? "first " + std::to_string(dir.find_fails) + "\n"
                               : listed("A.GIF", kDog) + c.b + listed("C.GIF", kDog) + "end 18\n";
        EXPECT_EQ(list("ART\\*.GIF"), want) << c.what;
    }
}

TEST(Os2Layer, AFindNextThatFailsEndsTheSearchWithWhatItFound) {
    for (unsigned after : {1u, 2u}) {
        volume_reset();
        VolumeEntry &dir = volume_dir("ART");
        dir.next_fails = 30;
        dir.next_fails_after = after;
        volume_file("ART\\A.GIF", kDog);
        volume_file("ART\\B.GIF", kCat);
        volume_file("ART\\C.GIF", kDog);
        std::string want = listed("A.GIF", kDog) + (after > 1 ? listed("B.GIF", kCat) : "");
        EXPECT_EQ(list("ART\\*.GIF"), want + "end 30\n") << after;
    }
}

TEST(Os2Layer, TheSizeIsTheSearchsAllThirtyTwoBits) {
    volume_reset();
    volume_file("BIG.GIF", kCat).size = 0xFFFFFFF0u;
    EXPECT_EQ(list("*.GIF"),
              "BIG.GIF 4294967280 16A7 79E0 " + hex(kCat.substr(0, FOUND_BYTES)) + "\nend 18\n");
}

TEST(Os2Layer, ReadsAFileThatComesInPieces) {
    volume_reset();
    volume_file("A.GIF", kCat).read_piece = 3;
    volume_file("B.GIF", "GIF8").read_piece = 1;
    EXPECT_EQ(list("*.GIF"), listed("A.GIF", kCat) + listed("B.GIF", "GIF8") + "end 18\n");
}

TEST(Os2Layer, NamesGivenOutrightAreSearchedInTurn) {
    struct {
        std::vector<const char *> names;
        std::string listing;
        ULONG taken;
    } cases[] = {
        {{"ART\\CAT.GIF", "ART\\dog.gif"},
         listed("CAT.GIF", kCat) + listed("DOG.GIF", kDog) + "end 18\n",
         2},
        // The name as the directory spells it; any file, whatever its extension.
        {{"ART\\cat.gif", "ART\\NOTE.TXT"},
         listed("CAT.GIF", kCat) + listed("NOTE.TXT", "text") + "end 18\n",
         2},
        // The search ends before a directory, a name not there, a hidden file,
        // a name in another directory and a pattern.
        {{"ART\\CAT.GIF", "ART\\SUB", "ART\\DOG.GIF"}, listed("CAT.GIF", kCat) + "end 18\n", 1},
        {{"ART\\CAT.GIF", "ART\\NONE.GIF"}, listed("CAT.GIF", kCat) + "end 18\n", 1},
        {{"ART\\HID.GIF", "ART\\CAT.GIF"}, "first 18\n", 0},
        {{"ART\\CAT.GIF", "ART\\SUB\\X.GIF"}, listed("CAT.GIF", kCat) + "end 18\n", 1},
        {{"ART\\CAT.GIF", "ART\\*.GIF"}, listed("CAT.GIF", kCat) + "end 18\n", 1},
        // A name whose file will not open is handed over, and the names after it.
        {{"ART\\LOCK.GIF", "ART\\CAT.GIF"},
         "LOCK.GIF !5\n" + listed("CAT.GIF", kCat) + "end 18\n",
         2},
    };
    for (const auto &c : cases) {
        volume_reset();
        volume_file("ART\\CAT.GIF", kCat);
        volume_file("ART\\DOG.GIF", kDog);
        volume_file("ART\\NOTE.TXT", "text");
        volume_file("ART\\HID.GIF", kCat, A_HIDDEN);
        volume_file("ART\\LOCK.GIF", kCat).open_fails = 5;
        volume_file("ART\\SUB\\X.GIF", kCat);
        ULONG taken = 99;
        EXPECT_EQ(list_names(c.names, &taken), c.listing) << c.names[0] << ", " << c.names.size();
        EXPECT_EQ(taken, c.taken) << c.names[0] << ", " << c.names.size();
    }
}

// A tree under ART: files and subdirectories mixed in the directory's order,
// hidden and system directories, one that cannot be searched, one empty, and
// one whose name begins with a '.', as HPFS allows.
void tree() {
    volume_reset();
    volume_file("ART\\A.GIF", kDog);
    volume_file("ART\\SUB1\\B.GIF", kCat);
    volume_file("ART\\SUB1\\DEEP\\C.GIF", kDog);
    volume_file("ART\\SUB1\\NOTE.TXT", "text");
    // OS/2 finds no hidden or system directory for attribute 10h; a file
    // system may hand them over all the same.
    volume_file("ART\\HIDDEN\\X.GIF", kDog);
    volume_dir("ART\\HIDDEN", A_HIDDEN).found_always = true;
    volume_file("ART\\SYSTEM\\X.GIF", kDog);
    volume_dir("ART\\SYSTEM", A_SYSTEM | A_READONLY).found_always = true;
    volume_dir("ART\\SYSTEM2", A_SYSTEM);
    volume_file("ART\\LOCKED\\X.GIF", kDog);
    volume_dir("ART\\LOCKED").find_fails = 5;
    volume_file("ART\\Z.GIF", kCat);
    volume_file("ART\\.CFG\\E.GIF", kDog);
    volume_file("ART\\SUB2\\D.GIF", kCat);
    volume_dir("ART\\EMPTY");
}

TEST(Os2Layer, WalksATreeInTheOrderDirSGives) {
    tree();
    EXPECT_EQ(list("ART\\*.GIF", FIND_ANY_CASE | FIND_TREE),
              "[ART]\n" + listed("A.GIF", kDog) + listed("Z.GIF", kCat) + "[ART\\SUB1]\n" +
                  listed("B.GIF", kCat) + "[ART\\SUB1\\DEEP]\n" + listed("C.GIF", kDog) +
                  "[ART\\LOCKED] !5\n[ART\\.CFG]\n" + listed("E.GIF", kDog) + "[ART\\SUB2]\n" +
                  listed("D.GIF", kCat) + "[ART\\EMPTY]\nend 18\n");
    // From the current directory, and from the root.
    tree();
    volume_chdir("ART\\SUB1");
    EXPECT_EQ(list("*.GIF", FIND_ANY_CASE | FIND_TREE),
              "[.]\n" + listed("B.GIF", kCat) + "[.\\DEEP]\n" + listed("C.GIF", kDog) + "end 18\n");
    EXPECT_EQ(list("C:\\ART\\SUB1\\DEEP\\*.*", FIND_ANY_CASE | FIND_TREE),
              "[C:\\ART\\SUB1\\DEEP]\n" + listed("C.GIF", kDog) + "end 18\n");
    std::string root = "[\\]\n[\\ART]\n" + listed("A.GIF", kDog);
    EXPECT_EQ(list("\\*.GIF", FIND_ANY_CASE | FIND_TREE).substr(0, root.size()), root);
}

TEST(Os2Layer, ATreeWhoseDirectoriesFailGoesOnWithTheRest) {
    const std::string sub1 = "[ART\\SUB1]\n" + listed("B.GIF", kCat);
    const std::string deep = "[ART\\SUB1\\DEEP]\n" + listed("C.GIF", kDog);
    const std::string rest = "[ART\\LOCKED] !5\n[ART\\.CFG]\n" + listed("E.GIF", kDog) +
                             "[ART\\SUB2]\n" + listed("D.GIF", kCat) + "[ART\\EMPTY]\nend 18\n";
    struct {
        const char *what;
        const char *dir;
        void (*fault)(VolumeEntry *);
        std::string listing;
    } cases[] = {
        {"the root's files, part-way", "ART",
         [](VolumeEntry *d) {
             d->next_fails = 30;
             d->next_fails_after = 1;
             d->faults_hit = FAULT_FILES;
         },
         "[ART]\n" + listed("A.GIF", kDog) + "[ART] !30\n" + sub1 + deep + rest},
        {"the root's files, at once", "ART",
         [](VolumeEntry *d) {
             d->find_fails = 5;
             d->faults_hit = FAULT_FILES;
         },
         "[ART]\n[ART] !5\n" + sub1 + deep + rest},
        {"the root", "ART", [](VolumeEntry *d) { d->find_fails = 5; }, "first 5\n"},
        {"a subdirectory's subdirectories, part-way", "ART\\SUB1",
         [](VolumeEntry *d) {
             d->next_fails = 30;
             d->next_fails_after = 2;
             d->faults_hit = FAULT_SUBDIRECTORIES;
         },
         "[ART]\n" + listed("A.GIF", kDog) + listed("Z.GIF", kCat) + sub1 + "[ART\\SUB1] !30\n" +
             rest},
        {"a subdirectory's files", "ART\\SUB1",
         [](VolumeEntry *d) {
             d->find_fails = 5;
             d->faults_hit = FAULT_FILES;
         },
         "[ART]\n" + listed("A.GIF", kDog) + listed("Z.GIF", kCat) + "[ART\\SUB1] !5\n" + rest},
        {"a subdirectory's files, part-way", "ART\\SUB1",
         [](VolumeEntry *d) {
             d->next_fails = 30;
             d->next_fails_after = 1;
             d->faults_hit = FAULT_FILES;
         },
         "[ART]\n" + listed("A.GIF", kDog) + listed("Z.GIF", kCat) + sub1 + "[ART\\SUB1] !30\n" +
             deep + rest},
    };
    for (const auto &c : cases) {
        tree();
        c.fault(&volume_dir(c.dir));
        EXPECT_EQ(list("ART\\*.GIF", FIND_ANY_CASE | FIND_TREE), c.listing) << c.what;
    }
}

TEST(Os2Layer, ATreeGoesAsDeepAsItsPathsAndHandlesAllow) {
    // Twenty levels: a search handle for each on the path, and the process's.
    volume_reset();
    std::string path;
    std::string want = "[.]\n";
    for (int i = 1; i <= 20; i++) {
        path += "D" + std::to_string(i);
        want += "[." + std::string("\\") + path + "]\n";
        path += "\\";
    }
    volume_file(path + "DEEP.GIF", kCat);
    EXPECT_EQ(list("*.GIF", FIND_ANY_CASE | FIND_TREE),
              want + listed("DEEP.GIF", kCat) + "end 18\n");
    EXPECT_LE(volume_most_searches(), 22u);

    // Directories of 50 bytes: the fifth's path, and the pattern after it, do
    // not fit in 259 bytes; its sibling after it is walked all the same.
    volume_reset();
    std::string long_path;
    want = "[.]\n";
    for (char c = 'A'; c <= 'E'; c++) {
        long_path += std::string(50, c);
        volume_file(long_path + "\\X.GIF", kDog);
        want += "[.\\" + long_path + "]" + (c == 'E' ? " !206\n" : "\n" + listed("X.GIF", kDog));
        long_path += "\\";
    }
    volume_file("Z\\Z.GIF", kCat);
    EXPECT_EQ(list("*.GIF", FIND_ANY_CASE | FIND_TREE),
              want + "[.\\Z]\n" + listed("Z.GIF", kCat) + "end 18\n");

    // Three search handles to make: the third level below the root is told of
    // as one not entered for want of them, and the walk goes on.
    volume_reset(3);
    volume_file("A\\B\\C\\D\\X.GIF", kDog);
    volume_file("Z\\Z.GIF", kCat);
    EXPECT_EQ(list("*.GIF", FIND_ANY_CASE | FIND_TREE),
              "[.]\n[.\\A]\n[.\\A\\B]\n[.\\A\\B\\C] !4\n[.\\Z]\n" + listed("Z.GIF", kCat) +
                  "end 18\n");
}

// Below the levels whose searches stay open, a directory's search is closed as
// a subdirectory is entered and begun again past what it gave: a tree deeper
// than the handles a system gives, with siblings, files among the directories
// and a hidden one at every depth, lists whole, in order, on nine handles.
TEST(Os2Layer, ADeepTreeListsWholeOnFewHandles) {
    volume_reset(9);
    std::string path;
    std::string want = "[.]\n";
    for (int i = 1; i <= 12; i++) {
        std::string dir = path + "D" + std::to_string(i);
        volume_file(path + "A" + std::to_string(i) + ".TXT", kDog);
        volume_dir(path + "H" + std::to_string(i), A_HIDDEN);
        volume_file(path + "H" + std::to_string(i) + "\\HIDDEN.GIF", kDog);
        volume_file(dir + "\\F.GIF", kCat);
        want += "[.\\" + dir + "]\n" + listed("F.GIF", kCat);
        path = dir + "\\";
    }
    // After the deepest, the siblings of every directory on the way, deepest first.
    for (int i = 12; i >= 1; i--) {
        std::string parent;
        for (int j = 1; j < i; j++)
            parent += "D" + std::to_string(j) + "\\";
        volume_file(parent + "E" + std::to_string(i) + "\\G.GIF", kDog);
    }
    for (int i = 12; i >= 1; i--) {
        std::string parent;
        for (int j = 1; j < i; j++)
            parent += "D" + std::to_string(j) + "\\";
        want += "[.\\" + parent + "E" + std::to_string(i) + "]\n" + listed("G.GIF", kDog);
    }
    EXPECT_EQ(list("*.GIF", FIND_ANY_CASE | FIND_TREE), want + "end 18\n");
    EXPECT_LE(volume_most_searches(), 9u);
    EXPECT_TRUE(clean());
}

TEST(Os2Layer, NoHandleOutlivesASearchClosedPartWay) {
    for (unsigned taken = 1; taken <= 12; taken++) {
        tree();
        FILEFINDBUF f;
        HDIR hdir = HDIR_SYSTEM;
        USHORT count = 1;
        USHORT rc =
            DosFindFirst("ART\\*.GIF", &hdir, FIND_ANY_CASE | FIND_TREE, &f, sizeof f, &count, 0);
        for (unsigned i = 1; rc == NO_ERROR && i < taken; i++)
            rc = DosFindNext(hdir, &f, sizeof f, &count);
        EXPECT_GT(volume_searches_open(), 0u) << taken;
        // A new search on the handle ends the one that stands, then closes.
        if (taken % 2 == 0) {
            EXPECT_EQ(list("ART\\SUB1\\*.GIF"), listed("B.GIF", kCat) + "end 18\n") << taken;
        } else {
            EXPECT_EQ(DosFindClose(hdir), NO_ERROR);
        }
        EXPECT_TRUE(clean()) << taken;
    }
}

TEST(Os2Layer, QFileModeTellsFilesAndDirectoriesTheRootAmongThem) {
    struct {
        const char *path;
        USHORT rc;
        USHORT attributes;
    } cases[] = {
        {"ART", NO_ERROR, A_DIRECTORY},
        {"art\\cat.gif", NO_ERROR, A_READONLY | A_ARCHIVED},
        {"ART\\HID.GIF", NO_ERROR, A_HIDDEN},
        {"ART\\", NO_ERROR, A_DIRECTORY},
        {"C:\\", NO_ERROR, A_DIRECTORY},
        {"\\", NO_ERROR, A_DIRECTORY},
        {"C:", NO_ERROR, A_DIRECTORY},
        {".", NO_ERROR, A_DIRECTORY},
        {"EMPTY\\", NO_ERROR, A_DIRECTORY},
        {"LOCKED", NO_ERROR, A_DIRECTORY},
        {"NOPE", ERROR_FILE_NOT_FOUND, 0},
        {"NOPE\\X.GIF", ERROR_PATH_NOT_FOUND, 0},
        {"ART\\CAT.GIF\\X", ERROR_PATH_NOT_FOUND, 0},
        {"", ERROR_FILE_NOT_FOUND, 0},
    };
    for (const auto &c : cases) {
        volume_reset();
        volume_file("ART\\CAT.GIF", kCat, A_READONLY | A_ARCHIVED);
        volume_file("ART\\HID.GIF", kCat, A_HIDDEN);
        volume_dir("EMPTY");
        volume_dir("LOCKED").find_fails = 5;
        USHORT attributes = 0xFFFF;
        EXPECT_EQ(DosQFileMode(c.path, &attributes, 0), c.rc) << c.path;
        if (c.rc == NO_ERROR) {
            EXPECT_EQ(attributes, c.attributes) << c.path;
        }
        EXPECT_TRUE(clean()) << c.path;
    }
    // A root that holds nothing, not even "." and "..", is a directory too.
    for (const char *root : {"C:\\", "\\", "C:", "."}) {
        volume_reset();
        USHORT attributes = 0xFFFF;
        EXPECT_EQ(DosQFileMode(root, &attributes, 0), NO_ERROR) << root;
        EXPECT_EQ(attributes, A_DIRECTORY) << root;
        EXPECT_TRUE(clean()) << root;
    }
    volume_reset();
    USHORT attributes;
    std::string too_long(CCHMAXPATH, 'L');
    EXPECT_EQ(DosQFileMode(too_long.c_str(), &attributes, 0), ERROR_FILENAME_EXCED_RANGE);
}

} // namespace

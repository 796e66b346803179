#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "dosfind.h"
#include "posix.h"
#include "support.h"

namespace {

const std::time_t kMay7 = local_time(1991, 5, 7, 15, 15);

// Starts the standing search for pattern, as the program does.
USHORT find_first(const std::string &pattern, FILEFINDBUF *rec) {
    HDIR hdir = HDIR_SYSTEM;
    USHORT count = 1;
    return DosFindFirst(pattern.c_str(), &hdir, 0, rec, sizeof *rec, &count, 0);
}

// Every name that one whole search returns, sorted.
std::vector<std::string> search_all(const std::string &pattern) {
    std::vector<std::string> names;
    HDIR hdir = HDIR_SYSTEM;
    USHORT count = 1;
    FILEFINDBUF rec;
    if (DosFindFirst(pattern.c_str(), &hdir, 0, &rec, sizeof rec, &count, 0) != NO_ERROR)
        return names;
    do {
        EXPECT_EQ(count, 1);
        names.push_back(rec.achName);
    } while (DosFindNext(hdir, &rec, sizeof rec, &count) == NO_ERROR);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(DosFindClose(HDIR_SYSTEM), NO_ERROR);
    std::sort(names.begin(), names.end());
    return names;
}

TEST(DosFind, ReturnsOrdinaryFilesOnly) {
    TempDir dir;
    write_file(dir / "A.GIF", "GIF89a", kMay7);
    write_file(dir / "READONLY.GIF", "x", kMay7);
    chmod((dir / "READONLY.GIF").c_str(), 0444);
    write_file(dir / ".HIDDEN.GIF", "x", kMay7);
    write_file(dir / "other.txt", "x", kMay7);
    mkdir((dir / "SUB.GIF").c_str(), 0755);
    mkfifo((dir / "PIPE.GIF").c_str(), 0644);
    make_socket(dir / "SOCK.GIF");
    symlink("A.GIF", (dir / "LINK.GIF").c_str());
    symlink("missing", (dir / "BROKEN.GIF").c_str());
    symlink("SUB.GIF", (dir / "DIRLINK.GIF").c_str());
    symlink("LOOP.GIF", (dir / "LOOP.GIF").c_str());
    symlink("/dev/null", (dir / "DEV.GIF").c_str());

    std::vector<std::string> want = {"A.GIF", "LINK.GIF", "READONLY.GIF"};
    EXPECT_EQ(search_all(dir / "*.GIF"), want);
}

TEST(DosFind, FillsTheRecordFromTheTarget) {
    TempDir dir;
    std::time_t when = local_time(2001, 12, 25, 12, 30, 59);
    write_file(dir / "REAL.GIF", std::string(1234, 'x'), when);
    symlink("REAL.GIF", (dir / "LINK.GIF").c_str());
    // The link's own time differs from its target's.
    struct timespec times[2] = {{kMay7, 0}, {kMay7, 0}};
    utimensat(AT_FDCWD, (dir / "LINK.GIF").c_str(), times, AT_SYMLINK_NOFOLLOW);

    setenv("TZ", kZone, 1);
    tzset();
    for (const char *name : {"REAL.GIF", "LINK.GIF"}) {
        FILEFINDBUF rec;
        ASSERT_EQ(find_first(dir / name, &rec), NO_ERROR);
        EXPECT_STREQ(rec.achName, name);
        EXPECT_EQ(rec.cbFile, 1234u);
        EXPECT_EQ(rec.fdateLastWrite, 21 << 9 | 12 << 5 | 25) << name;
        EXPECT_EQ(rec.ftimeLastWrite, 12 << 11 | 30 << 5 | 29) << name;
        EXPECT_EQ(DosFindClose(HDIR_SYSTEM), NO_ERROR);
    }
    unsetenv("TZ");
    tzset();
}

TEST(DosFind, PatternsThatCannotBeSearchedFail) {
    TempDir dir;
    write_file(dir / "A.GIF", "GIF89a", kMay7);
    const std::string cases[] = {
        "",
        dir.path() + "/",
        "/",
        dir / "missing/*.GIF",
        dir / "A.GIF/*.GIF",
        dir / "*.PNG",
        std::string(5000, '*'),
    };
    for (const std::string &pattern : cases) {
        HDIR hdir = HDIR_SYSTEM;
        USHORT count = 1;
        FILEFINDBUF rec;
        EXPECT_NE(DosFindFirst(pattern.c_str(), &hdir, 0, &rec, sizeof rec, &count, 0), NO_ERROR)
            << pattern;
        EXPECT_EQ(count, 0) << pattern;
        // A failed first call leaves no search standing.
        EXPECT_EQ(DosFindNext(hdir, &rec, sizeof rec, &count), ERROR_INVALID_HANDLE) << pattern;
        EXPECT_EQ(DosFindClose(hdir), ERROR_INVALID_HANDLE) << pattern;
    }
}

TEST(DosFind, RefusesBadArguments) {
    TempDir dir;
    write_file(dir / "A.GIF", "GIF89a", kMay7);
    std::string pattern = dir / "*.GIF";
    FILEFINDBUF rec;
    USHORT one = 1;
    USHORT zero = 0;
    HDIR other = 2;
    HDIR sys = HDIR_SYSTEM;

    EXPECT_EQ(DosFindFirst(pattern.c_str(), &other, 0, &rec, sizeof rec, &one, 0),
              ERROR_INVALID_HANDLE);
    EXPECT_EQ(DosFindFirst(pattern.c_str(), &sys, 0x10, &rec, sizeof rec, &one, 0),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(DosFindFirst(pattern.c_str(), &sys, 0, &rec, sizeof rec, &zero, 0),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(DosFindFirst(pattern.c_str(), &sys, 0, &rec, sizeof rec - 1, &one, 0),
              ERROR_BUFFER_OVERFLOW);
    EXPECT_EQ(DosFindFirst(nullptr, &sys, 0, &rec, sizeof rec, &one, 0), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(DosFindClose(HDIR_SYSTEM), ERROR_INVALID_HANDLE);
}

TEST(DosFind, NewSearchReplacesTheStandingOne) {
    TempDir one;
    TempDir two;
    write_file(one / "A.GIF", "x", kMay7);
    write_file(one / "B.GIF", "x", kMay7);
    write_file(two / "C.GIF", "x", kMay7);
    FILEFINDBUF rec;
    ASSERT_EQ(find_first(one / "*.GIF", &rec), NO_ERROR);
    ASSERT_EQ(find_first(two / "*.GIF", &rec), NO_ERROR);
    EXPECT_STREQ(rec.achName, "C.GIF");
    USHORT count = 1;
    EXPECT_NE(DosFindNext(HDIR_SYSTEM, &rec, sizeof rec, &count), NO_ERROR);
    EXPECT_EQ(DosFindClose(HDIR_SYSTEM), NO_ERROR);
}

// The names a search for names given outright hands over, until it ends, with
// how many it took and the attributes it gave of the name it ended before, as
// "taken attr".
std::string search_names(const std::vector<std::string> &names, ULONG known) {
    std::vector<const char *> given;
    for (const std::string &n : names)
        given.push_back(n.c_str());
    HDIR hdir = HDIR_SYSTEM;
    USHORT count = 1;
    FILEFINDBUF rec;
    std::string found;
    if (DosFindNames(given.data(), given.size(), known, &hdir, &rec, sizeof rec, &count) ==
        NO_ERROR) {
        do
            found += std::string(rec.achName) + " ";
        while (DosFindNext(hdir, &rec, sizeof rec, &count) == NO_ERROR);
        EXPECT_EQ(DosFindClose(hdir), NO_ERROR);
    }
    USHORT attr = 0xFFFF;
    ULONG taken = DosFindNamesTaken(&attr);
    return found + "| " + std::to_string(taken) + " " + std::to_string(attr);
}

// Names given outright are searched in turn, each as itself; the search ends
// before a directory, telling it, and before a name that only a search of its
// own answers, a pattern or one not there, or one in another directory.
TEST(DosFind, SearchesNamesGivenOutright) {
    TempDir dir;
    mkdir((dir / "sub").c_str(), 0755);
    for (const char *name : {"A.GIF", "B.GIF", "C*.GIF", "sub/D.GIF", ".HID.GIF"})
        write_file(dir / name, "x", kMay7);
    mkfifo((dir / "P.GIF").c_str(), 0644);
    symlink("sub", (dir / "LINK").c_str());
    symlink("B.GIF", (dir / "L.GIF").c_str());
    std::string d = dir.path() + "/";
    const struct {
        std::vector<std::string> names;
        ULONG known;
        std::string want;
    } cases[] = {
        {{d + "A.GIF", d + "B.GIF", d + "A.GIF"}, 0, "A.GIF B.GIF A.GIF | 3 0"},
        {{d + "C*.GIF", d + "P.GIF", d + "L.GIF"}, 0, "C*.GIF L.GIF | 3 0"},
        {{d + "A.GIF", d + "sub", d + "B.GIF"}, 0, "A.GIF | 1 16"},
        {{d + "LINK", d + "B.GIF"}, 0, "| 0 16"},
        {{d + "A.GIF", d + "C?.GIF", d + "B.GIF"}, 0, "A.GIF | 1 0"},
        {{d + "A.GIF", d + ".HID.GIF"}, 0, "A.GIF | 1 0"},
        {{d + "A.GIF", d + "missing.gif"}, 0, "A.GIF | 1 0"},
        {{d + "A.GIF", d + "sub/D.GIF"}, 0, "A.GIF | 1 0"},
        {{d + "sub/D.GIF", d + "sub/D.GIF"}, 0, "D.GIF D.GIF | 2 0"},
        {{d + "missing/A.GIF"}, 0, "| 0 0"},
        // Names known to be ordinary files are not looked up again: one that has
        // gone since is opened, found gone, and passed over.
        {{d + "A.GIF", d + "B.GIF", d + "sub"}, 2, "A.GIF B.GIF | 2 16"},
        {{d + "gone.gif", d + "A.GIF", d + "gone.gif"}, 1, "A.GIF | 2 0"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(search_names(c.names, c.known), c.want) << c.names[0] << " ...";
    // A pattern's search takes no names.
    FILEFINDBUF rec;
    ASSERT_EQ(find_first(dir / "*.GIF", &rec), NO_ERROR);
    EXPECT_EQ(DosFindClose(HDIR_SYSTEM), NO_ERROR);
    USHORT attr = 0xFFFF;
    EXPECT_EQ(DosFindNamesTaken(&attr), 0u);
    EXPECT_EQ(attr, 0);
}

std::string read_all(HFILE hf) {
    unsigned char buf[64];
    std::size_t n = read_found(hf, buf, sizeof buf);
    return std::string(reinterpret_cast<const char *>(buf), n);
}

// Whatever happens to the name after the search found it, the file read is the
// one whose size and time the record holds, and it is still a regular file.
TEST(OpenFound, GivesTheFileTheSearchFound) {
    const struct {
        const char *what;
        void (*change)(const std::string &);
    } cases[] = {
        {"left alone", [](const std::string &) {}},
        {"removed", [](const std::string &p) { unlink(p.c_str()); }},
        {"a FIFO in its place",
         [](const std::string &p) {
             unlink(p.c_str());
             mkfifo(p.c_str(), 0644);
         }},
        {"a directory in its place",
         [](const std::string &p) {
             unlink(p.c_str());
             mkdir(p.c_str(), 0755);
         }},
        {"a link to a device in its place",
         [](const std::string &p) {
             unlink(p.c_str());
             symlink("/dev/zero", p.c_str());
         }},
        {"another file in its place",
         [](const std::string &p) {
             write_file(p + ".new", "GIF87a and more", kMay7);
             rename((p + ".new").c_str(), p.c_str());
         }},
    };
    for (const auto &c : cases)
        for (bool link : {false, true}) {
            std::string what = std::string(c.what) + (link ? ", found as a link" : "");
            TempDir dir;
            // A link is found as the file it leads to, and that file is what is read.
            write_file(dir / (link ? "REAL" : "NAME.GIF"), "GIF89a", kMay7);
            if (link)
                symlink("REAL", (dir / "NAME.GIF").c_str());
            FILEFINDBUF rec;
            ASSERT_EQ(find_first(dir / "*.GIF", &rec), NO_ERROR);
            c.change(dir / "NAME.GIF");
            HFILE hf = open_found(rec.achName);
            ASSERT_NE(hf, NO_FILE) << what;
            EXPECT_EQ(read_all(hf), "GIF89a") << what;
            EXPECT_EQ(rec.cbFile, 6u) << what;
            close_found(hf);
            // Handed over once: asked again, nothing is opened afresh.
            EXPECT_EQ(open_found(rec.achName), NO_FILE) << what;
            EXPECT_EQ(DosFindClose(HDIR_SYSTEM), NO_ERROR);
        }
}

// Only the entry just found opens: any other name, even of a regular file in the
// same directory, is not what the search read, and gives nothing.
TEST(OpenFound, OpensOnlyTheEntryJustFound) {
    TempDir dir;
    write_file(dir / "A.GIF", "GIF89a", kMay7);
    write_file(dir / "PLAIN", "plain", kMay7);
    mkfifo((dir / "FIFO").c_str(), 0644);
    symlink("PLAIN", (dir / "LINK").c_str());
    FILEFINDBUF rec;
    ASSERT_EQ(find_first(dir / "*.GIF", &rec), NO_ERROR);
    for (const char *name : {"PLAIN", "LINK", "FIFO", "MISSING", "a.gif"})
        EXPECT_EQ(open_found(name), NO_FILE) << name;
    HFILE hf = open_found("A.GIF");
    ASSERT_NE(hf, NO_FILE);
    EXPECT_EQ(read_all(hf), "GIF89a");
    close_found(hf);
    EXPECT_EQ(DosFindClose(HDIR_SYSTEM), NO_ERROR);
}

TEST(OpenFound, ReadsInPieces) {
    TempDir dir;
    write_file(dir / "A.GIF", "0123456789", kMay7);
    FILEFINDBUF rec;
    ASSERT_EQ(find_first(dir / "*.GIF", &rec), NO_ERROR);
    HFILE hf = open_found(rec.achName);
    ASSERT_NE(hf, NO_FILE);
    unsigned char buf[8];
    EXPECT_EQ(read_found(hf, buf, 4), 4u);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(buf), 4), "0123");
    EXPECT_EQ(read_found(hf, buf, sizeof buf), 6u);
    EXPECT_EQ(read_found(hf, buf, sizeof buf), 0u);
    close_found(hf);
    EXPECT_EQ(DosFindClose(HDIR_SYSTEM), NO_ERROR);
}

TEST(OpenFound, NeedsAStandingSearch) {
    EXPECT_EQ(open_found("A.GIF"), NO_FILE);
}

} // namespace

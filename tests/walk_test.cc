// A tree's walk, steered from beneath it. The system's opens, reads and the
// raw system call are stood in for here, for the whole of this test program,
// each passing the call on to the system: at the nth open of a name, the
// tree's directories are exchanged, or the name replaced, after the directory
// that named it was read; and every open and read the search makes is watched,
// so that a device or FIFO it opens or reads is seen.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "dosfind.h"
#include "support.h"

namespace {

// What the stand-ins do while armed: only the search under test runs then.
std::atomic<bool> armed{false};
std::atomic<int> devices_opened{0}; // opens, other than of a path alone, that gave a device
std::atomic<int> specials_read{0};  // reads of a device or FIFO

// At the opens of name numbered in at (from 1), act is done.
std::mutex steer_lock;
std::string steer_name;
std::set<int> steer_at;
void (*steer_act)() = nullptr;
int steer_opens = 0;
int steered = 0;

// The last part of path.
const char *last_part(const char *path) {
    const char *slash = std::strrchr(path, '/');
    return slash == nullptr ? path : slash + 1;
}

// Counts an open of path, by whatever way the search opens it, and acts at the
// opens it is set to act at.
void steer(const char *path) {
    std::lock_guard<std::mutex> hold(steer_lock);
    if (steer_act == nullptr || steer_name != last_part(path))
        return;
    if (steer_at.count(++steer_opens) != 0) {
        steer_act();
        steered++;
    }
}

void steer_when_opened(const std::string &name, const std::set<int> &at, void (*act)()) {
    std::lock_guard<std::mutex> hold(steer_lock);
    steer_name = name;
    steer_at = at;
    steer_act = act;
    steer_opens = steered = 0;
}

void no_steer() {
    std::lock_guard<std::mutex> hold(steer_lock);
    steer_act = nullptr;
}

// An open of a path alone opens nothing: no device's driver is asked.
void watch(int fd, int flags) {
    struct stat st;
    if (fd >= 0 && (flags & O_PATH) == 0 && fstat(fd, &st) == 0 &&
        (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)))
        devices_opened++;
}

mode_t mode_of(int flags, va_list ap) {
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE)
        return va_arg(ap, mode_t);
    return 0;
}

} // namespace

extern "C" int openat(int dirfd, const char *path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    mode_t mode = mode_of(flags, ap);
    va_end(ap);
    if (armed)
        steer(path);
    int fd = static_cast<int>(syscall(SYS_openat, dirfd, path, flags, mode));
    if (armed)
        watch(fd, flags);
    return fd;
}

extern "C" int open(const char *path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    mode_t mode = mode_of(flags, ap);
    va_end(ap);
    if (armed)
        steer(path);
    int fd = static_cast<int>(syscall(SYS_openat, AT_FDCWD, path, flags, mode));
    if (armed)
        watch(fd, flags);
    return fd;
}

// Where a path is opened by openat2, through the C library's raw call.
extern "C" long syscall(long number, ...) noexcept {
    static auto next = reinterpret_cast<long (*)(long, ...)>(dlsym(RTLD_NEXT, "syscall"));
    va_list ap;
    va_start(ap, number);
    long a[6];
    for (long &x : a)
        x = va_arg(ap, long);
    va_end(ap);
    bool opens = armed && number == SYS_openat2;
    if (opens)
        steer(reinterpret_cast<const char *>(a[1]));
    long r = next(number, a[0], a[1], a[2], a[3], a[4], a[5]);
    if (opens)
        watch(static_cast<int>(r), static_cast<int>(reinterpret_cast<open_how *>(a[2])->flags));
    return r;
}

extern "C" ssize_t read(int fd, void *buf, size_t size) {
    static auto next = reinterpret_cast<ssize_t (*)(int, void *, size_t)>(dlsym(RTLD_NEXT, "read"));
    struct stat st;
    if (armed && fstat(fd, &st) == 0 &&
        (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)))
        specials_read++;
    return next(fd, buf, size);
}

namespace {

const std::time_t kWhen = local_time(2001, 2, 3, 4, 5);

// What the search of a tree from pattern hands over, with the stand-ins armed:
// for each directory entered, its path, then a line for each of its files, its
// name and the width its first bytes tell.
std::map<std::string, std::vector<std::string>> walk_tree(const std::string &pattern) {
    devices_opened = 0;
    specials_read = 0;
    armed = true;
    std::map<std::string, std::vector<std::string>> runs;
    std::vector<std::string> *run = nullptr;
    HDIR hdir = HDIR_SYSTEM;
    USHORT count = 1;
    FILEFINDBUF rec;
    if (DosFindFirst(pattern.c_str(), &hdir, FIND_TREE, &rec, sizeof rec, &count, 0) == NO_ERROR) {
        do {
            const char *path;
            ULONG len;
            USHORT why = DosFindPath(hdir, &path, &len);
            if ((rec.attrFile & FILE_DIRECTORY) != 0) {
                std::string key = std::string(path, len) +
                                  (why != NO_ERROR ? " not entered: " + std::to_string(why) : "");
                run = &runs[key];
                continue;
            }
            HFILE hf = open_found(rec.achName);
            unsigned char bytes[12];
            std::size_t n = hf == NO_FILE ? 0 : read_found(hf, bytes, sizeof bytes);
            if (hf != NO_FILE)
                close_found(hf);
            unsigned width = n >= 8 ? bytes[6] | bytes[7] << 8 : 0;
            if (run != nullptr)
                run->push_back(std::string(rec.achName) + " " + std::to_string(width));
        } while (DosFindNext(hdir, &rec, sizeof rec, &count) == NO_ERROR);
        DosFindClose(hdir);
    }
    armed = false;
    for (auto &[path, files] : runs)
        std::sort(files.begin(), files.end());
    return runs;
}

std::string exchange_a = "";
std::string exchange_b = "";

// Exchanges the directories exchange_a and exchange_b, as renameat2 can at once.
void exchange() {
    syscall(SYS_renameat2, AT_FDCWD, exchange_a.c_str(), AT_FDCWD, exchange_b.c_str(),
            RENAME_EXCHANGE);
}

// The files of a directory of the exchanged tree: F0.GIF to F39.GIF, each of the
// given width, sorted.
std::vector<std::string> files_of(unsigned width) {
    std::vector<std::string> names;
    for (int f = 0; f < 40; f++)
        names.push_back("F" + std::to_string(f) + ".GIF " + std::to_string(width));
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

// Two directories, A and B, exchanged again and again while the walk goes on,
// each time as a file of theirs is opened, after the directory that named it
// was read: every directory's files are the whole of one directory's, those
// its entries named, never some of A's and some of B's, and never fewer.
TEST(Walk, FilesOpenInTheDirectoryThatNamedThem) {
    TempDir dir;
    for (const char *top : {"A", "B"}) {
        ASSERT_EQ(mkdir((dir / top).c_str(), 0755), 0);
        for (int s = 0; s < 12; s++) {
            std::string sub = dir / (std::string(top) + "/S" + std::to_string(s));
            ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
            for (int f = 0; f < 40; f++)
                write_file(sub + "/F" + std::to_string(f) + ".GIF",
                           gif_bytes("GIF89a", top[0] == 'A' ? 1 : 2, 1, 0x00), kWhen);
        }
    }
    exchange_a = dir / "A";
    exchange_b = dir / "B";
    steer_when_opened("F7.GIF", {2, 5, 9, 14, 20}, exchange);
    std::map<std::string, std::vector<std::string>> runs = walk_tree(dir / "*.GIF");
    no_steer();
    EXPECT_EQ(steered, 5);
    EXPECT_EQ(runs.size(), 27u);
    for (const auto &[path, files] : runs) {
        if (path == dir.path() || path == dir / "A" || path == dir / "B") {
            EXPECT_EQ(files.size(), 0u) << path;
            continue;
        }
        unsigned width = files.empty() ? 0 : files[0].back() - '0';
        EXPECT_TRUE(width == 1 || width == 2) << path;
        EXPECT_EQ(files, files_of(width)) << path;
    }
}

namespace {

std::string replace_path;
std::string replace_with;

// Moves replace_path aside and puts replace_with in its place.
void replace() {
    std::rename(replace_path.c_str(), (replace_path + ".aside").c_str());
    std::rename(replace_with.c_str(), replace_path.c_str());
}

} // namespace

// A file or a directory of a tree replaced, as it is opened, by a link to a
// device, or by a FIFO, is neither listed nor entered, and no device is opened,
// nor any FIFO read.
TEST(Walk, NothingButFilesAndDirectoriesIsOpened) {
    const struct {
        const char *name; // what is replaced, in SUB
        bool fifo;        // by a FIFO; else by a link to /dev/zero
    } cases[] = {
        {"X.GIF", false},
        {"X.GIF", true},
        {"INNER", false},
        {"INNER", true},
    };
    for (const auto &c : cases) {
        TempDir dir;
        ASSERT_EQ(mkdir((dir / "SUB").c_str(), 0755), 0);
        ASSERT_EQ(mkdir((dir / "SUB/INNER").c_str(), 0755), 0);
        write_file(dir / "SUB/A.GIF", gif_bytes("GIF89a", 3, 1, 0x00), kWhen);
        write_file(dir / "SUB/X.GIF", gif_bytes("GIF89a", 4, 1, 0x00), kWhen);
        write_file(dir / "SUB/INNER/I.GIF", gif_bytes("GIF89a", 5, 1, 0x00), kWhen);
        if (c.fifo)
            ASSERT_EQ(mkfifo((dir / ".other").c_str(), 0644), 0);
        else
            ASSERT_EQ(symlink("/dev/zero", (dir / ".other").c_str()), 0);
        replace_path = dir / (std::string("SUB/") + c.name);
        replace_with = dir / ".other";
        steer_when_opened(c.name, {1}, replace);
        std::map<std::string, std::vector<std::string>> runs = walk_tree(dir / "*.GIF");
        no_steer();
        std::string what = std::string(c.name) + (c.fifo ? " as a FIFO" : " as a link");
        EXPECT_EQ(steered, 1) << what;
        EXPECT_EQ(devices_opened, 0) << what;
        EXPECT_EQ(specials_read, 0) << what;
        bool file = std::string(c.name) == "X.GIF";
        std::map<std::string, std::vector<std::string>> want = {{dir.path(), {}}};
        want[dir / "SUB"] = file ? std::vector<std::string>{"A.GIF 3"}
                                 : std::vector<std::string>{"A.GIF 3", "X.GIF 4"};
        if (file)
            want[dir / "SUB/INNER"] = {"I.GIF 5"};
        EXPECT_EQ(runs, want) << what;
    }
}

// What the search opens, steered from beneath it. The system's opens, status
// calls and directory reads are stood in for here, for the whole of this test
// program, each passing the call on to the system: a directory can be made to
// give no types, as many shares do; a name can be replaced at the moment the
// search first opens it, after the directory was read; the names handed to the
// system are counted; and every open that the search makes is watched, so that
// a device it opens is seen.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include "dosfind.h"
#include "support.h"

namespace {

// What the stand-ins do while armed: only the search under test runs then.
std::atomic<bool> armed{false};
std::atomic<bool> untyped{false};   // every entry read gives DT_UNKNOWN
std::atomic<int> devices_opened{0}; // opens, other than of a path alone, that gave a device
std::atomic<int> reopens{0};        // opens of a descriptor's link in /proc

// At the nth open of swap_name, swap_from[n] is renamed over swap_to; swapped
// counts the swaps made.
std::mutex swap_lock;
std::string swap_name;
std::vector<std::string> swap_from;
std::string swap_to;
std::size_t swapped = 0;

// How often each name counted is handed to an open or a status call.
std::mutex count_lock;
std::map<std::string, int> lookups;

const char kProcLinks[] = "/proc/thread-self/fd/";

// A directory: at the nth open of replace_name (counted in replace_opens), the
// directory replace_path is moved aside and replace_with put in its place.
std::string replace_name;
std::string replace_path;
std::string replace_with;
int replace_at = 0;
int replace_opens = 0;

void swap_at(const char *path) {
    std::lock_guard<std::mutex> hold(swap_lock);
    if (swapped < swap_from.size() && swap_name == path)
        std::rename(swap_from[swapped++].c_str(), swap_to.c_str());
    if (!replace_name.empty() && replace_name == path && ++replace_opens == replace_at) {
        std::rename(replace_path.c_str(), (replace_path + ".aside").c_str());
        std::rename(replace_with.c_str(), replace_path.c_str());
    }
}

void count(const char *path) {
    std::lock_guard<std::mutex> hold(count_lock);
    auto it = lookups.find(path);
    if (it != lookups.end())
        it->second++;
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
    if (armed) {
        count(path);
        swap_at(path);
    }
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
    if (armed && std::strncmp(path, kProcLinks, sizeof kProcLinks - 1) == 0)
        reopens++;
    int fd = static_cast<int>(syscall(SYS_openat, AT_FDCWD, path, flags, mode));
    if (armed)
        watch(fd, flags);
    return fd;
}

extern "C" int statx(int dirfd, const char *path, int flags, unsigned mask, struct statx *sx) {
    if (armed)
        count(path);
    return static_cast<int>(syscall(SYS_statx, dirfd, path, flags, mask, sx));
}

extern "C" int fstatat(int dirfd, const char *path, struct stat *st, int flags) {
    static auto next = reinterpret_cast<int (*)(int, const char *, struct stat *, int)>(
        dlsym(RTLD_NEXT, "fstatat"));
    if (armed)
        count(path);
    return next(dirfd, path, st, flags);
}

// Where the search reads a directory with getdents64 itself.
extern "C" ssize_t getdents64(int fd, void *buf, size_t size) {
    static auto next =
        reinterpret_cast<ssize_t (*)(int, void *, size_t)>(dlsym(RTLD_NEXT, "getdents64"));
    ssize_t n = next(fd, buf, size);
    for (ssize_t at = 0; untyped && at < n;) {
        auto *d = reinterpret_cast<struct dirent64 *>(static_cast<char *>(buf) + at);
        d->d_type = DT_UNKNOWN;
        at += d->d_reclen;
    }
    return n;
}

extern "C" struct dirent *readdir(DIR *dir) {
    static auto next = reinterpret_cast<struct dirent *(*)(DIR *)>(dlsym(RTLD_NEXT, "readdir"));
    struct dirent *de = next(dir);
    if (de != nullptr && untyped)
        de->d_type = DT_UNKNOWN;
    return de;
}

namespace {

const std::time_t kWhen = local_time(2001, 2, 3, 4, 5);

// The search of pattern, every letter in any case, with the stand-ins armed:
// one line for each entry listed, its name, its size and the width its first
// bytes hold, sorted.
std::vector<std::string> list(const std::string &pattern, bool no_types) {
    devices_opened = 0;
    untyped = no_types;
    armed = true;
    std::string listed;
    HDIR hdir = HDIR_SYSTEM;
    USHORT count = 1;
    FILEFINDBUF rec;
    if (DosFindFirst(pattern.c_str(), &hdir, FIND_ANY_CASE, &rec, sizeof rec, &count, 0) ==
        NO_ERROR) {
        do {
            HFILE hf = open_found(rec.achName);
            if (hf == NO_FILE)
                continue;
            unsigned char bytes[12];
            std::size_t n = read_found(hf, bytes, sizeof bytes);
            close_found(hf);
            unsigned width = n >= 8 ? bytes[6] | bytes[7] << 8 : 0;
            listed += std::string(rec.achName) + " " + std::to_string(rec.cbFile) + " " +
                      std::to_string(width) + "\n";
        } while (DosFindNext(hdir, &rec, sizeof rec, &count) == NO_ERROR);
        DosFindClose(hdir);
    }
    armed = false;
    untyped = false;
    return sorted_lines(listed);
}

// Sets the swaps made at the first opens of name in dir, one for each of from:
// each is renamed over name in turn.
void swap_when_opened(const TempDir &dir, const std::string &name,
                      const std::vector<std::string> &from) {
    swap_name = name;
    swap_from.clear();
    for (const std::string &f : from)
        swap_from.push_back(dir / f);
    swap_to = dir / name;
    swapped = 0;
}

void no_swap() {
    swap_from.clear();
    replace_name.clear();
}

// What the search of a tree from pattern hands over, with the stand-ins armed:
// each directory's path and, when it was not entered, why; each file's name.
std::string walk_tree(const std::string &pattern) {
    armed = true;
    std::string walked;
    HDIR hdir = HDIR_SYSTEM;
    USHORT count = 1;
    FILEFINDBUF rec;
    if (DosFindFirst(pattern.c_str(), &hdir, FIND_ANY_CASE | FIND_TREE, &rec, sizeof rec, &count,
                     0) == NO_ERROR) {
        do {
            const char *path;
            ULONG len;
            USHORT why = DosFindPath(hdir, &path, &len);
            if ((rec.attrFile & FILE_DIRECTORY) != 0)
                walked += std::string(path, len) +
                          (why != NO_ERROR ? " not entered: " + std::to_string(why) : "") + "\n";
            else
                walked += "  " + std::string(rec.achName) + "\n";
        } while (DosFindNext(hdir, &rec, sizeof rec, &count) == NO_ERROR);
        DosFindClose(hdir);
    }
    armed = false;
    return walked;
}

// What walk_tree hands over while, at the nth open of name, the directory path
// is moved aside and with put in its place; nothing when that open never came.
std::string walk_replacing(const std::string &pattern, const std::string &name,
                           const std::string &path, const std::string &with, int nth) {
    replace_name = name;
    replace_path = path;
    replace_with = with;
    replace_at = nth;
    replace_opens = 0;
    std::string walked = walk_tree(pattern);
    bool replaced = replace_opens >= nth;
    no_swap();
    return replaced ? walked : "";
}

// The first of two subdirectories just made in dir, in the directory's order.
std::string first_read(const std::string &dir, const std::string &a, const std::string &b) {
    DIR *d = opendir(dir.c_str());
    std::string first;
    while (struct dirent *de = readdir(d))
        if (first.empty() && (de->d_name == a || de->d_name == b))
            first = de->d_name;
    closedir(d);
    return first;
}

// A directory of every kind of entry that a search may meet, and what is listed of it.
std::vector<std::string> every_kind(const TempDir &dir) {
    write_file(dir / "G1.GIF", gif_bytes("GIF89a", 1, 2, 0x00, 13), kWhen);
    write_file(dir / "G2.GIF", "GIF8", kWhen);
    write_file(dir / "G3.GIF", "", kWhen);
    write_file(dir / ".t1", gif_bytes("GIF89a", 5, 6, 0x00, 20), kWhen);
    EXPECT_EQ(symlink(".t1", (dir / "L1.GIF").c_str()), 0);
    EXPECT_EQ(symlink("nowhere", (dir / "L2.GIF").c_str()), 0);
    EXPECT_EQ(symlink("/dev/null", (dir / "L3.GIF").c_str()), 0);
    EXPECT_EQ(mkdir((dir / "sub").c_str(), 0755), 0);
    EXPECT_EQ(symlink("sub", (dir / "L4.GIF").c_str()), 0);
    EXPECT_EQ(symlink("L5.GIF", (dir / "L5.GIF").c_str()), 0);
    EXPECT_EQ(mkdir((dir / "D.GIF").c_str(), 0755), 0);
    EXPECT_EQ(mkfifo((dir / "F.GIF").c_str(), 0644), 0);
    make_socket(dir / "S.GIF");
    return {"G1.GIF 13 1\n", "G2.GIF 4 0\n", "G3.GIF 0 0\n", "L1.GIF 20 5\n"};
}

bool proc_links_there() {
    struct stat st;
    return stat("/proc/thread-self/fd", &st) == 0;
}

// Where a name without a type is held, not looked up twice: a file system in
// memory (a local disk's lookups cost less by name), with /proc there.
const char *held_base() {
    struct statfs fs;
    if (!proc_links_there() || statfs("/dev/shm", &fs) != 0 ||
        static_cast<long>(fs.f_type) != TMPFS_MAGIC || access("/dev/shm", W_OK) != 0)
        return nullptr;
    return "/dev/shm";
}

TEST(Examine, RegularFileTurnedLinkToDeviceIsNeverOpened) {
    TempDir dir;
    write_file(dir / "A.GIF", gif_bytes("GIF89a", 10, 1, 0x00), kWhen);
    write_file(dir / "X.GIF", gif_bytes("GIF89a", 20, 2, 0x00), kWhen);
    write_file(dir / "Z.GIF", gif_bytes("GIF89a", 30, 3, 0x00), kWhen);
    ASSERT_EQ(symlink("/dev/null", (dir / ".dev").c_str()), 0);
    swap_when_opened(dir, "X.GIF", {".dev"});
    std::vector<std::string> listed = list(dir / "*.GIF", false);
    no_swap();
    EXPECT_EQ(swapped, 1u);
    EXPECT_EQ(devices_opened, 0);
    EXPECT_EQ(listed, (std::vector<std::string>{"A.GIF 13 10\n", "Z.GIF 13 30\n"}));
}

// A name turned into a link to a file, then into one to a device, at the next
// open: a status through the link between the two would see the file, and the
// open after it the device. What is held after the first change does not change.
TEST(Examine, RegularFileTurnedLinkTwiceIsNeverOpenedAsADevice) {
    if (!proc_links_there())
        GTEST_SKIP() << "no /proc: the name is looked up for its status, and again to open it";
    TempDir dir;
    write_file(dir / "A.GIF", gif_bytes("GIF89a", 10, 1, 0x00), kWhen);
    write_file(dir / "X.GIF", gif_bytes("GIF89a", 20, 2, 0x00), kWhen);
    write_file(dir / ".other", gif_bytes("GIF89a", 777, 7, 0x00, 40), kWhen);
    ASSERT_EQ(symlink(".other", (dir / ".link").c_str()), 0);
    ASSERT_EQ(symlink("/dev/null", (dir / ".dev").c_str()), 0);
    swap_when_opened(dir, "X.GIF", {".link", ".dev"});
    std::vector<std::string> listed = list(dir / "*.GIF", false);
    no_swap();
    EXPECT_EQ(swapped, 2u);
    EXPECT_EQ(devices_opened, 0);
    EXPECT_EQ(listed, std::vector<std::string>{"A.GIF 13 10\n"});
}

TEST(Examine, RegularFileTurnedLinkToAFileIsListedAsThatFile) {
    TempDir dir;
    write_file(dir / "A.GIF", gif_bytes("GIF89a", 10, 1, 0x00), kWhen);
    write_file(dir / "X.GIF", gif_bytes("GIF89a", 20, 2, 0x00), kWhen);
    write_file(dir / ".other", gif_bytes("GIF89a", 777, 7, 0x00, 40), kWhen);
    ASSERT_EQ(symlink(".other", (dir / ".link").c_str()), 0);
    swap_when_opened(dir, "X.GIF", {".link"});
    std::vector<std::string> listed = list(dir / "*.GIF", false);
    no_swap();
    EXPECT_EQ(swapped, 1u);
    EXPECT_EQ(listed, (std::vector<std::string>{"A.GIF 13 10\n", "X.GIF 40 777\n"}));
}

// Both where the name is held and where it is looked up twice.
TEST(Examine, DirectoryWithoutTypesListsAsOneWithThem) {
    std::vector<std::string> bases = {""};
    if (held_base() != nullptr)
        bases.push_back(held_base());
    for (const std::string &base : bases) {
        TempDir dir = base.empty() ? TempDir() : TempDir(base);
        std::vector<std::string> want = every_kind(dir);
        EXPECT_EQ(list(dir / "*.GIF", false), want) << dir.path();
        EXPECT_EQ(devices_opened, 0) << dir.path();
        EXPECT_EQ(list(dir / "*.GIF", true), want) << dir.path();
        EXPECT_EQ(devices_opened, 0) << dir.path();
    }
}

TEST(Examine, NameWithoutTypeIsLookedUpOnce) {
    if (held_base() == nullptr)
        GTEST_SKIP() << "no /proc, or no file system in memory at /dev/shm";
    TempDir dir(held_base());
    std::vector<std::string> want;
    {
        std::lock_guard<std::mutex> hold(count_lock);
        lookups.clear();
    }
    for (int i = 0; i < 60; i++) {
        std::string name = "N" + std::to_string(100 + i) + ".GIF";
        if (i % 3 == 0) {
            write_file(dir / ("." + name), gif_bytes("GIF89a", i, 1, 0x00, 15), kWhen);
            ASSERT_EQ(symlink(("." + name).c_str(), (dir / name).c_str()), 0);
            want.push_back(name + " 15 " + std::to_string(i) + "\n");
        } else {
            write_file(dir / name, gif_bytes("GIF89a", i, 1, 0x00), kWhen);
            want.push_back(name + " 13 " + std::to_string(i) + "\n");
        }
        lookups[name] = 0;
    }
    std::sort(want.begin(), want.end());
    EXPECT_EQ(list(dir / "*.GIF", true), want);
    std::lock_guard<std::mutex> hold(count_lock);
    for (const auto &[name, n] : lookups)
        EXPECT_EQ(n, 1) << name;
    lookups.clear();
}

TEST(Examine, LinkWithoutTypeRetargetedAtADeviceIsNeverOpened) {
    if (held_base() == nullptr)
        GTEST_SKIP() << "no /proc, or no file system in memory at /dev/shm";
    TempDir dir(held_base());
    write_file(dir / "A.GIF", gif_bytes("GIF89a", 10, 1, 0x00), kWhen);
    write_file(dir / ".target", gif_bytes("GIF89a", 20, 2, 0x00), kWhen);
    ASSERT_EQ(symlink(".target", (dir / "L.GIF").c_str()), 0);
    ASSERT_EQ(symlink("/dev/null", (dir / ".dev").c_str()), 0);
    swap_when_opened(dir, "L.GIF", {".dev"});
    std::vector<std::string> listed = list(dir / "*.GIF", true);
    no_swap();
    EXPECT_EQ(swapped, 1u);
    EXPECT_EQ(devices_opened, 0);
    EXPECT_EQ(listed, std::vector<std::string>{"A.GIF 13 10\n"});
}

// A link that the directory tells of as one, on a local disk, retargeted at a
// device as it is opened: what its one lookup holds is never opened as a device.
TEST(Examine, LinkRetargetedAtADeviceIsNeverOpened) {
    if (!proc_links_there())
        GTEST_SKIP() << "no /proc: the name is looked up for its status, and again to open it";
    TempDir dir;
    write_file(dir / "A.GIF", gif_bytes("GIF89a", 10, 1, 0x00), kWhen);
    write_file(dir / ".target", gif_bytes("GIF89a", 20, 2, 0x00), kWhen);
    ASSERT_EQ(symlink(".target", (dir / "L.GIF").c_str()), 0);
    ASSERT_EQ(symlink("/dev/null", (dir / ".dev").c_str()), 0);
    swap_when_opened(dir, "L.GIF", {".dev"});
    std::vector<std::string> listed = list(dir / "*.GIF", false);
    no_swap();
    EXPECT_EQ(swapped, 1u);
    EXPECT_EQ(devices_opened, 0);
    EXPECT_EQ(listed, std::vector<std::string>{"A.GIF 13 10\n"});
}

// Where /proc is not there, the search in a directory without types takes its
// names by name; it finds that out once, not at every file.
TEST(Examine, WithoutProcNamesAreTakenByName) {
    if (held_base() == nullptr)
        GTEST_SKIP() << "no /proc, or no file system in memory at /dev/shm";
    TempDir dir(held_base());
    std::vector<std::string> want = every_kind(dir);
    const int files = 300;
    for (int i = 0; i < files; i++) {
        std::string name = "M" + std::to_string(1000 + i) + ".GIF";
        write_file(dir / name, gif_bytes("GIF89a", i, 1, 0x00), kWhen);
        want.push_back(name + " 13 " + std::to_string(i) + "\n");
    }
    std::sort(want.begin(), want.end());

    // A process of its own, in a namespace of mounts of its own, where an empty
    // file system hides /proc.
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(pipe_fds[0]);
        std::string report = "skip";
        if (unshare(CLONE_NEWNS) == 0 &&
            mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
            mount("none", "/proc", "tmpfs", 0, nullptr) == 0) {
            reopens = 0;
            std::vector<std::string> listed = list(dir / "*.GIF", true);
            report = std::to_string(reopens.load()) + " " + std::to_string(devices_opened) + "\n";
            for (const std::string &line : listed)
                report += line;
        }
        ssize_t ignored = write(pipe_fds[1], report.data(), report.size());
        (void)ignored;
        _exit(0);
    }
    close(pipe_fds[1]);
    std::string report;
    char buf[4096];
    for (ssize_t n; (n = read(pipe_fds[0], buf, sizeof buf)) > 0;)
        report.append(buf, static_cast<std::size_t>(n));
    close(pipe_fds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    if (report == "skip")
        GTEST_SKIP() << "no namespace of mounts to be had here";

    std::size_t line_end = report.find('\n');
    ASSERT_NE(line_end, std::string::npos);
    int tries = -1;
    int devices = -1;
    ASSERT_EQ(std::sscanf(report.substr(0, line_end).c_str(), "%d %d", &tries, &devices), 2);
    EXPECT_EQ(sorted_lines(report.substr(line_end + 1)), want);
    EXPECT_EQ(devices, 0);
    // Each thread of the search may find it out for itself, and no more.
    EXPECT_GE(tries, 1);
    EXPECT_LE(tries, static_cast<int>(MAX_WORKERS) + 1);
}

} // namespace

// A directory of the tree that the walk closed, for want of descriptors, and
// that is another when the walk comes back to open it again, is told of and
// not walked on: its subdirectories still to come are not entered.
TEST(Examine, TreeAncestorReplacedWhileClosedIsNotWalkedOn) {
    TempDir dir;
    TempDir elsewhere;
    ASSERT_EQ(mkdir((dir / "top").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dir / "top/x").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dir / "top/y").c_str(), 0755), 0);
    // The deep branch is the one read first: the other then needs top again.
    std::string deep = first_read(dir / "top", "x", "y");
    std::string late = deep == "x" ? "y" : "x";
    std::string path = "top/" + deep;
    std::string expected = dir.path() + "\n" + dir.path() + "/top\n" + dir / path + "\n";
    for (int level = 1; level <= 12; level++) {
        path += "/d" + std::to_string(level);
        ASSERT_EQ(mkdir((dir / path).c_str(), 0755), 0);
        expected += dir / path + "\n";
    }
    write_file(dir / ("top/" + late + "/LATE.GIF"), gif_bytes("GIF89a", 1, 1, 0x00, 13), kWhen);
    expected += dir.path() + "/top not entered: " + std::to_string(ERROR_DIRECTORY_CHANGED) + "\n";
    ASSERT_EQ(mkdir((elsewhere / "top").c_str(), 0755), 0);
    EXPECT_EQ(walk_replacing(dir / "*.GIF", "top", dir / "top", elsewhere / "top", 2), expected);
}

// A subdirectory swapped for a link to a directory outside the tree, between the
// read of its parent and its own open, is not entered: nothing of what the link
// leads to is listed.
TEST(Examine, TreeDirectorySwappedForALinkLeadsNowhere) {
    TempDir dir;
    TempDir outside;
    write_file(outside / "SECRET.GIF", gif_bytes("GIF89a", 1, 1, 0x00, 13), kWhen);
    ASSERT_EQ(mkdir((dir / "sub").c_str(), 0755), 0);
    write_file(dir / "sub/MINE.GIF", gif_bytes("GIF89a", 1, 1, 0x00, 13), kWhen);
    write_file(dir / "TOP.GIF", gif_bytes("GIF89a", 1, 1, 0x00, 13), kWhen);
    ASSERT_EQ(symlink(outside.path().c_str(), (dir / "link").c_str()), 0);
    EXPECT_EQ(walk_replacing(dir / "*.GIF", "sub", dir / "sub", dir / "link", 1),
              dir.path() + "\n  TOP.GIF\n");
}

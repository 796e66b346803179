// A file whose open fails, and which is then replaced, prints nothing: its line
// is never the size and time of the one file joined with the header of the
// other. The search's own opens (openat) are stood in for here, for the whole of
// this test program: the first open of the victim fails, as a file locked or
// denied for a moment does, and the victim is replaced before any open after it.
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "dosfind.h"
#include "support.h"

namespace {

std::atomic<bool> armed{false};
std::atomic<int> victim_opens{0};
std::string victim_name;
std::string victim_path;
std::string replacement_path;

} // namespace

extern "C" int openat(int dirfd, const char *path, int flags, ...) {
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list ap;
        va_start(ap, flags);
        mode = va_arg(ap, mode_t);
        va_end(ap);
    }
    if (armed && victim_name == path) {
        int n = victim_opens++;
        if (n == 0) {
            errno = EACCES;
            return -1;
        }
        if (n == 1)
            std::rename(replacement_path.c_str(), victim_path.c_str());
    }
    return static_cast<int>(syscall(SYS_openat, dirfd, path, flags, mode));
}

namespace {

TEST(OpenOnce, FailedOpenOfAReplacedFileListsNothing) {
    TempDir dir;
    std::time_t old_time = local_time(1999, 9, 9, 9, 9);
    std::time_t new_time = local_time(2001, 1, 1, 1, 1);
    write_file(dir / "A.GIF", gif_bytes("GIF89a", 320, 200, 0xF7), old_time);
    write_file(dir / "X.GIF", gif_bytes("GIF89a", 10, 20, 0xF7, 14), old_time);
    write_file(dir / "Z.GIF", gif_bytes("GIF89a", 30, 40, 0xF7), old_time);
    // Hidden, so that the search does not list it.
    write_file(dir / ".new", gif_bytes("GIF89a", 65000, 65001, 0x00, 500), new_time);
    victim_name = "X.GIF";
    victim_path = dir / "X.GIF";
    replacement_path = dir / ".new";
    victim_opens = 0;
    armed = true;

    std::string listed;
    HDIR hdir = HDIR_SYSTEM;
    USHORT count = 1;
    FILEFINDBUF rec;
    ASSERT_EQ(DosFindFirst((dir / "*.GIF").c_str(), &hdir, 0, &rec, sizeof rec, &count, 0),
              NO_ERROR);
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
    EXPECT_EQ(DosFindClose(hdir), NO_ERROR);
    armed = false;

    EXPECT_GE(victim_opens, 1);
    EXPECT_EQ(sorted_lines(listed), sorted_lines("A.GIF 13 320\nZ.GIF 13 30\n"));
}

} // namespace

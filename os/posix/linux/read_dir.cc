// A directory's entries read on Linux: getdents64 on the directory's own
// descriptor, into one buffer, with no stream to open or close for each.
#include <cerrno>
#include <cstddef>
#include <cstdint>

#include <dirent.h>
#include <unistd.h>

#include "posix.h"

namespace {

// What getdents64 puts in the buffer, entry after entry.
struct LinuxDirent {
    std::uint64_t ino;
    std::int64_t off;
    unsigned short reclen;
    unsigned char type;
    char name[1];
};

// The directory being read, and what the last call put in the buffer.
struct Reading {
    int fd;    // -1: none
    int error; // what ended the read, once fd is -1; 0: its end
    std::size_t at;
    std::size_t end;
    alignas(8) char buf[32 * 1024];
};

Reading reading = {-1, 0, 0, 0, {}};

} // namespace

bool dir_begin(int fd) {
    reading.fd = fd;
    reading.error = 0;
    reading.at = reading.end = 0;
    return true;
}

bool dir_next(const char **name, unsigned char *type) {
    if (reading.fd < 0)
        return false;
    if (reading.at >= reading.end) {
        ssize_t n;
        do
            n = getdents64(reading.fd, reading.buf, sizeof reading.buf);
        while (n < 0 && errno == EINTR);
        if (n <= 0) {
            reading.error = n < 0 ? errno : 0;
            reading.fd = -1;
            return false;
        }
        reading.at = 0;
        reading.end = static_cast<std::size_t>(n);
    }
    const LinuxDirent *d = reinterpret_cast<const LinuxDirent *>(reading.buf + reading.at);
    reading.at += d->reclen;
    *name = d->name;
    *type = d->type;
    return true;
}

void dir_end() {
    reading.fd = -1;
}

int dir_error() {
    int err = reading.error;
    reading.error = 0;
    return err;
}

// Room for one entry of the longest name: the first is what brings the directory's
// first blocks, and the system's read-ahead those after them, into memory; more
// would only be read twice.
void dir_read_ahead(int fd) {
    alignas(8) char buf[512];
    getdents64(fd, buf, sizeof buf);
}

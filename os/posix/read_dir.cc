// A directory's entries read where POSIX alone serves: by readdir, on a stream
// of a descriptor of its own, so that the directory's stays open.
#include <cerrno>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include "posix.h"

namespace {

// The directory being read, and what ended the read last: 0, its end.
DIR *reading = nullptr;
int error = 0;

} // namespace

// A stream of the directory open on fd, on a descriptor of its own; nullptr
// when none can be had.
static DIR *stream_of(int fd) {
    int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    DIR *d = copy >= 0 ? fdopendir(copy) : nullptr;
    if (d == nullptr && copy >= 0)
        close(copy);
    return d;
}

bool dir_begin(int fd) {
    dir_end();
    error = 0;
    reading = stream_of(fd);
    return reading != nullptr;
}

bool dir_next(const char **name, unsigned char *type) {
    if (reading == nullptr)
        return false;
    errno = 0;
    struct dirent *de = readdir(reading);
    if (de == nullptr) {
        error = errno;
        dir_end();
        return false;
    }
    *name = de->d_name;
    *type = de->d_type;
    return true;
}

void dir_end() {
    if (reading != nullptr)
        closedir(reading);
    reading = nullptr;
}

int dir_error() {
    int err = error;
    error = 0;
    return err;
}

// No listing is kept: the walk reads each directory itself.
bool dir_begin_listed(int fd, const struct stat &) {
    return dir_begin(fd);
}

unsigned dir_lists_ahead() {
    return 0;
}

void dir_read_ahead(int fd) {
    DIR *d = stream_of(fd);
    if (d == nullptr)
        return;
    readdir(d);
    closedir(d);
}

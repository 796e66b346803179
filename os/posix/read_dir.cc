// A directory's entries read where POSIX alone serves: by readdir, on a stream
// of a descriptor of its own, so that the directory's stays open.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include "posix.h"

namespace {

// The directory being read.
DIR *reading = nullptr;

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
    reading = stream_of(fd);
    return reading != nullptr;
}

bool dir_next(const char **name, unsigned char *type) {
    struct dirent *de = reading != nullptr ? readdir(reading) : nullptr;
    if (de == nullptr)
        return false;
    *name = de->d_name;
    *type = de->d_type;
    return true;
}

void dir_end() {
    if (reading != nullptr)
        closedir(reading);
    reading = nullptr;
}

void dir_read_ahead(int fd) {
    DIR *d = stream_of(fd);
    if (d == nullptr)
        return;
    readdir(d);
    closedir(d);
}

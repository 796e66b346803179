// Paths opened beneath a directory, where POSIX alone serves: it has no way to
// refuse a link on the way, so a tree's walk holds each directory open instead.
#include <cerrno>

#include "posix.h"

int open_beneath(int, const char *, int) {
    errno = ENOSYS;
    return -1;
}

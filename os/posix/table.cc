// A worker's beginning where POSIX alone serves, and in ThreadSanitizer builds
// on Linux too: every thread shares the process's table of descriptors, so
// that none need be borrowed. ThreadSanitizer keeps one table for the process,
// and would take the same number in two tables for one descriptor used by two
// threads at once.
#include "posix.h"
#include "system.h"

bool worker_begin(unsigned) {
    return false;
}

bool can_borrow() {
    return false;
}

int borrow_descriptor(int fd, std::uint64_t) {
    return fd;
}

// An entry opened on Linux with one lookup of its name: the name is opened as
// a path alone (O_PATH), which holds the file it leads to without opening it,
// and a regular file is then opened for reading through /proc, from the
// descriptor that holds it. A status by name and an open by name would take
// two lookups, a round trip each on a share, and between them the name may be
// made a link to a device, which the open would open.
#include <atomic>
#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "posix.h"

namespace {

// Whether /proc has failed to give back a held file: then every entry is looked
// up by name, for the rest of the process.
std::atomic<bool> no_reopen{false};

// Room for "/proc/thread-self/fd/" and the digits of any descriptor.
constexpr std::size_t LINK_ROOM = 48;

} // namespace

// Whether a lookup that failed with err found that the name leads nowhere, as a
// status by name would find too. Short of a descriptor, or refused the open of a
// path alone for any other reason, the name is looked up by name: that finds
// without a descriptor whether it is a regular file, and opens it with one.
static bool leads_nowhere(int err) {
    return err == ENOENT || err == ENOTDIR || err == ELOOP || err == ENAMETOOLONG;
}

// Puts into link the path in /proc of descriptor fd in the calling thread's
// table: each worker may have a table of its own.
static void descriptor_link(int fd, char *link) {
    std::snprintf(link, LINK_ROOM, "/proc/thread-self/fd/%d", fd);
}

// What an open for reading of the held regular file that failed with err came
// to: refused, errno holding why, unless the name has gone meanwhile.
static Opened refused(int dfd, const char *name, int err) {
    FileStatus st;
    if (!status_at(dfd, name, &st) && gone(errno))
        return OPEN_NOT_FILE;
    errno = err;
    return OPEN_REFUSED;
}

// Opens the held file pfd, whose status is held, for reading through /proc.
// O_NONBLOCK and O_NOCTTY as for any open of an entry; the file is a regular one.
static Opened reopen(int pfd, const FileStatus &held, int dfd, const char *name, int *fd,
                     FileStatus *st) {
    char link[LINK_ROOM];
    descriptor_link(pfd, link);
    *fd = open(link, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (*fd < 0) {
        int err = errno;
        // The way by name needs one descriptor where this one needs two.
        if (short_of_descriptors(err))
            return OPEN_NO_WAY;
        // A /proc that is not there, or shows no descriptors, leaves the
        // descriptor's own link missing; a file that will not open leaves it.
        struct stat ls;
        if (lstat(link, &ls) != 0) {
            no_reopen.store(true, std::memory_order_relaxed);
            return OPEN_NO_WAY;
        }
        return refused(dfd, name, err);
    }
    // The file opened must be the one held: a /proc that gives back another (a
    // file system of another kind mounted there) is not the kernel's, and is
    // not asked again.
    bool got = status_at(*fd, "", st);
    if (!got) {
        int err = errno;
        close(*fd);
        errno = err;
        return OPEN_REFUSED;
    }
    if (st->device != held.device || st->inode != held.inode) {
        close(*fd);
        no_reopen.store(true, std::memory_order_relaxed);
        return OPEN_NO_WAY;
    }
    if (st->regular)
        return OPENED;
    close(*fd);
    return OPEN_NOT_FILE;
}

// Holds what name leads to, and opens it for reading through /proc when it is a
// regular file; OPEN_NO_WAY straight away after /proc has failed.
Opened open_resolved(int dfd, const char *name, int *fd, FileStatus *st) {
    if (no_reopen.load(std::memory_order_relaxed))
        return OPEN_NO_WAY;
    // Links are followed: a link to a regular file is listed as that file.
    int pfd = openat(dfd, name, O_PATH | O_CLOEXEC);
    if (pfd < 0)
        return leads_nowhere(errno) ? OPEN_NOT_FILE : OPEN_NO_WAY;
    FileStatus held;
    Opened opened = OPEN_NOT_FILE;
    if (!status_at(pfd, "", &held))
        opened = OPEN_REFUSED;
    else if (held.regular)
        opened = reopen(pfd, held, dfd, name, fd, st);
    int err = errno;
    close(pfd);
    errno = err;
    return opened;
}

// An entry opened on Linux with one lookup of its name: the name is opened as
// a path alone (O_PATH), which holds the file it leads to without opening it,
// and a regular file is then opened for reading through /proc, from the
// descriptor that holds it. A share answers every lookup with a round trip;
// a status by name and an open by name would take two. A local disk answers
// them from memory, for less than the reopen costs: there the name is looked
// up by name, unless it is changing under the search.
#include <atomic>
#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include "posix.h"

namespace {

// Whether /proc has failed to give back a held file: then every entry is looked
// up by name, for the rest of the process.
std::atomic<bool> no_reopen{false};

// Room for "/proc/thread-self/fd/" and the digits of any descriptor.
constexpr std::size_t LINK_ROOM = 48;

// The device last found to hold a local disk's file system, and the one last
// found to hold another; a device's kind does not change.
constexpr std::uint64_t NO_DEVICE = ~std::uint64_t{0};
std::atomic<std::uint64_t> local_device{NO_DEVICE};
std::atomic<std::uint64_t> other_device{NO_DEVICE};

} // namespace

// Whether a lookup that failed with err found that the name leads nowhere, as a
// status by name would find too. Short of a descriptor, or refused the open of a
// path alone for any other reason, the name is looked up by name: that tells
// without a descriptor whether it is a regular file, and opens it with one.
static bool leads_nowhere(int err) {
    return err == ENOENT || err == ENOTDIR || err == ELOOP || err == ENAMETOOLONG;
}

// Whether a file system of kind type is a local disk's that may tell no types:
// ext2 to ext4 and XFS made without them, ISO 9660, UDF. Their lookups come
// from memory once read, and two of them cost less than a reopen through /proc.
static bool local_disk(long type) {
    return type == EXT4_SUPER_MAGIC || type == XFS_SUPER_MAGIC || type == ISOFS_SUPER_MAGIC ||
           type == UDF_SUPER_MAGIC;
}

// Whether the directory dfd lies on a local disk's file system. Its status, as
// the kernel holds it, tells its device; only a device not met before is asked
// what it holds.
static bool on_local_disk(int dfd) {
    FileStatus dir;
    if (!status_at(dfd, "", &dir))
        return false;
    if (dir.device == local_device.load(std::memory_order_relaxed))
        return true;
    if (dir.device == other_device.load(std::memory_order_relaxed))
        return false;
    struct statfs fs;
    bool local = (dfd == AT_FDCWD ? statfs(".", &fs) : fstatfs(dfd, &fs)) == 0 &&
                 local_disk(static_cast<long>(fs.f_type));
    (local ? local_device : other_device).store(dir.device, std::memory_order_relaxed);
    return local;
}

// Puts into link the path in /proc of descriptor fd in the calling thread's
// table: each worker may have a table of its own.
static void descriptor_link(int fd, char *link) {
    std::snprintf(link, LINK_ROOM, "/proc/thread-self/fd/%d", fd);
}

// What an open for reading that failed came to, the file held regular: as when
// an open by name fails, a regular file by its name that would not open is
// refused.
static Opened refused(int dfd, const char *name) {
    FileStatus st;
    return status_at(dfd, name, &st) && st.regular ? OPEN_REFUSED : OPEN_NOT_FILE;
}

// Opens the held file pfd, whose status is held, for reading through /proc.
// O_NONBLOCK and O_NOCTTY as for any open of an entry; the file is a regular one.
static Opened reopen(int pfd, const FileStatus &held, int dfd, const char *name, int *fd,
                     FileStatus *st) {
    char link[LINK_ROOM];
    descriptor_link(pfd, link);
    *fd = open(link, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (*fd < 0) {
        // The way by name needs one descriptor where this one needs two.
        if (short_of_descriptors(errno))
            return OPEN_NO_WAY;
        // A /proc that is not there, or shows no descriptors, leaves the
        // descriptor's own link missing; a file that will not open leaves it.
        struct stat ls;
        if (lstat(link, &ls) != 0) {
            no_reopen.store(true, std::memory_order_relaxed);
            return OPEN_NO_WAY;
        }
        return refused(dfd, name);
    }
    // The file opened must be the one held: a /proc that gives back another (a
    // file system of another kind mounted there) is not the kernel's, and is
    // not asked again.
    bool got = status_at(*fd, "", st);
    if (got && (st->device != held.device || st->inode != held.inode)) {
        close(*fd);
        no_reopen.store(true, std::memory_order_relaxed);
        return OPEN_NO_WAY;
    }
    if (got && st->regular)
        return OPENED;
    close(*fd);
    return OPEN_NOT_FILE;
}

// Holds what name leads to, and opens it for reading through /proc when it is a
// regular file; OPEN_NO_WAY straight away after /proc has failed, and on a
// local disk for a name that is not changing.
Opened open_resolved(int dfd, const char *name, bool changing, int *fd, FileStatus *st) {
    if (no_reopen.load(std::memory_order_relaxed) || (!changing && on_local_disk(dfd)))
        return OPEN_NO_WAY;
    // Links are followed: a link to a regular file is listed as that file.
    int pfd = openat(dfd, name, O_PATH | O_CLOEXEC);
    if (pfd < 0)
        return leads_nowhere(errno) ? OPEN_NOT_FILE : OPEN_NO_WAY;
    FileStatus held;
    Opened opened = OPEN_NOT_FILE;
    if (status_at(pfd, "", &held) && held.regular)
        opened = reopen(pfd, held, dfd, name, fd, st);
    close(pfd);
    return opened;
}

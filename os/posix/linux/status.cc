// A file's status on Linux: as the kernel holds it, where it holds it.
#include <fcntl.h>
#include <sys/stat.h>

#include "posix.h"

// A share (FUSE, with nothing cached) answers every status call that the kernel
// passes on with a round trip; the kernel asks for the file's attributes anyway
// when it looks the name up to open it or to take its type. Taken as the kernel
// holds them then, they are those of that lookup, moments old, of this very
// file: a local file system holds them at all times, and is asked nothing more.
bool status_at(int dfd, const char *name, FileStatus *status) {
    struct statx sx;
    int flags = AT_STATX_DONT_SYNC | (*name == '\0' ? AT_EMPTY_PATH : 0);
    if (statx(dfd, name, flags, STATX_TYPE | STATX_SIZE | STATX_MTIME | STATX_INO, &sx) != 0)
        return false;
    status->regular = S_ISREG(sx.stx_mode);
    status->size = sx.stx_size;
    status->mtime = sx.stx_mtime.tv_sec;
    status->device = std::uint64_t{sx.stx_dev_major} << 32 | sx.stx_dev_minor;
    status->inode = sx.stx_ino;
    return true;
}

// O_PATH: a directory that may be searched but not read still serves lookups.
int open_for_lookups(const char *dir) {
    return open(dir, O_PATH | O_DIRECTORY | O_CLOEXEC);
}

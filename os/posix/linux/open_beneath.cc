// Paths opened beneath a directory, through no link, with openat2.
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "posix.h"

int open_beneath(int root, const char *path, int flags) {
    struct open_how how = {};
    how.flags = static_cast<unsigned>(flags);
    how.resolve = RESOLVE_NO_SYMLINKS;
    return static_cast<int>(syscall(SYS_openat2, root, path, &how, sizeof how));
}

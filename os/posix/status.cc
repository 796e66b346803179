// A file's status where POSIX alone serves.
#include <fcntl.h>
#include <sys/stat.h>

#include "posix.h"

bool status_at(int dfd, const char *name, FileStatus *status) {
    struct stat st;
    if ((*name == '\0' ? fstat(dfd, &st) : fstatat(dfd, name, &st, 0)) != 0)
        return false;
    status->regular = S_ISREG(st.st_mode);
    status->size = static_cast<std::uint64_t>(st.st_size);
    status->mtime = st.st_mtime;
    status->device = static_cast<std::uint64_t>(st.st_dev);
    status->inode = static_cast<std::uint64_t>(st.st_ino);
    return true;
}

// Where no O_PATH is, a directory is opened for reading, which lookups need not;
// O_SEARCH would serve, where the system has it.
int open_for_lookups(const char *dir) {
    return open(dir, O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
}

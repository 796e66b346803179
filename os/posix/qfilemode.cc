// The attributes of a path on POSIX, from its status: a link is taken as what it
// leads to. A name that begins with '.' is hidden, and what is neither a regular
// file nor a directory is a system file: never an ordinary file, as a link that
// leads nowhere is.
#include <cerrno>
#include <cstring>

#include <climits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "posix.h"
#include "system.h"

// Whether path, whose name part holds a wildcard or another character that
// Windows reserves, may be looked up: only on a volume that may hold one (see
// holds_wildcards).
static bool may_look_up(const char *path) {
    const char *slash = std::strrchr(path, '/');
    if (slash == nullptr)
        return holds_wildcards(AT_FDCWD);
    char dir[PATH_MAX];
    std::size_t len = slash == path ? 1 : static_cast<std::size_t>(slash - path);
    if (len >= sizeof dir)
        return false;
    std::memcpy(dir, path, len);
    dir[len] = '\0';
    int fd = open_for_lookups(dir);
    bool may = fd >= 0 && holds_wildcards(fd);
    if (fd >= 0)
        close(fd);
    return may;
}

USHORT DosQFileMode(const char *pszPath, USHORT *pusAttr, ULONG ulReserved) {
    if (pszPath == nullptr || pusAttr == nullptr || ulReserved != 0)
        return ERROR_INVALID_PARAMETER;
    const char *slash = std::strrchr(pszPath, '/');
    if (has_reserved(slash != nullptr ? slash + 1 : pszPath) && !may_look_up(pszPath))
        return ERROR_FILE_NOT_FOUND;
    struct stat st;
    if (stat(pszPath, &st) != 0 && lstat(pszPath, &st) != 0) {
        switch (errno) {
        case ENOTDIR:
            return ERROR_DIRECTORY;
        case EACCES: // a directory on the way may not be passed
            return ERROR_ACCESS_DENIED;
        case ENAMETOOLONG:
            return ERROR_FILENAME_EXCED_RANGE;
        case EIO:
            return ERROR_READ_FAULT;
        default:
            return ERROR_FILE_NOT_FOUND;
        }
    }
    bool hidden = (slash != nullptr ? slash[1] : pszPath[0]) == '.';
    *pusAttr = static_cast<USHORT>((S_ISDIR(st.st_mode)   ? FILE_DIRECTORY
                                    : S_ISREG(st.st_mode) ? 0
                                                          : FILE_SYSTEM) |
                                   (hidden ? FILE_HIDDEN : 0));
    return NO_ERROR;
}

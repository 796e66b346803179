// The attributes of a path on POSIX, from its status: a link is told of as what it
// leads to. A name that begins with '.' is hidden, and what is neither a regular
// file nor a directory is a system file: never an ordinary file, as a link that
// leads nowhere is.
#include <cerrno>
#include <cstring>

#include <sys/stat.h>

#include "system.h"

USHORT DosQFileMode(const char *pszPath, USHORT *pusAttr, ULONG ulReserved) {
    if (pszPath == nullptr || pusAttr == nullptr || ulReserved != 0)
        return ERROR_INVALID_PARAMETER;
    struct stat st;
    if (stat(pszPath, &st) != 0 && lstat(pszPath, &st) != 0) {
        switch (errno) {
        case ENOTDIR:
            return ERROR_DIRECTORY;
        case EACCES: // a directory on the way may not be passed
            return ERROR_ACCESS_DENIED;
        case ENAMETOOLONG:
            return ERROR_FILENAME_EXCED_RANGE;
        default:
            return ERROR_FILE_NOT_FOUND;
        }
    }
    const char *slash = std::strrchr(pszPath, '/');
    bool hidden = (slash != nullptr ? slash[1] : pszPath[0]) == '.';
    *pusAttr = static_cast<USHORT>((S_ISDIR(st.st_mode)   ? FILE_DIRECTORY
                                    : S_ISREG(st.st_mode) ? 0
                                                          : FILE_SYSTEM) |
                                   (hidden ? FILE_HIDDEN : 0));
    return NO_ERROR;
}

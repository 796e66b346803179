// The attributes of a path on POSIX, from its status: a link is told of as what it
// leads to.
#include <cerrno>

#include <sys/stat.h>

#include "system.h"

USHORT DosQFileMode(const char *pszPath, USHORT *pusAttr, ULONG ulReserved) {
    if (pszPath == nullptr || pusAttr == nullptr || ulReserved != 0)
        return ERROR_INVALID_PARAMETER;
    struct stat st;
    if (stat(pszPath, &st) != 0) {
        switch (errno) {
        case ENOTDIR:
        case EACCES: // a directory on the way may not be passed
            return ERROR_PATH_NOT_FOUND;
        case ENAMETOOLONG:
            return ERROR_FILENAME_EXCED_RANGE;
        default:
            return ERROR_FILE_NOT_FOUND;
        }
    }
    *pusAttr = S_ISDIR(st.st_mode) ? FILE_DIRECTORY : 0;
    return NO_ERROR;
}

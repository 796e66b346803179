// The attributes of a path on OS/2: DosQFileMode. OS/2 keeps none for a root
// directory; a path it has no attributes for is a directory when a search in it
// can begin.
#include <cstring>

#include "any/search16.h"
#include "doscalls.h"
#include "system.h"

// Whether a search for "*.*" in the directory path may begin: DosFindFirst, on
// a handle of its own that it closes, finds a first entry or finds the
// directory there but empty.
static bool can_search_in(const char *path, std::size_t len) {
    char pattern[CCHMAXPATH + 4];
    if (!all_in(path, len, pattern, sizeof pattern))
        return false;
    FindRecord found;
    std::uint16_t hdir = HDIR_CREATE;
    std::uint16_t count = 1;
    // Directories, hidden and system files count: "." and ".." are directories.
    USHORT rc = DOSFINDFIRST(pattern, &hdir, ATTR_DIRECTORY | ATTR_HIDDEN | ATTR_SYSTEM, &found,
                             FIND_BUFFER, &count, 0);
    if (rc == NO_ERROR)
        DOSFINDCLOSE(hdir);
    return rc == NO_ERROR || rc == ERROR_NO_MORE_FILES;
}

USHORT DosQFileMode(const char *pszPath, USHORT *pusAttr, ULONG ulReserved) {
    if (pszPath == nullptr || pusAttr == nullptr || ulReserved != 0)
        return ERROR_INVALID_PARAMETER;
    std::size_t len = std::strlen(pszPath);
    if (len >= CCHMAXPATH)
        return ERROR_FILENAME_EXCED_RANGE;
    std::uint16_t attr = 0;
    USHORT rc = DOSQFILEMODE(pszPath, &attr, 0);
    if (rc == NO_ERROR) {
        *pusAttr = attr;
        return NO_ERROR;
    }
    if (len == 0 || !can_search_in(pszPath, len))
        return rc == ERROR_PATH_NOT_FOUND ? ERROR_PATH_NOT_FOUND : ERROR_FILE_NOT_FOUND;
    *pusAttr = FILE_DIRECTORY;
    return NO_ERROR;
}

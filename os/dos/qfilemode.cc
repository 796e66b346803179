// The attributes of a path on DOS: INT 21h function 4300h. DOS keeps none for a
// root directory, and some DOS versions none for "." and ".."; a path it has no
// attributes for is a directory when a search in it can begin.
#include <cstring>

#include "any/search16.h"
#include "int21.h"
#include "system.h"

// Why function 4300h found nothing, as the other systems tell it: a path whose
// directories are not all there, or else no such file.
static USHORT reason(std::uint16_t code) {
    return code == ERROR_PATH_NOT_FOUND ? ERROR_PATH_NOT_FOUND : ERROR_FILE_NOT_FOUND;
}

// Whether a search for "*.*" in the directory path may begin: function 4Eh, on a
// transfer area of its own that it gives back, finds a first entry or finds the
// directory there but empty.
static bool can_search_in(const char *path, std::size_t len) {
    char pattern[CCHMAXPATH + 4];
    if (!all_in(path, len, pattern, sizeof pattern))
        return false;

    unsigned char dta[43];
    DosRegs get = {0x2F00, 0, 0, 0};
    int21(&get);
    DosRegs set = {0x1A00, 0, 0, offset_of(dta)};
    int21(&set);
    // Directories, hidden and system files count: "." and ".." are directories.
    DosRegs first = {0x4E00, 0, 0x16, offset_of(pattern)};
    bool found = !int21(&first) || first.ax == ERROR_NO_MORE_FILES;
    DosRegs back = {0x1A00, 0, 0, get.bx};
    int21(&back);
    return found;
}

USHORT DosQFileMode(const char *pszPath, USHORT *pusAttr, ULONG ulReserved) {
    if (pszPath == nullptr || pusAttr == nullptr || ulReserved != 0)
        return ERROR_INVALID_PARAMETER;
    std::size_t len = std::strlen(pszPath);
    if (len >= CCHMAXPATH)
        return ERROR_FILENAME_EXCED_RANGE;
    DosRegs r = {0x4300, 0, 0, offset_of(pszPath)};
    if (!int21(&r)) {
        *pusAttr = r.cx;
        return NO_ERROR;
    }
    if (len == 0 || !can_search_in(pszPath, len))
        return reason(r.ax);
    *pusAttr = FILE_DIRECTORY;
    return NO_ERROR;
}

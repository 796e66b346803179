// The attributes of a path on Windows, as the system keeps them; the path is
// taken as UTF-8.

#include "windows-api.h"

#include "system.h"

USHORT DosQFileMode(const char *pszPath, USHORT *pusAttr, ULONG ulReserved) {
    if (pszPath == nullptr || pusAttr == nullptr || ulReserved != 0)
        return ERROR_INVALID_PARAMETER;
    // Every path the calls take fits: CCHMAXPATH bytes of UTF-8 are at most this
    // many UTF-16 units.
    wchar_t wide[32768];
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, pszPath, -1, wide, 32768) <= 0)
        return ERROR_FILENAME_EXCED_RANGE;
    DWORD attr = GetFileAttributesW(wide);
    if (attr == INVALID_FILE_ATTRIBUTES) {
        DWORD why = GetLastError();
        return why == ERROR_PATH_NOT_FOUND || why == ERROR_ACCESS_DENIED ? static_cast<USHORT>(why)
                                                                         : ERROR_FILE_NOT_FOUND;
    }
    // The low byte holds the bits the older systems had, the directory's among them.
    *pusAttr = static_cast<USHORT>(attr & 0xFF);
    return NO_ERROR;
}

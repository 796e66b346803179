// The Windows API, for the sources of the Windows layer: the system's headers
// define the result codes of system.h as macros of the same values, and those
// macros are taken back so that the layer's own constants stand.
#ifndef GIFLS_WINDOWS_API_H
#define GIFLS_WINDOWS_API_H

#include <windows.h>

#undef NO_ERROR
#undef ERROR_FILE_NOT_FOUND
#undef ERROR_PATH_NOT_FOUND
#undef ERROR_ACCESS_DENIED
#undef ERROR_INVALID_HANDLE
#undef ERROR_NO_MORE_FILES
#undef ERROR_READ_FAULT
#undef ERROR_INVALID_PARAMETER
#undef ERROR_BUFFER_OVERFLOW
#undef ERROR_FILENAME_EXCED_RANGE
#undef ERROR_DIRECTORY
#undef ERROR_TOO_MANY_OPEN_FILES

#endif

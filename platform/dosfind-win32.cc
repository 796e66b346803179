// The directory search on Windows: FindFirstFileW and FindNextFileW, which match the
// wildcards the system's own way; directories, hidden and system entries are left out.
#include <cstdio>
#include <cstring>
#include <cwchar>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

// The system's headers define these codes too, as macros of the same values.
#undef NO_ERROR
#undef ERROR_FILE_NOT_FOUND
#undef ERROR_PATH_NOT_FOUND
#undef ERROR_INVALID_HANDLE
#undef ERROR_NO_MORE_FILES
#undef ERROR_INVALID_PARAMETER
#undef ERROR_BUFFER_OVERFLOW
#undef ERROR_FILENAME_EXCED_RANGE

#include "dosfind.h"
#include "search.h"

namespace {

// Longest path the wide-character calls take.
constexpr std::size_t WIDE_MAX = 32768;

// The one standing search, held here as the system would hold it.
struct Search {
    HANDLE find;
    std::size_t dir_len; // wide characters of the directory part, separator included
    wchar_t path[WIDE_MAX];
};

Search standing = {INVALID_HANDLE_VALUE, 0, {}};

} // namespace

static bool is_separator(wchar_t c) {
    return c == L'\\' || c == L'/' || c == L':';
}

static bool ordinary(const WIN32_FIND_DATAW &fd) {
    const DWORD left_out = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN |
                           FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DEVICE;
    return (fd.dwFileAttributes & left_out) == 0;
}

// The last-write time as local time in the packed form, clamped to 1980 .. 2107.
static void pack_time(const FILETIME &utc, FILEFINDBUF *rec) {
    FILETIME local;
    WORD date;
    WORD time;
    SYSTEMTIME st;

    if (FileTimeToLocalFileTime(&utc, &local) && FileTimeToDosDateTime(&local, &date, &time)) {
        rec->fdateLastWrite = date;
        rec->ftimeLastWrite = time;
    } else if (FileTimeToSystemTime(&local, &st) && st.wYear < 1980) {
        rec->fdateLastWrite = (1 << 5) | 1;
        rec->ftimeLastWrite = 0;
    } else {
        rec->fdateLastWrite = (127 << 9) | (12 << 5) | 31;
        rec->ftimeLastWrite = (23 << 11) | (59 << 5) | 29;
    }
}

// Opens the directory part followed by name, denying others nothing, when it is a
// file on disk and not a directory, with what the system knows of it in *info: no
// device (CON, NUL, a pipe) is ever read.
static HANDLE open_disk_file(const wchar_t *name, std::size_t len,
                             BY_HANDLE_FILE_INFORMATION *info) {
    if (standing.dir_len + len >= WIDE_MAX)
        return INVALID_HANDLE_VALUE;
    std::wmemcpy(standing.path + standing.dir_len, name, len + 1);
    HANDLE h = CreateFileW(standing.path, GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE &&
        (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, info) ||
         (info->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)) {
        CloseHandle(h);
        h = INVALID_HANDLE_VALUE;
    }
    return h;
}

// Fills the record from a found entry; false when it is not an ordinary file. A
// symbolic link gives the size and time of the file it leads to, the file that
// open_found will read.
static bool fill(WIN32_FIND_DATAW &fd, FILEFINDBUF *rec) {
    if (!ordinary(fd))
        return false;
    if ((fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        BY_HANDLE_FILE_INFORMATION info;
        HANDLE h = open_disk_file(fd.cFileName, std::wcslen(fd.cFileName), &info);
        if (h == INVALID_HANDLE_VALUE)
            return false;
        CloseHandle(h);
        fd.nFileSizeHigh = info.nFileSizeHigh;
        fd.nFileSizeLow = info.nFileSizeLow;
        fd.ftLastWriteTime = info.ftLastWriteTime;
    }
    int n = WideCharToMultiByte(CP_UTF8, 0, fd.cFileName, -1, rec->achName,
                                static_cast<int>(sizeof rec->achName), nullptr, nullptr);
    if (n == 0)
        return false;
    rec->cbFile = static_cast<std::uint64_t>(fd.nFileSizeHigh) << 32 | fd.nFileSizeLow;
    pack_time(fd.ftLastWriteTime, rec);
    return true;
}

// Reads on to the next ordinary file that the system matched.
USHORT search_next(FILEFINDBUF *rec) {
    WIN32_FIND_DATAW fd;

    while (FindNextFileW(standing.find, &fd))
        if (fill(fd, rec))
            return NO_ERROR;
    return ERROR_NO_MORE_FILES;
}

bool search_standing() {
    return standing.find != INVALID_HANDLE_VALUE;
}

// The system compares names without regard to case already, so any_case asks nothing more.
USHORT search_begin(const char *pattern, bool, FILEFINDBUF *rec) {
    int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, pattern, -1, standing.path,
                                static_cast<int>(WIDE_MAX));
    std::size_t len = n > 0 ? static_cast<std::size_t>(n - 1) : 0;
    if (len == 0 || is_separator(standing.path[len - 1]))
        return ERROR_FILE_NOT_FOUND;
    standing.dir_len = len;
    while (standing.dir_len > 0 && !is_separator(standing.path[standing.dir_len - 1]))
        standing.dir_len--;

    WIN32_FIND_DATAW fd;
    standing.find = FindFirstFileW(standing.path, &fd);
    if (standing.find == INVALID_HANDLE_VALUE)
        return ERROR_FILE_NOT_FOUND;
    USHORT rc = fill(fd, rec) ? NO_ERROR : search_next(rec);
    if (rc != NO_ERROR)
        search_end();
    return rc;
}

bool search_end() {
    BOOL ok = FindClose(standing.find);
    standing.find = INVALID_HANDLE_VALUE;
    return ok != 0;
}

HFILE open_found(const char *achName) {
    wchar_t name[CCHMAXNAME + 1];

    if (!search_standing())
        return NO_FILE;
    int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, achName, -1, name,
                                static_cast<int>(CCHMAXNAME + 1));
    if (n == 0)
        return NO_FILE;
    BY_HANDLE_FILE_INFORMATION info;
    HANDLE h = open_disk_file(name, static_cast<std::size_t>(n - 1), &info);
    if (h == INVALID_HANDLE_VALUE)
        return NO_FILE;
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDONLY | _O_BINARY);
    if (fd < 0)
        CloseHandle(h);
    return fd < 0 ? NO_FILE : fd;
}

std::size_t read_found(HFILE hf, unsigned char *buf, std::size_t len) {
    std::size_t got = 0;

    while (got < len) {
        int n = _read(hf, buf + got, static_cast<unsigned>(len - got));
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}

void close_found(HFILE hf) {
    _close(hf);
}

void buffer_output(char *buf, std::size_t size) {
    if (!_isatty(_fileno(stdout)))
        std::setvbuf(stdout, buf, _IOFBF, size);
}

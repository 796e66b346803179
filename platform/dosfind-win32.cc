// The directory search on Windows: FindFirstFileW and FindNextFileW, which match the
// wildcards the system's own way, on the \\?\ form of the searched directory's full
// path, so that no name is cleaned up or taken for a device. The work on each
// ordinary file found, done ahead by the window's workers, opens it by that same
// path and its name exactly as found, and takes its size and time from the open
// handle that is read: what is listed and what is read are the same file.
#include <cerrno>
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
#include "stamp.h"
#include "system.h"
#include "utf16.h"

namespace {

// Longest path the wide-character calls take, with its NUL.
constexpr std::size_t WIDE_MAX = 32768;

// The one standing search, held here as the system would hold it.
struct Search {
    HANDLE find;
    bool first_pending;  // whether first is yet to be looked at
    std::size_t dir_len; // wide characters of the directory's \\?\ path, separator included
    WIN32_FIND_DATAW first;
    wchar_t path[WIDE_MAX];
};

Search standing = {INVALID_HANDLE_VALUE, false, 0, {}, {}};

// Standard output as the system keeps it: a console takes UTF-16.
struct Output {
    HANDLE handle;
    bool console;
};

Output output = {INVALID_HANDLE_VALUE, false};

} // namespace

static bool is_separator(wchar_t c) {
    return c == L'\\' || c == L'/' || c == L':';
}

// Whether a Windows file name may hold name: another file system, reached through
// Wine or a network, may hand over names with characters that a path would read as
// separators, streams or wildcards.
static bool windows_name(const wchar_t *name) {
    for (; *name != L'\0'; name++)
        if (*name < 0x20 || std::wcschr(L"\\/:*?\"<>|", *name) != nullptr)
            return false;
    return true;
}

// Set in an entry's hint when it comes from the search, with the record's attributes.
constexpr std::uint32_t HINT_FOUND = 0x80000000u;

static bool ordinary(DWORD attributes) {
    const DWORD left_out = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN |
                           FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DEVICE;
    return (attributes & left_out) == 0;
}

// The last-write time as local time in the packed form.
void pack_stamp(Entry *e) {
    FILETIME utc;
    FILETIME local;
    SYSTEMTIME st;
    std::tm tm{};

    utc.dwLowDateTime = static_cast<DWORD>(e->stamp);
    utc.dwHighDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(e->stamp) >> 32);
    if (FileTimeToLocalFileTime(&utc, &local) && FileTimeToSystemTime(&local, &st)) {
        tm.tm_year = st.wYear - 1900;
        tm.tm_mon = st.wMonth - 1;
        tm.tm_mday = st.wDay;
        tm.tm_hour = st.wHour;
        tm.tm_min = st.wMinute;
        tm.tm_sec = st.wSecond;
    } else {
        tm.tm_year = 9999 - 1900; // beyond what the system's calendar holds: it clamps
    }
    DosStamp stamp = pack_tm(tm);
    e->rec.fdateLastWrite = stamp.date;
    e->rec.ftimeLastWrite = stamp.time;
}

static std::uint64_t size_of(DWORD high, DWORD low) {
    return static_cast<std::uint64_t>(high) << 32 | low;
}

static std::int64_t stamp_of(const FILETIME &t) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(t.dwHighDateTime) << 32 |
                                     t.dwLowDateTime);
}

// Opens name in the searched directory, denying others nothing, when it is a file
// on disk and not a directory, with what the system knows of it in *info: no
// device (CON, NUL, a pipe) is ever read. *why tells a name that leads to no
// file at all, and an open short of handles, from a file that will not open.
static HANDLE open_disk_file(const wchar_t *name, BY_HANDLE_FILE_INFORMATION *info, DWORD *why) {
    wchar_t path[WIDE_MAX];
    std::size_t len = std::wcslen(name);
    *why = ERROR_FILE_NOT_FOUND;
    if (standing.dir_len + len >= WIDE_MAX)
        return INVALID_HANDLE_VALUE;
    std::wmemcpy(path, standing.path, standing.dir_len);
    std::wmemcpy(path + standing.dir_len, name, len + 1);
    HANDLE h =
        CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    *why = h == INVALID_HANDLE_VALUE ? GetLastError() : NO_ERROR;
    if (h != INVALID_HANDLE_VALUE &&
        (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, info) ||
         (info->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)) {
        CloseHandle(h);
        h = INVALID_HANDLE_VALUE;
    }
    return h;
}

// Reads on to the next ordinary file that the system matched and that a Windows
// name may hold; what the search record tells stands until the file is opened.
bool find_candidate(Entry *e) {
    WIN32_FIND_DATAW fd;
    for (;;) {
        if (standing.first_pending)
            fd = standing.first;
        else if (!FindNextFileW(standing.find, &fd))
            return false;
        standing.first_pending = false;
        if (!ordinary(fd.dwFileAttributes) || !windows_name(fd.cFileName) ||
            WideCharToMultiByte(CP_UTF8, 0, fd.cFileName, -1, e->rec.achName,
                                static_cast<int>(sizeof e->rec.achName), nullptr, nullptr) == 0)
            continue;
        e->hint = fd.dwFileAttributes | HINT_FOUND;
        e->rec.cbFile = size_of(fd.nFileSizeHigh, fd.nFileSizeLow);
        e->stamp = stamp_of(fd.ftLastWriteTime);
        return true;
    }
}

// Opens the entry by its own name, takes its size and time from the handle, and
// reads its first bytes. A file that is there but will not open is handed over
// all the same, unread, and prints nothing. A symbolic link gives the size and
// time of the file it leads to.
void examine(Entry *e) {
    wchar_t name[CCHMAXNAME + 1];
    BY_HANDLE_FILE_INFORMATION info;
    DWORD why = ERROR_FILE_NOT_FOUND;
    HANDLE h = INVALID_HANDLE_VALUE;

    e->outcome = ENTRY_SKIPPED;
    e->len = 0;
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, e->rec.achName, -1, name,
                            static_cast<int>(CCHMAXNAME + 1)) != 0 &&
        windows_name(name))
        h = open_disk_file(name, &info, &why);
    if (h == INVALID_HANDLE_VALUE) {
        bool gone =
            why == ERROR_FILE_NOT_FOUND || why == ERROR_PATH_NOT_FOUND || why == ERROR_INVALID_NAME;
        if (why == ERROR_TOO_MANY_OPEN_FILES)
            e->outcome = ENTRY_SHORT;
        else if (!gone && (e->hint & HINT_FOUND) != 0 &&
                 (e->hint & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
            e->outcome = ENTRY_UNREADABLE;
        return;
    }
    e->rec.cbFile = size_of(info.nFileSizeHigh, info.nFileSizeLow);
    e->stamp = stamp_of(info.ftLastWriteTime);
    DWORD got;
    while (
        e->len < FOUND_BYTES &&
        ReadFile(h, e->bytes + e->len, static_cast<DWORD>(FOUND_BYTES - e->len), &got, nullptr) &&
        got > 0)
        e->len = static_cast<std::uint8_t>(e->len + got);
    CloseHandle(h);
    e->outcome = ENTRY_LISTED;
}

// Puts into standing.path the \\?\ form of the full path of the directory part of
// pattern (the current directory when it has none), followed by the name part.
static USHORT literal_path(const wchar_t *pattern, std::size_t len) {
    std::size_t dir_len = len;
    while (dir_len > 0 && !is_separator(pattern[dir_len - 1]))
        dir_len--;
    const wchar_t *name = pattern + dir_len;

    // A path already in a literal form is searched as it stands.
    if (std::wcsncmp(pattern, L"\\\\?\\", 4) == 0 || std::wcsncmp(pattern, L"\\\\.\\", 4) == 0) {
        std::wmemcpy(standing.path, pattern, len + 1);
        standing.dir_len = dir_len;
        return NO_ERROR;
    }
    // The directory part, the current directory when there is none, made full.
    wchar_t full[WIDE_MAX];
    std::wmemcpy(standing.path, dir_len > 0 ? pattern : L".", dir_len > 0 ? dir_len : 1);
    standing.path[dir_len > 0 ? dir_len : 1] = L'\0';
    DWORD full_len = GetFullPathNameW(standing.path, static_cast<DWORD>(WIDE_MAX), full, nullptr);
    if (full_len == 0 || full_len >= WIDE_MAX)
        return ERROR_FILENAME_EXCED_RANGE;

    // \\server\share\dir becomes \\?\UNC\server\share\dir, C:\dir becomes \\?\C:\dir.
    bool unc = full[0] == L'\\' && full[1] == L'\\';
    const wchar_t *prefix = unc ? L"\\\\?\\UNC\\" : L"\\\\?\\";
    const wchar_t *rest = unc ? full + 2 : full;
    std::size_t prefix_len = std::wcslen(prefix);
    std::size_t rest_len = std::wcslen(rest);
    bool add_separator = rest_len == 0 || rest[rest_len - 1] != L'\\';
    standing.dir_len = prefix_len + rest_len + (add_separator ? 1 : 0);
    if (standing.dir_len + std::wcslen(name) >= WIDE_MAX)
        return ERROR_FILENAME_EXCED_RANGE;
    std::wmemcpy(standing.path, prefix, prefix_len);
    std::wmemcpy(standing.path + prefix_len, rest, rest_len);
    if (add_separator)
        standing.path[standing.dir_len - 1] = L'\\';
    std::wcscpy(standing.path + standing.dir_len, name);
    return NO_ERROR;
}

// The system compares names without regard to case already, so any_case asks nothing more.
USHORT system_open(const char *pattern, bool) {
    wchar_t wide[WIDE_MAX];
    int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, pattern, -1, wide,
                                static_cast<int>(WIDE_MAX));
    std::size_t len = n > 0 ? static_cast<std::size_t>(n - 1) : 0;
    if (len == 0 || is_separator(wide[len - 1]))
        return ERROR_FILE_NOT_FOUND;
    USHORT rc = literal_path(wide, len);
    if (rc != NO_ERROR)
        return rc;

    standing.find = FindFirstFileW(standing.path, &standing.first);
    if (standing.find == INVALID_HANDLE_VALUE)
        return ERROR_FILE_NOT_FOUND;
    standing.first_pending = true;
    return NO_ERROR;
}

bool system_close() {
    BOOL ok = FindClose(standing.find);
    standing.find = INVALID_HANDLE_VALUE;
    return ok != 0;
}

void buffer_output(char *buf, std::size_t size) {
    DWORD mode;
    output.handle = GetStdHandle(STD_OUTPUT_HANDLE);
    output.console = GetConsoleMode(output.handle, &mode) != 0;
    if (!_isatty(_fileno(stdout)))
        std::setvbuf(stdout, buf, _IOFBF, size);
}

int put_out(const char *text) {
    static_assert(sizeof(wchar_t) == sizeof(char16_t), "UTF-16 is the system's wide text");
    char16_t wide[1024];

    while (output.console && *text != '\0') {
        std::size_t used;
        std::size_t len = console_text(text, &used, wide, sizeof wide / sizeof wide[0]);
        DWORD written;
        if (!WriteConsoleW(output.handle, reinterpret_cast<const wchar_t *>(wide),
                           static_cast<DWORD>(len), &written, nullptr))
            break; // the bytes then go to the console as they are, and report its failure
        text += used;
    }
    return *text == '\0' ? 0 : std::fputs(text, stdout);
}

int write_error_reason(int err) {
    DWORD why = GetLastError();
    // A pipe whose reader has gone, however the system words it.
    if (why == ERROR_BROKEN_PIPE || why == ERROR_NO_DATA || why == ERROR_PIPE_NOT_CONNECTED)
        return EPIPE;
    return err;
}

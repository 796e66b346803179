// Paths that gifls prints, as Windows takes them back: the system drops the
// blanks and dots that end a name in a path, and takes a path's last name for
// a device (CON, NUL, AUX.D), so that a name the directory gave may lead
// elsewhere when it is typed; the \\?\ form takes every name as it stands.
#include <cstring>
#include <cwchar>

#include "windows-api.h"

#include "system.h"

namespace {

// The largest buffer GetFullPathNameW is documented to take, in units.
constexpr DWORD FULL_PATH_MAX = 32767;

} // namespace

// Whether name[0, len), as the last name of a path, is taken for a device: its
// part before a dot or a colon, less the blanks that end it, names one.
static bool device_name(const char *name, std::size_t len) {
    std::size_t base = 0;
    while (base < len && name[base] != '.' && name[base] != ':')
        base++;
    while (base > 0 && name[base - 1] == ' ')
        base--;
    char up[8] = {};
    if (base >= sizeof up)
        return false;
    for (std::size_t i = 0; i < base; i++)
        up[i] = name[i] >= 'a' && name[i] <= 'z' ? static_cast<char>(name[i] - 'a' + 'A') : name[i];
    if (base == 4 && (std::memcmp(up, "COM", 3) == 0 || std::memcmp(up, "LPT", 3) == 0))
        return up[3] >= '1' && up[3] <= '9';
    static const char *const devices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (const char *device : devices)
        if (std::strcmp(up, device) == 0)
            return true;
    return false;
}

// Whether the system, given found[0, len) (names joined by '\') in a path,
// would take a name of it for another, or its last for a device.
static bool taken_for_another(const char *found, std::size_t len) {
    std::size_t start = 0;
    for (std::size_t i = 0; i <= len; i++) {
        if (i < len && found[i] != '\\')
            continue;
        if (i > start && (found[i - 1] == ' ' || found[i - 1] == '.'))
            return true;
        if (i == len && device_name(found + start, i - start))
            return true;
        start = i + 1;
    }
    return false;
}

// Puts into full the full path of the directory path[0, dir_len), as the system
// makes it full from the argument (the current directory when dir_len is 0);
// its length, or 0.
static std::size_t full_directory(const char *path, std::size_t dir_len, wchar_t *full) {
    wchar_t wide[FULL_PATH_MAX + 1];
    int n = 1;
    if (dir_len == 0)
        wide[0] = L'.';
    else
        n = MultiByteToWideChar(CP_UTF8, 0, path, static_cast<int>(dir_len), wide,
                                static_cast<int>(FULL_PATH_MAX));
    if (n <= 0)
        return 0;
    wide[n] = L'\0';
    DWORD got = GetFullPathNameW(wide, FULL_PATH_MAX, full, nullptr);
    return got < FULL_PATH_MAX ? got : 0;
}

std::size_t path_back(char *path, std::size_t dir_len, std::size_t len, std::size_t size) {
    std::size_t at = dir_len;
    if (dir_len > 0 && at < len && (path[at] == '\\' || path[at] == '/'))
        at++;
    if (!taken_for_another(path + at, len - at) || std::strncmp(path, "\\\\?\\", 4) == 0)
        return len;
    wchar_t full[FULL_PATH_MAX];
    std::size_t full_len = full_directory(path, dir_len, full);
    if (full_len == 0)
        return len;
    // A device path's prefix, or a share's, becomes the \\?\ one.
    const char *prefix = "\\\\?\\";
    const wchar_t *rest = full;
    if (std::wcsncmp(full, L"\\\\.\\", 4) == 0 || std::wcsncmp(full, L"\\\\?\\", 4) == 0) {
        rest += 4;
    } else if (std::wcsncmp(full, L"\\\\", 2) == 0) {
        rest += 2;
        prefix = "\\\\?\\UNC\\";
    }
    int rest_len = static_cast<int>(full_len - static_cast<std::size_t>(rest - full));
    int bytes = WideCharToMultiByte(CP_UTF8, 0, rest, rest_len, nullptr, 0, nullptr, nullptr);
    std::size_t prefix_len = std::strlen(prefix);
    bool separator = rest_len > 0 && rest[rest_len - 1] != L'\\';
    std::size_t found_len = len - at;
    std::size_t total =
        prefix_len + static_cast<std::size_t>(bytes) + (separator ? 1 : 0) + found_len;
    if (bytes <= 0 || total >= size)
        return len;
    std::memmove(path + total - found_len, path + at, found_len);
    std::memcpy(path, prefix, prefix_len);
    WideCharToMultiByte(CP_UTF8, 0, rest, rest_len, path + prefix_len, bytes, nullptr, nullptr);
    if (separator)
        path[prefix_len + static_cast<std::size_t>(bytes)] = '\\';
    path[total] = '\0';
    return total;
}

// Paths as Windows and DOS spell them: '\' and '/' both separate, and a drive
// ("C:") may lead, rooted or not.
#include "system.h"

static bool is_separator(char c) {
    return c == '\\' || c == '/';
}

// Bytes of path that a drive takes: "X:", or none.
static std::size_t drive_len(const char *path) {
    char c = path[0];
    bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    return letter && path[1] == ':' ? 2 : 0;
}

std::size_t name_offset(const char *path) {
    std::size_t offset = drive_len(path);
    for (std::size_t i = offset; path[i] != '\0'; i++)
        if (is_separator(path[i]))
            offset = i + 1;
    return offset;
}

std::size_t trim_separators(const char *path, std::size_t len) {
    std::size_t root = len >= 2 ? drive_len(path) : 0;
    if (root < len && is_separator(path[root]))
        root++;
    while (len > root && is_separator(path[len - 1]))
        len--;
    return len;
}

char path_separator() {
    return '\\';
}

bool takes_switches() {
    return true;
}

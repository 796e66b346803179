// Paths on POSIX: '/' alone separates, and a path that begins with it is rooted.
#include <cstring>

#include "system.h"

std::size_t name_offset(const char *path) {
    const char *slash = std::strrchr(path, '/');
    return slash == nullptr ? 0 : static_cast<std::size_t>(slash - path) + 1;
}

std::size_t trim_separators(const char *path, std::size_t len) {
    std::size_t root = len > 0 && path[0] == '/' ? 1 : 0;
    while (len > root && path[len - 1] == '/')
        len--;
    return len;
}

char path_separator() {
    return '/';
}

// A '/' begins a path, never a switch.
bool takes_switches() {
    return false;
}

// A found name's bytes, on systems whose names are their bytes: POSIX and DOS.
#include <cstring>

#include "system.h"
#include "util.h"

std::size_t name_bytes(const char *name, char *out, std::size_t size) {
    return static_cast<std::size_t>(give_text(name, std::strlen(name), out, size));
}

// Every path such a system prints is one it takes back as it stands.
std::size_t path_back(char *, std::size_t, std::size_t len, std::size_t) {
    return len;
}

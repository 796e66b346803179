// A found name's bytes, on systems whose names are their bytes: POSIX and DOS.
#include <cstring>

#include "system.h"
#include "util.h"

std::size_t name_bytes(const char *name, char *out, std::size_t size) {
    return static_cast<std::size_t>(give_text(name, std::strlen(name), out, size));
}

#include <cerrno>
#include <cstring>

#include "util.h"

void warn_errno(const char *what) {
    const char *reason = std::strerror(errno);
    std::fprintf(stderr, "gifls: %s: %s\n", what, reason);
}

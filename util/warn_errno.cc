#include <cerrno>
#include <cstring>

#include "util.h"

void warn(const char *text) {
    // What was listed before the message comes before it on a terminal too.
    std::fflush(stdout);
    std::fprintf(stderr, "gifls: %s\n", text);
}

void warn_reason(const char *what, int err) {
    const char *reason = std::strerror(err);
    std::fflush(stdout);
    std::fprintf(stderr, "gifls: %s: %s\n", what, reason);
}

void warn_errno(const char *what) {
    warn_reason(what, errno);
}

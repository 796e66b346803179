#include <cerrno>

#include "util.h"

int fshut(std::FILE *fp, int (*reason_for)(int)) {
    // The flush's error, not a later one from the close, is the reason to give.
    int bad = std::fflush(fp) != 0 || std::ferror(fp);
    int reason = reason_for(errno);
    if (std::fclose(fp) != 0 && !bad) {
        bad = 1;
        reason = errno;
    }
    if (bad) {
        errno = reason;
        warn_errno("write error");
    }
    return bad;
}

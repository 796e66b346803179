#include "util.h"

int fshut(std::FILE *fp) {
    // The flush first: its error, not a later one, is the reason to give.
    int bad = std::fflush(fp) != 0 || std::ferror(fp);
    if (std::fclose(fp) != 0 && !bad)
        bad = 1;
    if (bad)
        warn_errno("write error");
    return bad;
}

// gifls: lists the GIF files that match wildcard patterns, with each one's
// size, last-write time, logical screen size and colour count.
#include <cstdio>
#include <cstring>

#include "dosfind.h"
#include "entry.h"
#include "util.h"

// Lists every entry one search finds; false when it finds none. *close_rc takes
// the result of closing the search.
static bool list_search(const char *pattern, USHORT attribute, USHORT *close_rc) {
    static_assert(CCHMAXPATH < 128 * 1024, "the pattern buffer lives on the stack");
    char search_pattern[CCHMAXPATH];
    HDIR hdir = HDIR_SYSTEM;
    USHORT count = 1;
    FILEFINDBUF findbuf;

    std::size_t len = std::strlen(pattern);
    if (len >= sizeof search_pattern)
        return false;
    std::memcpy(search_pattern, pattern, len + 1);
    if (DosFindFirst(search_pattern, &hdir, attribute, &findbuf, sizeof findbuf, &count, 0) !=
        NO_ERROR)
        return false;
    do
        show_entry(&findbuf);
    while (!std::ferror(stdout) && DosFindNext(hdir, &findbuf, sizeof findbuf, &count) == NO_ERROR);
    *close_rc = DosFindClose(hdir);
    return true;
}

int main(int argc, char *argv[]) {
    char outbuf[OUTPUT_BUFFER];
    bool found = false;
    USHORT status = NO_ERROR;

    buffer_output(outbuf, sizeof outbuf);

    // Each argument is a pattern of its own, searched in turn. The default is
    // meant for GIF files whatever the case of their names.
    if (argc < 2) {
        found = list_search("*.GIF", FIND_ANY_CASE, &status);
    } else {
        for (int i = 1; i < argc && !std::ferror(stdout); i++) {
            USHORT rc = NO_ERROR;
            if (list_search(argv[i], 0, &rc)) {
                found = true;
                if (status == NO_ERROR)
                    status = rc;
            }
        }
    }

    int exit_status = status & 0xFF;
    // The message's length, 16, is the status that tells callers nothing matched.
    if (!found)
        exit_status = std::printf("No GIFs here...\n");
    if (fshut(stdout, write_error_reason) != 0)
        return 1;
    return exit_status;
}

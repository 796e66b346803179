// gifls: lists the GIF files that match a wildcard pattern, with each one's
// size, last-write time, logical screen size and colour count.
#include <cstring>

#include "dosfind.h"
#include "entry.h"
#include "util.h"

int main(int argc, char *argv[]) {
    char search_pattern[90];
    HDIR hdir = HDIR_SYSTEM;
    USHORT count = 1;
    FILEFINDBUF findbuf;
    char outbuf[64 * 1024];
    int status;

    buffer_output(outbuf, sizeof outbuf);

    std::strcpy(search_pattern, "*.GIF");
    bool fits = true;
    if (argc > 1) {
        fits = std::strlen(argv[1]) < sizeof search_pattern;
        if (fits)
            std::strcpy(search_pattern, argv[1]);
    }

    if (!fits ||
        DosFindFirst(search_pattern, &hdir, 0, &findbuf, sizeof findbuf, &count, 0) != NO_ERROR) {
        // The message's length, 16, is the status that tells callers nothing matched.
        status = std::printf("No GIFs here...\n");
    } else {
        do
            show_entry(&findbuf);
        while (!std::ferror(stdout) &&
               DosFindNext(hdir, &findbuf, sizeof findbuf, &count) == NO_ERROR);
        status = DosFindClose(hdir);
    }

    if (fshut(stdout) != 0)
        return 1;
    return status & 0xFF;
}

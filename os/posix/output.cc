// Standard output on POSIX: buffered in blocks where it is not a terminal, and
// what it holds written once it has waited a while.
#include <cstdio>
#include <cstring>

#include <unistd.h>

#include "held.h"
#include "system.h"

void buffer_output(char *buf, std::size_t size) {
    if (!isatty(STDOUT_FILENO) && std::setvbuf(stdout, buf, _IOFBF, size) == 0)
        hold_output(size);
}

int put_out(const char *text) {
    int rc = std::fputs(text, stdout);
    held_output(std::strlen(text));
    return rc;
}

int write_error_reason(int err) {
    return err;
}

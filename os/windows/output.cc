// Standard output on Windows: a console is given UTF-16, anything else the
// bytes through the C library, buffered in blocks.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <io.h>

#include "windows-api.h"

#include "held.h"
#include "system.h"
#include "utf16.h"

namespace {

// Standard output as the system keeps it: a console takes UTF-16.
struct Output {
    HANDLE handle;
    bool console;
    int reason; // why the first write that failed did, as an errno value; 0: none failed
};

Output output = {INVALID_HANDLE_VALUE, false, 0};

} // namespace

void buffer_output(char *buf, std::size_t size) {
    DWORD mode;
    output.handle = GetStdHandle(STD_OUTPUT_HANDLE);
    output.console = GetConsoleMode(output.handle, &mode) != 0;
    // Only a console is a terminal: NUL and COM ports are character devices too,
    // which the C run-time would write a byte at a time.
    if (!output.console && std::setvbuf(stdout, buf, _IOFBF, size) == 0)
        hold_output(size);
}

// Whether the system's error why is that of a pipe whose reader has gone, however
// the system words it.
static bool pipe_gone(unsigned long why) {
    return why == ERROR_BROKEN_PIPE || why == ERROR_NO_DATA || why == ERROR_PIPE_NOT_CONNECTED;
}

// The reason for a write that failed just now with err: a pipe whose reader has
// gone is EPIPE.
static int reason_now(int err) {
    return pipe_gone(GetLastError()) || pipe_gone(_doserrno) ? EPIPE : err;
}

int put_out(const char *text) {
    static_assert(sizeof(wchar_t) == sizeof(char16_t), "UTF-16 is the system's wide text");
    char16_t wide[1024];

    while (output.console && *text != '\0') {
        std::size_t used;
        std::size_t len = console_text(text, &used, wide, sizeof wide / sizeof wide[0]);
        DWORD written;
        if (!WriteConsoleW(output.handle, reinterpret_cast<const wchar_t *>(wide),
                           static_cast<DWORD>(len), &written, nullptr))
            break; // the bytes then go to the console as they are, and report its failure
        text += used;
    }
    if (*text == '\0')
        return 0;
    int rc = std::fputs(text, stdout);
    held_output(std::strlen(text));
    // Told now, while the system's last error is the write's: the search's
    // calls after it set their own.
    if (rc == EOF && output.reason == 0)
        output.reason = reason_now(errno);
    return rc;
}

int put_line(const char *line, std::size_t) {
    return put_out(line);
}

// The C library keeps the system's error of the write that failed (_doserrno),
// and the reason is taken as the write fails: by the time it is asked, the
// search's calls and the C library's own may have set the thread's last error
// since, as they do under Wine.
int write_error_reason(int err) {
    return output.reason != 0 ? output.reason : reason_now(err);
}

// The little of the C library that gifls calls, for a program with no other: the
// string functions, errno and its messages, and standard output and standard
// error on handles 1 and 2, each "\n" written as CR LF, as DOS and OS/2 end lines.
#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "handles.h"
#include "system.h"

namespace {

// What the C library keeps for one standard stream; FILE is only its token.
struct Stream {
    std::uint16_t handle;
    bool error;
    bool closed;
    char *buf; // nullptr: written at the end of every call
    std::size_t size;
    std::size_t len;
};

// Where a stream without a buffer of its own gathers one call's text.
constexpr std::size_t STAGE = 64;

FILE out_token;
FILE err_token;
Stream out_stream = {1, false, false, nullptr, 0, 0};
Stream err_stream = {2, false, false, nullptr, 0, 0};
char stage[STAGE];
int error_number;

} // namespace

extern "C" {
FILE *stdout = &out_token;
FILE *stderr = &err_token;
}

static Stream *stream_of(FILE *fp) {
    return fp == &out_token ? &out_stream : fp == &err_token ? &err_stream : nullptr;
}

// The buffer a stream gathers into: its own, or the stage.
static char *gather(Stream *s, std::size_t *size) {
    *size = s->buf != nullptr ? s->size : STAGE;
    return s->buf != nullptr ? s->buf : stage;
}

// Writes what the stream has gathered. A write that takes less than all is a
// full disk.
static bool drain(Stream *s) {
    std::size_t size;
    char *buf = gather(s, &size);
    if (s->len == 0)
        return !s->error;
    std::uint16_t written;
    std::uint16_t rc = write_handle(s->handle, buf, static_cast<std::uint16_t>(s->len), &written);
    if (rc != 0 || written != s->len) {
        errno = rc == 6 ? EBADF : rc == 5 ? EACCES : rc != 0 ? EIO : ENOSPC;
        s->error = true;
    }
    s->len = 0;
    return !s->error;
}

// Puts text[0, len), which holds no line feed, into the stream as it is,
// writing the buffer each time it is full, so that a file takes whole blocks.
static bool put_run(Stream *s, const char *text, std::size_t len) {
    std::size_t size;
    char *buf = gather(s, &size);
    while (len > 0) {
        if (s->len == size && !drain(s))
            return false;
        std::size_t n = len < size - s->len ? len : size - s->len;
        std::memcpy(buf + s->len, text, n);
        s->len += n;
        text += n;
        len -= n;
    }
    return true;
}

// Puts len bytes of text into the stream, each '\n' as CR LF: the runs between
// line feeds copied whole.
static bool put_bytes(Stream *s, const char *text, std::size_t len) {
    while (len > 0) {
        const char *feed = static_cast<const char *>(std::memchr(text, '\n', len));
        std::size_t run = feed != nullptr ? static_cast<std::size_t>(feed - text) : len;
        if (!put_run(s, text, run))
            return false;
        if (feed == nullptr)
            return true;
        if (!put_run(s, "\r\n", 2))
            return false;
        text += run + 1;
        len -= run + 1;
    }
    return true;
}

// Ends one call on the stream: one without a buffer of its own is written now.
static int finish(Stream *s, int result) {
    if (s->buf == nullptr)
        drain(s);
    return s->error ? EOF : result;
}

// Formats the one conversion gifls's messages use, %s, and %% for a '%', into
// the stream; gives the characters written, as printf counts them.
static int format_to(Stream *s, const char *format, va_list ap) {
    std::size_t total = 0;
    for (const char *p = format; *p != '\0'; p++) {
        const char *text = p;
        std::size_t len = 1;
        if (p[0] == '%' && p[1] == 's') {
            text = va_arg(ap, const char *);
            len = std::strlen(text);
            p++;
        } else if (p[0] == '%' && p[1] == '%') {
            p++;
        }
        put_bytes(s, text, len);
        total += len;
    }
    return static_cast<int>(total);
}

extern "C" {

int *__errno_location() {
    return &error_number;
}

// The reasons are kept as pointers to their text, no room padded out; the C
// library's callers write nothing into what strerror gives.
char *strerror(int err) {
    static const char *const reasons[] = {
        "No space left on device", "Bad file descriptor",       "Permission denied",
        "Input/output error",      "No such file or directory", "Not a directory",
        "File name too long",      "Too many open files",       "Unknown error"};
    static const unsigned char codes[] = {ENOSPC, EBADF,   EACCES,       EIO,
                                          ENOENT, ENOTDIR, ENAMETOOLONG, EMFILE};
    unsigned i = 0;
    while (i < sizeof codes && codes[i] != err)
        i++;
    return const_cast<char *>(reasons[i]);
}

int fputs(const char *text, FILE *fp) {
    Stream *s = stream_of(fp);
    if (s == nullptr || s->closed)
        return EOF;
    put_bytes(s, text, std::strlen(text));
    return finish(s, 0);
}

int vfprintf(FILE *fp, const char *format, va_list ap) {
    Stream *s = stream_of(fp);
    if (s == nullptr || s->closed)
        return -1;
    int n = format_to(s, format, ap);
    return finish(s, n) == EOF ? -1 : n;
}

int fprintf(FILE *fp, const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    int n = vfprintf(fp, format, ap);
    va_end(ap);
    return n;
}

int printf(const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    int n = vfprintf(stdout, format, ap);
    va_end(ap);
    return n;
}

int fflush(FILE *fp) {
    Stream *s = stream_of(fp);
    if (s == nullptr || s->closed)
        return EOF;
    return drain(s) ? 0 : EOF;
}

int ferror(FILE *fp) {
    Stream *s = stream_of(fp);
    return s == nullptr || s->error;
}

// Writes what is left and closes the handle.
int fclose(FILE *fp) {
    Stream *s = stream_of(fp);
    if (s == nullptr || s->closed)
        return EOF;
    bool bad = !drain(s);
    s->closed = true;
    if (close_handle(s->handle) != 0 && !bad) {
        errno = EBADF;
        bad = true;
    }
    return bad ? EOF : 0;
}

} // extern "C"

// Gives standard output the buffer buf when it is a file, not a device.
void buffer_output(char *buf, std::size_t size) {
    if (handle_is_device(1) || size < 2)
        return;
    out_stream.buf = buf;
    out_stream.size = size;
}

// A line whose one line feed ends it goes into standard output's buffer at once,
// CR LF at its end, where the buffer has room: neither counted nor scanned for
// line feeds. Where it has not, its text and its CR LF go as runs.
int put_line(const char *line, std::size_t len) {
    Stream *s = &out_stream;
    std::size_t size;
    char *buf = gather(s, &size);
    if (s->closed || len == 0 || line[len - 1] != '\n')
        return fputs(line, stdout);
    if (len + 1 > size - s->len) {
        put_run(s, line, len - 1) && put_run(s, "\r\n", 2);
        return finish(s, 0);
    }
    char *at = buf + s->len;
    std::memcpy(at, line, len - 1);
    at[len - 1] = '\r';
    at[len] = '\n';
    s->len += len + 1;
    // A buffer of its own is written once full, as by fputs: finish's work then is only this.
    if (s->buf != nullptr)
        return s->error ? EOF : 0;
    return finish(s, 0);
}

// Standard output on POSIX: buffered in blocks where it is not a terminal, and
// what it holds written once it has waited a while; written in whole lines, so
// that a listing that SIGINT, SIGTERM or SIGHUP cuts short ends at a line's end.
//
// Those signals, where they would end the process, are blocked on the thread
// that writes from the first byte its buffer takes until a write leaves the
// buffer empty after a line's end, and on every other thread for good (they
// start so). One that comes meanwhile waits, and ends the process by its
// default action once they are let through again: after a write that ends a
// line, never during one, and never while a line is only begun. Whoever
// flushes the stream meanwhile (a message's flush, the last at the end) writes
// with them blocked too. No handler is set: the process dies by the signal.
// SIGPIPE stays as it was: its reader gone, a pipe takes nothing more.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include "held.h"
#include "system.h"

namespace {

// The signals kept from the writes, and where the writing stands.
struct Fence {
    bool buffered;   // standard output is written in blocks
    bool any;        // fatal holds a signal
    bool blocked;    // fatal is blocked on the writing thread
    bool line_ended; // the last byte put ends a line, or none was put
    bool shielded;   // fatal was blocked for a quiet thread's start, before_quiet to give back
    sigset_t fatal;  // those that would end the process as they come
    sigset_t before_quiet; // the mask of the thread that starts a quiet one
};

Fence fence = {false, false, false, true, false, {}, {}};

} // namespace

// Chooses the signals to keep from the writes: SIGINT, SIGTERM and SIGHUP where
// their action is the default and they are not blocked already. One that is
// ignored (nohup's SIGHUP) or blocked by whoever started gifls stays so.
static void choose_fatal() {
    sigemptyset(&fence.fatal);
    sigset_t mask;
    if (pthread_sigmask(SIG_BLOCK, nullptr, &mask) != 0)
        return;
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction now;
        if (sigaction(sig, nullptr, &now) != 0 || (now.sa_flags & SA_SIGINFO) != 0 ||
            now.sa_handler != SIG_DFL || sigismember(&mask, sig) != 0)
            continue;
        sigaddset(&fence.fatal, sig);
        fence.any = true;
    }
}

// Lets the signals through on the writing thread: one that came while they were
// blocked ends the process here.
static void let_through() {
    if (!fence.blocked)
        return;
    fence.blocked = false;
    pthread_sigmask(SIG_UNBLOCK, &fence.fatal, nullptr);
}

// Once the buffer is written: after a line's end nothing of a line is held.
static void written() {
    if (fence.line_ended)
        let_through();
}

// Blocks the signals on the calling thread before it starts a thread that never
// writes, which keeps them blocked; gives back the caller's mask after.
static void shield(bool starting) {
    // Only the writing thread starts workers; while it holds lines they are
    // blocked on it already.
    if (starting && !fence.blocked) {
        fence.shielded = true;
        pthread_sigmask(SIG_BLOCK, &fence.fatal, &fence.before_quiet);
    } else if (!starting && fence.shielded) {
        fence.shielded = false;
        pthread_sigmask(SIG_SETMASK, &fence.before_quiet, nullptr);
    }
}

// At the end, the stream written and closed: a signal that came during the last
// writes ends the process as it would have then.
static void at_exit() {
    let_through();
}

void buffer_output(char *buf, std::size_t size) {
    if (isatty(STDOUT_FILENO) || std::setvbuf(stdout, buf, _IOFBF, size) != 0)
        return;
    fence.buffered = true;
    choose_fatal();
    if (fence.any && std::atexit(at_exit) != 0)
        fence.any = false;
    hold_output(size, written, fence.any ? shield : nullptr);
}

int put_out(const char *text) {
    std::size_t len = std::strlen(text);
    bool over = false;
    if (fence.buffered && len > 0) {
        // A full block is written at the end of the line before, not where the
        // stream's buffer fills.
        if (fence.line_ended && !held_fits(len))
            write_held();
        if (fence.any && !fence.blocked) {
            fence.blocked = true;
            pthread_sigmask(SIG_BLOCK, &fence.fatal, nullptr);
        }
        // A line too long for the room left, or for a block, is begun in a write
        // by the stream: the rest of it goes at its end, nothing held.
        over = !held_fits(len);
        fence.line_ended = text[len - 1] == '\n';
    }
    int rc = std::fputs(text, stdout);
    held_output(len, fence.line_ended);
    if (over && fence.line_ended)
        write_held();
    return rc;
}

int put_line(const char *line, std::size_t) {
    return put_out(line);
}

int write_error_reason(int err) {
    return err;
}

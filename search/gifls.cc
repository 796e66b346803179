// gifls: lists the GIF files that match wildcard patterns, with each one's
// size, last-write time, logical screen size and colour count.
#include <cstdio>
#include <cstring>

#include "dosfind.h"
#include "entry.h"
#include "line.h"
#include "util.h"

#ifndef GIFLS_VERSION
#define GIFLS_VERSION "unknown"
#endif

namespace {

// The default pattern, meant for GIF files whatever the case of their names.
const char *const kDefault = "*.GIF";

// Where one argument's lines come from, and what searches it.
struct Target {
    const char *dir;     // the directory as the argument gives it, or "."
    std::size_t dir_len; // without the separators that end it
    bool directory;      // the argument names a directory: search it with kDefault
};

// What the listing has shown, for the headings between runs of lines.
struct Listing {
    bool headings;         // the arguments lie in more than one directory
    const char *shown;     // the directory of the last heading shown, or nullptr
    std::size_t shown_len; // its length
    bool found;            // a search found something
    USHORT status;         // the first result of a close that failed
};

} // namespace

// Lists every entry one search finds, heading (when not nullptr) before the first
// line; false when it finds none. *headed tells whether the heading was shown,
// *close_rc takes the result of closing the search.
static bool list_search(const char *pattern, USHORT attribute, const char *heading, bool *headed,
                        USHORT *close_rc) {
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
        if (show_entry(&findbuf, *headed ? nullptr : heading))
            *headed = true;
    while (!std::ferror(stdout) && DosFindNext(hdir, &findbuf, sizeof findbuf, &count) == NO_ERROR);
    *close_rc = DosFindClose(hdir);
    return true;
}

// Where the lines of arg, taken as a pattern or name, come from: its directory part.
static Target named_target(const char *arg) {
    std::size_t name = name_offset(arg);
    if (name == 0)
        return {".", 1, false};
    return {arg, trim_separators(arg, name), false};
}

// Tells where arg's lines come from: a directory named is that directory, a
// pattern or name its directory part.
static Target target_of(const char *arg) {
    USHORT attr = 0;
    std::size_t len = std::strlen(arg);
    if (DosQFileMode(arg, &attr, 0) == NO_ERROR && (attr & FILE_DIRECTORY) != 0)
        return {arg, trim_separators(arg, len), true};
    return named_target(arg);
}

static bool same_dir(const Target &t, const char *dir, std::size_t len) {
    return t.dir_len == len && std::memcmp(t.dir, dir, len) == 0;
}

// Whether the arguments lie in more than one directory.
static bool several_dirs(char *const *args, int n) {
    Target first = target_of(args[0]);
    for (int i = 1; i < n; i++)
        if (!same_dir(target_of(args[i]), first.dir, first.dir_len))
            return true;
    return false;
}

// Puts the pattern that searches directory t with the default into out: the
// directory, a separator unless it ends where a name may begin, and kDefault.
// False when it does not fit.
static bool directory_pattern(const Target &t, char *out, std::size_t size) {
    std::size_t tail = std::strlen(kDefault);
    if (t.dir_len + 1 + tail >= size)
        return false;
    std::memcpy(out, t.dir, t.dir_len);
    out[t.dir_len] = '\0';
    std::size_t at = t.dir_len;
    if (name_offset(out) != at)
        out[at++] = path_separator();
    std::memcpy(out + at, kDefault, tail + 1);
    return true;
}

// Lists what one search finds for t, a heading first when the listing has them
// and its lines begin a new run; false when it finds nothing.
static bool list_target(const Target &t, const char *pattern, USHORT attribute, Listing *l) {
    static_assert(CCHMAXPATH < 128 * 1024, "the heading lives on the stack");
    char heading[CCHMAXPATH + 4];
    bool new_run = l->headings && (l->shown == nullptr || !same_dir(t, l->shown, l->shown_len));
    if (new_run)
        format_heading(t.dir, t.dir_len, l->shown != nullptr, heading, sizeof heading);

    bool headed = !new_run;
    USHORT rc = NO_ERROR;
    if (!list_search(pattern, attribute, heading, &headed, &rc))
        return false;
    l->found = true;
    if (l->status == NO_ERROR)
        l->status = rc;
    if (new_run && headed) {
        l->shown = t.dir;
        l->shown_len = t.dir_len;
    }
    return true;
}

// Lists what one argument names. It is searched for as it is first: a directory
// finds nothing so, and only then is it asked whether it is one, so that a name
// costs no more than its own lookup.
static void list_argument(const char *arg, Listing *l) {
    static_assert(CCHMAXPATH < 128 * 1024, "the pattern lives on the stack");
    char dir_pattern[CCHMAXPATH];
    if (list_target(named_target(arg), arg, 0, l))
        return;
    Target t = target_of(arg);
    if (t.directory && directory_pattern(t, dir_pattern, sizeof dir_pattern))
        list_target(t, dir_pattern, FIND_ANY_CASE, l);
}

// Writes text alone and gives the status to end with: 0, or 1 when the write failed.
static int answer(const char *text) {
    put_out(text);
    return fshut(stdout, write_error_reason) != 0 ? 1 : 0;
}

int main(int argc, char *argv[]) {
    char outbuf[OUTPUT_BUFFER];
    buffer_output(outbuf, sizeof outbuf);

    int first = 1;
    if (argc >= 2 && std::strcmp(argv[1], "--help") == 0)
        return answer(usage_text());
    if (argc >= 2 && std::strcmp(argv[1], "--version") == 0)
        return answer("gifls " GIFLS_VERSION "\n");
    if (argc >= 2 && std::strcmp(argv[1], "--") == 0)
        first = 2;

    // Each argument is searched in turn, in the order given.
    Listing l = {false, nullptr, 0, false, NO_ERROR};
    if (argc <= first) {
        bool headed = true;
        l.found = list_search(kDefault, FIND_ANY_CASE, nullptr, &headed, &l.status);
    } else {
        l.headings = several_dirs(argv + first, argc - first);
        for (int i = first; i < argc && !std::ferror(stdout); i++)
            list_argument(argv[i], &l);
    }

    int exit_status = l.status & 0xFF;
    // The message's length, 16, is the status that tells callers nothing matched.
    if (!l.found)
        exit_status = std::printf("No GIFs here...\n");
    if (fshut(stdout, write_error_reason) != 0)
        return 1;
    return exit_status;
}

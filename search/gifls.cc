// gifls: lists the GIF files that match wildcard patterns, with each one's
// size, last-write time, logical screen size and colour count.
#include <cstdio>
#include <cstring>

#include "dosfind.h"
#include "entry.h"
#include "line.h"
#include "options.h"
#include "util.h"

#ifndef GIFLS_VERSION
#define GIFLS_VERSION "unknown"
#endif

namespace {

const char *const kUsage =
    "usage: gifls [--] [pattern | file | directory ...]\n"
    "Lists GIF files, one line each: name, extension, size, last-write date and\n"
    "time, and the logical screen width x height x colours read from the header.\n"
    "\n"
    "  pattern    * and ? match names in the pattern's directory: art/*.gif\n"
    "  file       a name that is there is listed as itself, whatever it holds\n"
    "  directory  lists the directory's *.GIF files, in any case\n"
    "  (none)     lists *.GIF, in any case, in the current directory\n"
    "  --         what follows is an operand, even --help or -l\n"
    "  -h, --help shows this, --version the version\n"
    "\n"
    "Exit status: 0 something was found; 16 nothing was, and the output is\n"
    "\"No GIFs here...\"; 1 standard output could not be written; 6 a search\n"
    "did not close cleanly. More in the manual page: man gifls, or gifls.txt\n"
    "beside gifls.exe, or README.TXT beside GIFLS.COM.\n";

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

// What one search is for: a pattern, or names given outright.
struct Query {
    const char *pattern; // nullptr for names
    USHORT attribute;    // the pattern's
    char *const *names;
    int count;
    int known; // of the names, the first that are known to be ordinary files
};

} // namespace

// Begins the search for q on the standing handle, its first entry in *findbuf.
static USHORT begin_query(const Query &q, FILEFINDBUF *findbuf) {
    static_assert(CCHMAXPATH < 128 * 1024, "the pattern buffer lives on the stack");
    char search_pattern[CCHMAXPATH];
    HDIR hdir = HDIR_SYSTEM;
    USHORT count = 1;
    if (q.pattern == nullptr)
        return DosFindNames(q.names, static_cast<ULONG>(q.count), static_cast<ULONG>(q.known),
                            &hdir, findbuf, sizeof *findbuf, &count);
    std::size_t len = std::strlen(q.pattern);
    if (len >= sizeof search_pattern)
        return ERROR_FILENAME_EXCED_RANGE;
    std::memcpy(search_pattern, q.pattern, len + 1);
    return DosFindFirst(search_pattern, &hdir, q.attribute, findbuf, sizeof *findbuf, &count, 0);
}

// Lists every entry one search finds, heading (when not nullptr) before the first
// line; false when it finds none. *headed tells whether the heading was shown,
// *close_rc takes the result of closing the search.
static bool list_search(const Query &q, const char *heading, bool *headed, USHORT *close_rc) {
    HDIR hdir = HDIR_SYSTEM;
    USHORT count = 1;
    FILEFINDBUF findbuf;
    if (begin_query(q, &findbuf) != NO_ERROR)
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
// pattern or name its directory part. *ordinary tells whether arg is an ordinary file.
static Target target_of(const char *arg, bool *ordinary) {
    USHORT attr = 0;
    std::size_t len = std::strlen(arg);
    bool there = DosQFileMode(arg, &attr, 0) == NO_ERROR;
    *ordinary = there && (attr & FILE_NOT_ORDINARY) == 0;
    if (there && (attr & FILE_DIRECTORY) != 0)
        return {arg, trim_separators(arg, len), true};
    return named_target(arg);
}

static bool same_dir(const Target &t, const char *dir, std::size_t len) {
    return t.dir_len == len && std::memcmp(t.dir, dir, len) == 0;
}

// Whether the arguments lie in more than one directory: one argument lies in one.
// *known takes how many of the first arguments it found to be ordinary files, on
// the way, so that their search need not look them up again.
static bool several_dirs(char *const *args, int n, int *known) {
    *known = 0;
    if (n < 2)
        return false;
    bool ordinary = false;
    Target first = target_of(args[0], &ordinary);
    bool leading = ordinary;
    *known = ordinary ? 1 : 0;
    for (int i = 1; i < n; i++) {
        Target t = target_of(args[i], &ordinary);
        leading = leading && ordinary;
        *known += leading ? 1 : 0;
        if (!same_dir(t, first.dir, first.dir_len))
            return true;
    }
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
static bool list_target(const Target &t, const Query &q, Listing *l) {
    static_assert(CCHMAXPATH < 128 * 1024, "the heading lives on the stack");
    char heading[CCHMAXPATH + 4];
    bool new_run = l->headings && (l->shown == nullptr || !same_dir(t, l->shown, l->shown_len));
    if (new_run)
        format_heading(t.dir, t.dir_len, l->shown != nullptr, heading, sizeof heading);

    bool headed = !new_run;
    USHORT rc = NO_ERROR;
    if (!list_search(q, heading, &headed, &rc))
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

// Lists the *.GIF files of the directory t.
static void list_directory(const Target &t, Listing *l) {
    static_assert(CCHMAXPATH < 128 * 1024, "the pattern lives on the stack");
    char dir_pattern[CCHMAXPATH];
    if (directory_pattern(t, dir_pattern, sizeof dir_pattern))
        list_target(t, {dir_pattern, FIND_ANY_CASE, nullptr, 0, 0}, l);
}

// Lists what one argument names, searched for alone. It is searched for as it is
// first: a directory finds nothing so, and only then is it asked whether it is one.
static void list_argument(const char *arg, Listing *l) {
    if (list_target(named_target(arg), {arg, 0, nullptr, 0, 0}, l))
        return;
    bool ordinary;
    Target t = target_of(arg, &ordinary);
    if (t.directory)
        list_directory(t, l);
}

// How many of the n arguments from args[0] on lie in its directory part.
static int same_dir_run(char *const *args, int n) {
    Target t = named_target(args[0]);
    int run = 1;
    while (run < n && same_dir(named_target(args[run]), t.dir, t.dir_len))
        run++;
    return run;
}

// Lists the run of n arguments from args[0] on, which lie in one directory part:
// the names searched for as one search, so that they are looked up and read
// ahead as a directory's entries are (the first known of them need no lookup);
// then the argument it ended before, if any, alone: a directory (which the
// search has told), a pattern, a name that is not there. Gives how many
// arguments it listed.
static int list_arguments(char *const *args, int run, int known, Listing *l) {
    list_target(named_target(args[0]), {nullptr, 0, args, run, known < run ? known : run}, l);
    USHORT attr = 0;
    int taken = static_cast<int>(DosFindNamesTaken(&attr));
    if (taken >= run || std::ferror(stdout))
        return run;
    const char *arg = args[taken];
    if ((attr & FILE_DIRECTORY) != 0)
        list_directory({arg, trim_separators(arg, std::strlen(arg)), true}, l);
    else
        list_argument(arg, l);
    return taken + 1;
}

// Writes text alone and gives the status to end with: 0, or 1 when the write failed.
static int answer(const char *text) {
    put_out(text);
    return fshut(stdout, write_error_reason) != 0 ? 1 : 0;
}

// Reports the unknown option arg on standard error; gives the status to end with.
static int unknown_option(const char *arg) {
    char shown[CCHMAXPATH + 32];
    const char *lead = "unknown option '";
    std::size_t at = std::strlen(lead);
    std::memcpy(shown, lead, at);
    std::size_t len = std::strlen(arg);
    if (len > CCHMAXPATH)
        len = CCHMAXPATH;
    at += static_cast<std::size_t>(format_shown(arg, len, shown + at, sizeof shown - at - 2));
    std::memcpy(shown + at, "'", 2);
    warn(shown);
    std::fputs("Try 'gifls --help' for more information.\n", stderr);
    return 2;
}

int main(int argc, char *argv[]) {
    char outbuf[OUTPUT_BUFFER];
    buffer_output(outbuf, sizeof outbuf);

    Options o = read_options(argc, argv);
    if (o.action == ACT_HELP)
        return answer(kUsage);
    if (o.action == ACT_VERSION)
        return answer("gifls " GIFLS_VERSION "\n");
    if (o.action == ACT_UNKNOWN)
        return unknown_option(o.unknown);
    int first = o.first;

    // Each argument is searched in turn, in the order given.
    Listing l = {false, nullptr, 0, false, NO_ERROR};
    if (argc <= first) {
        bool headed = true;
        l.found =
            list_search({kDefault, FIND_ANY_CASE, nullptr, 0, 0}, nullptr, &headed, &l.status);
    } else {
        int known = 0;
        l.headings = several_dirs(argv + first, argc - first, &known);
        // A run of arguments in one directory part goes on after an argument
        // that ends its search, up to its end.
        int run_end = first;
        for (int i = first; i < argc && !std::ferror(stdout);) {
            if (i >= run_end)
                run_end = i + same_dir_run(argv + i, argc - i);
            int listed = list_arguments(argv + i, run_end - i, known > 0 ? known : 0, &l);
            i += listed;
            known -= listed;
        }
    }

    int exit_status = l.status & 0xFF;
    // The message's length, 16, is the status that tells callers nothing matched.
    if (!l.found)
        exit_status = std::printf("No GIFs here...\n");
    if (fshut(stdout, write_error_reason) != 0)
        return 1;
    return exit_status;
}

// gifls: lists the GIF files that match wildcard patterns, with each one's
// size, last-write time, logical screen size and colour count.
#include <cerrno>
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

// The default pattern, meant for GIF files whatever the case of their names.
const char *const kDefault = "*.GIF";

// Where one argument's lines come from, and what searches it.
struct Target {
    const char *dir;     // the directory as the argument gives it, or "."
    std::size_t dir_len; // without the separators that end it
    bool directory;      // the argument names a directory: search it with kDefault
    bool bare;           // the argument has no directory part: "." stands for it
};

// What the listing has shown, for the headings between runs of lines.
struct Listing {
    bool headings;         // the arguments lie in more than one directory
    const char *shown;     // the directory of the last heading shown, or nullptr
    std::size_t shown_len; // its length
    bool found;            // a line, or a JSON object, was listed
    USHORT status;         // the first result of a close that failed
    bool failed;           // something named, matched or walked was not listed, and was reported
    bool json;             // each file a JSON object, for --json
    bool tree;             // -R: a directory searched is searched with its tree
    // The directory operands wait for the names and patterns, as with ls: the
    // first and the last of the arguments that named one, nullptr for none.
    char *const *dirs_first;
    char *const *dirs_last;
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

// The errno value whose text, the system's own, says why a search or a lookup gave rc.
static int reason_of(USHORT rc) {
    if (rc >= ERROR_ERRNO && rc < ERROR_ERRNO_END)
        return rc - ERROR_ERRNO;
    switch (rc) {
    case ERROR_ACCESS_DENIED:
        return EACCES;
    case ERROR_DIRECTORY:
        return ENOTDIR;
    case ERROR_FILENAME_EXCED_RANGE:
        return ENAMETOOLONG;
    case ERROR_TOO_MANY_OPEN_FILES:
        return EMFILE;
    case ERROR_READ_FAULT:
        return EIO;
    default:
        return ENOENT;
    }
}

// Says on standard error why what[0, len), an operand, a directory or a file,
// gave rc: "gifls: what: reason", its control characters shown as a name's are;
// the listing then is not whole.
static void report(const char *what, std::size_t len, USHORT rc, Listing *l) {
    l->failed = true;
    static_assert(CCHMAXPATH < 128 * 1024, "the message lives on the stack");
    char shown[CCHMAXPATH + 64];
    // Reasons that no errno value has: a tree's directory that was not walked.
    const char *why = rc == ERROR_DIRECTORY_LOOP ? ": not entered: a directory on its own path"
                      : rc == ERROR_DIRECTORY_CHANGED
                          ? ": not walked on: a directory replaced while closed"
                          : nullptr;
    // An operand too long for a path shows whole all the same: the room past
    // CCHMAXPATH holds the longest that DOS passes (126 characters), and a
    // Windows command line holds none longer than CCHMAXPATH.
    std::size_t room = sizeof shown - (why != nullptr ? std::strlen(why) : 0);
    std::size_t at = static_cast<std::size_t>(format_shown(what, len, shown, room));
    if (why == nullptr) {
        warn_reason(shown, reason_of(rc));
        return;
    }
    std::memcpy(shown + at, why, std::strlen(why) + 1);
    warn(shown);
}

// Reports why the search of what failed with rc, unless it only found nothing.
static void report_failure(const char *what, std::size_t len, USHORT rc, Listing *l) {
    if (rc != NO_ERROR && rc != ERROR_NO_MORE_FILES)
        report(what, len, rc, l);
}

// Says why the file name, found in the directory dir[0, len) (nullptr: the one an
// argument without a directory part leaves), could not be listed: rc says why.
static void report_file(const char *dir, std::size_t len, char separator, const char *name,
                        USHORT rc, Listing *l) {
    static_assert(CCHMAXPATH < 128 * 1024, "the path lives on the stack");
    char path[CCHMAXPATH + CCHMAXNAME + 2];
    std::size_t at = 0;
    if (dir != nullptr) {
        at = len < CCHMAXPATH ? len : CCHMAXPATH;
        std::memcpy(path, dir, at);
        path[at] = '\0';
        if (name_offset(path) != at)
            path[at++] = separator;
    }
    std::size_t name_len = std::strlen(name);
    std::memcpy(path + at, name, name_len + 1);
    report(path, at + name_len, rc, l);
}

// Where a JSON object's path begins: its directory, of len bytes, and the
// separator after it; a dir of nullptr: the name alone.
struct JsonDir {
    const char *dir;
    std::size_t len;
    char separator;
};

// The separator that t's argument has after its directory, where it has one;
// else the system's.
static char json_separator(const Target &t) {
    char separator = path_separator();
    if (!t.bare && (t.dir[t.dir_len] == '/' || t.dir[t.dir_len] == separator))
        separator = t.dir[t.dir_len];
    return separator;
}

// The directory of the JSON paths of the files of path[0, len), a directory of
// the tree whose root is t's: the root as the argument gives it, and a directory
// below a root that the argument left out, as "." stands for it, without "./".
static JsonDir tree_json_dir(const Target &t, const char *path, std::size_t len) {
    if (len <= t.dir_len)
        return {t.bare ? nullptr : t.dir, t.dir_len, json_separator(t)};
    // A path the system would not take back as printed comes whole.
    if (t.bare && std::memcmp(path, t.dir, t.dir_len) == 0)
        return {path + t.dir_len + 1, len - t.dir_len - 1, path_separator()};
    return {path, len, path_separator()};
}

// Lists every entry one search finds for t, heading (when not nullptr) before
// the first line, or, with json, each as a JSON object whose path is in t's
// directory; a file that could not be listed, and a directory that could not
// be read on, are reported. NO_ERROR, or why it found none (ERROR_NO_MORE_FILES:
// nothing matched). *headed: whether the heading has been shown, set once it
// is; *close_rc takes the result of closing the search.
static USHORT list_search(const Query &q, const Target &t, bool json, const char *heading,
                          bool *headed, USHORT *close_rc, Listing *l) {
    HDIR hdir = HDIR_SYSTEM;
    USHORT count = 1;
    FILEFINDBUF findbuf;
    USHORT rc = begin_query(q, &findbuf);
    if (rc != NO_ERROR)
        return rc;
    const char *dir = !t.bare ? t.dir : nullptr;
    char separator = json_separator(t);
    do {
        if (json ? show_json(&findbuf, dir, t.dir_len, separator)
                 : show_entry(&findbuf, *headed ? nullptr : heading))
            *headed = l->found = true;
        else if (USHORT why = found_error(findbuf.achName))
            report_file(dir, t.dir_len, separator, findbuf.achName, why, l);
    } while (!std::ferror(stdout) &&
             (rc = DosFindNext(hdir, &findbuf, sizeof findbuf, &count)) == NO_ERROR);
    *close_rc = DosFindClose(hdir);
    if (!std::ferror(stdout))
        report_failure(t.dir, t.dir_len, rc, l);
    return NO_ERROR;
}

// Where the lines of arg, taken as a pattern or name, come from: its directory part.
static Target named_target(const char *arg) {
    std::size_t name = name_offset(arg);
    if (name == 0)
        return {".", 1, false, true};
    return {arg, trim_separators(arg, name), false, false};
}

// Tells where arg's lines come from: a directory named is that directory, a
// pattern or name its directory part. *ordinary is set true when arg is an
// ordinary file; *mode_rc takes what DosQFileMode gave for it.
static Target target_of(const char *arg, bool *ordinary, USHORT *mode_rc) {
    USHORT attr = 0;
    std::size_t len = std::strlen(arg);
    *mode_rc = DosQFileMode(arg, &attr, 0);
    bool there = *mode_rc == NO_ERROR;
    *ordinary = there && (attr & FILE_NOT_ORDINARY) == 0;
    if (there && (attr & FILE_DIRECTORY) != 0)
        return {arg, trim_separators(arg, len), true, false};
    return named_target(arg);
}

static bool same_dir(const Target &t, const char *dir, std::size_t len) {
    return t.dir_len == len && std::memcmp(t.dir, dir, len) == 0;
}

// Whether the arguments lie in more than one directory (a single argument never does).
// *known takes how many of the first arguments it found to be ordinary files, on
// the way, so that their search need not look them up again.
static bool several_dirs(char *const *args, int n, int *known) {
    *known = 0;
    if (n < 2)
        return false;
    bool ordinary = false;
    USHORT rc;
    Target first = target_of(args[0], &ordinary, &rc);
    bool leading = ordinary;
    *known = ordinary ? 1 : 0;
    for (int i = 1; i < n; i++) {
        Target t = target_of(args[i], &ordinary, &rc);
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

static USHORT list_tree(const Query &q, const Target &t, Listing *l);

// Lists what one search finds for t, a heading first when the listing has them
// and its lines begin a new run; NO_ERROR, or why it found nothing.
static USHORT list_target(const Target &t, const Query &q, Listing *l) {
    if ((q.attribute & FIND_TREE) != 0)
        return list_tree(q, t, l);
    static_assert(CCHMAXPATH < 128 * 1024, "the heading lives on the stack");
    char heading[CCHMAXPATH + 4];
    bool new_run = l->headings && (l->shown == nullptr || !same_dir(t, l->shown, l->shown_len));
    if (new_run)
        format_heading(t.dir, t.dir_len, l->shown != nullptr, heading, sizeof heading);

    bool headed = !new_run;
    USHORT close_rc = NO_ERROR;
    USHORT rc = list_search(q, t, l->json, heading, &headed, &close_rc, l);
    if (rc != NO_ERROR)
        return rc;
    if (l->status == NO_ERROR)
        l->status = close_rc;
    if (new_run && headed) {
        l->shown = t.dir;
        l->shown_len = t.dir_len;
    }
    return NO_ERROR;
}

// What a heading that a tree's directory showed leaves as the one shown last: no
// directory that a later run could share.
const char kTreeShown[] = "";

// Lists every file that the search of a tree finds for q, from the directory of
// t on, each directory's run of lines headed but in JSON; NO_ERROR, or why the
// root could not be searched. A directory that could not be entered is reported.
static USHORT list_tree(const Query &q, const Target &t, Listing *l) {
    static_assert(CCHMAXPATH < 128 * 1024, "the heading lives on the stack");
    char heading[CCHMAXPATH + 4];
    HDIR hdir = HDIR_SYSTEM;
    USHORT count = 1;
    FILEFINDBUF findbuf;
    USHORT rc = begin_query(q, &findbuf);
    if (rc != NO_ERROR)
        return rc;
    bool headed = true;
    JsonDir dir = tree_json_dir(t, t.dir, t.dir_len);
    // The directory handed over last, whose files come next.
    const char *at = t.dir;
    ULONG at_len = static_cast<ULONG>(t.dir_len);
    do {
        if ((findbuf.attrFile & FILE_DIRECTORY) != 0) {
            const char *path;
            ULONG len;
            USHORT why = DosFindPath(hdir, &path, &len);
            if (why != NO_ERROR) {
                report(path, len, why, l);
                continue;
            }
            at = path;
            at_len = len;
            if (l->json)
                dir = tree_json_dir(t, path, len);
            else
                headed =
                    format_heading(path, len, l->shown != nullptr, heading, sizeof heading) == 0;
            continue;
        }
        if (l->json ? show_json(&findbuf, dir.dir, dir.len, dir.separator)
                    : show_entry(&findbuf, headed ? nullptr : heading)) {
            headed = l->found = true;
            l->shown = kTreeShown;
            l->shown_len = 1;
        } else if (USHORT why = found_error(findbuf.achName)) {
            report_file(at, at_len, path_separator(), findbuf.achName, why, l);
        }
    } while (!std::ferror(stdout) &&
             DosFindNext(hdir, &findbuf, sizeof findbuf, &count) == NO_ERROR);
    USHORT close_rc = DosFindClose(hdir);
    if (l->status == NO_ERROR)
        l->status = close_rc;
    return NO_ERROR;
}

// Lists the *.GIF files of the directory t, which the operand arg names; a
// directory that cannot be read is reported.
static void list_directory(const Target &t, const char *arg, Listing *l) {
    static_assert(CCHMAXPATH < 128 * 1024, "the pattern lives on the stack");
    char dir_pattern[CCHMAXPATH];
    if (!directory_pattern(t, dir_pattern, sizeof dir_pattern)) {
        report(arg, std::strlen(arg), ERROR_FILENAME_EXCED_RANGE, l);
        return;
    }
    USHORT attribute = FIND_ANY_CASE | (l->tree ? FIND_TREE : 0);
    report_failure(arg, std::strlen(arg),
                   list_target(t, {dir_pattern, attribute, nullptr, 0, 0}, l), l);
}

// Keeps the argument at slot, a directory, for the directories' turn.
static void defer_directory(char *const *slot, Listing *l) {
    if (l->dirs_first == nullptr)
        l->dirs_first = slot;
    l->dirs_last = slot;
}

// Lists the directories among the arguments that were kept for their turn, in
// the order given.
static void list_directories(Listing *l) {
    if (l->dirs_first == nullptr)
        return;
    char *const *last = l->dirs_last;
    for (char *const *slot = l->dirs_first; slot <= last && !std::ferror(stdout); slot++) {
        bool ordinary;
        USHORT mode_rc;
        Target t = target_of(*slot, &ordinary, &mode_rc);
        if (t.directory)
            list_directory(t, *slot, l);
    }
}

// Lists what one argument names, searched for alone. It is first searched for as
// given: a directory finds nothing that way, and only then is it asked whether it
// is one; a directory waits for the directories' turn. An argument that finds
// nothing is reported when it is not there (a name), when its directory part
// cannot be searched (a pattern, with wildcards), or when it is too long for the
// system; a pattern that matches nothing, and a name that is there but no
// ordinary file, are not reported.
// With -R a pattern is searched for in the tree of its directory part.
static void list_argument(char *const *slot, Listing *l) {
    const char *arg = *slot;
    Target named = named_target(arg);
    bool pattern = false;
    for (const char *c = arg + name_offset(arg); *c != '\0'; c++)
        pattern = pattern || *c == '*' || *c == '?';
    USHORT attribute = pattern && l->tree ? FIND_TREE : 0;
    USHORT rc = list_target(named, {arg, attribute, nullptr, 0, 0}, l);
    if (rc == NO_ERROR)
        return;
    bool ordinary;
    USHORT mode_rc;
    Target t = target_of(arg, &ordinary, &mode_rc);
    bool unsearched = rc == ERROR_PATH_NOT_FOUND || rc == ERROR_ACCESS_DENIED ||
                      rc == ERROR_DIRECTORY || rc == ERROR_READ_FAULT;
    if (t.directory)
        defer_directory(slot, l);
    else if (rc == ERROR_FILENAME_EXCED_RANGE)
        report(arg, std::strlen(arg), rc, l);
    else if (!pattern && mode_rc != NO_ERROR)
        report(arg, std::strlen(arg), mode_rc, l);
    else if (pattern && unsearched)
        report(named.dir, named.dir_len, rc, l);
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
// then the argument it ended before, if any, alone: a pattern, a name that is
// not there; a directory (the search found it is one) waits for its turn. Gives
// how many arguments it took.
static int list_arguments(char *const *args, int run, int known, Listing *l) {
    list_target(named_target(args[0]), {nullptr, 0, args, run, known < run ? known : run}, l);
    USHORT attr = 0;
    int taken = static_cast<int>(DosFindNamesTaken(&attr));
    if (taken >= run || std::ferror(stdout))
        return run;
    if ((attr & FILE_DIRECTORY) != 0)
        defer_directory(args + taken, l);
    else
        list_argument(args + taken, l);
    return taken + 1;
}

// Writes text alone and gives the status to end with: 0, or 1 when the write failed.
static int answer(const char *text) {
    put_out(text);
    return fshut(stdout, write_error_reason) != 0 ? 1 : 0;
}

// Reports the argument arg, an option or a switch that gifls does not know, on
// standard error: what, the argument quoted, then the hint; gives the status to
// end with.
static int refuse(const char *what, const char *arg, const char *hint) {
    char shown[CCHMAXPATH + 32];
    std::size_t at = std::strlen(what);
    std::memcpy(shown, what, at);
    std::size_t len = std::strlen(arg);
    if (len > CCHMAXPATH)
        len = CCHMAXPATH;
    at += static_cast<std::size_t>(format_shown(arg, len, shown + at, sizeof shown - at - 2));
    std::memcpy(shown + at, "'", 2);
    warn(shown);
    std::fputs(hint, stderr);
    return 2;
}

int main(int argc, char *argv[]) {
    char outbuf[OUTPUT_BUFFER];
    buffer_output(outbuf, sizeof outbuf);

    Options o = read_options(argc, argv);
    if (o.action == ACT_HELP)
        return answer(usage_text());
    if (o.action == ACT_VERSION)
        return answer("gifls " GIFLS_VERSION "\n");
    if (o.action == ACT_UNKNOWN)
        return refuse("unknown option '", o.unknown, "Try 'gifls --help' for more information.\n");
    if (o.action == ACT_BAD_SWITCH)
        return refuse("invalid switch '", o.unknown, switch_hint());
    int first = o.first;
    int end = o.end;

    // The names and patterns in the order given, then the directories.
    Listing l = {o.recursive && !o.json,
                 nullptr,
                 0,
                 false,
                 NO_ERROR,
                 false,
                 o.json,
                 o.recursive,
                 nullptr,
                 nullptr};
    const Target here = {".", 1, true, true};
    if (end <= first && o.recursive) {
        report_failure(".", 1,
                       list_target(here, {kDefault, FIND_ANY_CASE | FIND_TREE, nullptr, 0, 0}, &l),
                       &l);
    } else if (end <= first) {
        bool headed = true;
        USHORT rc = list_search({kDefault, FIND_ANY_CASE, nullptr, 0, 0}, here, o.json, nullptr,
                                &headed, &l.status, &l);
        report_failure(".", 1, rc, &l);
    } else {
        int known = 0;
        l.headings = (several_dirs(argv + first, end - first, &known) || o.recursive) && !o.json;
        // A run of arguments in one directory part goes on after an argument
        // that ends its search, up to its end.
        int run_end = first;
        for (int i = first; i < end && !std::ferror(stdout);) {
            if (i >= run_end)
                run_end = i + same_dir_run(argv + i, end - i);
            int listed = list_arguments(argv + i, run_end - i, known > 0 ? known : 0, &l);
            i += listed;
            known -= listed;
        }
        list_directories(&l);
    }

    int exit_status = l.status & 0xFF;
    // A listing that is not whole says so, in its status too.
    if (exit_status == 0 && l.failed)
        exit_status = 1;
    // The exit status 16, the message's length, says that nothing matched.
    if (!l.found)
        exit_status = o.json ? 16 : std::printf("No GIFs here...\n");
    if (fshut(stdout, write_error_reason) != 0)
        return 1;
    return exit_status;
}

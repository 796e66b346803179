// The search calls, the same on every system: their arguments checked and their
// count kept, the standing search opened and closed through the system's
// primitives, its entries handed over through the read-ahead window, and the
// entry just handed over opened from what its work read.
#include <cstring>

#include "dosfind.h"
#include "system.h"
#include "window.h"

namespace {

// Whether a search is open on the one handle, as the system would keep it.
bool searching = false;

// Whether the search begun last is one for names, which DosFindNamesTaken tells of.
bool for_names = false;

// The handle of open_found: the entry handed over.
constexpr HFILE FOUND_HANDLE = 1;

// The entry handed over last, which open_found gives, once, as its work read it.
struct Found {
    const Entry *entry; // nullptr once the search moves on or ends
    const char *copy;   // the name as hand_over copied it to the caller
    bool opened_once;   // whether open_found gave it
    bool open;          // whether it is open now
    std::size_t pos;    // where its reads stand
};

Found found = {nullptr, nullptr, false, false, 0};

// The walk of a search of a tree, as its directories are handed over.
struct Tree {
    bool on;              // the standing search is one of a tree
    bool at_directory;    // the entry handed over last is one of its directories
    USHORT result;        // whether that one was entered: NO_ERROR, or why not
    std::size_t root_len; // of path: the pattern's directory part
    std::size_t len;      // of path: the directory handed over last
    unsigned level;       // its depth below the root
    bool skipping;        // the files and subdirectories of a directory are left out
    unsigned skip_level;  // the depth of that directory
    char path[CCHMAXPATH];
    char shown[CCHMAXPATH]; // path as DosFindPath tells it: as the system takes it back
};

Tree tree = {false, false, NO_ERROR, 0, 0, 0, false, 0, {}, {}};

// Why the standing search, of no tree, ended before its directory's end: NO_ERROR
// while it has not, or ended at the end.
USHORT failure = NO_ERROR;

} // namespace

// Begins the walk of a tree at the directory part of pattern, "." when it has none.
static void begin_tree(const char *pattern) {
    std::size_t name = name_offset(pattern);
    std::size_t len = name == 0 ? 1 : trim_separators(pattern, name);
    if (len >= sizeof tree.path)
        len = sizeof tree.path - 1;
    std::memcpy(tree.path, name == 0 ? "." : pattern, len);
    tree.path[len] = '\0';
    tree.on = true;
    tree.at_directory = tree.skipping = false;
    tree.result = NO_ERROR;
    tree.root_len = tree.len = len;
    tree.level = tree.skip_level = 0;
}

// Sets the path to that of e, a directory of the walk at e->level below the
// root: its parent's path, then its name (cut to fit, when it does not, which
// is then the result that DosFindPath tells, unless e tells another).
static void walk_to(const Entry *e) {
    std::size_t len = tree.len;
    for (; tree.level >= e->level && tree.level > 0; tree.level--) {
        while (len > tree.root_len && tree.path[len - 1] != path_separator())
            len--;
        if (len > tree.root_len)
            len--;
    }
    tree.path[len] = '\0';
    tree.result = e->outcome == ENTRY_NOT_ENTERED ? e->reason : NO_ERROR;
    if (e->level > 0) {
        if (name_offset(tree.path) != len && len + 1 < sizeof tree.path)
            tree.path[len++] = path_separator();
        std::size_t name = std::strlen(e->rec.achName);
        if (len + name >= sizeof tree.path) {
            name = sizeof tree.path - 1 - len;
            tree.result = tree.result == NO_ERROR ? ERROR_FILENAME_EXCED_RANGE : tree.result;
        }
        std::memcpy(tree.path + len, e->rec.achName, name);
        len += name;
        tree.level = e->level;
    }
    tree.path[len] = '\0';
    tree.len = len;
}

// Takes e, handed over by the window of a search of a tree, into the walk: a
// directory moves it there. False for what is left out: what lies in a directory
// that was not entered.
static bool take_into_tree(const Entry *e) {
    if (e->outcome == ENTRY_FAILED) {
        // The directory being read, whose path stands, could not be read on.
        tree.at_directory = true;
        tree.result = e->reason;
        return true;
    }
    bool directory = is_tree_directory(e);
    tree.at_directory = directory;
    if (tree.skipping && (!directory || e->level > tree.skip_level))
        return false;
    if (!directory)
        return true;
    walk_to(e);
    tree.skipping = tree.result != NO_ERROR;
    tree.skip_level = e->level;
    return true;
}

// Ends the standing search; false when the system reports an error.
static bool end_search() {
    found = {nullptr, nullptr, false, false, 0};
    tree.on = tree.at_directory = false;
    window_end();
    searching = false;
    return system_close();
}

// Puts into rec what the driver is shown of the next entry that the window hands
// over, the entry that open_found gives from now on; false when there is none.
static bool hand_over(FILEFINDBUF *rec) {
    // No entry is one that open_found gives nothing of, whatever the rest holds.
    found.entry = nullptr;
    const Entry *e = window_next();
    while (e != nullptr && tree.on && !take_into_tree(e))
        e = window_next();
    if (e != nullptr && !tree.on && e->outcome == ENTRY_FAILED) {
        failure = e->reason;
        e = nullptr;
    }
    if (e == nullptr)
        return false;
    // A record as small as DOS's goes over whole, its name's room with it: a
    // copy of a fixed size takes fewer instructions there than one of the
    // name's length, which elsewhere is far shorter than its room.
    if constexpr (sizeof(FILEFINDBUF) <= 32) {
        *rec = e->rec;
    } else {
        rec->cbFile = e->rec.cbFile;
        rec->fdateLastWrite = e->rec.fdateLastWrite;
        rec->ftimeLastWrite = e->rec.ftimeLastWrite;
        std::memcpy(rec->achName, e->rec.achName, std::strlen(e->rec.achName) + 1);
    }
    rec->attrFile = is_no_file(e) ? FILE_DIRECTORY : 0;
    found = {e, rec->achName, false, false, 0};
    return true;
}

// Why the search has handed over its last entry: ERROR_NO_MORE_FILES at its
// directory's end, else why that could not be read on.
static USHORT ended_by() {
    return failure != NO_ERROR ? failure : ERROR_NO_MORE_FILES;
}

// Starts the window of a search that the system has just opened and hands over
// its first entry: NO_ERROR; when it has none, the search ended, as ended_by tells.
static USHORT begin_search(FILEFINDBUF *pfindbuf, USHORT *pcSearch) {
    searching = true;
    failure = NO_ERROR;
    window_begin();
    if (!hand_over(pfindbuf)) {
        USHORT rc = ended_by();
        end_search();
        return rc;
    }
    *pcSearch = 1;
    return NO_ERROR;
}

// Checks what the start of every search takes, then ends the search that stands
// on the handle: a new search on it ends the one before. NO_ERROR, or why no
// search can start, and then the one standing goes on.
static USHORT start_search(HDIR *phdir, FILEFINDBUF *pfindbuf, USHORT cbBuf, USHORT *pcSearch) {
    if (phdir == nullptr || pfindbuf == nullptr || pcSearch == nullptr || *pcSearch == 0)
        return ERROR_INVALID_PARAMETER;
    if (*phdir != HDIR_SYSTEM)
        return ERROR_INVALID_HANDLE;
    if (cbBuf < sizeof *pfindbuf)
        return ERROR_BUFFER_OVERFLOW;
    if (searching)
        end_search();
    *pcSearch = 0;
    for_names = false;
    return NO_ERROR;
}

USHORT DosFindFirst(const char *pszFSpec, HDIR *phdir, USHORT usAttribute, FILEFINDBUF *pfindbuf,
                    USHORT cbBuf, USHORT *pcSearch, ULONG ulReserved) {
    if (pszFSpec == nullptr || (usAttribute & ~(FIND_ANY_CASE | FIND_TREE)) != 0 || ulReserved != 0)
        return ERROR_INVALID_PARAMETER;
    USHORT rc = start_search(phdir, pfindbuf, cbBuf, pcSearch);
    if (rc != NO_ERROR)
        return rc;
    bool walk = (usAttribute & FIND_TREE) != 0;
    rc = system_open(pszFSpec, (usAttribute & FIND_ANY_CASE) != 0, walk);
    if (rc != NO_ERROR)
        return rc;
    if (walk)
        begin_tree(pszFSpec);
    return begin_search(pfindbuf, pcSearch);
}

USHORT DosFindNames(const char *const *pszNames, ULONG cNames, ULONG cKnown, HDIR *phdir,
                    FILEFINDBUF *pfindbuf, USHORT cbBuf, USHORT *pcSearch) {
    if (pszNames == nullptr || cNames == 0 || pszNames[0] == nullptr || cKnown > cNames)
        return ERROR_INVALID_PARAMETER;
    USHORT rc = start_search(phdir, pfindbuf, cbBuf, pcSearch);
    if (rc != NO_ERROR)
        return rc;
    rc = system_open_names(pszNames, cNames, cKnown);
    if (rc != NO_ERROR)
        return rc;
    for_names = true;
    return begin_search(pfindbuf, pcSearch);
}

ULONG DosFindNamesTaken(USHORT *pusAttr) {
    USHORT attributes = 0;
    ULONG taken = for_names ? static_cast<ULONG>(names_taken(&attributes)) : 0;
    if (pusAttr != nullptr)
        *pusAttr = attributes;
    return taken;
}

USHORT DosFindNext(HDIR hdir, FILEFINDBUF *pfindbuf, USHORT cbBuf, USHORT *pcSearch) {
    if (hdir != HDIR_SYSTEM || !searching)
        return ERROR_INVALID_HANDLE;
    if (pfindbuf == nullptr || pcSearch == nullptr || *pcSearch == 0)
        return ERROR_INVALID_PARAMETER;
    if (cbBuf < sizeof *pfindbuf)
        return ERROR_BUFFER_OVERFLOW;

    bool got = hand_over(pfindbuf);
    *pcSearch = got ? 1 : 0;
    return got ? NO_ERROR : ended_by();
}

USHORT DosFindClose(HDIR hdir) {
    if (hdir != HDIR_SYSTEM || !searching)
        return ERROR_INVALID_HANDLE;
    return end_search() ? NO_ERROR : ERROR_INVALID_HANDLE;
}

USHORT DosFindPath(HDIR hdir, const char **ppszPath, ULONG *pcchPath) {
    if (ppszPath == nullptr || pcchPath == nullptr)
        return ERROR_INVALID_PARAMETER;
    if (hdir != HDIR_SYSTEM || !searching || !tree.on || !tree.at_directory)
        return ERROR_INVALID_HANDLE;
    std::memcpy(tree.shown, tree.path, tree.len + 1);
    *ppszPath = tree.shown;
    *pcchPath =
        static_cast<ULONG>(path_back(tree.shown, tree.root_len, tree.len, sizeof tree.shown));
    return tree.result;
}

// The name in the caller's record, where hand_over put it, is taken as the
// entry's without a comparison: the driver opens every entry so.
HFILE open_found(const char *achName) {
    const Entry *e = found.entry;
    if (e == nullptr || found.opened_once || e->outcome != ENTRY_LISTED ||
        (achName != found.copy && std::strcmp(achName, e->rec.achName) != 0))
        return NO_FILE;
    found.opened_once = true;
    found.open = true;
    found.pos = 0;
    return FOUND_HANDLE;
}

USHORT found_error(const char *achName) {
    const Entry *e = found.entry;
    if (e == nullptr || e->outcome != ENTRY_UNREADABLE || std::strcmp(achName, e->rec.achName) != 0)
        return NO_ERROR;
    return e->reason;
}

std::size_t read_found(HFILE hf, unsigned char *buf, std::size_t len) {
    const Entry *e = found.entry;
    if (hf != FOUND_HANDLE || !found.open || e == nullptr || found.pos >= e->len)
        return 0;
    std::size_t n = e->len - found.pos < len ? e->len - found.pos : len;
    std::memcpy(buf, e->bytes + found.pos, n);
    found.pos += n;
    return n;
}

void close_found(HFILE hf) {
    if (hf == FOUND_HANDLE)
        found.open = false;
}

const char *found_name(HFILE hf) {
    const Entry *e = found.entry;
    if (hf != FOUND_HANDLE || !found.open || e == nullptr)
        return nullptr;
    return e->rec.achName;
}

const StampTime *found_time(HFILE hf) {
    const Entry *e = found.entry;
    if (hf != FOUND_HANDLE || !found.open || e == nullptr)
        return nullptr;
    return &e->when;
}

const char *found_line(HFILE hf, std::size_t *len) {
    const Entry *e = found.entry;
    if (hf != FOUND_HANDLE || !found.open || e == nullptr || e->line_len == 0)
        return nullptr;
    *len = e->line_len;
    return e->line;
}

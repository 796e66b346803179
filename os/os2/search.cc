// The directory search on OS/2: DosFindFirst, DosFindNext and DosFindClose, one
// entry a call into one 280-byte buffer. OS/2 matches the pattern by the
// volume's own rules (FAT and HPFS: letters in any case), and with attribute 0
// finds ordinary and read-only files only: no directories, hidden or system
// files. The work on each file found is one DosOpen, a look at what the handle
// is, one DosRead of its first bytes and one DosClose; its size, date and time
// are those the search gave.
//
// The walk of a tree searches each directory twice: for its files, on the
// process's own search handle, then for its subdirectories (attribute 10h), on
// a handle of each directory on the path, so that a directory's search for
// subdirectories goes on where it stood once the subtree of the last one
// entered is done. What the walk holds is a handle and a length for each
// directory on the path, bounded by OS/2's path limit, and the first
// subdirectory found in the directory entered last.
#include <cstdio>
#include <cstring>

#include "any/search16.h"
#include "doscalls.h"
#include "system.h"

namespace {

// The attributes that are not those of an ordinary file: hidden, system, volume
// label, directory, and the device bit.
constexpr std::uint16_t NOT_ORDINARY = ATTR_HIDDEN | ATTR_SYSTEM | 0x08 | ATTR_DIRECTORY | 0x40;

// The longest path of a directory that a walk enters, its '\\' included: room is
// left after it for "*.*", which searches it for subdirectories.
constexpr std::size_t TREE_DIRECTORY_MAX = CCHMAXPATH - 4;

// Directories on a walk's path at most, the root among them: each below the root
// adds a name and a '\\'.
constexpr unsigned TREE_DEPTH = TREE_DIRECTORY_MAX / 2 + 1;

// The directories on the path, from the root down, whose searches for
// subdirectories stay open while their subtrees are walked. A deeper one's is
// closed as one of its subdirectories is entered, and begun again, past the
// entries it gave, once that subtree is done: so that a walk of any depth holds
// at most LEVELS_HELD + 2 search handles, the files' among them, where a system
// gives a process few.
constexpr unsigned LEVELS_HELD = 6;

// The one standing search, and the buffer that every search call fills.
struct Search {
    FindRecord found;
    std::uint16_t hdir;
    bool open;           // whether hdir holds a search
    bool first_held;     // whether the entry of DosFindFirst is yet to be handed over
    std::size_t dir_len; // bytes of the directory in path, drive included
    // The directory, then what is searched or opened in it: a name found, the
    // pattern's last part, or "*.*".
    char path[CCHMAXPATH + CCHMAXNAME + 1];
};

Search standing;

// One directory on the path of a walk, and its search for subdirectories.
struct Level {
    std::uint16_t hdir;
    bool open;           // whether hdir holds a search
    bool ended;          // whether the search has given its last entry
    bool first_held;     // whether the entry DosFindFirst found waits in held
    std::size_t dir_len; // bytes of its path in standing.path, with its '\\'
    unsigned long taken; // entries the search has given, to pass over when begun again
};

// The walk of a tree, when the standing search is one.
struct Walk {
    bool on;
    bool root_due;          // whether the root is yet to be announced
    bool in_files;          // whether the files of the directory announced last are being searched
    unsigned depth;         // directories on the path, the root's first; 0 once the walk is done
    char names[CCHMAXPATH]; // the pattern's last part, matched in every directory
    // The first subdirectory entry of the directory entered last, found as it
    // was entered and looked at once its files are done: the only level with
    // an entry held, as the walk enters no other before.
    std::uint16_t held_attribute;
    char held[CCHMAXNAME + 1];
    USHORT files_failed; // why the root's files could not be searched, yet to be told

    Level levels[TREE_DEPTH];
};

Walk walk;

} // namespace

// Puts name after the searched directory in the path that the files are opened
// and searched by, and gives that path: the one place where a path is built.
static const char *in_directory(const char *name) {
    std::size_t len = strnlen(name, CCHMAXNAME);
    std::memcpy(standing.path + standing.dir_len, name, len);
    standing.path[standing.dir_len + len] = '\0';
    return standing.path;
}

// Makes name, a directory in the searched one, the searched directory; false,
// nothing changed, when its path, or the pattern after it, would not fit.
static bool enter_directory(const char *name) {
    std::size_t dir_len = standing.dir_len + std::strlen(name) + 1;
    if (dir_len > TREE_DIRECTORY_MAX || dir_len + std::strlen(walk.names) >= CCHMAXPATH)
        return false;
    in_directory(name);
    standing.path[dir_len - 1] = '\\';
    standing.dir_len = dir_len;
    return true;
}

// Begins a search for pattern, with attribute, on a new handle or the process's
// own: NO_ERROR, the first entry in standing.found and the handle in *hdir, or
// why none was found, and then no handle is held.
static USHORT find_first(const char *pattern, std::uint16_t attribute, bool new_handle,
                         std::uint16_t *hdir) {
    std::uint16_t count = 1;
    *hdir = new_handle ? HDIR_CREATE : HDIR_PROCESS;
    USHORT rc = DOSFINDFIRST(pattern, hdir, attribute, &standing.found, FIND_BUFFER, &count, 0);
    if (rc == NO_ERROR && count == 0) {
        DOSFINDCLOSE(*hdir);
        return ERROR_NO_MORE_FILES;
    }
    return rc;
}

// Goes on with the search of hdir: NO_ERROR, the entry in standing.found;
// ERROR_NO_MORE_FILES at its end; else why it could not be read on.
static USHORT find_next(std::uint16_t hdir) {
    std::uint16_t count = 1;
    USHORT rc = DOSFINDNEXT(hdir, &standing.found, FIND_BUFFER, &count);
    return rc == NO_ERROR && count == 0 ? ERROR_NO_MORE_FILES : rc;
}

// Whether rc, of a search, tells only that nothing (more) matched.
static bool none_found(USHORT rc) {
    return rc == ERROR_NO_MORE_FILES || rc == ERROR_FILE_NOT_FOUND;
}

// Closes the standing search's handle, when it holds one.
static void close_files() {
    if (standing.open)
        DOSFINDCLOSE(standing.hdir);
    standing.open = standing.first_held = false;
}

// Starts the search for the files of pattern on the process's handle; the first
// entry waits in standing.found.
USHORT search_first(const char *pattern) {
    close_files();
    USHORT rc = find_first(pattern, 0, false, &standing.hdir);
    standing.open = standing.first_held = rc == NO_ERROR;
    return rc;
}

// Keeps the directory part of pattern, as typed, to open the files found by:
// NO_ERROR, or why nothing can be searched.
static USHORT prepare(const char *pattern) {
    std::size_t len = std::strlen(pattern);
    if (len >= CCHMAXPATH)
        return ERROR_FILENAME_EXCED_RANGE;
    standing.dir_len = name_offset(pattern);
    std::memcpy(standing.path, pattern, standing.dir_len);
    return standing.dir_len == len ? ERROR_FILE_NOT_FOUND : NO_ERROR;
}

// Closes every search of the walk's path.
static void close_levels() {
    for (unsigned i = 0; i < walk.depth; i++)
        if (walk.levels[i].open)
            DOSFINDCLOSE(walk.levels[i].hdir);
    walk.depth = 0;
}

// Begins the search for the subdirectories of the searched directory, on a
// handle of the walk's level at: NO_ERROR, its first entry held, or why the
// directory cannot be searched. One that holds nothing at all, as a root may,
// holds no subdirectory.
static USHORT begin_level(unsigned at) {
    Level &l = walk.levels[at];
    USHORT rc = find_first(in_directory("*.*"), ATTR_DIRECTORY, true, &l.hdir);
    l.dir_len = standing.dir_len;
    l.open = l.first_held = rc == NO_ERROR;
    l.ended = !l.open;
    l.taken = 0;
    if (l.first_held) {
        walk.held_attribute = standing.found.attrFile;
        std::memcpy(walk.held, standing.found.achName, sizeof walk.held);
        walk.held[CCHMAXNAME] = '\0';
    }
    // Out of search handles, the directory is not entered for want of what
    // opens it, as a walk short of descriptors tells elsewhere.
    if (rc == ERROR_NO_MORE_SEARCH_HANDLES)
        return ERROR_TOO_MANY_OPEN_FILES;
    return none_found(rc) ? NO_ERROR : rc;
}

// Begins the walk of the tree whose root pattern's directory part names, its
// last part matched in every directory: NO_ERROR, or why the root cannot be
// searched.
static USHORT begin_walk(const char *pattern) {
    std::size_t name = name_offset(pattern);
    std::memcpy(walk.names, pattern + name, std::strlen(pattern) - name + 1);
    walk.depth = 0;
    USHORT rc = begin_level(0);
    if (rc != NO_ERROR)
        return rc;
    walk.on = walk.root_due = true;
    walk.in_files = false;
    walk.depth = 1;
    return NO_ERROR;
}

USHORT system_open(const char *pattern, bool, bool tree) {
    forget_names();
    walk.on = false;
    USHORT rc = prepare(pattern);
    if (rc != NO_ERROR)
        return rc;
    return tree ? begin_walk(pattern) : search_first(pattern);
}

// A search for names keeps the directory as a search of the first would.
USHORT prepare_names(const char *pattern) {
    walk.on = false;
    return prepare(pattern);
}

// Hands over the entry that DosFindFirst found, then each that DosFindNext finds;
// false at the search's end. A search that cannot be read on puts that in e:
// ENTRY_FAILED, and why.
bool next_found(Entry *e) {
    for (;;) {
        if (!standing.open)
            return false;
        USHORT rc = standing.first_held ? NO_ERROR : find_next(standing.hdir);
        standing.first_held = false;
        if (rc != NO_ERROR) {
            close_files();
            if (none_found(rc))
                return false;
            e->outcome = ENTRY_FAILED;
            e->reason = rc;
            return true;
        }
        const FindRecord &f = standing.found;
        std::size_t len = strnlen(f.achName, sizeof f.achName);
        if ((f.attrFile & NOT_ORDINARY) != 0 || len == 0 ||
            len > static_cast<std::size_t>(CCHMAXNAME))
            continue;
        std::memcpy(e->rec.achName, f.achName, len);
        e->rec.achName[len] = '\0';
        e->rec.cbFile = f.cbFile;
        e->stamp =
            static_cast<std::int64_t>(std::uint32_t{f.fdateLastWrite} << 16 | f.ftimeLastWrite);
        e->hint = f.attrFile;
        return true;
    }
}

// Begins the search for the files of the directory just entered; false, with
// why in *rc, when it cannot be searched. Nothing that matches is no failure.
static bool begin_files(USHORT *rc) {
    *rc = search_first(in_directory(walk.names));
    walk.in_files = *rc == NO_ERROR;
    return *rc == NO_ERROR || none_found(*rc);
}

// Whether the subdirectory entry of attribute and name is one the walk enters:
// hidden and system directories, "." and ".." are passed over. HPFS lets other
// names begin with a '.': those are walked.
static bool walked(std::uint16_t attribute, const char *name) {
    bool dots = name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
    return (attribute & ATTR_DIRECTORY) != 0 && (attribute & (ATTR_HIDDEN | ATTR_SYSTEM)) == 0 &&
           name[0] != '\0' && !dots;
}

// Begins the search of l, closed while a subtree was walked, once more, and
// passes over the entries it gave before: NO_ERROR, the search standing where it
// stood; or why it could not be begun or read on, ERROR_NO_MORE_FILES when it
// gives fewer now; then no handle is held.
static USHORT search_again(Level *l) {
    standing.dir_len = l->dir_len;
    USHORT rc = find_first(in_directory("*.*"), ATTR_DIRECTORY, true, &l->hdir);
    if (rc == ERROR_NO_MORE_SEARCH_HANDLES)
        return ERROR_TOO_MANY_OPEN_FILES;
    if (rc != NO_ERROR)
        return rc;
    for (unsigned long i = 1; rc == NO_ERROR && i < l->taken; i++)
        rc = find_next(l->hdir);
    if (rc != NO_ERROR)
        DOSFINDCLOSE(l->hdir);
    l->open = rc == NO_ERROR;
    return rc;
}

// The next subdirectory that the search of l finds, in the directory's order:
// its name, or nullptr when there is none left, or, *rc telling why, when the
// search could not be read on.
static const char *next_subdirectory(Level *l, USHORT *rc) {
    *rc = NO_ERROR;
    if (l->first_held) {
        l->first_held = false;
        l->taken++;
        if (walked(walk.held_attribute, walk.held))
            return walk.held;
    }
    if (!l->open && !l->ended) {
        USHORT again = search_again(l);
        if (again != NO_ERROR) {
            l->ended = true;
            *rc = none_found(again) ? NO_ERROR : again;
            return nullptr;
        }
    }
    while (l->open) {
        USHORT next = find_next(l->hdir);
        if (next != NO_ERROR) {
            DOSFINDCLOSE(l->hdir);
            l->open = false;
            l->ended = true;
            *rc = none_found(next) ? NO_ERROR : next;
            return nullptr;
        }
        l->taken++;
        const FindRecord &f = standing.found;
        if (strnlen(f.achName, sizeof f.achName) <= static_cast<std::size_t>(CCHMAXNAME) &&
            walked(f.attrFile, f.achName))
            return f.achName;
    }
    return nullptr;
}

// Enters name, a subdirectory of the directory at the path's end: announces it
// and begins the searches for its subdirectories and its files; or tells that
// it was not entered: its path too long, or a directory OS/2 cannot search.
static void enter(Entry *e, const char *name) {
    unsigned level = walk.depth;
    std::size_t parent = standing.dir_len;
    if (level >= TREE_DEPTH || !enter_directory(name)) {
        announce(e, ENTRY_NOT_ENTERED, level, name, ERROR_FILENAME_EXCED_RANGE);
        return;
    }
    // The name is copied out before the searches below overwrite the buffer.
    char entered[CCHMAXNAME + 1];
    std::memcpy(entered, name, strnlen(name, CCHMAXNAME));
    entered[strnlen(name, CCHMAXNAME)] = '\0';
    Level &parent_level = walk.levels[level - 1];
    if (level > LEVELS_HELD && parent_level.open) {
        DOSFINDCLOSE(parent_level.hdir);
        parent_level.open = false;
    }
    USHORT rc = begin_level(level);
    if (rc == NO_ERROR) {
        walk.depth++;
        if (begin_files(&rc)) {
            announce(e, ENTRY_DIRECTORY, level, entered, NO_ERROR);
            return;
        }
        walk.depth--;
        if (walk.levels[level].open)
            DOSFINDCLOSE(walk.levels[level].hdir);
    }
    standing.dir_len = parent;
    announce(e, ENTRY_NOT_ENTERED, level, entered, rc);
}

// Hands over the walk's next entry, depth first: the root, announced; a file of
// the directory announced last; a subdirectory, entered or not; a directory
// that could not be read on (the root's files, or a directory's subdirectories).
// False when the walk is done.
static bool next_in_tree(Entry *e) {
    if (walk.root_due) {
        walk.root_due = false;
        USHORT rc;
        walk.files_failed = begin_files(&rc) ? NO_ERROR : rc;
        announce(e, ENTRY_DIRECTORY, 0, "", NO_ERROR);
        return true;
    }
    if (walk.files_failed != NO_ERROR) {
        e->outcome = ENTRY_FAILED;
        e->reason = walk.files_failed;
        walk.files_failed = NO_ERROR;
        return true;
    }
    if (walk.in_files && next_found(e))
        return true;
    walk.in_files = false;
    while (walk.depth > 0) {
        Level &l = walk.levels[walk.depth - 1];
        USHORT rc;
        const char *name = next_subdirectory(&l, &rc);
        if (rc != NO_ERROR) {
            walk.depth--;
            e->outcome = ENTRY_FAILED;
            e->reason = rc;
            return true;
        }
        if (name == nullptr) {
            walk.depth--;
            continue;
        }
        standing.dir_len = l.dir_len;
        enter(e, name);
        return true;
    }
    return false;
}

// The window is serial: each entry handed over has been examined before the
// next is asked for, so that the searched directory is always the entry's, and
// no directory is held that the window could release.
Candidate find_candidate(Entry *e, unsigned) {
    bool found = walk.on ? next_in_tree(e) : next_candidate(e);
    return found ? CANDIDATE_FOUND : CANDIDATE_NONE;
}

// Why an open of a found file failed, as the driver tells it: a file gone since
// the search found it is no failure (ENTRY_SKIPPED); a file another process holds
// is one that cannot be read.
static void open_failed(Entry *e, USHORT rc) {
    bool gone = rc == ERROR_FILE_NOT_FOUND || rc == ERROR_PATH_NOT_FOUND;
    e->outcome = gone ? ENTRY_SKIPPED : ENTRY_UNREADABLE;
    e->reason = rc == ERROR_TOO_MANY_OPEN_FILES || rc == ERROR_FILENAME_EXCED_RANGE ? rc
                : rc == ERROR_ACCESS_DENIED || rc == ERROR_SHARING_VIOLATION ? ERROR_ACCESS_DENIED
                                                                             : ERROR_READ_FAULT;
}

// Opens e's file in the searched directory for reading, denying others nothing;
// reads its first bytes; closes it. A device (a name such as NUL.GIF) is no
// file: DosQHandType tells, before anything is read from it.
void examine(Entry *e) {
    e->len = 0;
    std::uint16_t hf;
    std::uint32_t action;
    USHORT rc = DOSOPEN(in_directory(e->rec.achName), &hf, &action, 0, 0, OPEN_IF_THERE,
                        OPEN_READ_SHARED, 0);
    if (rc != NO_ERROR) {
        open_failed(e, rc);
        return;
    }
    std::uint16_t type;
    std::uint16_t device;
    bool file = DOSQHANDTYPE(hf, &type, &device) == NO_ERROR && (type & 0xFF) == HANDTYPE_FILE;
    e->outcome = file ? ENTRY_LISTED : ENTRY_SKIPPED;
    while (file && e->len < FOUND_BYTES) {
        std::uint16_t got = 0;
        if (DOSREAD(hf, e->bytes + e->len, static_cast<std::uint16_t>(FOUND_BYTES - e->len),
                    &got) != NO_ERROR) {
            e->outcome = ENTRY_UNREADABLE;
            e->reason = ERROR_READ_FAULT;
        }
        if (e->outcome != ENTRY_LISTED || got == 0)
            break;
        e->len = static_cast<std::uint8_t>(e->len + got);
    }
    DOSCLOSE(hf);
}

// Closes every search handle the standing search holds.
bool system_close() {
    close_files();
    if (walk.on)
        close_levels();
    walk.on = false;
    return true;
}

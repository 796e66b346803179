// The directory search on DOS: INT 21h functions 4Eh and 4Fh on a disk transfer
// area of the search's own. DOS matches the pattern by its own rules, letters in
// any case, and with attribute 0 finds ordinary and read-only files only: no
// directories, hidden or system files, no volume label. The work on each file
// found is one open, one read of its first bytes and one close; its size, date
// and time are those the directory holds, as the search gave them.
//
// The walk of a tree searches each directory twice: for its files, as above,
// then for its subdirectories (attribute 10h), on a transfer area for each
// directory on the path, so that a directory's search for subdirectories goes
// on where it stood once the subtree of the last one entered is done. DOS keeps
// each search's state in its transfer area: nothing is allocated, and what the
// walk holds is bounded by DOS's path limit.
#include <cstdio>
#include <cstring>

#include "any/search16.h"
#include "int21.h"
#include "system.h"

namespace {

// The disk transfer area that functions 4Eh and 4Fh fill, as DOS lays it out.
struct [[gnu::packed]] Dta {
    unsigned char reserved[21]; // DOS's own state of the search
    unsigned char attribute;
    std::uint16_t time;
    std::uint16_t date;
    std::uint32_t size;
    char name[13];
};
static_assert(sizeof(Dta) == 43, "DOS fills 43 bytes");

// The attributes that are not those of an ordinary file: hidden, system, volume
// label, directory, and the device bit that some DOSes set on a device's entry.
constexpr unsigned char NOT_ORDINARY = 0x02 | 0x04 | 0x08 | 0x10 | 0x40;

// The attribute of a directory, and those of a directory that a walk leaves alone.
constexpr unsigned char DIRECTORY = 0x10;
constexpr unsigned char HIDDEN_OR_SYSTEM = 0x02 | 0x04;

// Room for a path that function 60h makes canonical: it writes 128 bytes at most.
constexpr std::size_t CANONICAL_ROOM = 128;

// The longest path of a directory that a walk enters, drive and the '\\' that
// ends it included: with an 8.3 name and its NUL after it, DOS's path limit.
constexpr std::size_t TREE_DIRECTORY_MAX = CCHMAXPATH - CCHMAXNAME - 1;

// Directories on a walk's path at most, the root among them: each below the root
// adds a name and a '\\' to a path no longer than TREE_DIRECTORY_MAX.
constexpr unsigned TREE_DEPTH = TREE_DIRECTORY_MAX / 2 + 1;

// The one standing search, held here as DOS holds it: in the transfer area.
struct Search {
    Dta dta;
    bool first_held;        // whether the entry of function 4Eh is yet to be handed over
    std::uint8_t open_mode; // function 3Dh's: read access, denying others nothing from DOS 3 on
    std::size_t dir_len;    // bytes of the directory in path, drive included
    const Dta *dta_set;     // the transfer area DOS was given last, nullptr before the first
    // The directory, then what is searched or opened in it: a name found, the
    // pattern's last part, or "*.*".
    char path[CANONICAL_ROOM + CCHMAXPATH];
};

Search standing;

// One directory on the path of a walk, and its search for subdirectories.
struct Level {
    Dta dta;
    std::size_t dir_len; // bytes of its path in standing.path, with its '\\'
    bool first_held;     // whether the entry of function 4Eh is yet to be looked at
    bool ended;          // whether the search has no entry left
};

// The walk of a tree, when the standing search is one.
struct Walk {
    bool on;
    bool root_due;          // whether the root is yet to be announced
    bool in_files;          // whether the files of the directory announced last are being searched
    unsigned depth;         // directories on the path, the root's first; 0 once the walk is done
    char names[CCHMAXPATH]; // the pattern's last part, matched in every directory
    Level levels[TREE_DEPTH];
};

Walk walk;

} // namespace

// Where the directory part of a path ends: after its last '\\', '/' or ':'.
static std::size_t directory_end(const char *path, std::size_t len) {
    while (len > 0 && path[len - 1] != '\\' && path[len - 1] != '/' && path[len - 1] != ':')
        len--;
    return len;
}

// Puts name after the searched directory in the path that the files are opened
// and searched by, and gives that path: the one place where a path is built.
// The room holds any directory that function 60h spells and a pattern after it.
static const char *in_directory(const char *name) {
    std::size_t len = std::strlen(name);
    std::memcpy(standing.path + standing.dir_len, name, len + 1);
    return standing.path;
}

// Makes name, a directory in the searched one, the searched directory; false,
// nothing changed, when its path would pass TREE_DIRECTORY_MAX.
static bool enter_directory(const char *name) {
    std::size_t dir_len = standing.dir_len + std::strlen(name) + 1;
    if (dir_len > TREE_DIRECTORY_MAX)
        return false;
    in_directory(name);
    standing.path[dir_len - 1] = '\\';
    standing.dir_len = dir_len;
    return true;
}

// Makes dta the disk transfer area, that functions 4Eh and 4Fh fill (1Ah),
// where another is: a flat search sets it once.
[[gnu::always_inline]] static inline void set_dta(Dta *dta) {
    if (standing.dta_set == dta)
        return;
    DosRegs set = {0x1A00, 0, 0, offset_of(dta)};
    int21(&set);
    standing.dta_set = dta;
}

// Begins function 4Eh's search for pattern, with attribute, on dta: NO_ERROR, the
// first entry in dta, or why none was found.
static USHORT find_first(Dta *dta, const char *pattern, std::uint16_t attribute) {
    set_dta(dta);
    DosRegs first = {0x4E00, 0, attribute, offset_of(pattern)};
    if (int21(&first))
        return first.ax != NO_ERROR ? first.ax : ERROR_FILE_NOT_FOUND;
    return NO_ERROR;
}

// Goes on with the search of dta, function 4Fh, dta set first as another search
// may have set its own since: false when it has no entry left.
[[gnu::always_inline]] static inline bool find_next(Dta *dta) {
    set_dta(dta);
    DosRegs next = {0x4F00, 0, 0, 0};
    return !int21(&next);
}

// Puts into out (CANONICAL_ROOM bytes) the directory that pattern searches, as
// DOS spells it canonically (function 60h, from DOS 3 on): drive, root and every
// directory, "." and ".." resolved, ending in '\\'. A name found there and put
// after it makes a path that DOS takes, however the pattern reached the
// directory. A tree's paths are spelt so even from the current directory, so
// that their length tells whether DOS takes them. On DOS 2, and for a pattern
// without a directory part outside a tree, the pattern's own directory part
// (on DOS 2 a tree's paths are then counted as typed: one that DOS refuses all
// the same is told of as a directory it cannot search). The length, or 0 when
// nothing can be searched.
static std::size_t search_directory(const char *pattern, std::size_t len, bool dos3, bool tree,
                                    char *out) {
    std::size_t dir_len = directory_end(pattern, len);
    if (!dos3 || (dir_len == 0 && !tree)) {
        std::memcpy(out, pattern, dir_len);
        return dir_len == len ? 0 : dir_len;
    }
    DosRegs canonical = {0x6000, 0, 0, 0};
    if (int21(&canonical, pattern, out))
        return 0;
    std::size_t got = strnlen(out, CANONICAL_ROOM);
    return got == CANONICAL_ROOM ? 0 : directory_end(out, got);
}

// Sets the mode that files are opened in, and keeps the directory that pattern
// searches, as DOS spells it, to open the files found by (tree: the root of a
// walk): NO_ERROR, or why nothing can be searched.
static USHORT prepare(const char *pattern, bool tree) {
    std::size_t len = std::strlen(pattern);
    if (len >= CCHMAXPATH)
        return ERROR_FILENAME_EXCED_RANGE;
    // DOS 2 knows no sharing modes: read access alone.
    DosRegs version = {0x3000, 0, 0, 0};
    int21(&version);
    bool dos3 = (version.ax & 0xFF) >= 3;
    standing.open_mode = dos3 ? 0x40 : 0x00;
    standing.dir_len = search_directory(pattern, len, dos3, tree, standing.path);
    if (standing.dir_len == 0 && directory_end(pattern, len) != 0)
        return ERROR_PATH_NOT_FOUND;
    if (directory_end(pattern, len) == len)
        return ERROR_FILE_NOT_FOUND;
    return NO_ERROR;
}

// Starts function 4Eh's search for the files of pattern on the search's transfer
// area; the first entry waits in it.
USHORT search_first(const char *pattern) {
    USHORT rc = find_first(&standing.dta, pattern, 0);
    standing.first_held = rc == NO_ERROR;
    return rc;
}

// Begins the search for the subdirectories of the searched directory, on the
// transfer area of the walk's level at: NO_ERROR, or why the directory cannot be
// searched. A directory that holds nothing at all, as a root may, holds no
// subdirectory.
static USHORT begin_level(unsigned at) {
    Level &l = walk.levels[at];
    USHORT rc = find_first(&l.dta, in_directory("*.*"), DIRECTORY);
    l.dir_len = standing.dir_len;
    l.first_held = rc == NO_ERROR;
    l.ended = rc != NO_ERROR;
    return rc == ERROR_FILE_NOT_FOUND || rc == ERROR_NO_MORE_FILES ? NO_ERROR : rc;
}

// Begins the walk of the tree whose root pattern's directory part names, its
// last part matched in every directory: NO_ERROR, or why the root cannot be
// searched.
static USHORT begin_walk(const char *pattern) {
    std::size_t len = std::strlen(pattern);
    std::size_t name = directory_end(pattern, len);
    std::memcpy(walk.names, pattern + name, len - name + 1);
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
    USHORT rc = prepare(pattern, tree);
    if (rc != NO_ERROR)
        return rc;
    return tree ? begin_walk(pattern) : search_first(pattern);
}

// A search for names keeps the directory as a search of the first would.
USHORT prepare_names(const char *pattern) {
    walk.on = false;
    return prepare(pattern, false);
}

// Hands over the entry that function 4Eh found, then each that 4Fh finds.
bool next_found(Entry *e) {
    for (;;) {
        if (!standing.first_held && !find_next(&standing.dta))
            return false;
        standing.first_held = false;
        const Dta &d = standing.dta;
        // A name with no NUL in its 13 bytes is none; a NUL in the last tells
        // that there is one without a count.
        if ((d.attribute & NOT_ORDINARY) != 0 || d.name[0] == '\0' ||
            (d.name[CCHMAXNAME] != '\0' && strnlen(d.name, sizeof d.name) == sizeof d.name))
            continue;
        // The whole field, with what DOS left after the NUL: a copy of a fixed
        // size takes fewer instructions than one of the name's length.
        static_assert(sizeof d.name == sizeof e->rec.achName, "DOS's names are 8.3");
        std::memcpy(e->rec.achName, d.name, sizeof d.name);
        e->rec.cbFile = d.size;
        e->stamp = static_cast<std::int64_t>(std::uint32_t{d.date} << 16 | d.time);
        e->hint = d.attribute;
        return true;
    }
}

// Begins the search for the files of the directory just entered.
static void begin_files() {
    walk.in_files = search_first(in_directory(walk.names)) == NO_ERROR;
}

// The next subdirectory that the search of l finds, in the directory's order:
// its entry, or nullptr when there is none left. ".", "..", and hidden and
// system directories are passed over.
static const Dta *next_subdirectory(Level *l) {
    for (;;) {
        if (l->ended || (!l->first_held && !find_next(&l->dta))) {
            l->ended = true;
            return nullptr;
        }
        l->first_held = false;
        const Dta &d = l->dta;
        std::size_t len = strnlen(d.name, sizeof d.name);
        if ((d.attribute & DIRECTORY) != 0 && (d.attribute & HIDDEN_OR_SYSTEM) == 0 && len > 0 &&
            len <= static_cast<std::size_t>(CCHMAXNAME) && d.name[0] != '.')
            return &d;
    }
}

// Enters name, a subdirectory of the directory at the path's end: announces it
// and begins the searches for its files and its subdirectories; or tells that
// it was not entered: its path too long for DOS, or a directory DOS cannot
// search.
static void enter(Entry *e, const char *name) {
    unsigned level = walk.depth;
    std::size_t parent = standing.dir_len;
    if (level >= TREE_DEPTH || !enter_directory(name)) {
        announce(e, ENTRY_NOT_ENTERED, level, name, ERROR_FILENAME_EXCED_RANGE);
        return;
    }
    USHORT rc = begin_level(level);
    if (rc != NO_ERROR) {
        standing.dir_len = parent;
        announce(e, ENTRY_NOT_ENTERED, level, name, rc);
        return;
    }
    walk.depth++;
    begin_files();
    announce(e, ENTRY_DIRECTORY, level, name, NO_ERROR);
}

// Hands over the walk's next entry, depth first: the root, announced; a file of
// the directory announced last; a subdirectory, entered or not. False when the
// walk is done.
static bool next_in_tree(Entry *e) {
    if (walk.root_due) {
        walk.root_due = false;
        begin_files();
        announce(e, ENTRY_DIRECTORY, 0, "", NO_ERROR);
        return true;
    }
    if (walk.in_files && next_found(e))
        return true;
    walk.in_files = false;
    while (walk.depth > 0) {
        Level &l = walk.levels[walk.depth - 1];
        const Dta *d = next_subdirectory(&l);
        if (d == nullptr) {
            walk.depth--;
            continue;
        }
        standing.dir_len = l.dir_len;
        enter(e, d->name);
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

// Opens e's file in the searched directory with function 3Dh, for reading (and,
// from DOS 3 on, denying others nothing); reads its first bytes with 3Fh; closes
// it with 3Eh.
void examine(Entry *e) {
    e->len = 0;
    // In the current directory, the name alone is the file's path.
    const char *path = standing.dir_len == 0 ? e->rec.achName : in_directory(e->rec.achName);
    DosRegs open = {static_cast<std::uint16_t>(0x3D00 | standing.open_mode), 0, 0, offset_of(path)};
    if (int21(&open)) {
        // A file gone since the search found it is no failure.
        bool gone = open.ax == ERROR_FILE_NOT_FOUND || open.ax == ERROR_PATH_NOT_FOUND;
        e->outcome = gone ? ENTRY_SKIPPED : ENTRY_UNREADABLE;
        e->reason = open.ax == ERROR_TOO_MANY_OPEN_FILES || open.ax == ERROR_ACCESS_DENIED
                        ? open.ax
                        : ERROR_READ_FAULT;
        return;
    }
    std::uint16_t handle = open.ax;
    // A device (NUL, CON.GIF: DOS takes any extension for a device's name) is
    // no file: IOCTL 4400h tells, before anything is read from it.
    DosRegs info = {0x4400, handle, 0, 0};
    bool device = int21(&info) || (info.dx & 0x80) != 0;
    e->outcome = device ? ENTRY_SKIPPED : ENTRY_LISTED;
    while (!device && e->len < FOUND_BYTES) {
        DosRegs read = {0x3F00, handle, static_cast<std::uint16_t>(FOUND_BYTES - e->len),
                        offset_of(e->bytes + e->len)};
        if (int21(&read)) {
            e->outcome = ENTRY_UNREADABLE;
            e->reason = ERROR_READ_FAULT;
        }
        if (e->outcome != ENTRY_LISTED || read.ax == 0)
            break;
        e->len = static_cast<std::uint8_t>(e->len + read.ax);
    }
    DosRegs close = {0x3E00, handle, 0, 0};
    int21(&close);
}

// A search of DOS holds nothing open.
bool system_close() {
    walk.on = false;
    return true;
}

// The directory search on POSIX: readdir on a directory descriptor, matching the
// names in the directory's own way. The work on each candidate, done ahead by the
// window's workers, is one open, one status call and one read on the file's own
// descriptor, so that what is listed and what is read are the same file: a file
// that will not open is never read, and never listed.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "posix.h"
#include "system.h"

namespace {

// How the search compares letters: exactly, in any case, or not yet known (the
// first name that holds a letter settles it).
enum CaseRule { CASE_EXACT, CASE_ANY, CASE_UNTOLD };

// The one standing search, held here as the system would hold it.
struct Search {
    bool listing; // the directory is read (dir_next); not when the pattern names its one entry
    int dfd;      // the directory, or AT_FDCWD, which is not closed
    const char *name_pattern; // points into pattern
    CaseRule rule;
    unsigned char named; // the named entry's type, DT_UNKNOWN once handed over
    // A search for names given outright; names is nullptr in a search for a pattern.
    const char *const *names;
    std::size_t count;   // names the search may take: it ends before names[count]
    std::size_t next;    // the name to look up next: those before it are taken
    std::size_t known;   // names before it are known to lead to regular files
    USHORT stop;         // the attributes of the name it ended before, when it learnt them
    std::size_t dir_len; // bytes of the names' directory part, held in pattern
    bool exact;          // the names' directory is known to compare names exactly
    bool tree;           // the search walks a tree (tree.cc); dfd is the directory being read
    bool any_case;       // the pattern's letters match in any case, in every directory
    bool borrows;        // a tree's workers, on tables of their own, borrow its directories
    char pattern[PATH_MAX];
};

Search standing = {false, -1, nullptr, CASE_EXACT, DT_UNKNOWN, nullptr, 0,     0,
                   0,     0,  0,       false,      false,      false,   false, {}};

// Whether the current directory is known to compare names exactly. gifls never
// changes directory, and a directory compares all its names alike, so once the
// first name has settled it, no name after it is looked up in the other case.
bool here_exact = false;

// The local zone's changes of offset, once prepare_stamps has learnt them.
ZoneTable zone;
bool zone_learnt = false;

} // namespace

// Opens name in the directory dfd. O_NONBLOCK: a FIFO or device put in a file's
// place must not hang the listing.
static int open_in_dir(int dfd, const char *name, int flags) {
    return openat(dfd, name, flags | O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

// The directory that e lies in.
static int directory_of(const Entry *e) {
    return standing.tree ? tree_held(e->dir) : standing.dfd;
}

// Opens the searched directory again, on a stream of its own that starts at its
// beginning; nullptr when it cannot.
static DIR *open_stream() {
    int fd = open_in_dir(standing.dfd, ".", O_DIRECTORY);
    DIR *dir = fd >= 0 ? fdopendir(fd) : nullptr;
    if (dir == nullptr && fd >= 0)
        close(fd);
    return dir;
}

// Whether the directory holds an entry spelt exactly name, read on a stream of its own.
static bool directory_holds(const char *name) {
    DIR *dir = open_stream();
    if (dir == nullptr)
        return true;
    bool held = false;
    while (struct dirent *de = readdir(dir))
        if (std::strcmp(de->d_name, name) == 0) {
            held = true;
            break;
        }
    closedir(dir);
    return held;
}

// Puts name into other (size bytes, cut to fit) with A-Z and a-z in the other case.
static void in_other_case(const char *name, char *other, std::size_t size) {
    std::size_t i = 0;
    for (; name[i] != '\0' && i + 1 < size; i++) {
        char c = name[i];
        other[i] = c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
    }
    other[i] = '\0';
}

// Whether the directory's file system compares names without regard to case,
// found by looking up name, one of its entries, in the other case. When that
// finds anything but the one entry itself (a hard link, or a volume that numbers
// each spelling apart), only the listing can show two files: a directory that
// lists the other spelling too is case-sensitive.
static bool compares_any_case(const char *name) {
    char other[sizeof(dirent::d_name)];
    in_other_case(name, other, sizeof other);
    struct stat mine;
    struct stat theirs;
    if (fstatat(standing.dfd, other, &theirs, AT_SYMLINK_NOFOLLOW) != 0 ||
        fstatat(standing.dfd, name, &mine, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    if (mine.st_dev == theirs.st_dev && mine.st_ino == theirs.st_ino && mine.st_nlink == 1)
        return true;
    return !directory_holds(other);
}

// Whether name matches; the first name with a letter settles the case rule.
static bool matches(const char *name) {
    if (standing.rule == CASE_UNTOLD && has_letter(name))
        standing.rule = compares_any_case(name) ? CASE_ANY : CASE_EXACT;
    return match_name(standing.name_pattern, name, standing.rule == CASE_ANY);
}

// Whether a and b, of len bytes each, may spell one name on a volume that
// compares without regard to case: they differ only in the case of A-Z and a-z,
// and in bytes beyond ASCII, whose case only the file system knows. *folded
// is set true when they differ beyond ASCII.
static bool may_spell_alike(const char *a, const char *b, std::size_t len, bool *folded) {
    *folded = false;
    for (std::size_t i = 0; i < len; i++) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 0x80 && y >= 0x80) {
            *folded = *folded || x != y;
            continue;
        }
        unsigned char lx = x >= 'A' && x <= 'Z' ? x - 'A' + 'a' : x;
        unsigned char ly = y >= 'A' && y <= 'Z' ? y - 'A' + 'a' : y;
        if (lx != ly)
            return false;
    }
    return true;
}

// Puts the spelling that the directory holds of name into out: name itself when
// it holds that, else the first that differs from it in the case of A-Z and a-z
// alone, else the one spelling that differs beyond ASCII too, else name. Only
// the file system knows the case of letters beyond ASCII, and its lookup found
// name: where the directory holds neither name nor an ASCII spelling of it, the
// one spelling that may be it is what the lookup found. (Inode numbers do not
// help here: a FUSE volume numbers each spelling looked up apart.)
static void spell_as_held(const char *name, char *out) {
    std::size_t len = std::strlen(name);
    std::memcpy(out, name, len + 1);
    DIR *dir = open_stream();
    if (dir == nullptr)
        return;
    bool other = false;
    unsigned beyond = 0;
    char spelt[sizeof(dirent::d_name)];
    while (struct dirent *de = readdir(dir)) {
        bool folded;
        if (std::strlen(de->d_name) != len || !may_spell_alike(de->d_name, name, len, &folded))
            continue;
        if (std::strcmp(de->d_name, name) == 0) {
            std::memcpy(out, name, len + 1);
            other = true;
            break;
        }
        if (folded && beyond++ == 0)
            std::memcpy(spelt, de->d_name, len + 1);
        if (!folded && !other) {
            std::memcpy(out, de->d_name, len + 1);
            other = true;
        }
    }
    closedir(dir);
    if (!other && beyond == 1)
        std::memcpy(out, spelt, len + 1);
}

// Puts name, of len bytes and found in the searched directory, into e as the
// directory spells it. Where a lookup in the other case finds something too, the
// directory may compare without regard to case, and one read of it finds the
// spelling it holds. Where it finds nothing, the directory compares exactly, and
// no name in it is looked up so again. Elsewhere nothing is read.
static void spell_named(const char *name, std::size_t len, Entry *e) {
    std::memcpy(e->rec.achName, name, len + 1);
    bool here = standing.dfd == AT_FDCWD;
    if (has_letter(name) && !(here && here_exact) && !standing.exact) {
        char other[CCHMAXNAME + 1];
        in_other_case(name, other, sizeof other);
        struct stat st;
        if (fstatat(standing.dfd, other, &st, AT_SYMLINK_NOFOLLOW) == 0) {
            spell_as_held(name, e->rec.achName);
        } else if (errno == ENOENT) {
            here_exact = here_exact || here;
            standing.exact = true;
        }
    }
}

// Hands over the entry that the pattern names, once, when it may be an ordinary
// file, spelt as the directory holds it.
static bool named_candidate(Entry *e) {
    unsigned char type = standing.named;
    standing.named = DT_UNKNOWN;
    const char *name = standing.name_pattern;
    std::size_t len = std::strlen(name);
    if ((type != DT_REG && type != DT_LNK) || len > static_cast<std::size_t>(CCHMAXNAME))
        return false;
    spell_named(name, len, e);
    e->hint = type;
    return true;
}

// Where the name part of path begins: after its last '/'.
static std::size_t name_start(const char *path) {
    const char *slash = std::strrchr(path, '/');
    return slash == nullptr ? 0 : static_cast<std::size_t>(slash - path) + 1;
}

// Looks name up in the names' directory as a search for it alone would: true with
// *type DT_REG for a name that leads to a regular file, DT_UNKNOWN for one that
// finds nothing (a FIFO, socket or device, or a link to none of these or to
// nothing); false for one that the search cannot answer: hidden, not there as
// spelt, or a directory, which puts FILE_DIRECTORY into *attributes. A link is
// followed with a second lookup, as the work on it would follow it.
static bool look_up(const char *name, unsigned char *type, USHORT *attributes) {
    struct stat st;
    std::size_t len = std::strlen(name);
    if (len == 0 || len > static_cast<std::size_t>(CCHMAXNAME) || name[0] == '.' ||
        (has_reserved(name) && !holds_wildcards(standing.dfd)) ||
        fstatat(standing.dfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    if (S_ISLNK(st.st_mode) && fstatat(standing.dfd, name, &st, 0) != 0)
        st.st_mode = 0;
    if (S_ISDIR(st.st_mode)) {
        *attributes = FILE_DIRECTORY;
        return false;
    }
    *type = S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
    return true;
}

// Looks the names up in turn, but for those known to lead to regular files, and
// hands over the next that leads to one, spelt as the directory holds it; ends
// the search before a name that it cannot answer, or one in another directory
// than the first.
static bool next_named(Entry *e) {
    while (standing.next < standing.count) {
        const char *path = standing.names[standing.next];
        std::size_t at = name_start(path);
        bool known = standing.next < standing.known &&
                     std::strlen(path + at) <= static_cast<std::size_t>(CCHMAXNAME);
        unsigned char type = known ? DT_REG : DT_UNKNOWN;
        USHORT attributes = 0;
        if (at != standing.dir_len || std::memcmp(path, standing.pattern, at) != 0 ||
            (!known && !look_up(path + at, &type, &attributes))) {
            standing.count = standing.next;
            standing.stop = attributes;
            return false;
        }
        standing.next++;
        if (type == DT_REG) {
            spell_named(path + at, std::strlen(path + at), e);
            e->hint = DT_REG;
            return true;
        }
    }
    return false;
}

// The case rule of a directory that the search begins to read.
static CaseRule first_rule() {
    return standing.any_case                   ? CASE_ANY
           : has_letter(standing.name_pattern) ? CASE_UNTOLD
                                               : CASE_EXACT;
}

// Puts a directory that the walk met into e, as the search announces it.
static void announce(const TreeItem &item, Outcome outcome, Entry *e) {
    // The walk keeps a directory as its name, NUL-terminated.
    const char *name = reinterpret_cast<const char *>(item.kept);
    std::size_t len = std::strlen(name);
    len = len > static_cast<std::size_t>(CCHMAXNAME) ? CCHMAXNAME : len;
    std::memcpy(e->rec.achName, name, len);
    e->rec.achName[len] = '\0';
    e->outcome = outcome;
    e->level = static_cast<std::uint16_t>(item.level);
    e->reason = item.reason;
}

// The hint of a subdirectory that the walk told of ahead, to be read in its
// parent as its hold keeps it: none that a directory gives.
constexpr std::uint32_t TOLD_AHEAD = 0x100;

// Puts a subdirectory that the walk told of ahead into e, to be read ahead.
static void told_ahead(const TreeItem &item, Entry *e) {
    // The walk keeps a directory as its name, NUL-terminated.
    std::size_t len = item.kept_len - 1;
    len = len > static_cast<std::size_t>(CCHMAXNAME) ? CCHMAXNAME : len;
    std::memcpy(e->rec.achName, item.kept, len);
    e->rec.achName[len] = '\0';
    e->hint = TOLD_AHEAD;
    e->dir = static_cast<std::uint16_t>(item.held);
    e->outcome = ENTRY_AHEAD;
}

// Walks the tree on to the next directory it meets, the next subdirectory of the
// directory being read, or one told of ahead, to be read ahead, or its next
// name that matches and may be an ordinary file; the case rule is settled for
// each directory anew.
static Candidate next_in_tree(Entry *e, unsigned released) {
    for (;;) {
        TreeItem item;
        std::size_t len;
        TreeStep step = tree_next(&item, released);
        if (step == TREE_SUBDIRECTORY && item.entry == nullptr) {
            told_ahead(item, e);
            return CANDIDATE_FOUND;
        }
        switch (step) {
        case TREE_FILE:
        case TREE_SUBDIRECTORY:
            len = std::strlen(item.entry->name);
            if (len > static_cast<std::size_t>(CCHMAXNAME) ||
                (step == TREE_FILE && !matches(item.entry->name)))
                continue;
            std::memcpy(e->rec.achName, item.entry->name, len + 1);
            e->hint = item.entry->type;
            e->dir = static_cast<std::uint16_t>(item.held);
            if (step == TREE_SUBDIRECTORY)
                e->outcome = ENTRY_AHEAD;
            return CANDIDATE_FOUND;
        case TREE_ENTERED:
            standing.dfd = static_cast<int>(item.dir);
            standing.rule = first_rule();
            announce(item, ENTRY_DIRECTORY, e);
            return CANDIDATE_FOUND;
        case TREE_NOT_ENTERED:
            announce(item, ENTRY_NOT_ENTERED, e);
            return CANDIDATE_FOUND;
        case TREE_FAILED:
            e->outcome = ENTRY_FAILED;
            e->reason = item.reason;
            return CANDIDATE_FOUND;
        case TREE_LATER:
            return CANDIDATE_LATER;
        case TREE_END:
            return CANDIDATE_NONE;
        }
    }
}

// Reads on to the next name that matches and may be an ordinary file: hidden
// names never are, and only a regular file, a link or an entry of unknown type
// may be one.
Candidate find_candidate(Entry *e, unsigned released) {
    if (standing.tree)
        return next_in_tree(e, released);
    if (standing.names != nullptr)
        return next_named(e) ? CANDIDATE_FOUND : CANDIDATE_NONE;
    if (!standing.listing)
        return named_candidate(e) ? CANDIDATE_FOUND : CANDIDATE_NONE;
    for (;;) {
        const char *name;
        unsigned char type;
        if (!dir_next(&name, &type)) {
            int err = dir_error();
            standing.listing = false;
            if (err == 0)
                return CANDIDATE_NONE;
            e->outcome = ENTRY_FAILED;
            e->reason = reason_code(err);
            return CANDIDATE_FOUND;
        }
        if (name[0] == '.' || (type != DT_REG && type != DT_LNK && type != DT_UNKNOWN) ||
            !matches(name))
            continue;
        std::size_t len = std::strlen(name);
        if (len > static_cast<std::size_t>(CCHMAXNAME))
            continue;
        std::memcpy(e->rec.achName, name, len + 1);
        e->hint = type;
        return CANDIDATE_FOUND;
    }
}

// What became of a regular file whose open by name failed with errno: one that
// is gone, or no regular file now, is no file to list; any other is refused,
// errno left as the reason.
static Opened failed_open(int dfd, const char *name) {
    int err = errno;
    if (short_of_descriptors(err))
        return OPEN_SHORT;
    if (gone(err))
        return OPEN_NOT_FILE;
    FileStatus st;
    bool there = status_at(dfd, name, &st);
    if ((there && !st.regular) || (!there && gone(errno)))
        return OPEN_NOT_FILE;
    errno = err;
    return OPEN_REFUSED;
}

// Takes the status of the file open on fd, and keeps it open only when it is a
// regular file: whatever was put in the entry's place meanwhile is not read. A
// status call that fails is refused, errno holding the reason.
static Opened check_opened(int fd, FileStatus *st) {
    bool got = status_at(fd, "", st);
    if (got && st->regular)
        return OPENED;
    int err = errno;
    close(fd);
    errno = err;
    return got ? OPEN_NOT_FILE : OPEN_REFUSED;
}

// Opens an entry that the directory listed as a regular file as it stands,
// never through a link: the open of a name replaced since by a link (to a
// device, say) fails, with ELOOP as POSIX has it or EMLINK as FreeBSD has it,
// and gives OPEN_LINK.
static Opened open_listed(int dfd, const char *name, int *fd, FileStatus *st) {
    *fd = open_in_dir(dfd, name, O_NOFOLLOW);
    if (*fd >= 0)
        return check_opened(*fd, st);
    if (errno == ELOOP || errno == EMLINK)
        return OPEN_LINK;
    return failed_open(dfd, name);
}

// Opens an entry by its name, links followed, when a status by that name shows
// a regular file: the name is looked up twice.
static Opened open_by_name(int dfd, const char *name, int *fd, FileStatus *st) {
    if (!status_at(dfd, name, st))
        return gone(errno) || errno == ELOOP ? OPEN_NOT_FILE : OPEN_REFUSED;
    if (!st->regular)
        return OPEN_NOT_FILE;
    *fd = open_in_dir(dfd, name, 0);
    if (*fd < 0)
        return failed_open(dfd, name);
    return check_opened(*fd, st);
}

// Takes the size, time and first bytes of e from fd, open on its regular file
// whose status is st, and closes it. A read that fails leaves e unreadable: the
// bytes it holds are not the file's first bytes.
static void read_opened(Entry *e, int fd, const FileStatus &st) {
    e->rec.cbFile = st.size;
    e->stamp = st.mtime;
    e->outcome = ENTRY_LISTED;
    while (e->len < FOUND_BYTES) {
        ssize_t n = read(fd, e->bytes + e->len, FOUND_BYTES - e->len);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            e->outcome = ENTRY_UNREADABLE;
            e->reason = reason_code(errno);
        }
        if (n <= 0)
            break;
        e->len = static_cast<std::uint8_t>(e->len + n);
    }
    close(fd);
}

// Sets e's outcome from what came of its open, errno holding why it was refused.
static void note_unopened(Entry *e, Opened opened) {
    if (opened == OPEN_SHORT) {
        e->outcome = ENTRY_SHORT;
    } else if (opened == OPEN_REFUSED) {
        e->outcome = ENTRY_UNREADABLE;
        e->reason = reason_code(errno);
    }
}

// Opens the entry, takes its status and reads its first bytes. Only a regular file
// is opened, as its entry shows it or, for a link or an entry of unknown type, as
// what it leads to shows it, held without being opened: a search never opens a
// device. A link is taken as the file it leads to, and so is a name that the
// directory listed as a regular file but that is a link by now, rather than left
// out: read a moment later, the directory would have listed a link, and a user
// who looks finds one. A regular file that will not open is handed over all the
// same, unread, with the reason why.
// became_link: an open through no link found a link where the directory listed
// a regular file.
static void examine_in(Entry *e, int dfd, bool became_link) {
    const char *name = e->rec.achName;
    e->outcome = ENTRY_SKIPPED;
    e->len = 0;
    int fd = -1;
    FileStatus st;
    Opened opened = OPEN_NO_WAY;
    if (e->hint == DT_REG)
        opened = became_link ? OPEN_LINK : open_listed(dfd, name, &fd, &st);
    // A link, an entry of unknown type and a name that has become a link since
    // the directory was read are looked up once, and what is found held: it may
    // change again, what is held cannot. Where the directory gives no type, as
    // shares often do, each lookup is a round trip too.
    if (e->hint == DT_UNKNOWN || e->hint == DT_LNK || opened == OPEN_LINK)
        opened = open_resolved(dfd, name, &fd, &st);
    if (opened == OPEN_NO_WAY)
        opened = open_by_name(dfd, name, &fd, &st);
    note_unopened(e, opened);
    if (opened == OPENED)
        read_opened(e, fd, st);
}

// Examines e, an entry of a tree, in the descriptor of the directory whose
// entries named it, as the thread's table holds it: whatever is renamed above
// that directory meanwhile, the file opened is the one it names.
static void examine_in_tree(Entry *e) {
    int dfd = directory_of(e);
    if (dfd >= 0) {
        examine_in(e, dfd, false);
        return;
    }
    e->len = 0;
    e->outcome = short_of_descriptors(errno) ? ENTRY_SHORT : ENTRY_UNREADABLE;
    e->reason = reason_code(errno);
}

// Reads the entries of a subdirectory of a tree ahead of the walk, which
// enters it later: on a disk, the workers bring many directories into memory at
// once, while the walk alone would wait for each in turn behind the files' reads;
// where the walk is what they wait on, they read the directories it enters next
// for it. Nothing of it is handed over: no file is there. What will not open is
// left to the walk, which reports why.
static void read_ahead(Entry *e) {
    e->outcome = ENTRY_SKIPPED;
    e->len = 0;
    int dfd = e->hint == TOLD_AHEAD ? tree_parent_held(e->dir) : directory_of(e);
    int fd = dfd >= 0 ? open_in_dir(dfd, e->rec.achName, O_DIRECTORY | O_NOFOLLOW) : -1;
    if (fd < 0)
        return;
    dir_read_ahead(fd);
    close(fd);
}

void examine(Entry *e) {
    if (e->outcome == ENTRY_AHEAD)
        read_ahead(e);
    else if (standing.tree)
        examine_in_tree(e);
    else
        examine_in(e, directory_of(e), false);
}

// The local zone as the workers share it: learnt once, then only read.
void prepare_stamps() {
    if (!zone_learnt)
        learn_zone(&zone);
    zone_learnt = true;
}

void pack_stamp(Entry *e, bool prepared) {
    DosStamp stamp =
        pack_time(static_cast<std::time_t>(e->stamp), prepared ? &zone : nullptr, &e->when);
    e->rec.fdateLastWrite = stamp.date;
    e->rec.ftimeLastWrite = stamp.time;
}

static int open_directory(const char *dir) {
    return open(dir, O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
}

// Why the directory whose open failed with err cannot be searched.
static USHORT open_failure(int err) {
    return err == EACCES || err == EPERM ? ERROR_ACCESS_DENIED
           : err == ENOTDIR              ? ERROR_DIRECTORY
           : err == ENAMETOOLONG         ? ERROR_FILENAME_EXCED_RANGE
           : err == EIO                  ? ERROR_READ_FAULT
                                         : ERROR_PATH_NOT_FOUND;
}

// Whether name, in the directory dfd, names an entry that is there, exactly as
// spelt: then that entry alone is the search, whatever wildcards it holds, and
// no directory is read. *type takes what it is. Hidden names are never listed.
static bool is_named(int dfd, const char *name, unsigned char *type) {
    struct stat st;
    if (name[0] == '.' || fstatat(dfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    *type = S_ISREG(st.st_mode) ? DT_REG : S_ISLNK(st.st_mode) ? DT_LNK : DT_UNKNOWN;
    return true;
}

// Opens dir, the root of a tree, for its walk: the name pattern is matched in
// each directory of it, and never looked up alone.
static USHORT open_tree(const char *dir) {
    int fd = open_directory(dir);
    if (fd < 0)
        return open_failure(errno);
    standing.tree = true;
    standing.dfd = fd;
    standing.borrows = can_borrow();
    tree_begin(fd, dir);
    return NO_ERROR;
}

// A tree's reader, worker 0, keeps the process's table, where the walk holds
// its directories: the table that the others borrow from is the thread group
// leader's, the driver's. Where they cannot borrow, every worker keeps it.
Table table_for(unsigned number) {
    if (!standing.tree)
        return TABLE_COPY;
    return number == 0 || !standing.borrows ? TABLE_SHARED : TABLE_BORROWING;
}

// Splits the pattern at its last '/' and opens the directory part, "." when there
// is none. A name that is there needs no read of the directory, nor an open of
// it when it is the current one. A name without wildcards that is not there
// needs no read either: on a directory that compares exactly, nothing else
// matches it, and on one that compares without regard to case, the lookup would
// have found it (a hidden name, such as "." or "..", is never listed).
USHORT system_open(const char *pattern, bool any_case, bool tree) {
    std::size_t len = std::strlen(pattern);
    if (len >= sizeof standing.pattern)
        return ERROR_FILENAME_EXCED_RANGE;
    std::memcpy(standing.pattern, pattern, len + 1);

    const char *dir = ".";
    char *slash = std::strrchr(standing.pattern, '/');
    standing.name_pattern = standing.pattern;
    if (slash != nullptr) {
        standing.name_pattern = slash + 1;
        dir = "/";
        if (slash != standing.pattern) {
            *slash = '\0';
            dir = standing.pattern;
        }
    }
    if (*standing.name_pattern == '\0')
        return ERROR_FILE_NOT_FOUND;
    // A pattern without letters matches alike either way, and needs no rule.
    standing.any_case = any_case;
    standing.rule = first_rule();
    standing.tree = false;
    standing.listing = false;
    standing.named = DT_UNKNOWN;
    standing.names = nullptr;
    standing.count = standing.next = standing.known = 0;
    standing.exact = false;

    if (tree)
        return open_tree(dir);
    // A name alone in the current directory needs no open of it; a pattern's
    // directory is read unless the pattern names an entry as spelt; and a name
    // that holds a character Windows reserves is looked up only on a volume that
    // may hold one.
    bool one = !any_case && !has_wildcard(standing.name_pattern);
    standing.dfd = AT_FDCWD;
    if ((slash != nullptr || !one) &&
        (standing.dfd = one ? open_for_lookups(dir) : open_directory(dir)) < 0)
        return open_failure(errno);
    if (!any_case && (!has_reserved(standing.name_pattern) || holds_wildcards(standing.dfd)) &&
        is_named(standing.dfd, standing.name_pattern, &standing.named))
        return NO_ERROR;
    if (one) {
        system_close();
        return ERROR_FILE_NOT_FOUND;
    }
    if (standing.dfd == AT_FDCWD && (standing.dfd = open_directory(dir)) < 0)
        return open_failure(errno);
    standing.listing = dir_begin(standing.dfd);
    if (!standing.listing) {
        close(standing.dfd);
        standing.dfd = -1;
        return ERROR_PATH_NOT_FOUND;
    }
    return NO_ERROR;
}

// Opens the names' directory, the directory part of the first name, path[0, len)
// with the '/' that ends it, as system_open opens a pattern's; the current one,
// when len is 0, needs nothing opened. False when it cannot be opened.
static bool open_names_directory(const char *path, std::size_t len) {
    standing.dfd = AT_FDCWD;
    standing.dir_len = len;
    if (len == 0)
        return true;
    if (len >= sizeof standing.pattern)
        return false;
    std::memcpy(standing.pattern, path, len);
    // The root is "/"; any other directory is its path without the '/' that ends it.
    standing.pattern[len > 1 ? len - 1 : len] = '\0';
    standing.dfd = open_for_lookups(standing.pattern);
    standing.pattern[len - 1] = '/';
    if (standing.dfd >= 0)
        return true;
    standing.dfd = AT_FDCWD;
    return false;
}

// Opens the directory of the first name; a directory that will not open ends the
// search before it, for the driver to search it alone.
USHORT system_open_names(const char *const *names, std::size_t count, std::size_t known) {
    standing.listing = false;
    standing.named = DT_UNKNOWN;
    standing.names = names;
    standing.count = count;
    standing.next = 0;
    standing.known = known;
    standing.stop = 0;
    standing.exact = false;
    if (!open_names_directory(names[0], name_start(names[0])))
        standing.count = 0;
    return NO_ERROR;
}

std::size_t names_taken(USHORT *attributes) {
    *attributes = standing.stop;
    return standing.next;
}

bool system_close() {
    if (standing.tree) {
        tree_end();
        standing.tree = false;
        standing.dfd = -1;
        return true;
    }
    int rc = 0;
    if (standing.listing)
        dir_end();
    if (standing.dfd != AT_FDCWD)
        rc = close(standing.dfd);
    standing.listing = false;
    standing.dfd = -1;
    return rc == 0;
}

// The walk of a tree on POSIX, by directory descriptors: each subdirectory is
// opened in its parent's descriptor, by its exact name, following no link, so
// that a directory swapped for a link while the walk goes on leads nowhere
// outside the tree; and each directory announced is held by its descriptor
// until the window lets go of it, so that each file is opened in the directory
// whose entries named it, whatever is renamed above it meanwhile. No path is
// kept: a tree may go as deep as its file system lets it. A directory is read
// once: its entries that may be files go to the search as they come, its
// subdirectories' names are kept, and entered in that order once its read
// ends. What is kept grows with the depth and with the subdirectories of the
// directories on the path, never with the files. The descriptors held are
// counted, and kept within a share of what the process may hold: short of
// them, the walk closes the directories of its path, which it opens again
// from the root, or waits for the window to let go of a directory.
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "posix.h"

namespace {

// One directory on the walk's path.
struct Level {
    int fd;          // -1 while closed
    bool shared;     // fd is its hold's too (the hold of announcement serial)
    unsigned serial; // its announcement
    dev_t device;    // with inode, the directory it must be when opened again
    ino_t inode;
    std::size_t name;    // its name in names: in its parent's list; 0 for the root
    std::size_t subdirs; // where its list of subdirectories begins in names
    std::size_t next;    // the next of them to enter
};

// A directory whose entries the window may hold, kept open for their examination.
struct Hold {
    int fd;            // -1 once let go
    bool shared;       // fd is the level's at depth level of the path too
    std::size_t level; // while shared
    unsigned serial;   // its announcement, in this walk
};

// Directories of the path held open at most, the root and the last but one
// aside: the descriptors a walk holds stay few, however deep the tree, and the
// files have theirs.
constexpr std::size_t OPEN_LEVELS = 8;

// Times the walk tries again an open that found no descriptor free while no
// directory of its own is to be let go, pausing between: the others' opens
// give theirs back within moments. Once such a wait has been in vain, none
// will come: the walk waits so no more.
constexpr unsigned SHORT_TRIES = 2000;

// The one walk, as the search keeps it.
struct Walk {
    std::vector<Level> path;
    // The names of the subdirectories still to enter, each NUL-terminated, level
    // after level; byte 0 is an empty name, the root's.
    std::vector<char> names;
    Hold holds[TREE_HELD];
    unsigned announced;    // directories announced
    unsigned released;     // of them, those the window has let go, whose holds are closed
    bool reading;          // the last directory of the path is being read
    int root;              // the root, until it is announced; -1 after
    std::string root_path; // the root as named, to open it again by
    unsigned walks;        // walks begun: tells one walk's holds from another's
    unsigned open;         // descriptors the walk holds, each counted once
    unsigned most;         // descriptors it holds at most, but for a moment
    unsigned short_tries;  // times the open at hand was tried again for want of a descriptor
    bool starved;          // a wait for a descriptor was in vain
};

Walk walk = {{}, {}, {}, 0, 0, false, -1, {}, 0, 0, 0, 0, false};

} // namespace

// Closes fd, one of the walk's.
static void close_held(int fd) {
    close(fd);
    walk.open--;
}

// Lets the directory of the path l go: its descriptor is closed, unless its
// hold keeps it for the window.
static void close_level(Level *l) {
    if (l->fd >= 0 && l->shared)
        walk.holds[l->serial % TREE_HELD].shared = false;
    else if (l->fd >= 0)
        close_held(l->fd);
    l->fd = -1;
    l->shared = false;
}

// Lets go of the holds of the directories that the window no longer holds
// entries of, those announced before released: each descriptor is closed,
// unless the path still needs it.
static void release_to(unsigned released) {
    for (; walk.released < released; walk.released++) {
        Hold &h = walk.holds[walk.released % TREE_HELD];
        if (h.fd >= 0 && h.shared)
            walk.path[h.level].shared = false;
        else if (h.fd >= 0)
            close_held(h.fd);
        h.fd = -1;
        h.shared = false;
    }
}

// Whether the walk holds as many descriptors as it may.
static bool at_most() {
    return walk.open >= walk.most;
}

// Closes directories of the path below keep whose descriptors no hold shares,
// the nearest the root first, while the walk holds as many as it may: each is
// opened again when the walk comes back to it. The one being read stays open.
static void trim(std::size_t keep) {
    std::size_t last = walk.path.size() - 1;
    for (std::size_t i = 0; at_most() && i < walk.path.size(); i++)
        if (i != keep && !(walk.reading && i == last) && walk.path[i].fd >= 0 &&
            !walk.path[i].shared)
            close_level(&walk.path[i]);
}

// Closes the directory nearest the root while more than OPEN_LEVELS of the path
// are open, the last one aside; each is opened again when the walk comes back to it.
static void keep_few_open() {
    std::size_t open = 0;
    for (std::size_t i = 0; i + 1 < walk.path.size(); i++)
        open += walk.path[i].fd >= 0 ? 1 : 0;
    for (std::size_t i = 0; open > OPEN_LEVELS && i + 1 < walk.path.size(); i++)
        if (walk.path[i].fd >= 0) {
            close_level(&walk.path[i]);
            open--;
        }
}

// Whether an open of the walk's own that failed with err, for want of a
// descriptor, is to be tried again: once the window lets go of a directory
// (*later), where it holds one besides the last announced, whose hold the walk
// then closes; else after a pause, while the others' opens give theirs back,
// until a wait has been in vain. Then errno is EMFILE, and the open fails.
static bool short_again(int err, bool *later) {
    *later = false;
    if (!short_of_descriptors(err))
        return false;
    if (walk.announced - walk.released >= 2) {
        *later = true;
        return true;
    }
    walk.starved = walk.starved || walk.short_tries >= SHORT_TRIES;
    errno = EMFILE;
    if (walk.starved)
        return false;
    struct timespec pause = {0, walk.short_tries < 10 ? 50000L : 1000000L};
    walk.short_tries++;
    nanosleep(&pause, nullptr);
    return true;
}

// The kind of directory the walk opens: never through a link, never blocking
// on what is not a directory.
constexpr int DIRECTORY_FLAGS = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

// Opens the directory name in that of the path at parent, counted as the
// walk's. -1 with errno on failure.
static int open_subdirectory(std::size_t parent, const char *name) {
    int fd = openat(walk.path[parent].fd, name, DIRECTORY_FLAGS);
    walk.open += fd >= 0 ? 1 : 0;
    return fd;
}

// Opens the root again by the path it was named by, counted as the walk's.
static int open_root() {
    int fd = open(walk.root_path.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
    walk.open += fd >= 0 ? 1 : 0;
    return fd;
}

// What came of opening the directories of the path again.
enum Reopened { REOPENED, REOPEN_CHANGED, REOPEN_SHORT, REOPEN_LATER };

// Opens the directory at depth i of the path again, checked to be the one it
// was; on failure *why tells why, or a want of descriptors says to try later.
static Reopened reopen_level(std::size_t i, USHORT *why) {
    Level &l = walk.path[i];
    l.fd = i == 0 ? open_root() : open_subdirectory(i - 1, &walk.names[l.name]);
    struct stat st;
    bool later;
    if (l.fd < 0 && short_again(errno, &later))
        return later ? REOPEN_LATER : REOPEN_SHORT;
    if (l.fd < 0 || fstat(l.fd, &st) != 0) {
        *why = short_of_descriptors(errno) ? ERROR_TOO_MANY_OPEN_FILES : ERROR_DIRECTORY_CHANGED;
        return REOPEN_CHANGED;
    }
    if (st.st_dev != l.device || st.st_ino != l.inode) {
        *why = ERROR_DIRECTORY_CHANGED;
        return REOPEN_CHANGED;
    }
    return REOPENED;
}

// Opens again the directories of the path from the last one open down to level
// at, each checked to be the one it was, those above closed as it goes where
// the walk holds as many as it may. On REOPEN_CHANGED, *changed takes the depth
// of the first that is another now, or that would not open, and *why the reason.
static Reopened reopen_path(std::size_t at, std::size_t *changed, USHORT *why) {
    std::size_t open = at;
    while (open > 0 && walk.path[open].fd < 0)
        open--;
    std::size_t from = walk.path[open].fd < 0 ? open : open + 1;
    for (std::size_t i = from; i <= at; i++) {
        Reopened r = reopen_level(i, why);
        if (r != REOPENED) {
            *changed = i;
            return r;
        }
        trim(i);
    }
    return REOPENED;
}

// Leaves the last directory of the path, and those below level at with it.
static void leave_to(std::size_t at) {
    while (walk.path.size() > at) {
        Level &l = walk.path.back();
        close_level(&l);
        walk.names.resize(l.subdirs);
        walk.path.pop_back();
    }
}

// Keeps the directory at the end of the path, announced now, for the
// examination of its entries, in the hold that the one announced TREE_HELD
// before had, which the window has let go: by the level's own descriptor, which
// the two share until one of them lets it go.
static void hold_last() {
    Level &l = walk.path.back();
    Hold &h = walk.holds[walk.announced % TREE_HELD];
    h = {l.fd, true, walk.path.size() - 1, walk.announced};
    l.shared = true;
    l.serial = walk.announced;
}

// What came of entering a directory.
enum Entered { ENTERED, NOT_ENTERED, ENTER_SHORT };

// Enters the directory fd, just opened, named at name in names: puts it at the
// end of the path and begins its read. NOT_ENTERED, with the reason in
// item, when it cannot be read, and ENTER_SHORT when it cannot for want of a
// descriptor: then it is closed, and left.
static Entered enter(int fd, std::size_t name, TreeItem *item) {
    struct stat st;
    USHORT why = NO_ERROR;
    if (fstat(fd, &st) != 0)
        why = reason_code(errno);
    for (const Level &l : walk.path)
        if (why == NO_ERROR && l.device == st.st_dev && l.inode == st.st_ino)
            why = ERROR_DIRECTORY_LOOP;
    if (why != NO_ERROR) {
        close_held(fd);
        item->reason = why;
        return NOT_ENTERED;
    }
    walk.path.push_back(
        {fd, false, 0, st.st_dev, st.st_ino, name, walk.names.size(), walk.names.size()});
    // The read may take a descriptor of its own: room is made first.
    keep_few_open();
    trim(walk.path.size() - 1);
    walk.reading = dir_begin(fd);
    if (!walk.reading) {
        int err = errno;
        dir_end();
        leave_to(walk.path.size() - 1);
        item->reason = reason_code(err);
        errno = err;
        return short_of_descriptors(err) ? ENTER_SHORT : NOT_ENTERED;
    }
    hold_last();
    item->dfd = fd;
    item->held = walk.announced % TREE_HELD;
    walk.announced++;
    return ENTERED;
}

// Why the open of a subdirectory failed with err; 0 for what is no directory to
// the walk, a link or a name that is now something else, left without a word.
static USHORT open_failure(int err) {
    if (err == ELOOP || err == EMLINK || err == ENOTDIR)
        return 0;
    return reason_code(err);
}

// Tells of the directory of the path at depth changed, which is another now or
// would not open again, for why, and leaves it with what is left of it.
static TreeStep tell_changed(std::size_t changed, USHORT why, TreeItem *item) {
    item->name = &walk.names[walk.path[changed].name];
    item->level = static_cast<unsigned>(changed);
    item->reason = why;
    leave_to(changed);
    return TREE_NOT_ENTERED;
}

// Opens and enters the subdirectory name of the last directory of the path, at
// depth. TREE_LATER when it has to wait for the window for a descriptor; with
// *again, to be tried again at once; else TREE_ENTERED or TREE_NOT_ENTERED, or
// nothing to tell (*again false, TREE_END), for a name that is no directory now.
static TreeStep open_next(std::size_t depth, std::size_t name, TreeItem *item, bool *again) {
    *again = false;
    item->name = &walk.names[name];
    item->level = static_cast<unsigned>(depth + 1);
    int fd = open_subdirectory(depth, item->name);
    bool later = false;
    Entered entered = NOT_ENTERED;
    if (fd >= 0 && (entered = enter(fd, name, item)) == ENTERED)
        return TREE_ENTERED;
    int err = errno;
    if ((fd < 0 || entered == ENTER_SHORT) && short_again(err, &later)) {
        *again = !later;
        return TREE_LATER;
    }
    if (fd >= 0)
        return TREE_NOT_ENTERED;
    item->reason = open_failure(err);
    return item->reason != 0 ? TREE_NOT_ENTERED : TREE_END;
}

// Goes on to the next subdirectory to enter, depth first, once the directory
// being read has ended: TREE_ENTERED, TREE_NOT_ENTERED, TREE_LATER, or
// TREE_END when the walk is done.
static TreeStep descend(TreeItem *item) {
    while (!walk.path.empty()) {
        std::size_t depth = walk.path.size() - 1;
        Level &l = walk.path[depth];
        if (l.next >= walk.names.size()) {
            leave_to(depth);
            continue;
        }
        if (walk.announced - walk.released >= TREE_HELD)
            return TREE_LATER;
        // Room for the descriptors to come, or a wait for the window's.
        trim(depth);
        if (at_most() && walk.announced - walk.released >= 2)
            return TREE_LATER;
        std::size_t changed = 0;
        USHORT why = NO_ERROR;
        Reopened r = l.fd < 0 ? reopen_path(depth, &changed, &why) : REOPENED;
        if (r == REOPEN_LATER)
            return TREE_LATER;
        if (r == REOPEN_CHANGED)
            return tell_changed(changed, why, item);
        if (r == REOPEN_SHORT)
            continue;
        bool again;
        TreeStep step = open_next(depth, l.next, item, &again);
        if (step == TREE_LATER && !again)
            return TREE_LATER;
        if (step == TREE_LATER)
            continue;
        walk.short_tries = 0;
        walk.path[depth].next += std::strlen(&walk.names[walk.path[depth].next]) + 1;
        if (step != TREE_END)
            return step;
    }
    return TREE_END;
}

// Whether name, of the given type, an entry of the directory being read, is a
// subdirectory to enter later: one that is no link, its type asked when the
// directory does not tell it.
static bool is_subdirectory(const char *name, unsigned char type) {
    if (type == DT_UNKNOWN) {
        struct stat st;
        if (fstatat(walk.path.back().fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISDIR(st.st_mode))
            type = DT_DIR;
    }
    return type == DT_DIR;
}

// Reads on in the directory being read to its next entry that may be a file, or
// to its next subdirectory, whose name it keeps, or to the error that ends its
// read (TREE_FAILED); false at its end.
static bool read_entry(TreeItem *item, TreeStep *step) {
    const char *name;
    unsigned char type;
    while (dir_next(&name, &type)) {
        // Hidden entries, "." and ".." among them, are neither listed nor entered.
        if (name[0] == '.')
            continue;
        bool subdirectory = is_subdirectory(name, type);
        if (subdirectory)
            walk.names.insert(walk.names.end(), name, name + std::strlen(name) + 1);
        else if (type != DT_REG && type != DT_LNK && type != DT_UNKNOWN)
            continue;
        item->name = name;
        item->type = subdirectory ? static_cast<unsigned char>(DT_DIR) : type;
        item->held = (walk.announced - 1) % TREE_HELD;
        *step = subdirectory ? TREE_SUBDIRECTORY : TREE_FILE;
        return true;
    }
    int err = dir_error();
    dir_end();
    walk.reading = false;
    if (err == 0)
        return false;
    item->reason = reason_code(err);
    *step = TREE_FAILED;
    return true;
}

// Descriptors the walk may hold at once: those the process may open that are
// free, as the root's tells, it having had the lowest free, half of them, or
// all but one where they are few, so that the files have theirs.
static unsigned descriptor_share(int root) {
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
        limit.rlim_cur > 2 * (TREE_HELD + OPEN_LEVELS))
        return TREE_HELD + OPEN_LEVELS;
    long free = static_cast<long>(limit.rlim_cur) - root;
    return static_cast<unsigned>(free >= 8 ? free / 2 : free > 2 ? free - 1 : 1);
}

void tree_begin(int root, const char *path) {
    tree_end();
    walk.names.assign(1, '\0');
    walk.announced = walk.released = 0;
    walk.root = root;
    walk.root_path = path;
    walk.walks++;
    walk.open = 1;
    walk.most = descriptor_share(root);
    walk.short_tries = 0;
    walk.starved = false;
}

TreeStep tree_next(TreeItem *item, unsigned released) {
    item->reason = NO_ERROR;
    release_to(released);
    if (walk.root >= 0) {
        int root = walk.root;
        walk.root = -1;
        item->name = &walk.names[0];
        item->level = 0;
        Entered entered = enter(root, 0, item);
        return entered == ENTERED ? TREE_ENTERED : TREE_NOT_ENTERED;
    }
    TreeStep step;
    if (walk.reading && read_entry(item, &step))
        return step;
    return descend(item);
}

int tree_held(unsigned held) {
    const Hold &h = walk.holds[held];
    return borrow_descriptor(h.fd, static_cast<std::uint64_t>(walk.walks) << 32 | h.serial);
}

void tree_end() {
    if (walk.reading)
        dir_end();
    walk.reading = false;
    leave_to(0);
    release_to(walk.announced);
    if (walk.root >= 0)
        close(walk.root);
    walk.root = -1;
}

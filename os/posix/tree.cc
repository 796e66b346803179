// The walk of a tree on POSIX, by directory descriptors: each subdirectory is
// opened in its parent's descriptor, by its exact name, following no link, so
// that a directory swapped for a link while the walk goes on leads nowhere
// outside the tree. A directory is read once: its entries that may be files go
// to the search as they come, its subdirectories' names are kept, and entered
// in that order once its read ends. What is kept grows with the depth and with
// the subdirectories of the directories on the path, never with the files.
#include <cerrno>
#include <cstring>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "posix.h"

namespace {

// One directory on the walk's path.
struct Level {
    int fd;       // -1 while closed for want of descriptors
    dev_t device; // with inode, the directory it must be when opened again
    ino_t inode;
    std::size_t name;    // its name in names: in its parent's list; 0 for the root
    std::size_t subdirs; // where its list of subdirectories begins in names
    std::size_t next;    // the next of them to enter
    std::size_t rel_len; // of its path from the root, in rel while it is on the path
};

// A directory whose entries the window may hold, kept open for their examination.
struct Hold {
    bool open;
    int fd;               // with the walk's descriptors alone; else none
    std::size_t path_at;  // its path from the root, in the ring: its entries are
    std::size_t path_len; // opened from the root by it
};

// Directories held open at most, where the walk holds each by a descriptor.
constexpr unsigned HELD_OPEN = 8;

// Bytes of the ring of paths of the directories held: each path goes after the
// one before, and the window lets them go in the same order.
constexpr std::size_t PATH_RING = 128 * 1024;
static_assert(PATH_RING > 2 * PATH_MAX, "any path fits beside another");

// Directories of the path held open at most, the root and the last but one
// aside: the descriptors a walk holds stay few, however deep the tree, and the
// files have theirs.
constexpr std::size_t OPEN_LEVELS = 8;

// The one walk, as the search keeps it.
struct Walk {
    std::vector<Level> path;
    // The names of the subdirectories still to enter, each NUL-terminated, level
    // after level; byte 0 is an empty name, the root's.
    std::vector<char> names;
    Hold holds[TREE_HELD];
    unsigned announced;   // directories announced
    bool reading;         // the last directory of the path is being read
    int root;             // the root, until it is announced; -1 after
    int root_fd;          // the root, open for the whole walk
    bool beneath;         // entries are opened by their paths beneath the root
    std::size_t rel_len;  // of rel
    char rel[PATH_MAX];   // the path from the root of the last directory on the path
    std::size_t ring_end; // where the path of the directory held last ends, with its NUL
    char ring[PATH_RING];
    // Once the reader walks on a table of descriptors of its own: the
    // descriptors of the path that the process's table held then, which stay
    // open there until the walk ends, whatever the reader does with its copies.
    bool apart;
    unsigned left_count;
    int left[OPEN_LEVELS + 2];
};

Walk walk = {{}, {}, {}, 0, false, -1, -1, false, 0, {}, 0, {}, false, 0, {}};

} // namespace

// Closes fd, a directory of the walk, unless it is the root, which stays open
// until the walk ends: entries are opened beneath it.
static void let_go(int fd) {
    if (fd != walk.root_fd)
        close(fd);
}

// Closes the directory of the path l.
static void close_level(Level *l) {
    if (l->fd >= 0)
        let_go(l->fd);
    l->fd = -1;
}

// Closes the descriptors of the directories on the path below the root but the
// one at keep, which can be opened again: so that the walk goes on with few to
// be had. False when none was open.
static bool close_ancestors(std::size_t keep) {
    bool closed = false;
    for (std::size_t i = 1; i < walk.path.size(); i++)
        if (i != keep && walk.path[i].fd >= 0) {
            close_level(&walk.path[i]);
            closed = true;
        }
    return closed;
}

// Closes the directory nearest the root but the root itself while more than
// OPEN_LEVELS of the path below it are open, the last one aside; each is opened
// again when the walk comes back to it.
static void keep_few_open() {
    std::size_t open = 0;
    for (std::size_t i = 1; i + 1 < walk.path.size(); i++)
        open += walk.path[i].fd >= 0 ? 1 : 0;
    for (std::size_t i = 1; open > OPEN_LEVELS && i + 1 < walk.path.size(); i++)
        if (walk.path[i].fd >= 0) {
            close_level(&walk.path[i]);
            open--;
        }
}

// Opens the directory name in that of the path at parent as the walk does: never
// through a link, never blocking on what is not a directory; other ancestors
// closed and the open tried again when descriptors run short. -1 with errno on
// failure.
static int open_subdirectory(std::size_t parent, const char *name) {
    int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    int fd = openat(walk.path[parent].fd, name, flags);
    if (fd < 0 && short_of_descriptors(errno) && close_ancestors(parent))
        fd = openat(walk.path[parent].fd, name, flags);
    return fd;
}

// A second descriptor of fd, that of the last directory of the path, ancestors
// closed when descriptors run short; -1 on failure.
static int duplicate(int fd) {
    int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0 && short_of_descriptors(errno) && close_ancestors(walk.path.size() - 1))
        copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    return copy;
}

// Opens again the directories of the path from the last one open down to level
// at, each checked to be the one it was. 0 when all are open; else the depth of
// the first that is another now, or that would not open, whose reason goes into
// *why.
static std::size_t reopen_path(std::size_t at, USHORT *why) {
    std::size_t open = at;
    while (walk.path[open].fd < 0)
        open--;
    for (std::size_t i = open + 1; i <= at; i++) {
        Level &l = walk.path[i];
        l.fd = open_subdirectory(i - 1, &walk.names[l.name]);
        struct stat st;
        if (l.fd < 0 || fstat(l.fd, &st) != 0) {
            *why =
                short_of_descriptors(errno) ? ERROR_TOO_MANY_OPEN_FILES : ERROR_DIRECTORY_CHANGED;
            return i;
        }
        if (st.st_dev != l.device || st.st_ino != l.inode) {
            *why = ERROR_DIRECTORY_CHANGED;
            return i;
        }
    }
    return 0;
}

// Leaves the last directory of the path, and those below level at with it.
static void leave_to(std::size_t at) {
    while (walk.path.size() > at) {
        Level &l = walk.path.back();
        close_level(&l);
        walk.names.resize(l.subdirs);
        walk.path.pop_back();
    }
    walk.rel_len = walk.path.empty() ? 0 : walk.path.back().rel_len;
    walk.rel[walk.rel_len] = '\0';
}

// Where in the ring a path of len bytes and its NUL may go, beside the paths of
// the directories that the window may still hold, those announced from released
// on; PATH_RING while it has no room.
static std::size_t ring_room(std::size_t len, unsigned released) {
    std::size_t need = len + 1;
    std::size_t end = walk.ring_end;
    if (walk.announced == released)
        return 0;
    std::size_t oldest = walk.holds[released % TREE_HELD].path_at;
    if (oldest < end) {
        if (end + need <= PATH_RING)
            return end;
        return need < oldest ? 0 : PATH_RING;
    }
    // The paths held run on past the ring's end, from its start.
    return end + need < oldest ? end : PATH_RING;
}

// Keeps fd, a descriptor of the directory announced now, for the examination of
// its entries, in the hold that the one announced TREE_HELD before had, which the
// window has let go. False when no descriptor is to be had.
static bool hold(int fd, std::size_t path_at) {
    Hold &h = walk.holds[walk.announced % TREE_HELD];
    if (h.open)
        close(h.fd);
    h.open = false;
    h.path_at = path_at;
    h.path_len = walk.rel_len;
    std::memcpy(walk.ring + path_at, walk.rel, walk.rel_len + 1);
    walk.ring_end = path_at + walk.rel_len + 1;
    if (walk.beneath)
        return true;
    h.fd = duplicate(fd);
    h.open = h.fd >= 0;
    return h.open;
}

// Enters the directory fd, just opened at the end of the path as level, named
// at name in names: announces it, and begins its read. TREE_NOT_ENTERED, with
// the reason in item, when it cannot be read; then it is left.
static TreeStep enter(int fd, std::size_t name, std::size_t path_at, TreeItem *item) {
    struct stat st;
    if (fstat(fd, &st) != 0) {
        let_go(fd);
        item->reason = ERROR_PATH_NOT_FOUND;
        return TREE_NOT_ENTERED;
    }
    for (const Level &l : walk.path)
        if (l.device == st.st_dev && l.inode == st.st_ino) {
            let_go(fd);
            item->reason = ERROR_DIRECTORY_LOOP;
            return TREE_NOT_ENTERED;
        }
    std::size_t len = std::strlen(&walk.names[name]);
    std::size_t rel_len = walk.path.empty() ? 0 : walk.rel_len + (walk.rel_len > 0 ? 1 : 0) + len;
    if (rel_len + 2 + CCHMAXNAME >= sizeof walk.rel) {
        let_go(fd);
        item->reason = ERROR_FILENAME_EXCED_RANGE;
        return TREE_NOT_ENTERED;
    }
    if (!walk.path.empty()) {
        if (walk.rel_len > 0)
            walk.rel[walk.rel_len++] = '/';
        std::memcpy(walk.rel + walk.rel_len, &walk.names[name], len + 1);
    }
    walk.rel_len = rel_len;
    walk.path.push_back(
        {fd, st.st_dev, st.st_ino, name, walk.names.size(), walk.names.size(), rel_len});
    keep_few_open();
    walk.reading = dir_begin(fd);
    if (!walk.reading || !hold(fd, path_at)) {
        item->reason = reason_code(errno);
        dir_end();
        walk.reading = false;
        leave_to(walk.path.size() - 1);
        return TREE_NOT_ENTERED;
    }
    item->dfd = fd;
    item->held = walk.announced % TREE_HELD;
    walk.announced++;
    return TREE_ENTERED;
}

// Why the open of a subdirectory failed with err; 0 for what is no directory to
// the walk, a link or a name that is now something else, left without a word.
static USHORT open_failure(int err) {
    if (err == ELOOP || err == EMLINK || err == ENOTDIR)
        return 0;
    return reason_code(err);
}

// Goes on to the next subdirectory to enter, depth first, once the directory
// being read has ended: TREE_ENTERED, TREE_NOT_ENTERED, TREE_LATER, or
// TREE_END when the walk is done.
static TreeStep descend(TreeItem *item, unsigned released) {
    while (!walk.path.empty()) {
        std::size_t depth = walk.path.size() - 1;
        Level &l = walk.path[depth];
        if (l.next >= walk.names.size()) {
            leave_to(depth);
            continue;
        }
        std::size_t name_len = std::strlen(&walk.names[l.next]);
        std::size_t path_at = ring_room(walk.rel_len + 1 + name_len, released);
        if (walk.announced - released >= (walk.beneath ? TREE_HELD : HELD_OPEN) ||
            path_at == PATH_RING)
            return TREE_LATER;
        USHORT why = 0;
        std::size_t changed = l.fd < 0 ? reopen_path(depth, &why) : 0;
        if (changed != 0) {
            item->name = &walk.names[walk.path[changed].name];
            item->level = static_cast<unsigned>(changed);
            item->reason = why;
            leave_to(changed);
            return TREE_NOT_ENTERED;
        }
        std::size_t name = l.next;
        l.next += std::strlen(&walk.names[name]) + 1;
        item->name = &walk.names[name];
        item->level = static_cast<unsigned>(depth + 1);
        int fd = open_subdirectory(depth, item->name);
        if (fd >= 0)
            return enter(fd, name, path_at, item);
        if ((item->reason = open_failure(errno)) != 0)
            return TREE_NOT_ENTERED;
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

void tree_begin(int root, bool beneath) {
    tree_end();
    walk.names.assign(1, '\0');
    walk.announced = 0;
    walk.root = walk.root_fd = root;
    walk.beneath = beneath;
    walk.rel_len = 0;
    walk.rel[0] = '\0';
}

TreeStep tree_next(TreeItem *item, unsigned released) {
    item->reason = NO_ERROR;
    if (walk.root >= 0) {
        // The root stays open for the whole walk: the path is opened again from it.
        int root = walk.root;
        walk.root = -1;
        item->name = &walk.names[0];
        item->level = 0;
        return enter(root, 0, 0, item);
    }
    TreeStep step;
    if (walk.reading && read_entry(item, &step))
        return step;
    return descend(item, released);
}

int tree_held(unsigned held) {
    return walk.holds[held].fd;
}

int tree_open_file(unsigned held, const char *name, int flags) {
    const Hold &h = walk.holds[held];
    char path[PATH_MAX];
    std::size_t len = std::strlen(name);
    std::size_t at = h.path_len + (h.path_len > 0 ? 1 : 0);
    if (at + len >= sizeof path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(path, walk.ring + h.path_at, h.path_len);
    path[h.path_len] = '/';
    std::memcpy(path + at, name, len + 1);
    return open_beneath(walk.root_fd, path, flags);
}

int tree_open_directory(unsigned held) {
    const Hold &h = walk.holds[held];
    return open_beneath(walk.root_fd, h.path_len > 0 ? walk.ring + h.path_at : ".",
                        O_PATH | O_DIRECTORY | O_CLOEXEC);
}

void tree_apart() {
    walk.apart = true;
    walk.left_count = 0;
    for (std::size_t i = 1; i < walk.path.size(); i++)
        if (walk.path[i].fd >= 0 && walk.left_count < OPEN_LEVELS + 2)
            walk.left[walk.left_count++] = walk.path[i].fd;
}

void tree_end() {
    if (walk.reading)
        dir_end();
    walk.reading = false;
    // What the reader opened on a table of its own went with its table.
    if (walk.apart)
        for (Level &l : walk.path)
            l.fd = -1;
    for (unsigned i = 0; i < walk.left_count; i++)
        close(walk.left[i]);
    walk.apart = false;
    walk.left_count = 0;
    leave_to(0);
    if (walk.root_fd >= 0)
        close(walk.root_fd);
    walk.root = walk.root_fd = -1;
    for (Hold &h : walk.holds) {
        if (h.open)
            close(h.fd);
        h.open = false;
    }
}

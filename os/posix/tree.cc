// The walk of a tree on POSIX, by directory descriptors, the directory calls
// of the walk that POSIX and Windows share (os/any/walk.cc): each subdirectory
// is opened in its parent's descriptor, by its exact name, following no link,
// so that a directory swapped for a link while the walk goes on leads nowhere
// outside the tree; each directory announced is held by its own descriptor,
// which its hold shares, until the window lets go of it. No path is kept: a
// tree may go as deep as its file system lets it. A subdirectory is kept as
// its name, NUL-terminated. The descriptors held are kept within a share of
// what the process may hold, the root and the path closed and opened again,
// or a wait, when they run short.
#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "posix.h"

// Directories of the path held open at most, the root and the last but one
// aside: the descriptors a walk holds stay few, however deep the tree, and the
// files have theirs.
constexpr std::size_t OPEN_LEVELS = 8;

// The kind of directory the walk opens: never through a link, never blocking
// on what is not a directory.
constexpr int DIRECTORY_FLAGS = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

namespace {

// The root as named, to open it again by.
std::string root_path;

// The entry that the last read told of, its name in the read's own memory.
TreeEntry found_entry;

// The status behind the identity the walk was told last: of the directory it
// opened last, whose read it begins next.
struct stat last_told;

} // namespace

// The descriptor that dir is.
static int fd_of(WalkDir dir) {
    return static_cast<int>(dir);
}

// Why the open of a subdirectory failed with err; 0 for what is no directory to
// the walk, a link or a name that is now something else, left without a word.
static USHORT open_failure(int err) {
    if (err == ELOOP || err == EMLINK || err == ENOTDIR)
        return 0;
    return reason_code(err);
}

USHORT walk_identity(WalkDir dir, WalkIdentity *is) {
    struct stat st;
    if (fstat(fd_of(dir), &st) != 0)
        return reason_code(errno);
    *is = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino), true};
    last_told = st;
    return NO_ERROR;
}

// Opens the directory name in parent, or the root by its path where parent is
// WALK_NONE. -1 with errno on failure.
static int open_directory(WalkDir parent, const char *name) {
    return parent == WALK_NONE
               ? open(root_path.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC)
               : openat(fd_of(parent), name, DIRECTORY_FLAGS);
}

WalkOpen walk_open(WalkDir parent, const unsigned char *kept, std::size_t, WalkDir *out,
                   WalkIdentity *is, USHORT *why) {
    int fd = open_directory(parent, reinterpret_cast<const char *>(kept));
    if (fd < 0) {
        int err = errno;
        *why = short_of_descriptors(err) ? reason_code(err) : open_failure(err);
        return short_of_descriptors(err) ? WALK_SHORT : WALK_FAILED;
    }
    *out = fd;
    *why = walk_identity(fd, is);
    if (*why == NO_ERROR)
        return WALK_OPENED;
    close(fd);
    return WALK_FAILED;
}

WalkOpen walk_open_again(WalkDir parent, const unsigned char *kept, std::size_t,
                         const WalkIdentity &, bool by_id, WalkDir *out, WalkIdentity *is,
                         USHORT *why) {
    // Its name is all that tells a directory here.
    int fd = by_id ? -1 : open_directory(parent, reinterpret_cast<const char *>(kept));
    bool short_of = fd < 0 && !by_id && short_of_descriptors(errno);
    *why = short_of ? ERROR_TOO_MANY_OPEN_FILES : ERROR_DIRECTORY_CHANGED;
    if (fd < 0)
        return short_of ? WALK_SHORT : WALK_FAILED;
    *out = fd;
    if (walk_identity(fd, is) == NO_ERROR)
        return WALK_OPENED;
    close(fd);
    return WALK_FAILED;
}

WalkOpen walk_begin_read(WalkDir dir, USHORT *why) {
    // The walk begins the read of the directory it opened and was told the
    // identity of last: a listing read ahead of another is never taken for it.
    if (dir_begin_listed(fd_of(dir), last_told))
        return WALK_OPENED;
    int err = errno;
    *why = reason_code(err);
    return short_of_descriptors(err) ? WALK_SHORT : WALK_FAILED;
}

// Whether name, of the given type, an entry of the directory dir, is a
// subdirectory to enter later: one that is no link, its type asked when the
// directory does not tell it.
static bool is_subdirectory(WalkDir dir, const char *name, unsigned char type) {
    if (type == DT_UNKNOWN) {
        struct stat st;
        if (fstatat(fd_of(dir), name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
            type = DT_DIR;
    }
    return type == DT_DIR;
}

WalkRead walk_read(WalkDir dir, WalkFound *found) {
    const char *name;
    unsigned char type;
    while (dir_next(&name, &type)) {
        // Hidden entries, "." and ".." among them, are neither listed nor entered.
        if (name[0] == '.')
            continue;
        bool subdirectory = is_subdirectory(dir, name, type);
        if (!subdirectory && type != DT_REG && type != DT_LNK && type != DT_UNKNOWN)
            continue;
        found_entry = {name, subdirectory ? static_cast<unsigned char>(DT_DIR) : type};
        found->entry = &found_entry;
        if (!subdirectory)
            return READ_FILE;
        found->kept = reinterpret_cast<const unsigned char *>(name);
        found->len = std::strlen(name) + 1;
        return READ_SUBDIRECTORY;
    }
    int err = dir_error();
    found->reason = reason_code(err);
    return err == 0 ? READ_END : READ_FAILED;
}

void walk_end_read() {
    dir_end();
}

WalkHold walk_hold(WalkDir dir, WalkDir *held) {
    *held = dir;
    return HOLD_SHARED;
}

bool walk_copy(WalkDir dir, WalkDir *copy) {
    int fd = fcntl(fd_of(dir), F_DUPFD_CLOEXEC, 0);
    *copy = fd;
    return fd >= 0;
}

void walk_close(WalkDir dir) {
    close(fd_of(dir));
}

void walk_pause(unsigned us) {
    struct timespec pause = {0, static_cast<long>(us) * 1000L};
    nanosleep(&pause, nullptr);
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

// Subdirectories the walk tells of ahead: none where the search has
// processors for the reader and the driver alone, whose workers, besides the
// reader, would be none to read them from memory (the window would only pass
// them by: a tree of 10,000 directories walked for no file took 1.09 times as
// long on 2 processors).
static unsigned told_ahead() {
    unsigned n = processors();
    return n == 0 || n > 2 ? dir_lists_ahead() : 0;
}

void tree_begin(int root, const char *path) {
    root_path = path;
    walk_begin(root, reinterpret_cast<const unsigned char *>(""), 1,
               {descriptor_share(root), OPEN_LEVELS, true, told_ahead()});
}

int tree_held(unsigned held) {
    std::uint64_t key;
    int fd = fd_of(walk_held(held, &key));
    return borrow_descriptor(fd, key);
}

int tree_parent_held(unsigned held) {
    std::uint64_t key;
    WalkDir parent = walk_parent_held(held, &key);
    if (parent == WALK_NONE) {
        errno = EBADF;
        return -1;
    }
    return borrow_descriptor(fd_of(parent), key);
}

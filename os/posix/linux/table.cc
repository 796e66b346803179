// A worker's beginning on Linux: a table of descriptors of its own, and, in a
// tree's walk, the directories it needs borrowed from the process's table.
#include <cerrno>
#include <climits>
#include <cstdint>

#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "posix.h"
#include "system.h"

namespace {

// What a thread that borrows holds: a copy of the directory it last needed.
struct Borrowing {
    bool borrows; // the thread is a worker on a table that holds none of the process's
    int pidfd;    // the process, to borrow from; -1 until needed
    std::uint64_t key;
    int fd; // the copy that key names; -1: none
};

thread_local Borrowing mine = {false, -1, 0, -1};

// Whether a borrow can be had: 0 untold, 1 yes, 2 no.
int borrowing_works = 0;

} // namespace

// Opens a descriptor of the process, the thread group whose leader's table is
// the process's; -1 with errno on failure.
static int open_process() {
    return static_cast<int>(syscall(SYS_pidfd_open, getpid(), 0));
}

// A copy, on this thread's table, of descriptor fd of the table of the process
// that pidfd is; -1 with errno on failure.
static int copy_of(int pidfd, int fd) {
    return static_cast<int>(syscall(SYS_pidfd_getfd, pidfd, fd, 0));
}

// Threads that share one table take its lock on every open and close, and the
// kernel counts references to every file they use; a table that one thread
// alone holds is spared both. The copy also holds the searched directory. Where
// it is refused (a sandbox may forbid it), the worker shares the table, only
// more slowly. A worker of a tree's walk that borrows closes all it copied but
// the standard streams: the directories it needs are borrowed one at a time,
// and the descriptors the walk holds would take room in its table for nothing.
bool worker_begin(unsigned number) {
    Table table = table_for(number);
    bool own = table != TABLE_SHARED && unshare(CLONE_FILES) == 0;
    if (own && table == TABLE_BORROWING) {
        syscall(SYS_close_range, 3u, UINT_MAX, 0u);
        mine.borrows = true;
    }
    return own;
}

// Tries a borrow of the process's own descriptor of itself: a sandbox, or a
// system before Linux 5.6, refuses it.
bool can_borrow() {
    if (borrowing_works != 0)
        return borrowing_works == 1;
    int pidfd = open_process();
    int copy = pidfd >= 0 ? copy_of(pidfd, pidfd) : -1;
    int err = errno;
    if (copy >= 0)
        close(copy);
    if (pidfd >= 0)
        close(pidfd);
    // Short of descriptors, the answer may change: it is asked again later.
    if (copy >= 0 || !short_of_descriptors(err))
        borrowing_works = copy >= 0 ? 1 : 2;
    return copy >= 0;
}

int borrow_descriptor(int fd, std::uint64_t key) {
    if (!mine.borrows)
        return fd;
    if (mine.fd >= 0 && mine.key == key)
        return mine.fd;
    if (mine.fd >= 0)
        close(mine.fd);
    mine.fd = -1;
    if (mine.pidfd < 0 && (mine.pidfd = open_process()) < 0)
        return -1;
    mine.fd = copy_of(mine.pidfd, fd);
    mine.key = key;
    return mine.fd;
}

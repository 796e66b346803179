// A worker's beginning on Linux: a table of descriptors of its own.
#include <sched.h>

#include "posix.h"
#include "system.h"

// Threads that share one table take its lock on every open and close, and the
// kernel counts references to every file they use; a table that one thread
// alone holds is spared both. The copy also holds the searched directory. Where
// it is refused (a sandbox may forbid it), the worker shares the table, only
// more slowly. A tree's walk keeps it shared where its directories must be.
bool worker_begin(unsigned number) {
    bool own = !keeps_table() && unshare(CLONE_FILES) == 0;
    note_table(number, own);
    return own;
}

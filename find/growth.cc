#include "window.h"

unsigned workers_wanted(const Growth &g) {
    unsigned want = g.started;
    if (g.started == 0 && !g.ended && g.read >= BATCH)
        want = g.spare < FIRST_WORKERS ? g.spare : FIRST_WORKERS;
    bool slow_device = g.slow >= SLOW_ENTRIES && g.slow * 8 > g.worked;
    if (slow_device && g.ahead > 1 && g.started + g.ahead > want)
        want = g.started + g.ahead;
    // A directory read to its end has no more work than its entries left: a
    // thread more than those would find none.
    unsigned left = g.read > g.worked ? g.read - g.worked : 0;
    if (g.ended && want > g.started && want > left)
        want = left > g.started ? left : g.started;
    return want < MAX_WORKERS ? want : MAX_WORKERS;
}

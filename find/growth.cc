#include "window.h"

bool proves_slow(unsigned slow, unsigned worked) {
    return slow >= SLOW_ENTRIES && slow * 8 > worked;
}

unsigned workers_wanted(const Growth &g) {
    unsigned want = g.started;
    if (g.started == 0 && !g.ended && g.read >= BATCH)
        want = g.spare < FIRST_WORKERS ? g.spare : FIRST_WORKERS;
    bool slow_device = proves_slow(g.slow, g.worked);
    if (slow_device && g.ahead > 1 && g.started + g.ahead > want)
        want = g.started + g.ahead;
    // A directory read to its end has no more work than its entries left: a
    // thread more than those would find none.
    unsigned left = g.read > g.worked ? g.read - g.worked : 0;
    if (g.ended && want > g.started && want > left)
        want = left > g.started ? left : g.started;
    return want < MAX_WORKERS ? want : MAX_WORKERS;
}

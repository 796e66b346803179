#include "window.h"

unsigned workers_wanted(const Growth &g) {
    unsigned want = g.started;
    if (g.started == 0 && !g.ended && g.read >= BATCH)
        want = g.spare < FIRST_WORKERS ? g.spare : FIRST_WORKERS;
    bool slow_device = g.slow >= SLOW_ENTRIES && g.slow * 8 > g.worked;
    if (slow_device && g.ahead > 1 && g.started + g.ahead > want)
        want = g.started + g.ahead;
    return want < MAX_WORKERS ? want : MAX_WORKERS;
}

#include "window.h"

bool proves_slow(unsigned slow, unsigned files) {
    return slow >= SLOW_ENTRIES && slow * 8 > files;
}

void rate_begin(Rate *r, unsigned count, unsigned files) {
    r->before = r->best > 0 ? r->best : r->before;
    r->best = 0;
    r->count = count;
    r->from = files + count;
    r->timed = 0;
    r->us = 0;
}

void rate_add(Rate *r, unsigned files, unsigned timed, std::uint64_t us) {
    if (r->count == 0 || files <= r->from)
        return;
    r->timed += timed;
    r->us += us;
    if (r->timed < 2 * r->count)
        return;
    // A span of too few entries that waited to tell a slow device tells nothing
    // of it: the few from memory that took long, as a loaded machine makes some,
    // took less than the device's.
    if (proves_slow(r->timed, files - r->from)) {
        std::uint64_t served =
            std::uint64_t(r->count) * r->timed * 1000000 / (r->us > 0 ? r->us : 1);
        served = served < ~0u ? served : ~0u;
        r->best = unsigned(served) > r->best ? unsigned(served) : r->best;
    }
    r->from = files;
    r->timed = 0;
    r->us = 0;
}

unsigned rate_growth(const Rate &r) {
    std::uint64_t now = std::uint64_t(r.best) * 100;
    if (r.best == 0 || now < std::uint64_t(r.before) * (100 + GAIN_PERCENT))
        return 1;
    return r.before > 0 && now >= std::uint64_t(r.before) * (100 + MUCH_PERCENT) ? 4 : 2;
}

unsigned workers_wanted(const Growth &g) {
    unsigned want = g.started;
    bool slow_device = proves_slow(g.slow, g.files);
    // The first workers, once the directory proves to hold a batch: one for
    // each FIRST_SHARE entries waiting, so that a small directory starts no
    // more than its entries need, and more as more are read, until it ends.
    if (!g.ended && g.read >= BATCH && (g.started == 0 || !slow_device)) {
        unsigned most = g.spare < FIRST_WORKERS ? g.spare : FIRST_WORKERS;
        unsigned first = g.ahead / FIRST_SHARE > 1 ? g.ahead / FIRST_SHARE : 1;
        first = first < most ? first : most;
        want = first > want ? first : want;
    }
    // A directory read before any worker started is small: its entries at once.
    // So too in a tree whose directories are read ahead: the reader waits on
    // those, which no rate of entries done shows. Else the device is given more
    // requests at a time only while it pays.
    if (slow_device && g.ahead > 1 && (g.started == 0 || g.read_ahead))
        want = g.started + g.ahead;
    else if (slow_device && g.ahead > 1 && g.grow_by > 1) {
        unsigned more = g.started * (g.grow_by - 1);
        want = g.started + (g.ahead < more ? g.ahead : more);
    }
    // A directory read to its end has no more work than its entries left: a
    // thread more than those would find none.
    unsigned left = g.read > g.worked ? g.read - g.worked : 0;
    if (g.ended && want > g.started && want > left)
        want = left > g.started ? left : g.started;
    return want < MAX_WORKERS ? want : MAX_WORKERS;
}

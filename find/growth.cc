#include "window.h"

bool proves_slow(unsigned slow, unsigned files) {
    return slow >= SLOW_ENTRIES && slow * 8 > files;
}

void rate_alone(Rate *r, unsigned timed, std::uint64_t us) {
    if (timed == 0)
        return;
    // The best, as for a span: a stall of the machine only makes one worse.
    std::uint64_t served = std::uint64_t(timed) * 1000000 / (us > 0 ? us : 1);
    served = served > 0 ? (served < ~0u ? served : ~0u) : 1;
    r->alone = unsigned(served) > r->alone ? unsigned(served) : r->alone;
}

void rate_begin(Rate *r, unsigned count, unsigned worked) {
    r->best = 0;
    r->count = count;
    r->from = worked + count;
    r->timed = 0;
    r->us = 0;
}

void rate_add(Rate *r, unsigned worked, unsigned timed, std::uint64_t us) {
    if (r->count == 0 || worked <= r->from)
        return;
    r->timed += timed;
    r->us += us;
    if (r->timed < 2 * r->count)
        return;
    // A span of too few entries that waited to tell a slow device tells nothing
    // of it: the few from memory that took long, as a loaded machine makes some,
    // took less than the device's.
    if (proves_slow(r->timed, worked - r->from)) {
        std::uint64_t served =
            std::uint64_t(r->count) * r->timed * 1000000 / (r->us > 0 ? r->us : 1);
        served = served < ~0u ? served : ~0u;
        r->best = unsigned(served) > r->best ? unsigned(served) : r->best;
    }
    r->from = worked;
    r->timed = 0;
    r->us = 0;
}

bool rate_pays(const Rate &r) {
    // A device that serves one request at a time serves a few more with more in
    // flight, as its client overlaps their round trips: hence the margin.
    return r.best > 0 &&
           std::uint64_t(r.best) * 100 >= std::uint64_t(r.alone) * (100 + GAIN_PERCENT);
}

bool rate_serial(const Rate &r) {
    return r.alone > 0 && r.best > 0 && !rate_pays(r);
}

unsigned workers_wanted(const Growth &g) {
    unsigned want = g.started;
    bool slow_device = proves_slow(g.slow, g.files);
    unsigned most = g.spare < FIRST_WORKERS ? g.spare : FIRST_WORKERS;
    // The driver's thread works on the first few entries alone, so that what a
    // slow device serves one request at a time is known before any worker asks
    // it for more.
    bool measured = g.started > 0 || g.worked >= SLOW_ENTRIES;
    if (g.started == 0 && slow_device && measured)
        want = most;
    // From memory, once the directory proves to hold a batch: one for each
    // FIRST_SHARE entries waiting, so that a small directory starts no more
    // than its entries need, and more as more are read, until it ends.
    else if (!g.ended && g.read >= BATCH && !slow_device && measured) {
        unsigned first = g.ahead / FIRST_SHARE > 1 ? g.ahead / FIRST_SHARE : 1;
        first = first < most ? first : most;
        want = first > want ? first : want;
    }
    // A device that served the first workers more than one thread alone is
    // given SLOW_WORKERS requests at a time, or as many as wait.
    else if (slow_device && g.ahead > 1 && g.pays && g.started < SLOW_WORKERS) {
        unsigned more = SLOW_WORKERS - g.started;
        want = g.started + (g.ahead < more ? g.ahead : more);
    }
    // A directory read to its end has no more work than its entries left: a
    // thread more than those would find none.
    unsigned left = g.read > g.worked ? g.read - g.worked : 0;
    if (g.ended && want > g.started && want > left)
        want = left > g.started ? left : g.started;
    return want < MAX_WORKERS ? want : MAX_WORKERS;
}

// Drives the read-ahead window over a simulated directory of arbitrary entries
// (slow, failing to open, short of descriptors, replaced between any two calls)
// on a system that starts an arbitrary number of threads, and checks the listing
// against the serial one: the same lines in the same order, each wholly one file's.
#include <cstdlib>
#include <vector>

#include "sim.h"

namespace {

// The examine before which an entry's file is replaced, from three bits.
const unsigned kReplaced[] = {SIM_KEPT, SIM_KEPT, 0, 1, 2, 3, SIM_KEPT, SIM_KEPT};
const unsigned kThreads[] = {0, 1, 2, 3, 8, 16, 64, ~0u};
// What all the delays of one listing may come to, serially, and the entries short
// of a descriptor, each of whose tries waits a while: so that a run stays short.
constexpr unsigned DELAY_BUDGET_US = 20000;
constexpr unsigned SHORT_BUDGET = 64;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, std::size_t size) {
    if (size < 6)
        return 0;
    SimDirectory dir;
    dir.threads = kThreads[data[0] % 8];
    dir.processors = data[1] % 17;
    dir.own_tables = (data[2] & 1) != 0;
    dir.end_after = 0;
    // Short for good: then every entry short at all is, and the workers wait on
    // tables of their own, so that the one wait stays brief.
    bool never = (data[2] & 0x1E) == 0x1E;
    if (never)
        dir.own_tables = true;
    std::size_t pattern = (size - 4) / 2;
    std::size_t count = pattern + (static_cast<std::size_t>(data[3]) << 4);
    unsigned budget = DELAY_BUDGET_US;
    unsigned shorts = SHORT_BUDGET;
    for (std::size_t i = 0; i < count; i++) {
        unsigned char a = data[4 + 2 * (i % pattern)];
        unsigned char b = data[5 + 2 * (i % pattern)];
        SimEntry e;
        unsigned kind = a & 7;
        e.fails = kind == 5 || kind == 7;
        e.not_file = kind == 6;
        e.short_opens = 0;
        if (((a >> 3) & 3) == 3 && (b & 1) != 0 && shorts > 0) {
            shorts--;
            e.short_opens = never ? SIM_NEVER : (b & 2) != 0 ? 3 : 1;
        }
        e.replaced_at = kReplaced[(a >> 5) & 7];
        e.delay_us = b < 240 ? 0 : b < 255 ? (b - 239) * 20u : 400u;
        if (e.delay_us > budget)
            e.delay_us = 0;
        budget -= e.delay_us;
        e.read_us = 0;
        dir.entries.push_back(e);
    }

    SimListing got = sim_list(dir);
    if (!sim_mixed(got).empty())
        std::abort();
    if (sim_text(got) != sim_text(sim_expected(dir, got.salt)))
        std::abort();
    if (sim_text(got) != sim_text(sim_list_serially(dir)))
        std::abort();
    return 0;
}

// Drives the read-ahead window over a simulated directory of arbitrary entries
// (slow, failing to open, short of descriptors, replaced between any two calls)
// on a system that starts an arbitrary number of threads, those threads run one
// at a time in virtual time by the deterministic scheduler, in the order that
// the input's schedule chooses; and checks the listing against the script and
// the serial one: the same lines in the same order, each wholly one file's.
//
// The input: four bytes of the system and the search (the threads it starts,
// whether other work waits for the processors and how long the names are, its
// processors and whether the directory is a tree, its tables of descriptors and
// where the search is closed, the entries beyond the pattern), the count of
// the pattern's entries, the pattern two bytes an entry, repeated to make the
// directory, and the rest the schedule's choices (sim_scheduler.h). A tree's
// listing is also checked for the directories the window let go too soon.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "policy.h"
#include "sim.h"
#include "sim_scheduler.h"
#include "system.h"

namespace {

// The examine before which an entry's file is replaced, from three bits.
const unsigned kReplaced[] = {SIM_KEPT, SIM_KEPT, 0, 1, 2, 3, SIM_KEPT, SIM_KEPT};
const unsigned kThreads[] = {0, 1, 2, 3, 8, 16, 64, ~0u};
// The names' length: as sim_name spells them, or long, up to the longest, so
// that the ring of names bounds the window and its names wrap at other places.
const unsigned kNameBytes[] = {0, 97, 300, CCHMAXNAME};
// A tree: a directory every so many entries, few or many held at once (0: as many
// as the window holds).
const unsigned kEvery[] = {1, 3, 10, 100};
const unsigned kHeld[] = {2, 0};
// The entries handed over before the search is closed: after the first, within
// the first batch, after it, past the window's wrap; most listings run to the end.
const unsigned kLimits[] = {~0u, ~0u, ~0u, ~0u, 1, 40, 600, WINDOW + 52};
// Entries short of a descriptor: each of their tries waits, and one short for
// good tries up to a few thousand times.
constexpr unsigned SHORT_BUDGET = 64;

// The entries the directory holds beyond its pattern, from one byte: most
// directories are small, where a few slow files start the workers all the same;
// a few hold up to a few batches, and fewer up to two windows, so that the
// reader reads on in batches, waits for room and wraps around the slots. Each
// entry costs the same time, so the largest are not those of the byte that
// mutations favour most, 0xFF.
unsigned extra_entries(unsigned char v) {
    return v < 0xE0 || v >= 0xF0 ? v : v < 0xE8 ? (v - 0xDFu) * 256 : (v - 0xE7u) * 2048;
}

// Aborts, after telling what of the listing is wrong, when got is not want, or
// with prefix, when it is not the first lines of want.
void expect_same(const SimListing &got, const SimListing &want, const char *what,
                 bool prefix = false) {
    std::string difference = sim_difference(got, want, prefix);
    if (!difference.empty()) {
        std::fprintf(stderr, "not %s: %s", what, difference.c_str());
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, std::size_t size) {
    if (size < 7)
        return 0;
    SimDirectory dir;
    dir.threads = kThreads[data[0] % 8];
    dir.crowded = (data[0] & 0x08) != 0;
    dir.name_bytes = kNameBytes[(data[0] >> 4) & 3];
    dir.processors = data[1] & 0x0F;
    if ((data[1] & 0x80) != 0) {
        dir.tree_every = kEvery[(data[1] >> 4) & 3];
        dir.held = kHeld[(data[1] >> 6) & 1];
    }
    dir.own_tables = (data[2] & 1) != 0;
    dir.end_after = 0;
    unsigned limit = kLimits[data[2] >> 5];
    // Short for good: then every entry short at all is.
    bool never = (data[2] & 0x1E) == 0x1E;
    std::size_t pattern = data[4] < (size - 5) / 2 ? data[4] : (size - 5) / 2;
    if (pattern == 0)
        return 0;
    const unsigned char *entries = data + 5;
    const unsigned char *choices = entries + 2 * pattern;
    std::size_t count = pattern + extra_entries(data[3]);
    unsigned shorts = SHORT_BUDGET;
    for (std::size_t i = 0; i < count; i++) {
        unsigned char a = entries[2 * (i % pattern)];
        unsigned char b = entries[2 * (i % pattern) + 1];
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
        e.read_us = 0;
        dir.entries.push_back(e);
    }

    schedule_begin(choices, static_cast<std::size_t>(data + size - choices));
    SimListing got = sim_list(dir, limit);
    std::string mixed = sim_mixed(got);
    if (!mixed.empty()) {
        std::fprintf(stderr, "a mixed line: %s\n", mixed.c_str());
        std::abort();
    }
    if (sim_tree_faults() != 0) {
        std::fprintf(stderr, "the window let go of a directory it held\n");
        std::abort();
    }
    expect_same(got, sim_expected(dir, got.salt), "the script's", limit != ~0u);
    SimDirectory serial = dir;
    serial.threads = 0;
    expect_same(got, sim_list(serial, limit), "the serial listing's");
    return 0;
}

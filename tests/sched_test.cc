// The window over the simulated directory, its threads run one at a time by the
// deterministic scheduler: under hundreds of schedules, every listing is the
// script's and the serial one, line for line, each line wholly one file's. And
// the scheduler itself: the same choices run the same way, other choices
// otherwise, and a deadlock or a misuse of the monitor is told, not waited out.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sim.h"
#include "sim_scheduler.h"
#include "sim_threads.h"
#include "system.h"
#include "window.h"

namespace {

constexpr unsigned ANY = ~0u;
// Schedules run over each directory.
constexpr unsigned SEEDS = 60;

// Entries of each kind: plain, slow, replaced, failing to open, short of a
// descriptor, not an ordinary file.
constexpr SimEntry PLAIN = {0, 0, SIM_KEPT, false, false, 0};
constexpr SimEntry SLOW = {400, 0, SIM_KEPT, false, false, 0};
constexpr SimEntry REPLACED = {0, 0, 0, false, false, 0};
constexpr SimEntry REPLACED_LATE = {120, 0, 1, false, false, 0};
constexpr SimEntry FAILS_THEN_REPLACED = {0, 0, 1, true, false, 0};
constexpr SimEntry SHORT_ONCE = {0, 1, SIM_KEPT, false, false, 0};
constexpr SimEntry SHORT_THRICE_REPLACED = {0, 3, 2, false, false, 0};
constexpr SimEntry SHORT_FOR_GOOD = {0, SIM_NEVER, SIM_KEPT, false, false, 0};
constexpr SimEntry NOT_FILE = {0, 0, SIM_KEPT, false, true, 0};

// A directory of count entries, the kinds taken in turn.
SimDirectory directory(unsigned count, unsigned threads, unsigned processors, bool own_tables,
                       const std::vector<SimEntry> &kinds) {
    SimDirectory dir{{}, threads, processors, own_tables, 0};
    for (unsigned i = 0; i < count; i++)
        dir.entries.push_back(kinds[i % kinds.size()]);
    return dir;
}

struct Scheduled {
    const char *what;
    SimDirectory dir;
    unsigned limit; // entries handed over before the search is closed
};

// Every kind, half of them slow: enough to prove a slow device. (Short for good
// has a listing of its own: after it, the search waits for no descriptor.)
const std::vector<SimEntry> kEveryKind = {
    SLOW, PLAIN,         SLOW, REPLACED, SLOW, FAILS_THEN_REPLACED,   SLOW, SHORT_ONCE,
    SLOW, REPLACED_LATE, SLOW, NOT_FILE, SLOW, SHORT_THRICE_REPLACED, SLOW, REPLACED};

// The directories that every schedule runs over.
std::vector<Scheduled> cases() {
    std::vector<Scheduled> c;
    c.push_back({"a small directory whose slow files start workers",
                 directory(90, ANY, 4, false, kEveryKind), ~0u});
    c.push_back({"more than a batch, on the driver's table of descriptors",
                 directory(700, ANY, 3, false, {PLAIN, REPLACED, SHORT_ONCE, NOT_FILE}), ~0u});
    c.push_back({"past the window's wrap, on tables of their own",
                 directory(2300, ANY, 8, true, {PLAIN, PLAIN, FAILS_THEN_REPLACED, REPLACED}),
                 ~0u});
    c.push_back({"a system that starts two threads and refuses the third",
                 directory(200, 2, 8, false, {SLOW, PLAIN, SHORT_ONCE}), ~0u});
    c.push_back({"every file slow: more workers than processors",
                 directory(150, ANY, 2, true, {SLOW}), ~0u});
    SimDirectory starved = directory(700, ANY, 4, false, {PLAIN, REPLACED});
    for (unsigned i = 600; i < starved.entries.size(); i += 7)
        starved.entries[i] = SHORT_FOR_GOOD;
    c.push_back({"short of a descriptor for good, closed early", starved, 640});
    // Trees: the window holds as many directories as the system lets it, and
    // lets each go only once it holds none of its entries.
    SimDirectory tree = directory(900, ANY, 4, true, {PLAIN, REPLACED, SLOW, PLAIN, NOT_FILE});
    tree.tree_every = 7;
    tree.held = 3;
    c.push_back({"a tree of small directories, three held at a time", tree, ~0u});
    SimDirectory each = directory(600, ANY, 4, false, {PLAIN, SHORT_ONCE, SLOW});
    each.tree_every = 1;
    each.held = 2;
    c.push_back({"a directory for every entry, two held at a time", each, ~0u});
    SimDirectory closed = directory(700, ANY, 8, true, {PLAIN, SLOW});
    closed.tree_every = 40;
    c.push_back({"a tree closed early", closed, 450});
    return c;
}

TEST(ScheduledWindow, EveryScheduleListsTheScript) {
    for (const Scheduled &c : cases()) {
        SCOPED_TRACE(c.what);
        SimDirectory serial_dir = c.dir;
        serial_dir.threads = 0;
        schedule_begin(nullptr, 0);
        SimListing serial = sim_list(serial_dir, c.limit);
        SimListing expected = sim_expected(c.dir, serial.salt);
        ASSERT_EQ(sim_difference(serial, expected, c.limit != ~0u), "");
        for (unsigned seed = 0; seed < SEEDS && !HasFailure(); seed++) {
            SCOPED_TRACE("seed " + std::to_string(seed));
            schedule_seed(seed);
            SimListing got = sim_list(c.dir, c.limit);
            ScheduleStats stats = schedule_stats();
            EXPECT_EQ(sim_mixed(got), "");
            EXPECT_EQ(sim_difference(got, serial), "");
            EXPECT_EQ(sim_tree_faults(), 0u);
            // The workers ran beside the driver's thread, and took turns with it.
            EXPECT_GT(sim_threads_started(), 0u);
            EXPECT_LE(sim_threads_started(), c.dir.threads);
            EXPECT_GT(stats.most_threads, 1u);
            EXPECT_GT(stats.switches, 0u);
        }
    }
}

// A warm tree is no slow device: its subdirectories, read ahead, take 120 us
// each, as a warm directory of 100 entries does on ext4, its files none. No
// more workers start than processors beside the driver's, in any schedule.
// Its files slow too, the device is slow, and more start where the schedule
// runs the first workers' calls at once, as it does in most: one that runs
// them one at a time makes the device one that serves a request at a time.
TEST(ScheduledWindow, SubdirectoriesReadAheadTellNoSlowDevice) {
    const struct {
        const char *what;
        std::vector<SimEntry> kinds;
        bool slow;
    } kTrees[] = {{"files from memory", {PLAIN}, false}, {"files slow too", {PLAIN, SLOW}, true}};
    for (const auto &t : kTrees) {
        SimDirectory tree = directory(900, ANY, 4, true, t.kinds);
        tree.tree_every = 1;
        tree.entries[0].read_us = 120;
        unsigned grown = 0;
        for (unsigned seed = 0; seed < 20 && !HasFailure(); seed++) {
            SCOPED_TRACE(std::string(t.what) + ", seed " + std::to_string(seed));
            schedule_seed(seed);
            SimListing got = sim_list(tree);
            EXPECT_EQ(sim_difference(got, sim_expected(tree, got.salt)), "");
            EXPECT_GT(sim_threads_started(), 0u);
            grown += sim_threads_started() > 3 ? 1 : 0;
        }
        SCOPED_TRACE(t.what);
        if (t.slow)
            EXPECT_GE(grown, 15u);
        else
            EXPECT_EQ(grown, 0u);
    }
}

// A tree whose subdirectories, read ahead by the workers, end in another order
// than they began: each directory's read ahead takes its own time, a long one
// before short ones; and one directory's read fails a few entries in, while
// the reads ahead before it are still at work. Its files are half slow, so
// that every read ahead is made. Under every schedule the walk's order stands:
// each line in the directory it lies in, the failure handed over in its own
// directory, after the entries read of it and before the next directory, and no
// directory lost or let go while a read ahead of it was at work.
TEST(ScheduledWindow, ReadsAheadEndingOutOfOrderKeepTheWalksOrder) {
    const unsigned kAheadUs[] = {900, 40, 300, 5, 700, 120};
    const struct {
        const char *what;
        unsigned fails_at; // of the directory's 6 entries, 14 to 19
        unsigned held;
    } kTrees[] = {{"no read fails", ~0u, 0},
                  {"the third directory's read fails at its third entry", 14, 0},
                  {"the same, two directories held at a time", 14, 2},
                  {"a read that fails at its directory's first entry", 12, 3}};
    for (const auto &t : kTrees) {
        SimDirectory tree = directory(120, ANY, 4, true, {SLOW, PLAIN, REPLACED, SLOW});
        tree.tree_every = 6;
        tree.held = t.held;
        tree.fails_at = t.fails_at;
        for (unsigned i = 0; i < tree.entries.size(); i += tree.tree_every)
            tree.entries[i].ahead_us = kAheadUs[i / tree.tree_every % 6];
        schedule_begin(nullptr, 0);
        SimListing serial = sim_list_serially(tree);
        ASSERT_EQ(sim_difference(serial, sim_expected(tree, serial.salt)), "") << t.what;
        for (unsigned seed = 0; seed < SEEDS && !HasFailure(); seed++) {
            SCOPED_TRACE(std::string(t.what) + ", seed " + std::to_string(seed));
            schedule_seed(seed);
            SimListing got = sim_list(tree);
            EXPECT_EQ(sim_mixed(got), "");
            EXPECT_EQ(sim_difference(got, sim_expected(tree, got.salt)), "");
            EXPECT_EQ(sim_tree_faults(), 0u);
            EXPECT_GT(sim_threads_started(), 1u);
        }
    }
}

// Schedules run over each directory that ends at a boundary.
constexpr unsigned BOUNDARY_SEEDS = 4;

// A directory of plain entries that ends at a boundary of the window, one before
// it or one past it: where the reader publishes (PUBLISH), reads on (BATCH),
// wraps around the slots (WINDOW), and the first worker starts (a batch read).
// From a batch on, worker 0 reads the directory's end: a read that finds no
// entry, the driver perhaps asleep at the tail, which must still be woken.
TEST(ScheduledWindow, EveryDirectoryEndingAtABoundaryIsListedWhole) {
    // Each boundary, with one entry before it and one past it.
    const unsigned kBoundaries[] = {PUBLISH, BATCH, BATCH + PUBLISH, 2 * BATCH, WINDOW, 2 * WINDOW};
    std::vector<unsigned> sizes = {0, 1};
    for (unsigned b : kBoundaries)
        sizes.insert(sizes.end(), {b - 1, b, b + 1});
    // Processors told: the workers and the reader look awake a while for their
    // notify; not told: they sleep at once.
    const struct {
        const char *what;
        unsigned processors;
        bool own_tables;
    } kSystems[] = {{"four processors", 4, false}, {"processors not told", 0, true}};
    for (unsigned size : sizes) {
        for (const auto &system : kSystems) {
            SimDirectory dir = directory(size, ANY, system.processors, system.own_tables, {PLAIN});
            for (unsigned seed = 0; seed < BOUNDARY_SEEDS && !HasFailure(); seed++) {
                std::string what = std::to_string(size) + " entries, " + system.what + ", seed " +
                                   std::to_string(seed);
                SCOPED_TRACE(what);
                schedule_seed(seed);
                // A deadlock aborts the test: the scheduler tells in which case.
                schedule_name(what.c_str());
                SimListing got = sim_list(dir);
                EXPECT_EQ(got.lines.size(), size);
                EXPECT_EQ(sim_mixed(got), "");
                EXPECT_EQ(sim_difference(got, sim_expected(dir, got.salt)), "");
                // A batch read starts the workers; a directory that ends within
                // it is the driver's thread's alone.
                EXPECT_EQ(sim_threads_started() > 0, size >= BATCH);
            }
        }
    }
}

// Long names fill the ring of names before the slots fill: the ring then bounds
// the window, the reader stopping short of a batch, and its names go on at the
// ring's start where it ends, each name split there read back whole. Directories
// that end where the ring first fills, one before and one past, and one that
// wraps it many times, of names as long as a system allows and of names that
// split at other places.
TEST(ScheduledWindow, LongNamesThatWrapTheRingAreListedWhole) {
    const unsigned kLengths[] = {CCHMAXNAME, 300, 97};
    for (unsigned length : kLengths) {
        unsigned fill = NAME_RING / length;
        for (unsigned size : {fill - 1, fill, fill + 1, 5 * fill + 3}) {
            SimDirectory dir = directory(size, ANY, 4, false, {PLAIN});
            dir.name_bytes = length;
            for (unsigned seed = 0; seed < BOUNDARY_SEEDS && !HasFailure(); seed++) {
                std::string what = std::to_string(size) + " names of " + std::to_string(length) +
                                   " bytes, seed " + std::to_string(seed);
                SCOPED_TRACE(what);
                schedule_seed(seed);
                schedule_name(what.c_str());
                SimListing got = sim_list(dir);
                ASSERT_EQ(got.lines.size(), size);
                EXPECT_EQ(got.lines.back().name.size(), length);
                EXPECT_EQ(sim_difference(got, sim_expected(dir, got.salt)), "");
            }
        }
    }
}

// Where the system tells that other work waits for the processors, the search
// takes its first workers whatever the processors, for its share of them, and
// lists the same; where it does not, no more than the processors beside its own.
TEST(ScheduledWindow, OtherWorkOnTheProcessorsStartsTheFirstWorkers) {
    for (bool crowded : {false, true}) {
        SimDirectory dir = directory(WINDOW, ANY, 4, false, {PLAIN});
        dir.crowded = crowded;
        for (unsigned seed = 0; seed < BOUNDARY_SEEDS && !HasFailure(); seed++) {
            SCOPED_TRACE(std::string(crowded ? "crowded" : "idle") + ", seed " +
                         std::to_string(seed));
            schedule_seed(seed);
            SimListing got = sim_list(dir);
            EXPECT_EQ(sim_difference(got, sim_expected(dir, got.salt)), "");
            EXPECT_LE(sim_threads_started(), crowded ? FIRST_WORKERS : 3u);
            EXPECT_GT(sim_threads_started(), crowded ? 3u : 0u);
        }
    }
}

// What a run of one schedule over a directory did, all of it.
struct Ran {
    std::string listing;
    ScheduleStats stats;
};

// Lists dir under the schedule of seed.
Ran run_seed(const SimDirectory &dir, unsigned seed) {
    schedule_seed(seed);
    std::string listing = sim_text(sim_list(dir));
    return {listing, schedule_stats()};
}

TEST(ScheduledWindow, TheSameChoicesRunTheSameWay) {
    SimDirectory dir = directory(90, ANY, 4, false, kEveryKind);
    std::set<std::uint64_t> traces;
    for (unsigned seed = 0; seed < 20; seed++) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Ran a = run_seed(dir, seed);
        Ran b = run_seed(dir, seed);
        EXPECT_EQ(a.listing, b.listing);
        EXPECT_EQ(a.stats.trace, b.stats.trace);
        EXPECT_EQ(a.stats.points, b.stats.points);
        EXPECT_EQ(a.stats.choices, b.stats.choices);
        EXPECT_EQ(a.stats.switches, b.stats.switches);
        EXPECT_EQ(a.stats.spurious, b.stats.spurious);
        EXPECT_EQ(a.stats.clock_us, b.stats.clock_us);
        EXPECT_EQ(a.stats.most_threads, b.stats.most_threads);
        traces.insert(a.stats.trace);
    }
    // Other choices, another order of the threads: each seed's own.
    EXPECT_EQ(traces.size(), 20u);
}

std::vector<unsigned> order;

// A worker that makes a call of the system, then tells that it ran.
void record(unsigned number) {
    sim_io(0);
    lock_window();
    order.push_back(number);
    unlock_window();
}

// The choices name who runs next: while the driver's thread joins worker 0, the
// fourth choice runs worker 1 first, where running on would run worker 0.
TEST(Scheduler, TheChoicesNameWhoRunsNext) {
    // Running on after the fourth choice, and more choices than the runs take.
    std::vector<unsigned char> on(16, 0);
    std::vector<unsigned char> fourth = on;
    fourth[3] = SCHEDULE_SWITCH + 1;
    struct {
        std::vector<unsigned char> choices;
        std::vector<unsigned> order;
    } const kCases[] = {{on, {0, 1}}, {fourth, {1, 0}}};
    for (const auto &c : kCases) {
        schedule_begin(c.choices.data(), c.choices.size());
        order.clear();
        sim_thread_start(0, record);
        sim_thread_start(1, record);
        sim_thread_join(0);
        sim_thread_join(1);
        EXPECT_EQ(order, c.order);
        // The choices given, and no more: the generator never came in.
        EXPECT_LE(schedule_stats().choices, c.choices.size());
    }
}

// A wait with a timeout, alone, ends when virtual time reaches it.
TEST(Scheduler, ATimedWaitAloneEndsAtItsTimeout) {
    schedule_begin(nullptr, 0);
    lock_window();
    std::uint64_t began = clock_us();
    wait_window(3, 50);
    EXPECT_EQ(clock_us() - began, 50u);
    wait_window(3, 1000);
    EXPECT_EQ(clock_us() - began, 1050u);
    unlock_window();
}

bool set_flag;
unsigned wakeups;

// A worker that waits on condition 0 until set_flag is.
void await_flag(unsigned) {
    lock_window();
    while (!set_flag) {
        wait_window(0, 0);
        wakeups++;
    }
    unlock_window();
}

// A notify wakes its waiter, whenever in the schedule it comes; some schedules
// wake the waiter before it, as a wait may return sooner.
TEST(Scheduler, AWaitEndsAtItsNotifyOrSooner) {
    std::uint64_t spurious = 0;
    for (unsigned seed = 0; seed < 200; seed++) {
        schedule_seed(seed);
        set_flag = false;
        wakeups = 0;
        sim_thread_start(0, await_flag);
        lock_window();
        set_flag = true;
        notify_window(0, false);
        unlock_window();
        sim_thread_join(0);
        spurious += schedule_stats().spurious;
        EXPECT_LE(wakeups, schedule_stats().spurious + 1);
    }
    EXPECT_GT(spurious, 0u);
}

// A worker that waits on condition 1, which nothing notifies.
void wait_for_nothing(unsigned) {
    lock_window();
    wait_window(1, 0);
    unlock_window();
}

TEST(SchedulerDeathTest, AWaitThatNothingEndsIsADeadlock) {
    EXPECT_DEATH(
        {
            schedule_begin(nullptr, 0);
            sim_thread_start(0, wait_for_nothing);
            lock_window();
            wait_window(2, 0);
        },
        "deadlock.*the driver's thread waits on condition 2.*worker 0 waits on condition 1");
}

TEST(SchedulerDeathTest, ALockTakenTwiceIsAMisuse) {
    EXPECT_DEATH(
        {
            schedule_begin(nullptr, 0);
            lock_window();
            lock_window();
        },
        "takes the lock it holds");
}

TEST(SchedulerDeathTest, ANotifyWithoutTheLockIsAMisuse) {
    EXPECT_DEATH(
        {
            schedule_begin(nullptr, 0);
            notify_window(0, true);
        },
        "notifies without the lock");
}

} // namespace

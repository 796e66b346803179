// The window over the simulated directory: every listing, however its threads
// run, is the serial one, line for line, each line wholly one file's.
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sim.h"
#include "window.h"

namespace {

constexpr unsigned ANY = ~0u;

SimEntry plain() {
    return {0, 0, SIM_KEPT, false, false, 0};
}

// A directory of count plain entries, with the given ones in place.
SimDirectory directory(unsigned count, unsigned threads,
                       const std::vector<std::pair<unsigned, SimEntry>> &odd = {}) {
    SimDirectory dir{std::vector<SimEntry>(count, plain()), threads, 4, false, 0};
    for (const auto &o : odd)
        dir.entries[o.first] = o.second;
    return dir;
}

// Lists dir and checks the listing against the script and the serial listing;
// gives the threads that the listing started.
unsigned expect_serial(const SimDirectory &dir) {
    SimListing got = sim_list(dir);
    unsigned started = sim_threads_started();
    EXPECT_EQ(sim_mixed(got), "");
    EXPECT_EQ(sim_difference(got, sim_expected(dir, got.salt)), "");
    EXPECT_EQ(sim_difference(got, sim_list_serially(dir)), "");
    EXPECT_LE(started, dir.threads);
    return started;
}

// What becomes of one entry, alone in a small directory and, among thousands,
// where workers run.
struct Case {
    const char *what;
    SimEntry entry;
};

const Case kCases[] = {
    {"its open fails, then the file is replaced", {0, 0, 1, true, false, 0}},
    {"its open fails, replaced between the search and the open", {0, 0, 0, true, false, 0}},
    {"its open fails, the file kept", {0, 0, SIM_KEPT, true, false, 0}},
    {"short of a descriptor, then its open fails, then replaced", {0, 1, 2, true, false, 0}},
    {"short of a descriptor once, replaced before the open tried again",
     {0, 1, 1, false, false, 0}},
    {"short of a descriptor three times", {0, 3, SIM_KEPT, false, false, 0}},
    {"replaced between the search and the open", {0, 0, 0, false, false, 0}},
    {"replaced after it was opened", {0, 0, 1, false, false, 0}},
    {"short of a descriptor for good", {0, SIM_NEVER, SIM_KEPT, false, false, 0}},
    {"not an ordinary file", {0, 0, SIM_KEPT, false, true, 0}},
    {"slow", {2000, 0, 1, false, false, 0}},
    {"slow to read from the directory", {0, 0, SIM_KEPT, false, false, 2000}},
};

TEST(SimulatedDirectory, EachLineIsWhatItsOneOpenRead) {
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.what);
        // First, middle and last of a directory too small for a thread.
        expect_serial(directory(5, ANY, {{0, c.entry}, {2, c.entry}, {4, c.entry}}));
        // Among thousands, on both sides of the window's wrap.
        std::vector<std::pair<unsigned, SimEntry>> odd;
        for (unsigned i : {1u, 700u, 2047u, 2048u, 2049u, 4000u})
            odd.push_back({i, c.entry});
        expect_serial(directory(4100, ANY, odd));
    }
}

// The line of a file whose open failed is no line at all: a listing that opened
// it afresh would join the status of the one file with the header of the other.
TEST(SimulatedDirectory, FailedOpenOfAReplacedFileListsNothing) {
    SimEntry fails_then_replaced = {0, 0, 1, true, false, 0};
    for (unsigned threads : {0u, ANY}) {
        SimDirectory dir =
            directory(3000, threads, {{1, fails_then_replaced}, {2500, fails_then_replaced}});
        SimListing listing = sim_list(dir);
        ASSERT_EQ(listing.lines.size(), 2998u);
        EXPECT_EQ(listing.lines[1].name, sim_name(2));
        EXPECT_EQ(listing.lines[2499].name, sim_name(2501));
        EXPECT_EQ(sim_mixed(listing), "");
        // Each entry is opened once, and never again for its line.
        EXPECT_EQ(sim_examines(), 3000u);
    }
}

// A slow device that serves any number at once asks for workers until the system
// refuses one.
TEST(SimulatedDirectory, ThreadsThatWillNotStart) {
    SimEntry slow = {400, 0, SIM_KEPT, false, false, 0};
    for (unsigned threads : {0u, 1u, 3u, 9u}) {
        SCOPED_TRACE(threads);
        std::vector<std::pair<unsigned, SimEntry>> odd;
        for (unsigned i = 0; i < 600; i++)
            odd.push_back({i * 5, slow});
        SimDirectory dir = directory(5000, threads, odd);
        EXPECT_EQ(expect_serial(dir), threads);
    }
}

// Thousands of entries of every kind at once, fast and slow, on workers that
// share a table of descriptors and on workers with tables of their own.
TEST(SimulatedDirectory, ThousandsOfEntriesOfEveryKind) {
    for (bool own : {false, true}) {
        SimDirectory dir = directory(6000, ANY);
        dir.own_tables = own;
        dir.processors = 8;
        for (unsigned i = 0; i < dir.entries.size(); i++) {
            const Case &c = kCases[i % (sizeof kCases / sizeof kCases[0])];
            SimEntry e = c.entry;
            // Slow enough, often enough, to prove a slow device, without long waits.
            e.delay_us = e.delay_us != 0 ? 350 : 0;
            e.read_us = e.read_us != 0 ? 50 : 0;
            // Short for good takes a wait, once; the others must not come after it.
            if (e.short_opens == SIM_NEVER)
                e.short_opens = 0;
            dir.entries[i] = e;
        }
        // Slow, the files grow the workers past the first.
        EXPECT_GT(expect_serial(dir), dir.processors - 1);
    }
}

// Trees: the directories held by the system, few or many, each let go only once
// the window holds none of its entries; every line in the directory it lies in.
TEST(SimulatedDirectory, TreesOfEveryShape) {
    const struct {
        unsigned every;
        unsigned held;
    } shapes[] = {{1, 2}, {3, 2}, {10, 8}, {100, 0}, {1, 0}, {2500, 3}};
    for (const auto &shape : shapes) {
        SCOPED_TRACE("a directory every " + std::to_string(shape.every) + " entries, " +
                     std::to_string(shape.held) + " held");
        SimDirectory dir = directory(5000, ANY);
        dir.tree_every = shape.every;
        dir.held = shape.held;
        dir.own_tables = true;
        dir.processors = 8;
        for (unsigned i = 0; i < dir.entries.size(); i += 9)
            dir.entries[i] = kCases[i % (sizeof kCases / sizeof kCases[0])].entry;
        for (SimEntry &e : dir.entries) {
            e.delay_us = e.delay_us != 0 ? 350 : 0;
            e.read_us = e.read_us != 0 ? 50 : 0;
            if (e.short_opens == SIM_NEVER)
                e.short_opens = 0;
        }
        expect_serial(dir);
        EXPECT_EQ(sim_tree_faults(), 0u);
    }
}

// A search that runs out of descriptors for good waits once, then lists the rest.
TEST(SimulatedDirectory, ShortForGoodAmongThousands) {
    SimEntry never = {0, SIM_NEVER, SIM_KEPT, false, false, 0};
    SimDirectory dir = directory(3000, ANY, {{10, never}, {1500, never}, {2999, never}});
    dir.own_tables = true;
    expect_serial(dir);
}

// Workers that wait for a descriptor that will not come free, for seconds if
// the search went on, stop waiting the moment the search is closed.
TEST(SimulatedDirectory, ClosingEndsEveryWaitForADescriptor) {
    SimDirectory dir = directory(3000, ANY);
    for (unsigned i = 600; i < dir.entries.size(); i++)
        dir.entries[i].short_opens = SIM_NEVER;
    // Workers on one table: each waits as long as others might give one back.
    dir.own_tables = false;
    // While the search waits on this one, the workers run on into their waits.
    dir.entries[9].delay_us = 50000;
    auto begun = std::chrono::steady_clock::now();
    SimListing listing = sim_list(dir, 10);
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - begun;
    EXPECT_EQ(listing.lines.size(), 10u);
    EXPECT_GT(sim_threads_started(), 0u);
    // A wait in vain lasts two seconds; the close does not wait it out.
    EXPECT_LT(took.count(), 1.0);
}

// A directory whose first files come from memory and the rest from a device
// that serves any number at once: what those from memory took tells nothing of
// the device, which gets more workers than twice the first.
TEST(SimulatedDirectory, APartlyCachedDirectoryGrowsOnTheDevice) {
    SimDirectory dir = directory(3000, ANY);
    dir.processors = 16;
    for (unsigned i = 1500; i < dir.entries.size(); i++)
        dir.entries[i].delay_us = 1000;
    SimListing got = sim_list(dir);
    EXPECT_EQ(sim_difference(got, sim_expected(dir, got.salt)), "");
    EXPECT_GT(sim_threads_started(), 2 * FIRST_WORKERS);
}

// A warm directory below the window keeps to its first workers, and one that
// ends within a batch starts none, for all that a few entries come slow.
TEST(SimulatedDirectory, AFewSlowEntriesGrowNothing) {
    SimEntry slow = {1000, 0, SIM_KEPT, false, false, 0};
    SimDirectory small = directory(100, ANY, {{30, slow}, {60, slow}});
    EXPECT_EQ(expect_serial(small), 0u);

    SimDirectory below = directory(1500, ANY, {{600, slow}, {900, slow}, {1200, slow}});
    below.processors = 16;
    // The first workers, as the entries waiting ask for them, and no more.
    unsigned first = expect_serial(below);
    EXPECT_GE(first, BATCH / FIRST_SHARE);
    EXPECT_LE(first, FIRST_WORKERS);

    // A slow device makes itself known, even in a small directory: it gets
    // more than the first workers (three, on four processors).
    SimDirectory cold = directory(100, ANY);
    for (SimEntry &e : cold.entries)
        e.delay_us = 400;
    EXPECT_GT(expect_serial(cold), 3u);
}

// A device that serves one request at a time, as a share whose client answers
// one at a time, serves the first workers no more than the driver's thread
// alone: they are all it gets, in one directory and in a tree. One that serves
// any number at once gets more.
TEST(SimulatedDirectory, ADeviceServingOneAtATimeGetsNoMoreWorkers) {
    const struct {
        const char *what;
        unsigned tree_every;
        bool serial;
    } kDevices[] = {{"one directory, one request at a time", 0, true},
                    {"a tree, one request at a time", 1, true},
                    {"one directory, any number at once", 0, false},
                    {"a tree, any number at once", 1, false}};
    for (const auto &d : kDevices) {
        SCOPED_TRACE(d.what);
        SimDirectory dir = directory(1000, ANY);
        dir.processors = 16;
        dir.tree_every = d.tree_every;
        dir.serial = d.serial;
        for (SimEntry &e : dir.entries)
            e.delay_us = 200;
        dir.entries[0].read_us = 200;
        unsigned started = expect_serial(dir);
        EXPECT_GT(started, 0u);
        EXPECT_EQ(started > FIRST_WORKERS, !d.serial) << started;
    }
}

// The last names of a directory, read by a worker with the directory's end, come
// to the driver as it waits at the tail of what was read before them: it must
// take none of them before its work is done. Each is examined slowly, so that
// one taken early shows what its slot held from the search before: the same
// entry, which only the salt of that search tells apart, or another directory's
// entry of another kind.
struct Ending {
    const char *what;
    std::vector<SimEntry> last; // read with the end
};

const Ending kEndings[] = {
    {"three files",
     {{200, 0, SIM_KEPT, false, false, 0},
      {200, 0, SIM_KEPT, false, false, 0},
      {200, 0, SIM_KEPT, false, false, 0}}},
    {"one that is not an ordinary file", {{200, 0, SIM_KEPT, false, true, 0}}},
    {"a file replaced before its open, then one whose open fails",
     {{200, 0, 0, false, false, 0}, {200, 0, SIM_KEPT, true, false, 0}}},
};

TEST(SimulatedDirectory, NamesReadWithTheEndAreTakenOnlyOnceDone) {
    // Past the first batch, which the driver's thread reads itself, so that a
    // worker reads the end; and a round number, so that the window has given
    // out every name before the last ones when the end comes.
    constexpr unsigned TAIL = BATCH + 64;
    // Each listing gives the end a chance to come between the driver's looks at
    // the tail; most often it comes just before or just after them. It takes
    // two processors to come there often: on one, the driver and the worker
    // that reads run in turn.
    constexpr unsigned ROUNDS = 80;
    std::vector<SimDirectory> dirs;
    std::vector<SimListing> serial;
    for (const Ending &ending : kEndings) {
        SimDirectory dir = directory(TAIL, ANY);
        dir.entries.insert(dir.entries.end(), ending.last.begin(), ending.last.end());
        // A processor for each first worker: the driver then waits at the tail
        // looking, not asleep.
        dir.processors = FIRST_WORKERS + 1;
        dir.end_after = TAIL;
        serial.push_back(sim_list_serially(dir));
        dirs.push_back(dir);
    }
    // The endings in turn, each listed twice running: the first finds in the
    // last slots the ending before it, the second its own.
    for (unsigned round = 0; round < ROUNDS; round++) {
        for (std::size_t i = 0; i < 2 * dirs.size(); i++) {
            const SimDirectory &dir = dirs[i / 2];
            SCOPED_TRACE(kEndings[i / 2].what);
            SimListing got = sim_list(dir);
            ASSERT_GT(sim_threads_started(), 0u);
            ASSERT_EQ(sim_mixed(got), "") << "round " << round;
            ASSERT_EQ(sim_difference(got, sim_expected(dir, got.salt)), "") << "round " << round;
            ASSERT_EQ(sim_difference(got, serial[i / 2]), "") << "round " << round;
        }
    }
}

// What a listing of names must hold: the line of each name that lists, in the
// order named, as the script makes it.
SimListing expected_for(const SimDirectory &dir, const std::vector<std::string> &names,
                        unsigned salt) {
    SimListing all = sim_expected(dir, salt);
    SimListing listing = {salt, {}};
    for (const std::string &name : names)
        for (const SimLine &line : all.lines)
            if (line.name == name)
                listing.lines.push_back(line);
    return listing;
}

// Names given outright are looked up and read ahead as a directory's entries
// are, in the order given, and the search tells where it ended and why.
TEST(SimulatedDirectory, NamesGivenOutright) {
    std::vector<std::pair<unsigned, SimEntry>> odd;
    for (unsigned i = 0; i < 4000; i += 97) {
        SimEntry e = kCases[i % (sizeof kCases / sizeof kCases[0])].entry;
        // Short for good takes a wait, once; the others must not come after it.
        if (e.short_opens == SIM_NEVER)
            e.short_opens = 0;
        odd.push_back({i, e});
    }
    for (unsigned threads : {0u, 2u, ANY}) {
        SCOPED_TRACE(threads);
        SimDirectory dir = directory(4000, threads, odd);
        std::vector<std::string> names;
        for (unsigned i = 4000; i-- > 0;)
            names.push_back(sim_name(i));
        unsigned long taken = 0;
        unsigned short attributes = 0xFFFF;
        SimListing got = sim_list_names(dir, names, &taken, &attributes);
        EXPECT_EQ(sim_mixed(got), "");
        EXPECT_EQ(sim_difference(got, expected_for(dir, names, got.salt)), "");
        EXPECT_EQ(taken, names.size());
        EXPECT_EQ(attributes, 0);

        // A directory among the names ends the search before it, and says so;
        // any other name it cannot answer ends it too, and says nothing of it.
        std::vector<std::string> head(names.begin(), names.begin() + 3000);
        for (const char *end : {SIM_DIRECTORY, "E9.GIF"}) {
            std::vector<std::string> given = head;
            given.push_back(end);
            given.push_back(sim_name(5));
            got = sim_list_names(dir, given, &taken, &attributes);
            EXPECT_EQ(sim_difference(got, expected_for(dir, head, got.salt)), "") << end;
            EXPECT_EQ(taken, head.size()) << end;
            EXPECT_EQ(attributes, end == SIM_DIRECTORY ? FILE_DIRECTORY : 0) << end;
        }
        // Nothing taken: no entry, and the first name is the one it ended before.
        got = sim_list_names(dir, {SIM_DIRECTORY, sim_name(1)}, &taken, &attributes);
        EXPECT_TRUE(got.lines.empty());
        EXPECT_EQ(taken, 0u);
        EXPECT_EQ(attributes, FILE_DIRECTORY);
    }
}

} // namespace

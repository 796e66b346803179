// When the read-ahead starts workers, and how many: a function of the search's counts.
#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "window.h"

namespace {

struct Row {
    const char *what;
    Growth counts; // started, spare, read, ahead, worked, files, slow, ended, pays
    unsigned want;
};

// Whether the first workers served more than the driver's thread alone.
constexpr bool PAYS = true, SERIAL = false;

const Row kRows[] = {
    {"a directory that ends within a batch", {0, 14, 100, 100, 0, 0, 0, true, SERIAL}, 0},
    {"one of a batch less one", {0, 14, BATCH - 1, BATCH - 1, 0, 0, 0, true, SERIAL}, 0},
    {"a whole batch read, the first few not yet worked on alone",
     {0, 14, BATCH, BATCH, 0, 0, 0, false, SERIAL},
     0},
    // From memory, one first worker for each share of the entries waiting.
    {"a whole batch read, the first few worked on alone: one for each share of it",
     {0, 14, BATCH, BATCH - 4, 4, 4, 0, false, SERIAL},
     (BATCH - 4) / FIRST_SHARE},
    {"more read than the first workers' shares",
     {0, 14, 3000, 2048, 4, 4, 0, false, SERIAL},
     FIRST_WORKERS},
    {"as many first workers as spare processors", {0, 3, 3000, 2048, 4, 4, 0, false, SERIAL}, 3},
    {"one spare processor", {0, 1, BATCH, BATCH - 4, 4, 4, 0, false, SERIAL}, 1},
    {"first workers running, a share each waiting",
     {8, 14, 3000, 8 * FIRST_SHARE, 952, 952, 0, false, PAYS},
     8},
    {"first workers running, more waiting",
     {4, 14, 3000, 2048, 952, 952, 0, false, SERIAL},
     FIRST_WORKERS},
    {"first workers running, more waiting, the directory at its end",
     {4, 14, 3000, 2048, 952, 952, 0, true, SERIAL},
     4},
    {"two slow entries in a small directory", {0, 14, 100, 99, 1, 1, 2, true, SERIAL}, 0},
    {"three slow entries in a small directory", {0, 14, 100, 97, 3, 3, 3, true, SERIAL}, 0},
    // A small directory on a slow device gets the first workers, as a large one
    // does: the first few, worked on alone, are what they are measured against.
    {"four slow entries of the first few", {0, 14, 44, 40, 4, 4, 4, true, SERIAL}, 12},
    {"slow entries, but few of those worked on", {8, 14, 1000, 900, 100, 100, 12, true, PAYS}, 8},
    {"a warm directory below the window, two slow",
     {8, 14, 1500, 1400, 100, 100, 2, true, PAYS},
     8},
    // A slow device that served the first workers more gets SLOW_WORKERS at
    // once; one that served them no more, or not yet, none more.
    {"a slow device, what it serves not yet measured or no more",
     {8, 14, 3000, 2000, 100, 100, 13, false, SERIAL},
     8},
    {"a slow device that served more",
     {8, 14, 3000, 2000, 100, 100, 13, false, PAYS},
     SLOW_WORKERS},
    {"served more, fewer entries waiting than the most",
     {8, 14, 110, 20, 100, 100, 50, false, PAYS},
     28},
    {"served more, the most running",
     {SLOW_WORKERS, 14, 5000, 2048, 900, 900, 900, false, PAYS},
     SLOW_WORKERS},
    // Files alone tell a slow device, not the directories read ahead beside them.
    {"four slow of a few files, beside directories read ahead",
     {0, 14, 600, 560, 40, 10, 4, false, SERIAL},
     12},
    {"a tree read ahead from memory", {8, 14, 3000, 8 * FIRST_SHARE, 900, 900, 0, false, PAYS}, 8},
    {"a slow device with few entries waiting", {8, 14, 110, 10, 100, 100, 50, true, PAYS}, 10},
    {"a slow device with nothing more to do", {8, 14, 100, 1, 99, 99, 50, true, PAYS}, 8},
    // A small directory on a slow device, read to its end: no more threads than
    // entries left, however many wait to be handed over.
    {"eight files, four done slow alone", {0, 14, 8, 8, 4, 4, 4, true, SERIAL}, 4},
    {"four files, three done", {0, 14, 4, 4, 3, 3, 3, true, SERIAL}, 0},
    {"22 files, four done slow", {0, 14, 22, 22, 4, 4, 4, true, SERIAL}, 12},
    {"22 files, workers running, more waiting than left",
     {18, 14, 22, 20, 10, 10, 10, true, PAYS},
     18},
    {"more running than the most from a slow device",
     {200, 14, 5000, 2048, 1000, 1000, 900, false, PAYS},
     200},
};

TEST(Growth, WorkersWantedFollowTheCounts) {
    for (const Row &r : kRows)
        EXPECT_EQ(workers_wanted(r.counts), r.want) << r.what;
}

// However the counts stand, never fewer workers than run, never more than the most.
TEST(Growth, NeverShrinksNorPassesTheMost) {
    for (unsigned started : {0u, 1u, 8u, 63u, 64u, 65u})
        for (unsigned slow : {0u, 3u, 4u, 100u})
            for (unsigned ahead : {0u, 1u, 2u, 511u, 2048u})
                for (bool ended : {false, true})
                    for (bool pays : {false, true}) {
                        Growth g = {started, 7, 600 + ahead, ahead, 600, 600, slow, ended, pays};
                        unsigned want = workers_wanted(g);
                        EXPECT_GE(want, started);
                        EXPECT_LE(want, started > SLOW_WORKERS ? started : SLOW_WORKERS);
                        // Read to its end, a directory starts none beyond its
                        // entries left.
                        if (ended && want > started) {
                            EXPECT_LE(want, g.read - g.worked);
                        }
                        // Workers running grow only where more pay, but the
                        // first, from memory, with the entries waiting.
                        bool slow_device = proves_slow(slow, g.files);
                        unsigned first =
                            ended || slow_device ? 0 : std::min(ahead / FIRST_SHARE, 7u);
                        if (started > 0 && !pays) {
                            EXPECT_EQ(want, std::max(started, first));
                        }
                    }
}

// Spans of entries done at a count of workers, each as rate_add is told of it.
struct Span {
    unsigned entries; // done, all told
    unsigned timed;   // of them, examined
    std::uint64_t us; // the time those took
};

// Feeds r the spans, from worked entries done; gives worked after.
unsigned feed(Rate *r, unsigned worked, const std::vector<Span> &spans) {
    for (const Span &s : spans) {
        worked += s.entries;
        rate_add(r, worked, s.timed, s.us);
    }
    return worked;
}

// A span of n entries at the count running, each examined in us.
std::vector<Span> even(unsigned n, std::uint64_t us, unsigned batch = 4) {
    std::vector<Span> spans;
    for (unsigned done = 0; done < n; done += batch)
        spans.push_back({batch, batch, batch * us});
    return spans;
}

// The driver's thread alone, four entries of 1,500 us, one of them stalled:
// its best tells.
Rate alone_at_1500() {
    Rate r = {};
    for (std::uint64_t us : {1500u, 9000u, 1500u, 1600u})
        rate_alone(&r, 1, us);
    rate_alone(&r, 0, 0);
    return r;
}

// The first workers are measured against the driver's thread alone: a device
// that serves one request at a time serves them little more, each of their
// entries waiting about as long as all of theirs together, and it gets no
// more, in a tree as in one directory; one that serves two or more at once
// gets SLOW_WORKERS.
TEST(Growth, TheFirstWorkersAgainstOneAlone) {
    const struct {
        const char *what;
        std::uint64_t us_at_12; // the time of an entry at 12 workers; alone, 1,500 us
        bool pays;
    } kDevices[] = {
        {"serves one at a time", 12 * 1500, false},
        {"serves one at a time, 40 % more with more in flight", 12 * 1500 * 10 / 14, false},
        {"serves two at a time", 6 * 1500, true},
        {"serves any number at once", 1500, true},
    };
    for (const auto &d : kDevices) {
        SCOPED_TRACE(d.what);
        Rate r = alone_at_1500();
        ASSERT_EQ(r.alone, 666u);
        rate_begin(&r, 12, 4);
        // Nothing is known until a span is done past the entries their start took.
        unsigned worked = feed(&r, 4, even(12, d.us_at_12 / 4));
        EXPECT_FALSE(rate_pays(r));
        EXPECT_FALSE(rate_serial(r));
        feed(&r, worked, even(24, d.us_at_12));
        EXPECT_EQ(rate_pays(r), d.pays);
        EXPECT_EQ(rate_serial(r), !d.pays);
        Growth g = {12, 14, 3000, 2000, 40, 40, 40, false, rate_pays(r)};
        EXPECT_EQ(workers_wanted(g), d.pays ? SLOW_WORKERS : 12u);
    }
}

// A stall can only make a span worse: the best span is the measure, so that
// more served, hidden by a stall, shows in the span after it.
TEST(Growth, AStallHidesNoRise) {
    Rate r = alone_at_1500();
    rate_begin(&r, 12, 4);
    std::vector<Span> stalled = even(12 + 24, 1500);
    stalled[4].us += 400000;
    unsigned worked = feed(&r, 4, stalled);
    EXPECT_FALSE(rate_pays(r));
    feed(&r, worked, even(24, 1500));
    EXPECT_TRUE(rate_pays(r));
}

// Entries that came from memory tell nothing of the device: a span of them
// alone measures nothing, nor one of them with too few that took long to tell a
// slow device, as a loaded machine makes some; among those that waited on it
// they change nothing.
TEST(Growth, OnlyEntriesThatWaitedOnTheDeviceMeasure) {
    Rate r = {};
    rate_alone(&r, 1, 1000);
    rate_begin(&r, 12, 0);
    unsigned worked = feed(&r, 0, {{100, 0, 0}, {100, 0, 0}});
    EXPECT_EQ(r.best, 0u);
    worked = feed(&r, worked, {{100, 0, 0}, {100, 30, 30 * 70}});
    EXPECT_EQ(r.best, 0u);
    worked = feed(&r, worked, {{30, 30, 30 * 12000}});
    EXPECT_EQ(r.best, 1000u);
    EXPECT_TRUE(rate_serial(r));
    // Each entry that waited as long again, whatever came from memory beside them.
    feed(&r, worked, {{24, 0, 0}, {40, 30, 30 * 12000}, {30, 0, 0}, {30, 20, 20 * 12000}});
    EXPECT_EQ(r.best, 1000u);
    EXPECT_FALSE(rate_pays(r));
}

// Where the driver's thread measured nothing, its entries from memory, the
// first workers pay once measured; a count of 0 measures nothing.
TEST(Growth, NothingAloneOrNoCount) {
    Rate r = {};
    rate_alone(&r, 0, 0);
    EXPECT_EQ(r.alone, 0u);
    rate_begin(&r, 0, 4);
    feed(&r, 4, even(200, 1500));
    EXPECT_FALSE(rate_pays(r));
    rate_begin(&r, 12, 204);
    feed(&r, 204, even(12 + 24, 20000));
    EXPECT_TRUE(rate_pays(r));
    EXPECT_FALSE(rate_serial(r));
}

} // namespace

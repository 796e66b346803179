// When the read-ahead starts workers, and how many: a function of the search's counts.
#include <vector>

#include <gtest/gtest.h>

#include "window.h"

namespace {

struct Row {
    const char *what;
    Growth counts; // started, spare, read, ahead, worked, files, slow, ended, grow_by, read_ahead
    unsigned want;
};

// What the device served tells the workers to grow by: not at all (not yet
// measured, or no more served), twice, four times.
constexpr unsigned ROSE = 2, NOT_ROSE = 1, ROSE_MUCH = 4;

const Row kRows[] = {
    {"a directory that ends within a batch", {0, 14, 100, 100, 0, 0, 0, true, NOT_ROSE, false}, 0},
    {"one of a batch less one", {0, 14, BATCH - 1, BATCH - 1, 0, 0, 0, true, NOT_ROSE, false}, 0},
    {"a whole batch read, the first few not yet worked on alone",
     {0, 14, BATCH, BATCH, 0, 0, 0, false, NOT_ROSE, false},
     0},
    {"a whole batch read, the first few worked on alone",
     {0, 14, BATCH, BATCH - 4, 4, 4, 0, false, NOT_ROSE, false},
     12},
    {"as many first workers as spare processors",
     {0, 3, BATCH, BATCH - 4, 4, 4, 0, false, NOT_ROSE, false},
     3},
    {"one spare processor", {0, 1, BATCH, BATCH - 4, 4, 4, 0, false, NOT_ROSE, false}, 1},
    {"first workers running", {8, 14, 3000, 2048, 952, 952, 0, false, ROSE, false}, 8},
    {"two slow entries in a small directory", {0, 14, 100, 99, 1, 1, 2, true, NOT_ROSE, false}, 0},
    {"three slow entries in a small directory",
     {0, 14, 100, 97, 3, 3, 3, true, NOT_ROSE, false},
     0},
    // A small directory on a slow device gets the first workers, then grows as
    // a large one does: the first few, worked on alone, are what they are measured against.
    {"four slow entries of the first few", {0, 14, 44, 40, 4, 4, 4, true, NOT_ROSE, false}, 12},
    {"slow entries, but few of those worked on",
     {8, 14, 1000, 900, 100, 100, 12, true, ROSE, false},
     8},
    {"a warm directory below the window, two slow",
     {8, 14, 1500, 1400, 100, 100, 2, true, ROSE, false},
     8},
    // A slow device gets twice the workers running while what it serves rose
    // with them, and no more until it does.
    {"a slow device, what it serves not yet measured",
     {8, 14, 3000, 2000, 100, 100, 13, false, NOT_ROSE, false},
     8},
    {"a slow device that served more", {8, 14, 3000, 2000, 100, 100, 13, false, ROSE, false}, 16},
    {"a slow device that served much more",
     {8, 14, 3000, 2000, 100, 100, 13, false, ROSE_MUCH, false},
     32},
    {"served much more, fewer entries waiting than three times the workers",
     {8, 14, 110, 20, 100, 100, 50, false, ROSE_MUCH, false},
     28},
    {"a slow device that served no more",
     {8, 14, 3000, 2000, 100, 100, 13, false, NOT_ROSE, false},
     8},
    {"served more, fewer entries waiting than workers",
     {8, 14, 110, 5, 100, 100, 50, false, ROSE, false},
     13},
    // In a tree whose directories are read ahead, as many as wait once more
    // workers served more; none more on a device that served no more for them.
    {"a tree read ahead on a slow device that served more",
     {8, 14, 3000, 2000, 100, 100, 13, false, ROSE, true},
     MAX_WORKERS},
    {"a tree read ahead on a slow device that served no more",
     {8, 14, 3000, 2000, 100, 100, 13, false, NOT_ROSE, true},
     8},
    // Files alone tell a slow device, not the directories read ahead beside them.
    {"four slow of a few files, beside directories read ahead",
     {0, 14, 600, 560, 40, 10, 4, false, NOT_ROSE, true},
     12},
    {"a tree read ahead from memory", {8, 14, 3000, 2000, 900, 900, 0, false, ROSE, true}, 8},
    {"a slow device with few entries waiting",
     {8, 14, 110, 10, 100, 100, 50, true, ROSE, false},
     10},
    {"a slow device with nothing more to do", {8, 14, 100, 1, 99, 99, 50, true, ROSE, false}, 8},
    // A small directory on a slow device, read to its end: no more threads than
    // entries left, however many wait to be handed over.
    {"eight files, four done slow alone", {0, 14, 8, 8, 4, 4, 4, true, NOT_ROSE, false}, 4},
    {"four files, three done", {0, 14, 4, 4, 3, 3, 3, true, NOT_ROSE, false}, 0},
    {"22 files, four done slow", {0, 14, 22, 22, 4, 4, 4, true, NOT_ROSE, false}, 12},
    {"22 files, workers running, more waiting than left",
     {18, 14, 22, 20, 10, 10, 10, true, ROSE, false},
     18},
    {"no more than the most",
     {200, 14, 5000, 2048, 1000, 1000, 900, false, ROSE, false},
     MAX_WORKERS},
    {"the most, running",
     {MAX_WORKERS, 14, 5000, 2048, 1000, 1000, 900, false, ROSE, true},
     MAX_WORKERS},
};

TEST(Growth, WorkersWantedFollowTheCounts) {
    for (const Row &r : kRows)
        EXPECT_EQ(workers_wanted(r.counts), r.want) << r.what;
}

// However the counts stand, never fewer workers than run, never more than the most.
TEST(Growth, NeverShrinksNorPassesTheMost) {
    for (unsigned started : {0u, 1u, 8u, 63u, 64u})
        for (unsigned slow : {0u, 3u, 4u, 100u})
            for (unsigned ahead : {0u, 1u, 2u, 511u, 2048u})
                for (bool ended : {false, true}) {
                    for (unsigned grow_by : {1u, 2u, 4u})
                        for (bool read_ahead : {false, true}) {
                            Growth g = {started, 7,    600 + ahead, ahead,   600,
                                        600,     slow, ended,       grow_by, read_ahead};
                            unsigned want = workers_wanted(g);
                            EXPECT_GE(want, started);
                            EXPECT_LE(want, MAX_WORKERS);
                            // Read to its end, a directory starts none beyond its
                            // entries left.
                            if (ended && want > started) {
                                EXPECT_LE(want, g.read - g.worked);
                            }
                            // Workers running grow only by what the device served.
                            if (started > 0 && grow_by == 1) {
                                EXPECT_EQ(want, started);
                            }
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

// What a device that serves any number at once, one that serves few, and one
// slowed by stalls each show as the workers double.
TEST(Growth, WhatTheDeviceServes) {
    const struct {
        const char *what;
        std::uint64_t us_at_12, us_at_24; // the time of an entry at 12 and 24 workers
        unsigned grow_by;
    } kDevices[] = {
        {"serves any number at once", 400, 400, 4},
        {"serves 18 at once: more by half", 400, 530, 4},
        {"serves nearly 18 at once", 400, 540, 2},
        {"serves 12 at once: twice the workers, each entry twice as long", 400, 800, 1},
        {"serves a few more at once, not by the margin", 400, 760, 1},
        {"serves more at once by the margin", 400, 740, 2},
        {"serves fewer for more", 400, 1000, 1},
    };
    for (const auto &d : kDevices) {
        SCOPED_TRACE(d.what);
        Rate r = {};
        rate_begin(&r, 12, 0);
        // The first count measured rose from nothing, once a span is done past
        // the entries its start took.
        unsigned worked = feed(&r, 0, even(12, 5000));
        EXPECT_EQ(rate_growth(r), 1u);
        worked = feed(&r, worked, even(24, d.us_at_12));
        EXPECT_EQ(rate_growth(r), 2u);
        rate_begin(&r, 24, worked);
        worked = feed(&r, worked, even(24, 9000));
        EXPECT_EQ(rate_growth(r), 1u) << "measured before the new workers' start was past";
        worked = feed(&r, worked, even(48, d.us_at_24));
        EXPECT_EQ(rate_growth(r), d.grow_by);
    }
}

// The first workers are measured against the driver's thread alone, its best
// entry: a device that serves one request at a time serves them little more,
// each of their entries waiting about as long as all of theirs together, and
// they grow no further, in a tree as in one directory; one that serves two or
// more at once gets four times as many.
TEST(Growth, TheFirstWorkersAgainstOneAlone) {
    const struct {
        const char *what;
        std::uint64_t us_at_12; // the time of an entry at 12 workers; alone, 1,500 us
        unsigned grow_by;
        bool serial;
    } kDevices[] = {
        {"serves one at a time", 12 * 1500, 1, true},
        {"serves one at a time, 40 % more with more in flight", 12 * 1500 * 10 / 14, 1, true},
        {"serves two at a time", 6 * 1500, 4, false},
        {"serves any number at once", 1500, 4, false},
    };
    for (const auto &d : kDevices) {
        SCOPED_TRACE(d.what);
        Rate r = {};
        // One of the four stalled: the best tells.
        for (std::uint64_t us : {1500u, 9000u, 1500u, 1600u})
            rate_alone(&r, 1, us);
        rate_alone(&r, 0, 0);
        ASSERT_EQ(r.alone, 666u);
        rate_begin(&r, 0, 4);
        rate_begin(&r, 12, 4);
        feed(&r, 4, even(12 + 24, d.us_at_12));
        EXPECT_EQ(rate_growth(r), d.grow_by);
        EXPECT_EQ(rate_serial(r), d.serial);
        Growth g = {12, 14, 3000, 2000, 40, 40, 40, false, rate_growth(r), true};
        EXPECT_EQ(workers_wanted(g) > 12, !d.serial);
    }
}

// A stall can only make a span worse: the best span of a count is its measure,
// so that a rise a stall hid shows in the span after it.
TEST(Growth, AStallHidesNoRise) {
    Rate r = {};
    rate_begin(&r, 12, 0);
    unsigned worked = feed(&r, 0, even(12 + 24, 400));
    ASSERT_EQ(rate_growth(r), 2u);
    rate_begin(&r, 24, worked);
    worked = feed(&r, worked, even(24, 400));
    // Every entry of a span stalled, and one entry of the next for 20 ms.
    worked = feed(&r, worked, even(48, 4000));
    EXPECT_EQ(rate_growth(r), 1u);
    std::vector<Span> stalled = even(48, 400);
    stalled[3].us += 20000;
    worked = feed(&r, worked, stalled);
    EXPECT_EQ(rate_growth(r), 1u);
    // Twice the workers, served twice as many: far from the most it serves.
    worked = feed(&r, worked, even(48, 400));
    EXPECT_EQ(rate_growth(r), 4u);
    // The count after is measured against that best, not the stalled spans.
    rate_begin(&r, 48, worked);
    worked = feed(&r, worked, even(48 + 96, 800));
    EXPECT_EQ(rate_growth(r), 1u);
}

// Entries that came from memory tell nothing of the device: a span of them
// alone measures nothing, nor one of them with too few that took long to tell a
// slow device, as a loaded machine makes some; among those that waited on it
// they change nothing.
TEST(Growth, OnlyEntriesThatWaitedOnTheDeviceMeasure) {
    Rate r = {};
    rate_begin(&r, 12, 0);
    unsigned worked = feed(&r, 0, {{100, 0, 0}, {100, 0, 0}});
    EXPECT_EQ(rate_growth(r), 1u);
    worked = feed(&r, worked, {{100, 0, 0}, {100, 30, 30 * 70}});
    EXPECT_EQ(rate_growth(r), 1u);
    worked = feed(&r, worked, {{30, 30, 30 * 400}});
    ASSERT_EQ(rate_growth(r), 2u);
    EXPECT_EQ(r.best, 30000u);
    rate_begin(&r, 24, worked);
    // Twice the workers, each entry that waited twice as long: no more served,
    // whatever came from memory beside them.
    feed(&r, worked, {{24, 0, 0}, {40, 30, 30 * 800}, {30, 0, 0}, {30, 20, 20 * 800}});
    EXPECT_EQ(rate_growth(r), 1u);
    EXPECT_EQ(r.best, 30000u);
}

// While the workers grow, no count is measured: spans then belong to none. The
// count they grew to is measured against the one before.
TEST(Growth, NothingIsMeasuredWhileTheWorkersGrow) {
    Rate r = {};
    rate_begin(&r, 12, 0);
    unsigned worked = feed(&r, 0, even(12 + 24, 400));
    ASSERT_EQ(rate_growth(r), 2u);
    rate_begin(&r, 0, worked);
    worked = feed(&r, worked, even(200, 100));
    EXPECT_EQ(rate_growth(r), 1u);
    rate_begin(&r, 24, worked);
    feed(&r, worked, even(24 + 48, 800));
    EXPECT_EQ(rate_growth(r), 1u) << "measured against the 12 before, not the growth between";
    EXPECT_EQ(r.before, 30000u);
}

} // namespace

// When the read-ahead starts workers, and how many: a function of the search's counts.
#include <gtest/gtest.h>

#include "window.h"

namespace {

struct Row {
    const char *what;
    Growth counts; // started, spare, read, ahead, worked, slow, ended
    unsigned want;
};

const Row kRows[] = {
    {"a directory that ends within a batch", {0, 14, 100, 100, 0, 0, true}, 0},
    {"one of a batch less one", {0, 14, BATCH - 1, BATCH - 1, 0, 0, true}, 0},
    {"a whole batch read, the directory not at its end", {0, 14, BATCH, BATCH, 0, 0, false}, 12},
    {"as many first workers as spare processors", {0, 3, BATCH, BATCH, 0, 0, false}, 3},
    {"one spare processor", {0, 1, BATCH, BATCH, 0, 0, false}, 1},
    {"first workers running", {8, 14, 3000, 2048, 952, 0, false}, 8},
    {"two slow entries in a small directory", {0, 14, 100, 99, 1, 2, true}, 0},
    {"three slow entries in a small directory", {0, 14, 100, 97, 3, 3, true}, 0},
    {"four slow entries of the first few", {0, 14, 44, 40, 4, 4, true}, 40},
    {"slow entries, but few of those worked on", {8, 14, 1000, 900, 100, 12, true}, 8},
    {"a warm directory below the window, two slow", {8, 14, 1500, 1400, 100, 2, true}, 8},
    {"slow entries, an eighth of those worked on",
     {8, 14, 3000, 2000, 100, 13, false},
     MAX_WORKERS},
    {"a slow device with few entries waiting", {8, 14, 110, 10, 100, 50, true}, 10},
    {"a slow device with nothing more to do", {8, 14, 100, 1, 99, 50, true}, 8},
    // A small directory on a slow device, read to its end: no more threads than
    // entries left, however many wait to be handed over.
    {"four files, all slow, none done", {0, 14, 4, 4, 0, 4, true}, 4},
    {"four files, three done", {0, 14, 4, 4, 3, 3, true}, 0},
    {"22 files, four done slow", {0, 14, 22, 22, 4, 4, true}, 18},
    {"22 files, workers running, more waiting than left", {18, 14, 22, 20, 10, 10, true}, 18},
    {"a slow directory not at its end grows on", {8, 14, 110, 10, 100, 50, false}, 18},
    {"no more than the most", {40, 14, 5000, 2048, 1000, 900, false}, MAX_WORKERS},
    {"the most, running", {MAX_WORKERS, 14, 5000, 2048, 1000, 900, false}, MAX_WORKERS},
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
                    Growth g = {started, 7, 600 + ahead, ahead, 600, slow, ended};
                    unsigned want = workers_wanted(g);
                    EXPECT_GE(want, started);
                    EXPECT_LE(want, MAX_WORKERS);
                    // Read to its end, a directory starts none beyond its entries left.
                    if (ended && want > started) {
                        EXPECT_LE(want, g.read - g.worked);
                    }
                }
}

} // namespace

// The monitor of the C++ library's threads, alone: a notify reaches a waiter
// whether that waiter still looks for it, awake, or has gone to sleep.
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "system.h"

namespace {

// What the waiters and the thread that notifies them share, under the lock.
struct Shared {
    unsigned given = 0; // tokens put there, each with a notify of one waiter
    unsigned taken = 0; // tokens taken
    unsigned ended = 0; // waiters that have seen over
    bool over = false;
};

constexpr unsigned TOKENS = 0; // the waiters' condition
constexpr unsigned TAKEN = 1;  // the giver's

// Takes tokens, waiting for each as for what comes soon, until over.
void take_tokens(Shared *s) {
    lock_window();
    for (;;) {
        while (s->given == s->taken && !s->over)
            wait_window_soon(TOKENS);
        if (s->given == s->taken)
            break;
        s->taken++;
        notify_window(TAKEN, false);
    }
    s->ended++;
    notify_window(TAKEN, false);
    unlock_window();
}

// Ends the waiters: gives true when every one of them has seen over within a
// few seconds, and joins them; leaves them, and gives false, when not.
bool end_waiters(Shared *s, std::vector<std::thread> *waiters) {
    lock_window();
    s->over = true;
    notify_window(TOKENS, true);
    std::uint64_t deadline = clock_us() + 5000000;
    while (s->ended < waiters->size() && clock_us() < deadline)
        wait_window(TAKEN, 10000);
    bool all = s->ended == waiters->size();
    unlock_window();
    for (auto &t : *waiters)
        if (all)
            t.join();
        else
            t.detach();
    return all;
}

// Gives one token at a time and waits, at most a few seconds, for it to be
// taken before the next; between them a pause now and then, some shorter and
// some longer than a waiter looks, so that a notify finds waiters looking, and
// some find all asleep. A notify lost between the two kinds leaves its token.
TEST(Monitor, EveryNotifyOfOneReachesAWaiter) {
    constexpr unsigned WAITERS = 3;
    constexpr unsigned ROUNDS = 300;
    Shared s;
    std::vector<std::thread> waiters;
    for (unsigned i = 0; i < WAITERS; i++)
        waiters.emplace_back(take_tokens, &s);
    unsigned rounds = 0;
    for (; rounds < ROUNDS; rounds++) {
        if (rounds % 5 == 0)
            std::this_thread::sleep_for(std::chrono::microseconds(rounds % 10 == 0 ? 2000 : 40));
        lock_window();
        s.given++;
        notify_window(TOKENS, false);
        std::uint64_t deadline = clock_us() + 5000000;
        while (s.taken < s.given && clock_us() < deadline)
            wait_window(TAKEN, 10000);
        bool taken = s.taken == s.given;
        unlock_window();
        if (!taken)
            break;
    }
    EXPECT_TRUE(end_waiters(&s, &waiters));
    EXPECT_EQ(rounds, ROUNDS);
    EXPECT_EQ(s.taken, s.given);
}

// A notify of all ends every wait, of the waiters that look and of those asleep.
TEST(Monitor, ANotifyOfAllEndsEveryWait) {
    for (unsigned pause_us : {0u, 50u, 2000u}) {
        Shared s;
        std::vector<std::thread> waiters;
        for (unsigned i = 0; i < 4; i++)
            waiters.emplace_back(take_tokens, &s);
        std::this_thread::sleep_for(std::chrono::microseconds(pause_us));
        EXPECT_TRUE(end_waiters(&s, &waiters)) << "after " << pause_us << " us";
    }
}

} // namespace

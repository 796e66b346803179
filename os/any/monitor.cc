// The window's monitor, and the clock its workers time their work by, where the
// C++ library's threads are the system's.
//
// A thread that sleeps costs whoever wakes it a system call, and itself the time
// the system takes to run it again: on a virtual machine whose idle processors
// halt, a hundred microseconds and more, while the work it waits for, from a
// directory in memory, comes every few. So the lock is first tried a while
// before its taker sleeps, and a wait for what comes soon first looks for its
// notify a while: a notify of one thread goes to a waiter that looks, when
// there is one, which then wakes without any system call.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "policy.h"
#include "system.h"

#if defined(__x86_64__) || defined(__i386__)
// Tells the processor that this thread waits on memory another one writes.
static inline void relax() {
    __builtin_ia32_pause();
}
#else
static inline void relax() {}
#endif

namespace {

// The one lock of the standing search's window, and its conditions.
struct Monitor {
    std::mutex lock;
    std::condition_variable conditions[WINDOW_CONDITIONS];
    // Guarded by the lock: the waiters on each condition that look for a
    // notify, awake, and that no notify has gone to yet.
    unsigned looking[WINDOW_CONDITIONS];
    // Notifies gone to waiters that look, not yet taken: raised under the lock,
    // taken by a waiter with or without it.
    std::atomic<unsigned> given[WINDOW_CONDITIONS];
};

Monitor monitor;

} // namespace

std::uint64_t clock_us() {
    auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(now).count());
}

void lock_window() {
    for (unsigned i = 0; i < LOCK_TRIES; i++) {
        if (monitor.lock.try_lock())
            return;
        relax();
    }
    monitor.lock.lock();
}

void unlock_window() {
    monitor.lock.unlock();
}

// The lock is the caller's, taken by lock_window: adopted for the wait alone.
void wait_window(unsigned c, unsigned timeout_us) {
    std::unique_lock<std::mutex> hold(monitor.lock, std::adopt_lock);
    if (timeout_us == 0)
        monitor.conditions[c].wait(hold);
    else
        monitor.conditions[c].wait_for(hold, std::chrono::microseconds(timeout_us));
    hold.release();
}

// Takes a notify given to a waiter on c that looks, if one is left.
static bool take_given(unsigned c) {
    unsigned n = monitor.given[c].load(std::memory_order_acquire);
    while (n > 0)
        if (monitor.given[c].compare_exchange_weak(n, n - 1, std::memory_order_acquire))
            return true;
    return false;
}

// Looks for a notify on c, the lock let go, until one is given or LOOK_US pass.
static bool look_for_notify(unsigned c) {
    std::uint64_t began = clock_us();
    for (unsigned i = 1;; i++) {
        if (monitor.given[c].load(std::memory_order_relaxed) > 0 && take_given(c))
            return true;
        relax();
        if (i % 64 == 0 && clock_us() - began > LOOK_US)
            return false;
    }
}

// One waiter on c at a time looks, and counts among those a notify goes to until
// it takes one, or until, the lock held again, it finds none left for it and
// sleeps; the others sleep at once.
void wait_window_soon(unsigned c) {
    // A notify of one ends one look: a second waiter that looks pays only when
    // two notifies come within LOOK_US, and meanwhile keeps a processor from
    // the work of the search and of other programs.
    if (monitor.looking[c] > 0) {
        wait_window(c, 0);
        return;
    }
    monitor.looking[c]++;
    monitor.lock.unlock();
    bool notified = look_for_notify(c);
    lock_window();
    if (notified || take_given(c))
        return;
    monitor.looking[c]--;
    wait_window(c, 0);
}

void notify_window(unsigned c, bool all) {
    if (all) {
        monitor.given[c].fetch_add(monitor.looking[c], std::memory_order_release);
        monitor.looking[c] = 0;
        monitor.conditions[c].notify_all();
    } else if (monitor.looking[c] > 0) {
        monitor.looking[c]--;
        monitor.given[c].fetch_add(1, std::memory_order_release);
    } else {
        monitor.conditions[c].notify_one();
    }
}

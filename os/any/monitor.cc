// The window's monitor, and the clock its workers time their work by, where the
// C++ library's threads are the system's.
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "system.h"

namespace {

// The one lock of the standing search's window, and its conditions.
struct Monitor {
    std::mutex lock;
    std::condition_variable conditions[WINDOW_CONDITIONS];
};

Monitor monitor;

} // namespace

std::uint64_t clock_us() {
    auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(now).count());
}

void lock_window() {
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

void notify_window(unsigned c, bool all) {
    if (all)
        monitor.conditions[c].notify_all();
    else
        monitor.conditions[c].notify_one();
}

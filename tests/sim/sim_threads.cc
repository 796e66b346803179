// The simulated directory's workers on the C++ library's threads, and its delays
// slept for real.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "sim_threads.h"
#include "system.h"

namespace {

std::thread workers[MAX_WORKERS];
// A serial device serves its calls in the order they came, as a queue of
// requests does: each takes a ticket and waits for its turn.
std::mutex device;
std::condition_variable turn;
unsigned long long tickets = 0; // tickets taken
unsigned long long serving = 0; // the ticket whose call the device serves

} // namespace

void sim_thread_start(unsigned number, void (*body)(unsigned)) {
    workers[number] = std::thread(body, number);
}

void sim_thread_join(unsigned number) {
    workers[number].join();
}

void sim_io(unsigned delay_us) {
    if (delay_us > 0)
        std::this_thread::sleep_for(std::chrono::microseconds(delay_us));
}

void sim_io_serial(unsigned delay_us) {
    std::unique_lock<std::mutex> hold(device);
    unsigned long long ticket = tickets++;
    turn.wait(hold, [ticket] { return serving == ticket; });
    hold.unlock();
    sim_io(delay_us);
    hold.lock();
    serving++;
    turn.notify_all();
}

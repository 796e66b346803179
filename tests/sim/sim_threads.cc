// The simulated directory's workers on the C++ library's threads, and its delays
// slept for real.
#include <chrono>
#include <thread>

#include "sim_threads.h"
#include "system.h"

namespace {

std::thread workers[MAX_WORKERS];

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

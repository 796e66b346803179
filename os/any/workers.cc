// The workers of the read-ahead where the C++ library's threads are the system's.
#include <system_error>
#include <thread>

#include "system.h"

namespace {

// The workers of the standing search, as the system keeps its threads.
std::thread workers[MAX_WORKERS];

} // namespace

// A system short of threads or of memory for a stack refuses one with an error.
bool start_worker(unsigned number, void (*body)(unsigned)) {
    try {
        workers[number] = std::thread(body, number);
        return true;
    } catch (const std::system_error &) {
        return false;
    }
}

void join_worker(unsigned number) {
    workers[number].join();
}

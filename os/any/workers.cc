// The workers of the read-ahead where the C++ library's threads are the system's.
#include <system_error>
#include <thread>

#include "held.h"
#include "system.h"

namespace {

// The workers of the standing search, as the system keeps its threads.
std::thread workers[MAX_WORKERS];

} // namespace

// A system short of threads or of memory for a stack refuses one with an error.
// A worker never writes standard output: it starts quiet, kept from the signals
// that must find the writing thread between its writes.
bool start_worker(unsigned number, void (*body)(unsigned)) {
    start_quiet(true);
    bool started = true;
    try {
        workers[number] = std::thread(body, number);
    } catch (const std::system_error &) {
        started = false;
    }
    start_quiet(false);
    return started;
}

void join_worker(unsigned number) {
    workers[number].join();
}

// The processors where the system gives no narrower set: the machine's count.
#include <thread>

#include "system.h"

unsigned processors() {
    return std::thread::hardware_concurrency();
}

// A system that tells no count of threads waiting to run: the processors are
// taken to stand idle, so that a wait looks for its notify awake.
bool processor_idle() {
    return true;
}

// Threads where the C++ library's threads are the system's.
#include <system_error>

#include "system.h"
#include "threads.h"

// A system short of threads or of memory for a stack refuses one with an error.
bool start_thread(std::thread *thread, void (*body)(unsigned), unsigned number) {
    try {
        *thread = std::thread(body, number);
        return true;
    } catch (const std::system_error &) {
        return false;
    }
}

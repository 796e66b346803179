// The processors where the system gives no narrower set: the machine's count.
#include <thread>

#include "system.h"

unsigned processors() {
    return std::thread::hardware_concurrency();
}

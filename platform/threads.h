// The start of a worker of the read-ahead, on systems that have threads: apart
// from system.h, so that a system without them needs no thread library.
#ifndef GIFLS_THREADS_H
#define GIFLS_THREADS_H

#include <thread>

// Starts *thread running body(number); false when the system will not start one.
bool start_thread(std::thread *thread, void (*body)(unsigned), unsigned number);

#endif

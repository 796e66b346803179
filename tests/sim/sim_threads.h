// What the double of the system's search primitives asks of the threads it runs
// on: the C++ library's threads, for real (sim_threads.cc, under the monitor of
// os/any/monitor.cc), or simulated ones that a deterministic scheduler runs one
// at a time in virtual time (sim_scheduler.cc).
#ifndef GIFLS_TESTS_SIM_THREADS_H
#define GIFLS_TESTS_SIM_THREADS_H

// Starts worker number running body(number); the double has counted it.
void sim_thread_start(unsigned number, void (*body)(unsigned));

// Waits for worker number, started, to end.
void sim_thread_join(unsigned number);

// A call of the system that takes delay_us (0: no time to speak of) on the
// calling thread, while the others run on.
void sim_io(unsigned delay_us);

// The same on a device that serves one call at a time: it waits first for
// those that other threads made before it.
void sim_io_serial(unsigned delay_us);

#endif

// A deterministic scheduler for the simulated directory's threads. The thread a
// listing runs on (the driver's) and the workers the window starts run as
// coroutines on that one thread, one at a time, in virtual time. At each switch
// point (the window's lock taken or let go, a wait, a notify, a worker started
// or joined, a call of the search's primitives) the thread to run next is the
// one the schedule's next choice names, among those that can run. When the
// choices run out, a generator seeded with them goes on, as real threads run:
// the thread of the highest priority runs on, of those that can, and now and
// then the running thread's priority drops below all the others' (at a rate of
// the schedule's own, 1 in 16 to 1 in 1024 switch points). So the same choices
// over the same directory always run the same way, and any order in which the
// threads could run is some schedule's.
//
// Virtual time moves only when the schedule runs a thread whose call of the
// system takes time, or whose wait has a timeout: the clock moves on to when
// that call ends or that timeout passes. A schedule in which no thread can run
// and none waits with a timeout is a deadlock of the window: the scheduler
// aborts, naming each thread and what it waits for. It aborts too on a misuse of
// the monitor (a lock taken twice, let go or notified by a thread that does not
// hold it) and on a schedule that never ends.
#ifndef GIFLS_TESTS_SIM_SCHEDULER_H
#define GIFLS_TESTS_SIM_SCHEDULER_H

#include <cstddef>
#include <cstdint>

// A choice at a switch point is a byte. Below SCHEDULE_SWITCH, the running
// thread runs on, when it can (its call, or its wait with a timeout, ends now);
// else the count of the threads that can run,
// taken modulo, names the next to run, in the order of their numbers (the
// driver's thread first). A byte from SCHEDULE_SPURIOUS up wakes instead a thread
// waiting with no timeout, when one does, with no notify: the spurious wakeup
// that every wait must bear. A notify with several threads waiting to be woken
// takes a choice too, of the one it wakes.
constexpr unsigned SCHEDULE_SWITCH = 0x80;
constexpr unsigned SCHEDULE_SPURIOUS = 0xF8;

// Switch points that one schedule may take: so many more mean a livelock.
constexpr std::uint64_t SCHEDULE_MOST_POINTS = 20000000;

// Makes the size bytes from choices (copied) the schedule of the listings that
// follow, from virtual time 0. No worker may be running.
void schedule_begin(const unsigned char *choices, std::size_t size);

// Makes the generator's choices alone, seeded with seed, the schedule of the
// listings that follow.
void schedule_seed(std::uint64_t seed);

// What the schedule has done since it began.
struct ScheduleStats {
    std::uint64_t points;   // switch points passed
    std::uint64_t choices;  // choices taken, at switch points and notifies
    std::uint64_t switches; // times the thread running changed
    std::uint64_t spurious; // spurious wakeups
    std::uint64_t trace;    // a hash of the threads run, in their order
    std::uint64_t clock_us; // virtual time
    unsigned most_threads;  // most threads alive at once, the driver's among them
};

ScheduleStats schedule_stats();

// Names the schedule just begun, as what the scheduler tells when it aborts in
// it: the directory and the seed of a table's case. Copied; a schedule's
// beginning clears it.
void schedule_name(const char *what);

#endif

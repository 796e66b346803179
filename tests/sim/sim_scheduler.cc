// The deterministic scheduler of sim_scheduler.h: the window's monitor, its clock
// and the simulated directory's threads, as coroutines (ucontext) that take
// turns on the one thread of the process.
#include <sys/mman.h>
#include <ucontext.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "sim_scheduler.h"
#include "sim_threads.h"
#include "system.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SIM_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define SIM_ASAN 1
#endif
// SIM_TSAN comes from the build: under ThreadSanitizer, this file itself is
// built without it (its own state is every thread's, and only one runs).
#if SIM_ASAN
#include <sanitizer/common_interface_defs.h>
#endif
#if SIM_TSAN
#include <sanitizer/tsan_interface.h>
#endif

namespace {

// The threads: 0 is the driver's, worker n is n + 1.
constexpr unsigned THREADS = MAX_WORKERS + 1;
constexpr unsigned NOBODY = ~0u;
// A worker's stack, and the page beneath it that stops it growing past its end.
constexpr std::size_t STACK_BYTES = 256 * 1024;
constexpr std::size_t GUARD_BYTES = 4096;

enum State : unsigned char {
    FREE,     // a worker's coroutine with no worker on it
    RUNNABLE, // runs, or may run at the next switch point
    LOCKING,  // waits for the window's lock
    WAITING,  // waits on a condition, with or without a timeout
    BUSY,     // in a call of the system, until its time has passed
    JOINING,  // waits for a worker to end
    ENDED,    // its worker has ended, and is not joined yet
};

struct Thread {
    ucontext_t context;
    State state;
    unsigned what;       // WAITING: the condition; JOINING: the thread joined
    bool timed;          // WAITING: with a timeout
    std::uint64_t until; // WAITING with a timeout, BUSY: when its time is up
    void (*body)(unsigned);
    unsigned number;
    std::uint32_t priority; // the generator's: the highest of those that can run runs
    char *stack;            // nullptr: the process's own thread's, or not made yet
    // Its stack's bounds, for AddressSanitizer: the driver's are learned at its
    // first switch.
    const void *bottom;
    std::size_t size;
    void *fiber; // ThreadSanitizer's
};

struct Scheduler {
    Thread threads[THREADS];
    unsigned current = 0;
    unsigned from = 0; // the thread that switched to the current one
    unsigned live = 1; // threads from this one on are FREE
    unsigned owner = NOBODY;
    std::uint64_t now = 0;
    std::uint64_t device_free = 0; // when a serial device is done with what it was asked
    std::vector<unsigned char> choices;
    std::size_t used = 0;
    std::uint64_t seed = 0;
    std::string name;      // what the schedule is named, for its abort
    unsigned lowering = 0; // the generator lowers the running thread's priority 1 in 2^this

    ScheduleStats stats = {};

    Scheduler() {
        threads[0].state = RUNNABLE;
    }
};

Scheduler sched;

const char *const kStates[] = {"is free",      "can run", "waits for the lock",   "waits",
                               "is in a call", "joins",   "has ended, not joined"};

} // namespace

// Puts the name of thread i into name.
static void name_thread(unsigned i, char (&name)[32]) {
    if (i == 0)
        std::snprintf(name, sizeof name, "the driver's thread");
    else
        std::snprintf(name, sizeof name, "worker %u", i - 1);
}

// Aborts with what went wrong and where each thread stands.
[[noreturn]] static void stuck(const char *what) {
    std::fprintf(stderr, "scheduler: %s%s%s, at %llu us, after %llu switch points\n", what,
                 sched.name.empty() ? "" : ", in ", sched.name.c_str(),
                 static_cast<unsigned long long>(sched.now),
                 static_cast<unsigned long long>(sched.stats.points));
    for (unsigned i = 0; i < sched.live; i++) {
        const Thread &t = sched.threads[i];
        if (t.state == FREE)
            continue;
        char name[32];
        name_thread(i, name);
        std::fprintf(stderr, "  %s %s", name, kStates[t.state]);
        if (t.state == LOCKING && sched.owner != NOBODY) {
            name_thread(sched.owner, name);
            std::fprintf(stderr, ", held by %s", name);
        }
        if (t.state == WAITING)
            std::fprintf(stderr, " on condition %u", t.what);
        if (t.state == JOINING)
            std::fprintf(stderr, " worker %u", t.what - 1);
        if ((t.state == WAITING && t.timed) || t.state == BUSY)
            std::fprintf(stderr, " until %llu us", static_cast<unsigned long long>(t.until));
        std::fprintf(stderr, "%s%s\n", i == sched.owner ? ", holding the lock" : "",
                     i == sched.current ? " (the last to run)" : "");
    }
    std::abort();
}

// The generator's next 64 bits (splitmix64).
static std::uint64_t generate() {
    std::uint64_t z = (sched.seed += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// The schedule's next choice: its own bytes, then the generator's.
static unsigned next_choice() {
    sched.stats.choices++;
    if (sched.used < sched.choices.size())
        return sched.choices[sched.used++];
    return static_cast<unsigned>(generate() >> 56);
}

// A priority above those the generator lowers to.
static std::uint32_t high_priority() {
    return static_cast<std::uint32_t>(generate() >> 32) | 0x1000000u;
}

// Whether t can run now: it is runnable, or in a call or a wait whose time may
// be up.
static bool can_run(const Thread &t) {
    return t.state == RUNNABLE || t.state == BUSY || (t.state == WAITING && t.timed);
}

// The generator's pick among the n threads that can run and the w that wait
// with no timeout. As real threads do, one runs on for a long while when others
// stand ready: the highest in priority, of those that can run. Now and then the
// running thread's priority drops below those of all the threads not lowered
// yet; now and then a waiting thread wakes with no notify.
static unsigned generated_pick(const unsigned *can, unsigned n, const unsigned *waiting,
                               unsigned w) {
    sched.stats.choices++;
    std::uint64_t r = generate();
    if (w > 0 && (r & 63) == 0) {
        sched.stats.spurious++;
        return waiting[(r >> 32) % w];
    }
    if (((r >> 8) & ((1u << sched.lowering) - 1)) == 0)
        sched.threads[sched.current].priority = static_cast<std::uint32_t>(r >> 40);
    unsigned next = can[0];
    for (unsigned k = 1; k < n; k++)
        if (sched.threads[can[k]].priority > sched.threads[next].priority)
            next = can[k];
    return next;
}

// Picks the thread to run next, as the schedule chooses among those that can, and
// makes it runnable: its call or its wait ends, and virtual time moves on to when
// its time is up.
static unsigned pick() {
    if (++sched.stats.points > SCHEDULE_MOST_POINTS)
        stuck("no end to the schedule");
    unsigned can[THREADS];
    unsigned waiting[THREADS];
    unsigned n = 0;
    unsigned w = 0;
    for (unsigned i = 0; i < sched.live; i++) {
        const Thread &t = sched.threads[i];
        if (can_run(t))
            can[n++] = i;
        else if (t.state == WAITING)
            waiting[w++] = i;
    }
    if (n == 0)
        stuck("deadlock");
    unsigned next = can[0];
    if (n + w > 1 && sched.used >= sched.choices.size()) {
        next = generated_pick(can, n, waiting, w);
    } else if (n + w > 1) {
        unsigned c = next_choice();
        if (w > 0 && c >= SCHEDULE_SPURIOUS) {
            next = waiting[c % w];
            sched.stats.spurious++;
        } else if (c < SCHEDULE_SWITCH && can_run(sched.threads[sched.current])) {
            next = sched.current;
        } else {
            next = can[c % n];
        }
    }
    Thread &t = sched.threads[next];
    if ((t.state == BUSY || (t.state == WAITING && t.timed)) && t.until > sched.now)
        sched.now = t.until;
    t.state = RUNNABLE;
    sched.stats.trace = (sched.stats.trace ^ next) * 0x100000001B3ull;
    return next;
}

// Orders, for ThreadSanitizer, what the running thread did before against what
// a thread does after it acquires at addr: as a lock, a start and a join order
// real threads. Switches order nothing, so that it reports what the window's
// threads do unordered, in any schedule.
static void release(void *addr) {
#if SIM_TSAN
    __tsan_release(addr);
#else
    (void)addr;
#endif
}

static void acquire(void *addr) {
#if SIM_TSAN
    __tsan_acquire(addr);
#else
    (void)addr;
#endif
}

// Tells AddressSanitizer of the stack that the thread now running came from.
static void arrived(void *fake) {
#if SIM_ASAN
    Thread &t = sched.threads[sched.from];
    __sanitizer_finish_switch_fiber(fake, &t.bottom, &t.size);
#else
    (void)fake;
#endif
}

// Switches to thread next, from the current one, which goes on from here when
// it is switched back to.
static void run(unsigned next) {
    unsigned self = sched.current;
    if (next == self)
        return;
    sched.stats.switches++;
    Thread &to = sched.threads[next];
    sched.from = self;
    sched.current = next;
    void *fake = nullptr;
#if SIM_ASAN
    __sanitizer_start_switch_fiber(&fake, to.bottom, to.size);
#endif
#if SIM_TSAN
    __tsan_switch_to_fiber(to.fiber, __tsan_switch_to_fiber_no_sync);
#endif
    swapcontext(&sched.threads[self].context, &to.context);
    arrived(fake);
}

// A switch point of the running thread: the schedule may run another.
static void point() {
    run(pick());
}

// A worker's coroutine: runs each worker started on it, one after another.
static void coroutine() {
    arrived(nullptr);
    Thread &t = sched.threads[sched.current];
    for (;;) {
        acquire(&t);
        t.body(t.number);
        if (sched.owner == sched.current)
            stuck("a worker ends holding the lock");
        release(&t);
        t.state = ENDED;
        for (unsigned i = 0; i < sched.live; i++)
            if (sched.threads[i].state == JOINING && sched.threads[i].what == sched.current)
                sched.threads[i].state = RUNNABLE;
        // Back here once another worker starts on this coroutine.
        run(pick());
    }
}

// Makes thread i's coroutine, its stack mapped with a guard page beneath it.
static void make_coroutine(unsigned i) {
    Thread &t = sched.threads[i];
    void *map = mmap(nullptr, STACK_BYTES + GUARD_BYTES, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED || mprotect(map, GUARD_BYTES, PROT_NONE) != 0)
        stuck("no memory for a stack");
    t.stack = static_cast<char *>(map) + GUARD_BYTES;
    t.bottom = t.stack;
    t.size = STACK_BYTES;
    getcontext(&t.context);
    t.context.uc_stack.ss_sp = t.stack;
    t.context.uc_stack.ss_size = STACK_BYTES;
    t.context.uc_link = nullptr;
    makecontext(&t.context, coroutine, 0);
    // A switch never reads the stack from the context again. Left there, it has
    // AddressSanitizer clear the shadow of the whole stack at each switch to the
    // coroutine, and with it the poisoning of its frames' bounds.
    t.context.uc_stack.ss_sp = nullptr;
    t.context.uc_stack.ss_size = 0;
#if SIM_TSAN
    if (sched.threads[0].fiber == nullptr)
        sched.threads[0].fiber = __tsan_get_current_fiber();
    t.fiber = __tsan_create_fiber(0);
#endif
}

// Starts a schedule of the choices held, then of the generator seeded with seed,
// from virtual time 0.
static void start_schedule(std::uint64_t seed) {
    if (sched.current != 0 || sched.live != 1 || sched.owner != NOBODY)
        stuck("a schedule begins while a listing runs");
    sched.used = 0;
    sched.name.clear();
    sched.seed = seed;
    sched.now = 0;
    sched.device_free = 0;
    sched.stats = {};
    sched.stats.most_threads = 1;
    // Lowering at 1 in 16 points is much like choosing afresh at each; at 1 in
    // 1024, a thread runs on until it waits.
    sched.lowering = 4 + 2 * static_cast<unsigned>(generate() % 4);
    sched.threads[0].priority = high_priority();
}

void schedule_begin(const unsigned char *choices, std::size_t size) {
    sched.choices.assign(choices, choices + size);
    // FNV-1a of the choices seeds the generator that goes on after them.
    std::uint64_t seed = 0xCBF29CE484222325ull;
    for (unsigned char c : sched.choices)
        seed = (seed ^ c) * 0x100000001B3ull;
    start_schedule(seed);
}

void schedule_seed(std::uint64_t seed) {
    sched.choices.clear();
    start_schedule(seed * 0x9E3779B97F4A7C15ull);
}

void schedule_name(const char *what) {
    sched.name = what;
}

ScheduleStats schedule_stats() {
    ScheduleStats s = sched.stats;
    s.clock_us = sched.now;
    return s;
}

void sim_thread_start(unsigned number, void (*body)(unsigned)) {
    unsigned i = number + 1;
    Thread &t = sched.threads[i];
    if (t.state != FREE)
        stuck("a worker starts on one not joined");
    if (t.stack == nullptr)
        make_coroutine(i);
    t.body = body;
    t.number = number;
    t.state = RUNNABLE;
    t.priority = high_priority();
    release(&t);
    if (sched.live <= i)
        sched.live = i + 1;
    unsigned alive = 0;
    for (unsigned j = 0; j < sched.live; j++)
        alive += sched.threads[j].state != FREE;
    if (alive > sched.stats.most_threads)
        sched.stats.most_threads = alive;
    point();
}

void sim_thread_join(unsigned number) {
    unsigned i = number + 1;
    if (i >= sched.live || sched.threads[i].state == FREE)
        stuck("a join of a worker not started");
    point();
    Thread &self = sched.threads[sched.current];
    while (sched.threads[i].state != ENDED) {
        self.state = JOINING;
        self.what = i;
        point();
    }
    acquire(&sched.threads[i]);
    sched.threads[i].state = FREE;
    while (sched.live > 1 && sched.threads[sched.live - 1].state == FREE)
        sched.live--;
}

void sim_io(unsigned delay_us) {
    Thread &self = sched.threads[sched.current];
    self.state = BUSY;
    self.until = sched.now + delay_us;
    point();
}

// In virtual time the device's calls are laid end to end: each ends a delay
// after the one before it ends, or after its start when none is pending.
void sim_io_serial(unsigned delay_us) {
    std::uint64_t begins = sched.device_free > sched.now ? sched.device_free : sched.now;
    sched.device_free = begins + delay_us;
    sim_io(unsigned(sched.device_free - sched.now));
}

std::uint64_t clock_us() {
    return sched.now;
}

// Takes the lock for the running thread, waiting while another holds it.
static void take_lock() {
    if (sched.owner == sched.current)
        stuck("a thread takes the lock it holds");
    while (sched.owner != NOBODY) {
        sched.threads[sched.current].state = LOCKING;
        point();
    }
    sched.owner = sched.current;
    acquire(&sched.owner);
}

// Lets go of the lock that the running thread holds; each thread waiting for it
// may run, to take it.
static void let_go(const char *misuse) {
    if (sched.owner != sched.current)
        stuck(misuse);
    release(&sched.owner);
    sched.owner = NOBODY;
    for (unsigned i = 0; i < sched.live; i++)
        if (sched.threads[i].state == LOCKING)
            sched.threads[i].state = RUNNABLE;
}

void lock_window() {
    point();
    take_lock();
}

void unlock_window() {
    let_go("a thread lets go of the lock it does not hold");
    point();
}

void wait_window(unsigned c, unsigned timeout_us) {
    if (c >= WINDOW_CONDITIONS)
        stuck("a wait on no condition");
    let_go("a thread waits without the lock");
    Thread &self = sched.threads[sched.current];
    self.state = WAITING;
    self.what = c;
    self.timed = timeout_us > 0;
    self.until = sched.now + timeout_us;
    point();
    take_lock();
}

// Run one at a time, a thread that looked for its notify would only spin: it
// sleeps at once.
void wait_window_soon(unsigned c) {
    wait_window(c, 0);
}

void notify_window(unsigned c, bool all) {
    if (c >= WINDOW_CONDITIONS)
        stuck("a notify of no condition");
    if (sched.owner != sched.current)
        stuck("a thread notifies without the lock");
    unsigned waiting[THREADS];
    unsigned w = 0;
    for (unsigned i = 0; i < sched.live; i++)
        if (sched.threads[i].state == WAITING && sched.threads[i].what == c)
            waiting[w++] = i;
    if (all) {
        for (unsigned k = 0; k < w; k++)
            sched.threads[waiting[k]].state = RUNNABLE;
    } else if (w > 0) {
        sched.threads[waiting[w > 1 ? next_choice() % w : 0]].state = RUNNABLE;
    }
    point();
}

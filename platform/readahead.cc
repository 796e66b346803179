// The read-ahead window of the standing search, and its workers: the one place in
// gifls where more than one thread runs. The window holds the entries after the
// one the driver is shown, in the directory's own order. One thread at a time
// reads the directory on into it; the workers, and the driver's thread while its
// own entry is in other hands, do the work on its entries; the driver's thread
// hands them over in order. A small directory starts no thread, and when threads
// cannot be started the driver's thread does all of it, with the same result.
//
// The indices. Entries are numbered in the directory's order from 0, and within
// a search three counters only grow (window_end sets them back once every worker
// is joined):
//     head <= claimed <= tail <= head + WINDOW
// - tail: entries read from the directory. Slot i % WINDOW holds entry i from
//   the moment it is read until head passes i; the reader fills slot tail only
//   while tail - head < WINDOW, so it never writes over an entry still in hand.
// - claimed: every entry before it has been taken up for work, each by exactly
//   one thread, the one whose compare-and-swap moved claimed past it.
// - head: the entry handed over to the driver, or the next one to be. It is
//   handed over only once done, and done only once claimed: so head <= claimed.
//
// Which thread writes what.
// - The reader, the one thread that reads the directory: the driver's thread
//   while no worker runs, worker 0 from its start on (the driver's thread reads
//   no more once it has started one; the start of the thread orders the two).
//   It writes tail, ended, and in each slot it fills the name, the hint and
//   ready = false.
// - The thread that claimed entry i: the rest of slot i's entry, then ready.
// - The driver's thread: head, awaiting, stop, may_linger and the growth
//   (started, can_start, spare), and slot head's record once it is ready
//   (pack_stamp, then open_found and read_found read it). And left: an entry it
//   claimed to help, whose open came out short of a descriptor, stays claimed
//   and not ready, marked left, until this thread reaches it and tries again:
//   no other thread reads the mark, and no other thread takes the entry up.
// - Each worker: idle around its sleeps, begun and sharing at its start, its
//   own_table.
// - Any thread: claimed (by compare-and-swap), slow and starved.
//
// The hand-overs. Atomics are sequentially consistent unless a load or store
// says otherwise; a slot's entry is plain memory, handed on by these:
// 1. Name to worker: the reader fills a slot, then stores tail past it; a
//    thread claims an entry only below the tail it loaded.
// 2. Work to driver: the claimer fills the entry, then stores ready; the driver
//    reads the entry only after it loaded ready true.
// 3. Slot back to the reader: the driver is done with slot i before it stores
//    head past i; the reader loads head before it fills a slot.
// 4. A worker's sleep: under sleep_lock it counts itself idle, then looks for
//    work (claimed < tail); the reader stores tail, then loads idle and, when a
//    worker is idle, takes sleep_lock and notifies work_ready. Of the two
//    store-then-load pairs one must see the other's store: either the worker
//    sees the work, or the reader sees the worker, whose hold of sleep_lock
//    until it waits puts the notification after the wait's start.
// 5. The reader's sleep: under sleep_lock it looks for a batch of room. The room
//    grows only by head, one entry at a time, while tail stands still as the
//    reader sleeps. Its last store of tail comes before its look at head, and
//    that before the driver's store of any head it did not see; so the driver,
//    loading tail after each store of head, sees tail - head come to exactly
//    WINDOW - BATCH, and then takes sleep_lock and notifies room_free.
// 6. The driver's sleep on entry i: under driver_lock it stores awaiting = i + 1,
//    then looks whether i is ready, unclaimed or past the directory's end; a
//    claimer stores ready, the reader tail or ended, then each loads awaiting
//    and, when it names an entry it gave, takes driver_lock and notifies
//    entry_done: as in 4, one of each pair sees the other.
// 7. Stop: stored under sleep_lock, then every condition a worker waits on is
//    notified; each of those waits looks at stop, so none sleeps past it.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "system.h"
#include "threads.h"
#include "window.h"

namespace {

// Entries read before they are given out for work, within a batch.
constexpr unsigned PUBLISH = 8;
// Entries read for each sleeping worker woken.
constexpr unsigned SHARE = 16;
// Work on one entry that takes this long has waited on its device.
constexpr std::chrono::microseconds SLOW(300);
// How long a worker with a processor to itself looks for work before it sleeps,
// and how often the driver's thread looks before it does.
constexpr std::chrono::microseconds LINGER(50);
constexpr int SPINS = 2000;

// A slot of the window, on cache lines of its own.
struct alignas(64) Slot {
    std::atomic<bool> ready; // whether the work on the entry is done
    bool left;               // the driver's thread alone: left short of a descriptor, by it
    Entry entry;
};

// How work_on takes up an entry.
enum Taking {
    TAKE_WORK,   // a worker's entry, or the driver's own: done, whatever it waits for
    TAKE_HELP,   // the driver's help with a later entry: left undone if it must wait
    TAKE_RESUME, // the driver's own, left short of a descriptor: its open tried again
};

struct Window {
    Slot slots[WINDOW];
    // The driver's thread alone:
    bool holding; // whether slot head is handed over
    unsigned started;
    unsigned spare; // processors beside the driver's thread; 0: not yet asked
    bool can_start;
    unsigned left; // entries left short of a descriptor by the driver's help
    // Shared with the workers:
    std::atomic<unsigned> head;
    std::atomic<unsigned> claimed;
    std::atomic<unsigned> tail;
    std::atomic<bool> ended;                  // whether the directory has no more
    std::atomic<unsigned long long> awaiting; // the driver asleep on entry awaiting - 1; 0: awake
    std::atomic<unsigned> idle;               // workers but the reader asleep
    std::atomic<unsigned> slow;               // entries whose work took long
    std::atomic<bool> may_linger; // whether threads look for work a while before they sleep
    std::atomic<bool> stop;
    std::atomic<unsigned> begun;   // workers that have made their beginning
    std::atomic<unsigned> sharing; // workers on the table of descriptors of the driver's thread
    std::atomic<bool> starved;     // whether a wait for a descriptor was in vain
    std::mutex sleep_lock;         // for workers to sleep and be woken
    std::mutex driver_lock;        // for the driver's thread to sleep and be woken
    std::condition_variable work_ready; // entries to claim, for the workers but the reader
    std::condition_variable room_free;  // a batch of room, for the reader
    std::condition_variable stopping;   // for waits for a descriptor
    std::condition_variable entry_done; // for the driver's thread
    std::thread workers[MAX_WORKERS];

    ~Window();
};

Window window;

// Whether this thread has a table of descriptors of its own: kept for each
// thread, as the system keeps the table.
thread_local bool own_table;

} // namespace

unsigned workers_wanted(const Growth &g) {
    unsigned want = g.started;
    if (g.started == 0 && !g.ended && g.read >= BATCH)
        want = g.spare < FIRST_WORKERS ? g.spare : FIRST_WORKERS;
    bool slow_device = g.slow >= SLOW_ENTRIES && g.slow * 8 > g.claimed;
    if (slow_device && g.ahead > 1 && g.started + g.ahead > want)
        want = g.started + g.ahead;
    return want < MAX_WORKERS ? want : MAX_WORKERS;
}

// Whether the window has room for at least count more entries.
static bool has_room(unsigned count) {
    return !window.ended && window.tail - window.head <= WINDOW - count;
}

// Wakes the driver's thread if it sleeps on one of the entries from first up to
// last, or on a directory now read to its end.
static void tell_driver(unsigned first, unsigned last) {
    unsigned long long awaiting = window.awaiting;
    if (awaiting != 0 && ((awaiting - 1 >= first && awaiting - 1 < last) || window.ended)) {
        std::lock_guard<std::mutex> hold(window.driver_lock);
        window.entry_done.notify_one();
    }
}

// Wakes sleeping workers for count entries read, one for each SHARE of them.
static void wake_workers(unsigned count) {
    unsigned wake = window.idle;
    if (wake == 0)
        return;
    if (wake > count / SHARE + 1)
        wake = count / SHARE + 1;
    { std::lock_guard<std::mutex> hold(window.sleep_lock); }
    while (wake-- > 0)
        window.work_ready.notify_one();
}

// Reads the directory on into the free slots, at most a batch, and tells the
// threads that wait for what it read; by the reader alone. Gives the entries read.
static unsigned read_on() {
    unsigned first = window.tail.load(std::memory_order_relaxed);
    unsigned tail = first;
    bool more = true;
    while (tail - first < BATCH && tail - window.head < WINDOW) {
        Slot &s = window.slots[tail % WINDOW];
        s.ready.store(false, std::memory_order_relaxed);
        more = find_candidate(&s.entry);
        if (!more)
            break;
        if (++tail % PUBLISH == 0)
            window.tail = tail;
    }
    window.tail = tail;
    if (!more)
        window.ended = true;
    tell_driver(first, tail);
    wake_workers(tail - first);
    return tail - first;
}

// Takes up the next entry read for work; false when none waits.
static bool claim(unsigned *index) {
    unsigned c = window.claimed.load();
    while (c < window.tail.load())
        if (window.claimed.compare_exchange_weak(c, c + 1)) {
            *index = c;
            return true;
        }
    return false;
}

static bool retry_open(unsigned attempt);

// Does the work on entry index, taken up by this thread, noting a slow device,
// and tells the driver's thread if it waits for it. An open short of descriptors
// is tried again while one may come free; given up, the file is one that would
// not open. The driver's thread, helping with a later entry, waits for no
// descriptor: it leaves the entry, its own to take up again once it gets there,
// and gives false.
static bool work_on(unsigned index, Taking taking) {
    Slot &s = window.slots[index % WINDOW];
    auto begun = std::chrono::steady_clock::now();
    if (taking != TAKE_RESUME)
        examine(&s.entry);
    for (unsigned attempt = 0; s.entry.outcome == ENTRY_SHORT; attempt++) {
        if (taking == TAKE_HELP) {
            s.left = true;
            window.left++;
            return false;
        }
        if (!retry_open(attempt)) {
            s.entry.outcome = ENTRY_UNREADABLE;
            break;
        }
        examine(&s.entry);
    }
    if (std::chrono::steady_clock::now() - begun > SLOW)
        window.slow.fetch_add(1, std::memory_order_relaxed);
    s.ready = true;
    tell_driver(index, index + 1);
    return true;
}

// Finds something to do: for the reader, first the directory to read on when a
// batch of room is free, so that no worker waits for names while it works; then
// an entry to work on.
static bool find_work(bool reads, unsigned *index) {
    if (reads && has_room(BATCH))
        read_on();
    return claim(index);
}

// Looks for work a while on a core that has nothing else to do, sparing the
// driver's thread the waking of a sleeper.
static bool linger(bool reads, unsigned *index) {
    auto until = std::chrono::steady_clock::now() + LINGER;
    while (window.may_linger.load(std::memory_order_relaxed) && !window.stop &&
           std::chrono::steady_clock::now() < until)
        for (int i = 0; i < 64; i++)
            if (find_work(reads, index))
                return true;
    return false;
}

// Sleeps until there is work, or room for the reader to read into, or a stop.
static void sleep_worker(bool reads) {
    std::unique_lock<std::mutex> hold(window.sleep_lock);
    if (reads) {
        window.room_free.wait(
            hold, [] { return window.stop || window.claimed < window.tail || has_room(BATCH); });
        return;
    }
    window.idle++;
    window.work_ready.wait(hold, [] { return window.stop || window.claimed < window.tail; });
    window.idle--;
}

// A worker: works until told to stop, asleep while there is nothing to do.
// Worker 0 is the reader.
static void worker(unsigned number) {
    bool reads = number == 0;
    own_table = worker_begin();
    if (!own_table)
        window.sharing++;
    window.begun++;
    unsigned index;
    while (!window.stop) {
        if (find_work(reads, &index) || linger(reads, &index))
            work_on(index, TAKE_WORK);
        else
            sleep_worker(reads);
    }
}

// The processors beside the driver's thread, asked of the system once a search,
// when the search first may want workers.
static unsigned spare() {
    if (window.spare == 0) {
        unsigned n = processors();
        if (n == 0)
            n = std::thread::hardware_concurrency();
        window.spare = n < 2 ? 1 : n - 1;
    }
    return window.spare;
}

// Starts workers up to count; a thread that will not start ends the starting.
// Returns once each has made its beginning, so that nothing this thread opens
// meanwhile ends up in a worker's own table of descriptors. Threads look for
// work a while before they sleep only while each may have a processor.
static void start_workers(unsigned count) {
    window.may_linger.store(count <= spare(), std::memory_order_relaxed);
    while (window.started < count && window.can_start) {
        if (start_thread(&window.workers[window.started], worker, window.started))
            window.started++;
        else
            window.can_start = false;
    }
    while (window.begun < window.started)
        std::this_thread::yield();
}

static void stop_workers() {
    {
        std::lock_guard<std::mutex> hold(window.sleep_lock);
        window.stop = true;
    }
    window.work_ready.notify_all();
    window.room_free.notify_all();
    window.stopping.notify_all();
    for (unsigned i = 0; i < window.started; i++)
        window.workers[i].join();
    window.started = 0;
    window.begun = 0;
    window.sharing = 0;
    window.stop = false;
}

Window::~Window() {
    stop_workers();
}

// Starts what workers_wanted asks for, from the counts of the moment.
static void grow() {
    // With the directory read to its end and no entry slow, no count can ask for a
    // worker: a search of a few names asks nothing of the system.
    if (window.ended && window.slow.load(std::memory_order_relaxed) == 0)
        return;
    unsigned head = window.head.load(std::memory_order_relaxed);
    unsigned tail = window.tail;
    Growth g = {window.started, spare(),        tail,
                tail - head,    window.claimed, window.slow.load(std::memory_order_relaxed),
                window.ended};
    unsigned want = workers_wanted(g);
    if (want > window.started && window.can_start)
        start_workers(want);
}

// Moves head on to index, giving the slots before it back; wakes the reader when
// that frees a batch of them.
static void move_head(unsigned index) {
    window.head = index;
    if (window.started > 0 && !window.ended && window.tail - index == WINDOW - BATCH) {
        { std::lock_guard<std::mutex> hold(window.sleep_lock); }
        window.room_free.notify_one();
    }
}

// Whether the driver's thread, waiting on the entry at index, can go on: it is
// done, or no thread has taken it up, or the directory ends before it.
static bool can_go_on(unsigned index) {
    if (index < window.tail)
        return window.slots[index % WINDOW].ready || window.claimed == index;
    return window.ended;
}

// Sleeps until the entry at index can be gone on with.
static void sleep_driver(unsigned index) {
    std::unique_lock<std::mutex> hold(window.driver_lock);
    window.awaiting = index + 1ULL;
    window.entry_done.wait(hold, [index] { return can_go_on(index); });
    window.awaiting = 0;
}

// Waits until the entry at index is done, doing it on this thread when no other
// has taken it up or when this thread left it, and working on later ones while
// one has. False at the end of the directory.
static bool await(unsigned index) {
    Slot &s = window.slots[index % WINDOW];
    for (int spin = 0;; spin++) {
        if (index < window.tail) {
            if (s.ready)
                return true;
            if (s.left) {
                s.left = false;
                window.left--;
                return work_on(index, TAKE_RESUME);
            }
            unsigned c = index;
            if (window.claimed == index && window.claimed.compare_exchange_strong(c, index + 1))
                return work_on(index, TAKE_WORK);
            unsigned other;
            if (claim(&other)) {
                work_on(other, TAKE_HELP);
                continue;
            }
        } else if (window.ended) {
            return index < window.tail;
        }
        if (window.may_linger.load(std::memory_order_relaxed) && spin < SPINS)
            continue;
        sleep_driver(index);
        spin = 0;
    }
}

void window_begin() {
    window_end();
    window.spare = 0;
}

USHORT window_next(FILEFINDBUF *rec) {
    unsigned head = window.head.load(std::memory_order_relaxed);
    if (window.holding)
        move_head(++head);
    window.holding = false;
    for (;; move_head(++head)) {
        // No worker runs, so this thread reads.
        if (window.started == 0 && head == window.tail && !window.ended)
            read_on();
        grow();
        if (!await(head))
            return ERROR_NO_MORE_FILES;
        Entry &e = window.slots[head % WINDOW].entry;
        if (e.outcome == ENTRY_SKIPPED)
            continue;
        window.holding = true;
        hand_over(&e, rec);
        return NO_ERROR;
    }
}

void window_end() {
    stop_workers();
    // Entries left short of a descriptor, when the search ends before them.
    for (unsigned i = window.head; window.left > 0 && i != window.tail; i++)
        if (window.slots[i % WINDOW].left) {
            window.slots[i % WINDOW].left = false;
            window.left--;
        }
    window.may_linger = false;
    window.holding = false;
    window.can_start = true;
    window.head = 0;
    window.tail = 0;
    window.claimed = 0;
    window.ended = false;
    window.slow = 0;
    window.starved = false;
}

// Whether an open that failed for want of descriptors, for the attempt-th time,
// should be tried again, after a pause. While other threads on this thread's
// table hold descriptors, one soon comes free. A table that no other thread uses
// has none to give back; descriptors held elsewhere may come free too, so waiting
// ends after a while. Once a wait has been in vain, none will come: the search
// waits no more. A stop ends the pause at once, and every wait after it.
static bool retry_open(unsigned attempt) {
    bool others = !own_table && window.sharing > 0;
    unsigned most = window.starved ? 0u : others ? 2000u : 100u;
    if (attempt < most && !window.stop) {
        std::unique_lock<std::mutex> hold(window.sleep_lock);
        window.stopping.wait_for(hold, std::chrono::microseconds(attempt < 10 ? 50 : 1000),
                                 [] { return window.stop.load(); });
        return !window.stop;
    }
    window.starved = true;
    return false;
}

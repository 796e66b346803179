// The read-ahead window of the standing search, and its workers: the one place in
// gifls where more than one thread runs. The window holds the entries after the
// one the driver is shown, in the directory's own order. Whichever thread finds
// nothing else to do reads the directory on into it, one at a time; the workers
// do the work on its entries; the driver's thread hands them over in order. A
// small directory starts no thread, and when threads cannot be started the
// driver's thread does all of it, with the same result.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "system.h"
#include "window.h"

namespace {

// Entries read ahead of the one the driver is shown.
constexpr unsigned WINDOW = 2048;
// A directory read to its end within this many entries starts no thread, unless
// its files come slow.
constexpr unsigned SMALL = 512;
// Entries read from the directory at a time, and free slots that wake a worker
// to read more: in batches, so that sleeping workers are woken seldom.
constexpr unsigned BATCH = WINDOW / 4;
// Entries read before they are given out for work, within a batch.
constexpr unsigned PUBLISH = 8;
// Entries read for each sleeping worker woken.
constexpr unsigned SHARE = 16;
// Workers at first, and most workers: so most files in flight at once. A few
// keep up with the driver's thread when files come from memory; where they come
// from a device, more in flight pay.
constexpr unsigned FIRST_WORKERS = 8;
constexpr unsigned MAX_WORKERS = 64;
// Work on one entry that takes this long has waited on its device; when that
// happens to SLOW_ENTRIES of them and to an eighth of all, more workers start.
constexpr std::chrono::microseconds SLOW(300);
constexpr unsigned SLOW_ENTRIES = 4;
// How long a worker with a processor to itself looks for work before it sleeps,
// and how often the driver's thread looks before it does.
constexpr std::chrono::microseconds LINGER(50);
constexpr int SPINS = 2000;

// The handle of open_found: the entry handed over.
constexpr HFILE FOUND_HANDLE = 1;

// A slot of the window, on cache lines of its own.
struct alignas(64) Slot {
    std::atomic<bool> done;
    Entry entry;
};

// An entry opened with open_found, read from what the work read.
struct Opened {
    const Entry *entry; // nullptr when closed
    std::size_t pos;
};

struct Window {
    Slot slots[WINDOW];
    // The driver's thread alone:
    unsigned head;    // the entry handed over, or the next to hand over
    bool holding;     // whether slot head is handed over
    bool opened_once; // whether open_found gave the entry handed over
    unsigned started;
    bool can_start;
    Opened opened;
    // Shared with the workers:
    std::atomic<unsigned> released; // entries before it are done with: their slots are free
    std::atomic<unsigned> tail;     // entries read from the directory
    std::atomic<unsigned> claimed;  // entries taken up for work
    std::atomic<bool> ended;        // whether the directory has no more
    std::atomic<unsigned> idle;     // workers asleep
    std::atomic<bool> waiting;      // the driver's thread asleep, on the entry awaited
    std::atomic<unsigned> awaited;
    std::atomic<unsigned> slow; // entries whose work was slow
    std::atomic<bool> linger;   // whether threads look for work a while before they sleep
    std::atomic<bool> stop;
    std::atomic<unsigned> begun;   // workers that have made their beginning
    std::atomic<unsigned> sharing; // workers on the table of descriptors of the driver's thread
    std::atomic<bool> starved;     // whether a wait for a descriptor was in vain
    std::atomic<bool> reading_now; // whether a thread reads the directory
    std::mutex reading;            // held by the thread that reads it
    std::mutex worker_lock;        // for workers to sleep and be woken
    std::mutex driver_lock;        // for the driver's thread to sleep and be woken
    std::condition_variable work;
    std::condition_variable done;
    std::thread workers[MAX_WORKERS];

    ~Window();
};

Window window;

// Whether this thread has a table of descriptors of its own: kept for each
// thread, as the system keeps the table.
thread_local bool own_table;

} // namespace

// Whether the window has room for at least count more entries.
static bool has_room(unsigned count) {
    return !window.ended && window.tail - window.released <= WINDOW - count;
}

// Wakes the driver's thread if it sleeps on one of the entries from first up to
// last, or on a directory now read to its end.
static void tell_driver(unsigned first, unsigned last) {
    if (window.waiting && ((window.awaited >= first && window.awaited < last) || window.ended)) {
        std::lock_guard<std::mutex> hold(window.driver_lock);
        window.done.notify_one();
    }
}

// Wakes sleeping workers for count entries read, one for each SHARE of them.
static void wake_workers(unsigned count) {
    unsigned wake = window.idle;
    if (wake == 0)
        return;
    if (wake > count / SHARE + 1)
        wake = count / SHARE + 1;
    { std::lock_guard<std::mutex> hold(window.worker_lock); }
    while (wake-- > 0)
        window.work.notify_one();
}

// Reads the directory on into the free slots, at most a batch; by the thread
// that holds window.reading. Gives the entries read.
static unsigned read_on() {
    unsigned tail = window.tail.load(std::memory_order_relaxed);
    unsigned n = 0;
    for (; n < BATCH && tail - window.released < WINDOW; n++) {
        Slot &s = window.slots[tail % WINDOW];
        s.done.store(false, std::memory_order_relaxed);
        if (!find_candidate(&s.entry)) {
            window.tail = tail;
            window.ended = true;
            return n;
        }
        if (++tail % PUBLISH == 0)
            window.tail = tail;
    }
    window.tail = tail;
    return n;
}

// Reads on when no other thread is reading and there is room for room entries;
// false when it did not.
static bool try_read_on(unsigned room) {
    if (!has_room(room) || !window.reading.try_lock())
        return false;
    unsigned first = window.tail;
    window.reading_now = true;
    unsigned count = read_on();
    window.reading_now = false;
    window.reading.unlock();
    tell_driver(first, window.tail);
    wake_workers(count);
    return true;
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

// Does the work on one entry, noting a slow device. An open short of descriptors
// is tried again while one may come free; given up, the file is one that would
// not open.
static void do_work(Entry *e) {
    auto begun = std::chrono::steady_clock::now();
    examine(e);
    for (unsigned attempt = 0; e->outcome == ENTRY_SHORT; attempt++) {
        if (!retry_open(attempt)) {
            e->outcome = ENTRY_UNREADABLE;
            break;
        }
        examine(e);
    }
    if (std::chrono::steady_clock::now() - begun > SLOW)
        window.slow++;
}

// Does the work on an entry taken up, and tells a driver that waits for it.
static void work_on(unsigned index) {
    Slot &s = window.slots[index % WINDOW];
    do_work(&s.entry);
    s.done = true;
    tell_driver(index, index + 1);
}

// Finds something to do: an entry to work on, or the directory to read on.
static bool find_work(unsigned *index) {
    if (claim(index))
        return true;
    if (try_read_on(BATCH))
        return claim(index);
    return false;
}

// Looks for work a while on a core that has nothing else to do, sparing the
// driver's thread the waking of a sleeper.
static bool linger(unsigned *index) {
    auto until = std::chrono::steady_clock::now() + LINGER;
    while (window.linger && !window.stop && std::chrono::steady_clock::now() < until)
        for (int i = 0; i < 64; i++)
            if (find_work(index))
                return true;
    return false;
}

// A worker: works until told to stop, asleep while there is nothing to do.
static void worker() {
    own_table = worker_begin();
    if (!own_table)
        window.sharing++;
    window.begun++;
    unsigned index;
    while (!window.stop) {
        if (find_work(&index) || linger(&index)) {
            work_on(index);
            continue;
        }
        std::unique_lock<std::mutex> hold(window.worker_lock);
        window.idle++;
        window.work.wait(hold, [] {
            return window.stop || window.claimed < window.tail ||
                   (!window.reading_now && has_room(BATCH));
        });
        window.idle--;
    }
}

// Starts workers up to count; a thread that will not start ends the starting.
// Returns once each has made its beginning, so that nothing this thread opens
// meanwhile ends up in a worker's own table of descriptors.
static void start_workers(unsigned count) {
    while (window.started < count && window.started < MAX_WORKERS && window.can_start) {
        try {
            window.workers[window.started] = std::thread(worker);
            window.started++;
        } catch (const std::system_error &) {
            window.can_start = false;
        }
    }
    while (window.begun < window.started)
        std::this_thread::yield();
}

static void stop_workers() {
    {
        std::lock_guard<std::mutex> hold(window.worker_lock);
        window.stop = true;
    }
    window.work.notify_all();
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

static unsigned cores() {
    unsigned n = processors();
    if (n == 0)
        n = std::thread::hardware_concurrency();
    return n < 2 ? 2 : n;
}

// Starts the workers once the directory proves larger than SMALL: one for each
// core beside the driver's, up to FIRST_WORKERS. Where the files turn out to come
// from a slow device, as many more as there are entries waiting, up to the most,
// whatever the size of the directory.
static void grow() {
    unsigned pending = window.tail - window.head;
    if (window.started == 0 && !window.ended && window.tail - window.released >= SMALL) {
        unsigned spare = cores() - 1;
        // A thread to a processor at most: each may look for work a while.
        window.linger = true;
        start_workers(spare < FIRST_WORKERS ? spare : FIRST_WORKERS);
    }
    // One slow entry in a small directory; in a large one, SLOW_ENTRIES and an
    // eighth of those handed over, so that a moment's stall on a warm one does not
    // count.
    unsigned slow = window.slow;
    bool slow_device =
        window.started == 0 ? slow >= 1 : slow >= SLOW_ENTRIES && slow * 8 > window.head;
    if (slow_device && pending > 1 && window.started < MAX_WORKERS) {
        window.linger = false;
        start_workers(window.started + pending);
    }
}

// Gives the slots before head back; wakes a worker when a batch of them is free.
static void release(unsigned head) {
    window.released = head;
    if (!window.ended && window.tail - head == WINDOW - BATCH)
        wake_workers(1);
}

// Whether the driver's thread, waiting on the entry at index, can go on: it is
// done, or no thread works on it, or the directory is read up to it.
static bool can_go_on(unsigned index) {
    if (index >= window.tail)
        return window.ended || !window.reading_now;
    return window.slots[index % WINDOW].done || window.claimed == index;
}

// Waits until the entry at index is read and done, doing it on this thread when
// no other has taken it up, and working on others meanwhile. False at the end of
// the directory.
static bool await(unsigned index) {
    Slot &s = window.slots[index % WINDOW];
    for (int spin = 0;; spin++) {
        unsigned c = index;
        if (index < window.tail) {
            if (s.done.load(std::memory_order_acquire))
                return true;
            if (window.claimed == index && window.claimed.compare_exchange_strong(c, index + 1)) {
                do_work(&s.entry);
                s.done.store(true, std::memory_order_relaxed);
                return true;
            }
            // A worker has it in hand: rather than wait idle, work on one further on.
            unsigned other;
            if (claim(&other)) {
                work_on(other);
                continue;
            }
        } else if (window.ended) {
            return index < window.tail;
        } else if (try_read_on(1)) {
            continue;
        }
        if (window.linger && spin < SPINS)
            continue;
        std::unique_lock<std::mutex> hold(window.driver_lock);
        window.awaited = index;
        window.waiting = true;
        window.done.wait(hold, [index] { return can_go_on(index); });
        window.waiting = false;
        spin = 0;
    }
}

void window_begin() {
    window_end();
}

USHORT window_next(FILEFINDBUF *rec) {
    window.opened.entry = nullptr;
    window.opened_once = false;
    if (window.holding)
        window.head++;
    window.holding = false;
    for (;; window.head++) {
        release(window.head);
        if (window.started == 0)
            try_read_on(1);
        grow();
        if (!await(window.head))
            return ERROR_NO_MORE_FILES;
        Entry &e = window.slots[window.head % WINDOW].entry;
        if (e.outcome == ENTRY_SKIPPED)
            continue;
        window.holding = true;
        pack_stamp(&e);
        rec->cbFile = e.rec.cbFile;
        rec->fdateLastWrite = e.rec.fdateLastWrite;
        rec->ftimeLastWrite = e.rec.ftimeLastWrite;
        std::memcpy(rec->achName, e.rec.achName, std::strlen(e.rec.achName) + 1);
        return NO_ERROR;
    }
}

void window_end() {
    stop_workers();
    window.head = 0;
    window.holding = false;
    window.can_start = true;
    window.opened.entry = nullptr;
    window.released = 0;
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
// waits no more. A stop ends every wait.
static bool retry_open(unsigned attempt) {
    bool others = !own_table && window.sharing > 0;
    unsigned most = window.starved ? 0u : others ? 2000u : 100u;
    if (attempt < most && !window.stop) {
        std::this_thread::sleep_for(std::chrono::microseconds(attempt < 10 ? 50 : 1000));
        return true;
    }
    window.starved = true;
    return false;
}

HFILE open_found(const char *achName) {
    Entry &e = window.slots[window.head % WINDOW].entry;
    if (!window.holding || window.opened_once || e.outcome != ENTRY_LISTED ||
        std::strcmp(achName, e.rec.achName) != 0)
        return NO_FILE;
    window.opened = {&e, 0};
    window.opened_once = true;
    return FOUND_HANDLE;
}

std::size_t read_found(HFILE hf, unsigned char *buf, std::size_t len) {
    if (hf != FOUND_HANDLE)
        return 0;
    Opened &o = window.opened;
    if (o.entry == nullptr || o.pos >= o.entry->len)
        return 0;
    std::size_t n = o.entry->len - o.pos < len ? o.entry->len - o.pos : len;
    std::memcpy(buf, o.entry->bytes + o.pos, n);
    o.pos += n;
    return n;
}

void close_found(HFILE hf) {
    if (hf == FOUND_HANDLE)
        window.opened.entry = nullptr;
}

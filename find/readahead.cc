// The read-ahead window of the standing search, and its workers: the one place in
// gifls that starts threads and hands them work; what they run is the system's
// examine, with its opens, and finish_line. The window holds the entries after the
// one the driver is shown, in the directory's own order. One thread at a time
// reads the directory on into it; the workers, and the driver's thread while its
// own entry is in other hands, examine its entries and finish their lines; the
// driver's thread hands them over in order, each only once it is done. A small
// directory starts no thread, and when threads cannot be started the driver's
// thread does all of it, with the same result.
//
// It is one monitor: the system's window lock (system.h) guards every field of
// Window below but the entries, the driver's own fields and left, and each
// thread that waits, waits on a condition of its own kind under that lock, for
// a predicate over those fields.
//
// The indices. Entries are numbered in the directory's order from 0; within a
// search they only grow (window_end sets them back once every worker is joined):
//     head <= claimed <= tail <= head + WINDOW
// - tail: entries read, written by the reader. Slot i % WINDOW holds entry i
//   from its read until head passes i. The reader fills the slots from tail on
//   outside the lock, never past the head it saw under the lock plus WINDOW: no
//   other thread touches a slot at or past tail, and none one before head.
// - names_head, names_tail: the ring of names holds the name of every entry in
//   [head, tail), one after another, from names_head, where head's begins
//   (names_tail while head is tail), to names_tail, counted on past the ring's
//   end, as the indices are past WINDOW:
//     names_head <= names_tail <= names_head + NAME_RING
//   The reader writes names from names_tail on outside the lock, each read only
//   while the room for the longest is left below the names_head it saw under
//   the lock plus NAME_RING: no name of an entry at or past head is written
//   over while any thread may read it. The reader reads each entry into one of
//   its own (reading), then puts it into its slot and its name into the ring;
//   a thread that works on an entry works on a copy, and puts back all but the
//   name; the driver hands over a copy (shown).
// - claimed: entries taken up for work, each by exactly one thread, the one that
//   moved claimed past it; that thread alone writes the entry, outside the lock,
//   until it marks it done (done[slot], guarded) under the lock. Any thread
//   claims. An entry the driver's thread left short of a descriptor (left[slot],
//   its own) stays claimed and undone until that thread takes it up again.
// - head: written by the driver's thread under the lock, each time it looks
//   there: the entry it is at, which it has not yet handed over or still holds.
//   Between its looks it goes on alone (at, known) over entries it saw done,
//   reading them without the lock: no thread writes a done entry, and the
//   reader none at or past head. So the entry it hands over is always the one
//   that was claimed, examined and finished for that index, in this search.
// - ended: the directory has no entry past tail; written by the reader.
// - later: in a search of a tree, the system holds as many directories as it
//   may for entries in the window, and reads on only once the driver lets one
//   go (released, written by the driver's thread as head passes the entries
//   that announce them); written by the reader, cleared by the driver when it
//   releases one.
// - stop: every worker is to end, and every wait to end with it; written by the
//   driver's thread. A copy in an atomic, leaving, lets a worker leave a batch
//   early without the lock.
// The counts and flags beside them are guarded too: idle and begun and sharing
// by each worker, worked, files, slow, quick and rate by any thread
// that marks entries done (rate's count by the driver's thread, as it grows the
// workers), started, cpus and awaited by the driver's thread, starved by a
// thread short of descriptors, preparing and prepared by the worker that
// readies the stamps.
//
// Which thread reads the directory: the driver's thread while no worker runs,
// worker 0 from its start on. The driver's thread reads no more once it has
// started one, and starts one only between its reads.
//
// The waits, each for a predicate over the guarded fields, rechecked whenever it
// wakes; whoever makes one true notifies its condition under the lock:
// - WORK: a worker but the reader, for an entry to claim, or stop (the reader,
//   on publishing entries while no other worker is awake, or from a slow
//   device; from memory, a worker, on claiming while more entries wait; the
//   driver, on stop);
// - ROOM: the reader, for a batch of room, or stop; it sleeps only when no entry
//   waits to be claimed, and only it publishes any (the driver, on moving head
//   on past the batch, and on stop);
// - DONE: the driver, for the entry it is at to be done, or published, or the
//   directory to end, or for every worker started to have begun (a worker, on
//   marking it done and on its beginning; the reader, on publishing it or the
//   end);
// - STOP: a thread whose open ran short of descriptors, pausing, for stop or
//   the pause's end (the driver, on stop).
// From memory, while the search's threads have a processor each and the system
// tells that no other work waits for one (processor_idle, asked by the reader
// every ASK_IDLE_US), WORK and ROOM are waited on as what comes soon
// (wait_window_soon): the waiter looks for its notify a while before it sleeps,
// since waking a sleeper costs more than the wait. Where other work waits, a
// thread that looked would keep a processor from it, and sleeps at once.
#include <atomic>
#include <cstddef>
#include <cstring>

#include "system.h"
#include "window.h"

namespace {

// An entry as the window keeps it: its bytes but for the room of its name, whose
// bytes lie in the ring of names (Window::names), as many as it has. An Entry's
// name room is as long as the longest name, most of it never written; kept in
// every slot, a window that bounds a million files would hold megabytes.
constexpr std::size_t NAME_AT = offsetof(Entry, rec) + offsetof(FILEFINDBUF, achName);
constexpr std::size_t NAME_END = NAME_AT + sizeof(FILEFINDBUF::achName);
struct Slot {
    unsigned char before[NAME_AT];                 // the Entry's bytes before its name
    unsigned char after[sizeof(Entry) - NAME_END]; // and after it
    unsigned name;                                 // where its name begins in the ring
    std::uint16_t name_len;                        // its bytes, the NUL not among them
};
static_assert((NAME_RING & (NAME_RING - 1)) == 0,
              "the ring's places count on past 2^32 by whole turns");
static_assert(NAME_RING / 4 > sizeof(FILEFINDBUF::achName), "a batch of room holds any name");

// The window's conditions, of system.h's WINDOW_CONDITIONS.
enum Condition : unsigned { WORK, ROOM, DONE, STOP };
static_assert(STOP < WINDOW_CONDITIONS, "the system gives the window its conditions");

struct Window {
    Slot entries[WINDOW];
    // The names of the entries, one after another, each at Slot::name % NAME_RING,
    // going on at the ring's start where it ends.
    char names[NAME_RING];
    // The reader's alone: the entry it reads into, before it goes into its slot.
    Entry reading;
    // The driver's thread alone: the entry handed over.
    Entry shown;
    // Guarded by the lock: whether the work on the entry in each slot is done.
    // Apart from the entries, so that a look along them under the lock takes few
    // cache lines.
    bool done[WINDOW];
    // The driver's thread alone: whether its open ran short of descriptors as it
    // helped. The entry stays claimed and undone until that thread, reaching it,
    // tries again.
    bool left[WINDOW];
    // Guarded by the lock.
    unsigned head;
    unsigned claimed;
    unsigned tail;
    unsigned names_head; // where the name of entry head begins in the ring, or names_tail
    unsigned names_tail; // where the name the reader reads next is to go
    bool ended;
    bool later;
    unsigned released; // directories of a tree the window holds no entry of
    bool stop;
    unsigned awaited; // the entry the driver sleeps on, or ~0u
    unsigned idle;    // workers but the reader asleep on WORK
    unsigned worked;  // entries whose work is done
    unsigned files;   // of them, files examined
    unsigned slow;    // of those, files whose work took long
    unsigned quick;   // directories of a tree read ahead in no longer than a file from memory
    Rate rate;        // what the device serves at the workers running
    unsigned started; // workers started (written by the driver's thread)
    unsigned cpus;    // processors, as the system told them; 0: not told (the same)
    bool crowded;     // other work waits for the processors, as the system last told
    // When the reader is to ask that again, on the clock.
    std::uint64_t ask_us;
    unsigned begun;   // workers that have made their beginning
    unsigned sharing; // of them, workers on the table of descriptors of the driver's thread
    bool starved;     // a wait for a descriptor was in vain
    bool preparing;   // a worker has taken up prepare_stamps
    bool prepared;    // prepare_stamps has returned
    // The driver's thread alone.
    unsigned at;         // the entry handed over, or the next to be; head lags behind it
    unsigned known;      // entries before it are done, as it last saw
    bool holding;        // the entry at is handed over
    bool can_start;      // no start of a thread has failed
    unsigned spare;      // processors beside the driver's thread; 0: not yet asked
    unsigned left_count; // entries left short of a descriptor
    unsigned passed;     // directories announced at or before at
    // stop, for a worker to read between entries without the lock
    std::atomic<bool> leaving;
};

Window window;

} // namespace

// Puts e into slot i % WINDOW, its name at the ring's place at, the name's bytes
// going on at the ring's start where it ends. Gives the place after the name.
static unsigned pack_entry(unsigned i, const Entry &e, unsigned at) {
    Slot &s = window.entries[i % WINDOW];
    const unsigned char *bytes = reinterpret_cast<const unsigned char *>(&e);
    std::memcpy(s.before, bytes, sizeof s.before);
    std::memcpy(s.after, bytes + NAME_END, sizeof s.after);
    std::size_t len = std::strlen(e.rec.achName);
    unsigned from = at % NAME_RING;
    std::size_t first = len < NAME_RING - from ? len : NAME_RING - from;
    std::memcpy(window.names + from, e.rec.achName, first);
    std::memcpy(window.names, e.rec.achName + first, len - first);
    s.name = at;
    s.name_len = static_cast<std::uint16_t>(len);
    return at + static_cast<unsigned>(len);
}

// Puts back into slot i % WINDOW what work on its entry e wrote: all but the
// name, which no work changes.
static void repack_entry(unsigned i, const Entry &e) {
    Slot &s = window.entries[i % WINDOW];
    const unsigned char *bytes = reinterpret_cast<const unsigned char *>(&e);
    std::memcpy(s.before, bytes, sizeof s.before);
    std::memcpy(s.after, bytes + NAME_END, sizeof s.after);
}

// Puts the entry in slot i % WINDOW, its name from the ring, into *e.
static void unpack_entry(unsigned i, Entry *e) {
    const Slot &s = window.entries[i % WINDOW];
    unsigned char *bytes = reinterpret_cast<unsigned char *>(e);
    std::memcpy(bytes, s.before, sizeof s.before);
    std::memcpy(bytes + NAME_END, s.after, sizeof s.after);
    unsigned from = s.name % NAME_RING;
    std::size_t first = s.name_len < NAME_RING - from ? s.name_len : NAME_RING - from;
    std::memcpy(e->rec.achName, window.names + from, first);
    std::memcpy(e->rec.achName + first, window.names, s.name_len - first);
    e->rec.achName[s.name_len] = '\0';
}

// The ring's room for names from names_tail on, as the reader may fill it. The
// lock held.
static unsigned names_room() {
    return window.names_head + NAME_RING - window.names_tail;
}

// Entries a worker claims now: a share of those unclaimed, so that each running
// worker gets some, and at least one. The lock held.
static unsigned claim_size() {
    unsigned unclaimed = window.tail - window.claimed;
    unsigned share = unclaimed / (2 * (window.started + 1));
    return share < 1 ? 1 : share > CLAIM ? CLAIM : share;
}

// Whether the reader has a batch of room to read into, in the slots and in the
// ring of names. The lock held.
static bool has_room() {
    return !window.ended && !window.later && window.tail - window.head <= WINDOW - BATCH &&
           names_room() >= NAME_RING / 4;
}

// Whether the files have proved to come from a slow device, as the growth of
// the workers tells it. The lock held.
static bool slow_device() {
    return proves_slow(window.slow, window.files);
}

// Whether the files have proved to come from memory: no directory of a tree is
// then read ahead, which would only be read twice. A directory read ahead as
// quick as a file from memory proves it too; one that took longer proves
// nothing, a warm directory of 100 entries taking as long on ext4. The lock held.
static bool from_memory() {
    return window.files + window.quick >= MEMORY_PROOF && !slow_device();
}

// Whether the workers wait for the reader: few entries are left to claim, and
// one of them is idle. The lock held.
static bool reader_behind() {
    return window.idle > 0 && window.tail - window.claimed < SHARE;
}

// Whether directories of a tree read ahead pay nothing: the files come from
// memory and no worker waits for the walk (whose time is then free, and the
// walk reads the directory from theirs), or the device served the first workers
// no more than the driver's thread alone, one request at a time, so that each
// read ahead only delays the files behind it. The first entries of a tree are
// often all directories read ahead: what they took tells that before any file
// does. The lock held.
static bool skips_ahead() {
    return (from_memory() && !reader_behind()) || rate_serial(window.rate);
}

// Whether an entry is waiting to be claimed. The lock held.
static bool claimable() {
    return window.claimed < window.tail;
}

// Takes up to count entries for work from claimed on; gives the first, and the
// number in *n, 0 when none waits. The lock held.
static unsigned claim(unsigned count, unsigned *n) {
    unsigned first = window.claimed;
    unsigned unclaimed = window.tail - first;
    *n = count < unclaimed ? count : unclaimed;
    window.claimed += *n;
    return first;
}

// Wakes the driver if it sleeps on an entry in [first, last), or on one the
// directory's end now settles. The lock held.
static void tell_driver(unsigned first, unsigned last) {
    unsigned a = window.awaited;
    if (a != ~0u && ((a >= first && a < last) || window.ended))
        notify_window(DONE, false);
}

// Whether an open that failed for want of descriptors, for the attempt-th time,
// should be tried again, after a pause. While other threads on this thread's
// table hold descriptors, one soon comes free. A table that no other thread uses
// has none to give back; descriptors held elsewhere may come free too, so waiting
// ends after a while. Once a wait has been in vain, none will come: the search
// waits no more. A stop ends the pause at once, and every wait after it.
static bool retry_open(unsigned attempt, bool own_table) {
    lock_window();
    bool others = !own_table && window.sharing > 0;
    unsigned most = window.starved ? 0u : others ? SHARED_TRIES : OWN_TRIES;
    bool again = attempt < most && !window.stop;
    if (again) {
        wait_window(STOP, attempt < SHORT_PAUSES ? SHORT_PAUSE_US : LONG_PAUSE_US);
        again = !window.stop;
    } else {
        window.starved = true;
    }
    unlock_window();
    return again;
}

// What a thread that works knows of itself and of the search, as it takes up
// entries.
struct Hand {
    bool own_table;   // it has a table of descriptors of its own
    bool prepared;    // prepare_stamps has returned, as it saw under the lock
    bool skips_ahead; // directories of a tree read ahead pay nothing, as it saw
};

// How a thread takes up an entry.
enum Taking {
    TAKE_WORK,   // a worker's, or the driver's own: done, whatever it waits for
    TAKE_HELP,   // the driver's help with a later entry: left if it must wait
    TAKE_RESUME, // the driver's own, left short of a descriptor: its open tried again
};

// What the work on entries took, for the growth of the workers.
struct Took {
    unsigned files;   // files examined
    unsigned slow;    // of them, files whose work took long
    unsigned timed;   // entries whose work took long: those files and directories read ahead
    std::uint64_t us; // the time the work on those took, all told
    unsigned quick;   // directories of a tree read ahead no slower than a file from memory
};

// Examines e, entry index, claimed by this thread, and finishes its line, adding what
// the work took to *took. An open short of descriptors is tried again while one
// may come free; given up, the file is one that would not open. The driver's
// thread, helping, waits for no descriptor: it leaves the entry, and gives false.
static bool work_on_entry(Entry *e, unsigned index, Taking taking, Hand hand, Took *took) {
    if (e->outcome == ENTRY_AHEAD && hand.skips_ahead) {
        e->outcome = ENTRY_SKIPPED;
        return true;
    }
    std::uint64_t began = clock_us();
    bool ahead = e->outcome == ENTRY_AHEAD;
    if (taking != TAKE_RESUME)
        examine(e);
    for (unsigned attempt = 0; e->outcome == ENTRY_SHORT; attempt++) {
        if (taking == TAKE_HELP) {
            window.left[index % WINDOW] = true;
            window.left_count++;
            return false;
        }
        if (!retry_open(attempt, hand.own_table)) {
            e->outcome = ENTRY_UNREADABLE;
            e->reason = ERROR_TOO_MANY_OPEN_FILES;
            break;
        }
        examine(e);
    }
    // Only the entries that waited on the device tell what it serves: those that
    // came from memory, as some may, would hide it. A subdirectory read ahead
    // takes over SLOW_US from memory too, so that only slow files tell a slow
    // device; once they do, what the directories read ahead took tells what
    // the device serves as well, as the first entries of a tree often are.
    std::uint64_t us = clock_us() - began;
    bool timed = us > SLOW_US;
    took->files += ahead ? 0 : 1;
    took->quick += ahead && !timed ? 1 : 0;
    took->slow += !ahead && timed ? 1 : 0;
    took->timed += timed ? 1 : 0;
    took->us += timed ? us : 0;
    finish_line(e, hand.prepared);
    return true;
}

// Does the work on entry index, claimed by this thread, on a copy of it, which
// then goes back into its slot; as work_on_entry.
static bool work_on(unsigned index, Taking taking, Hand hand, Took *took) {
    Entry e;
    unpack_entry(index, &e);
    // A directory of a tree, or a read's failure, is no file: nothing to examine, no line.
    if (is_no_file(&e))
        return true;
    bool done = work_on_entry(&e, index, taking, hand, took);
    repack_entry(index, e);
    return done;
}

// Marks the entries [from, to) of a batch that begins at first done, as done
// tells, adding what they took. The lock held.
static void mark_done(unsigned first, unsigned from, unsigned to, const bool *done,
                      const Took &took) {
    for (unsigned i = from; i < to; i++)
        window.done[(first + i) % WINDOW] = done[i];
    window.worked += to - from;
    window.files += took.files;
    window.quick += took.quick;
    window.slow += took.slow;
    // Before any worker, the driver's thread alone: what the device serves one
    // request at a time.
    if (window.started == 0)
        rate_alone(&window.rate, took.timed, took.us);
    else
        rate_add(&window.rate, window.worked, took.timed, took.us);
    tell_driver(first + from, first + to);
}

// Works on the n entries claimed from first, then marks those done under the
// lock, which it gives back held. A stop leaves the rest undone: the search ends.
// An entry that took long is marked done at once, with those before it: on a
// slow device the lock costs nothing beside the work, and the driver, and the
// lines it would write, need not wait for the whole batch; and what the device
// has shown since the claim, that reading ahead pays nothing, holds for the
// rest of the batch.
static void work_batch(unsigned first, unsigned n, Taking taking, Hand hand) {
    bool done[CLAIM];
    Took took = {0, 0, 0, 0, 0};
    unsigned worked = 0;
    unsigned marked = 0;
    for (; worked < n && !window.leaving.load(std::memory_order_relaxed); worked++) {
        unsigned timed = took.timed;
        done[worked] = work_on(first + worked, taking, hand, &took);
        if (took.timed > timed && worked + 1 < n) {
            lock_window();
            mark_done(first, marked, worked + 1, done, took);
            hand.skips_ahead = skips_ahead();
            unlock_window();
            marked = worked + 1;
            took = {0, 0, 0, 0, 0};
        }
    }
    lock_window();
    mark_done(first, marked, worked, done, took);
}

// Asks the system, once in a while, whether other work waits for the processors,
// which a thread that looks for its notify would keep from it; by the reader,
// once the workers run, the lock held, which it lets go to ask.
static void ask_crowded() {
    std::uint64_t now = clock_us();
    if (window.started == 0 || now < window.ask_us)
        return;
    window.ask_us = now + ASK_IDLE_US;
    unlock_window();
    bool idle = processor_idle();
    lock_window();
    window.crowded = !idle;
}

// Reads the directory on into the free slots, at most a batch, publishing what it
// read as it goes; by the reader alone, the lock held, which it lets go while it
// reads.
static void read_on() {
    ask_crowded();
    unsigned tail = window.tail;
    unsigned room = window.head + WINDOW - tail;
    unsigned count = room < BATCH ? room : BATCH;
    bool more = true;
    // Each name is read into room for the longest.
    constexpr unsigned NAME_MOST = sizeof(FILEFINDBUF::achName);
    for (unsigned read = 0;
         more && !window.later && read < count && !window.stop && names_room() >= NAME_MOST;) {
        unsigned chunk = count - read < PUBLISH ? count - read : PUBLISH;
        unsigned released = window.released;
        unsigned names = window.names_tail;
        unsigned names_end = window.names_head + NAME_RING;
        unlock_window();
        unsigned got = 0;
        Candidate c = CANDIDATE_FOUND;
        Entry &e = window.reading;
        for (; got < chunk && names_end - names >= NAME_MOST; got++) {
            e.outcome = ENTRY_SKIPPED;
            if ((c = find_candidate(&e, released)) != CANDIDATE_FOUND)
                break;
            e.line_len = 0;
            names = pack_entry(tail + got, e, names);
        }
        more = c != CANDIDATE_NONE;
        lock_window();
        window.names_tail = names;
        // The driver may have let a directory go meanwhile: then ask again.
        window.later = c == CANDIDATE_LATER && window.released == released;
        for (unsigned i = 0; i < got; i++)
            window.done[(tail + i) % WINDOW] = false;
        tail += got;
        read += got;
        window.tail = tail;
        window.ended = !more;
        tell_driver(tail - got, tail);
        unsigned wake = got == 0         ? 0
                        : !slow_device() ? (window.idle + 1 >= window.started ? 1 : 0)
                                         : got / SHARE + 1;
        for (; wake > 0 && window.idle > 0; wake--)
            notify_window(WORK, false);
    }
}

// Waits on c, the lock held: from memory, for what comes within microseconds;
// from a slow device, or once the directory has ended, for what may take long.
// A thread that looks for its notify keeps its processor: only while the
// threads of the search, the driver's among them, have one each, and no other
// work waits for one.
static void wait_soon_or_not(unsigned c) {
    if (!window.ended && !slow_device() && window.started < window.cpus && !window.crowded)
        wait_window_soon(c);
    else
        wait_window(c, 0);
}

// A worker: works until told to stop, asleep while there is nothing to do.
// Worker 0 is the reader: it reads the directory on when a batch of room is
// free, before it works, so that no worker waits for names.
static void worker(unsigned number) {
    bool reads = number == 0;
    bool own_table = worker_begin(number);
    lock_window();
    window.sharing += own_table ? 0 : 1;
    window.begun++;
    notify_window(DONE, false);
    // The first worker but the reader readies the stamps for all; until it is
    // done, they pack their stamps as the system would without.
    if (!reads && !window.preparing) {
        window.preparing = true;
        unlock_window();
        prepare_stamps();
        lock_window();
        window.prepared = true;
    }
    while (!window.stop) {
        if (reads && has_room()) {
            read_on();
        } else if (claimable()) {
            unsigned n;
            // The reader takes one entry at a time, to read on the sooner.
            unsigned first = claim(reads ? 1 : claim_size(), &n);
            if (!reads && window.idle > 0 && window.tail - window.claimed >= SHARE &&
                !slow_device())
                notify_window(WORK, false);
            Hand hand = {own_table, window.prepared, skips_ahead()};
            unlock_window();
            work_batch(first, n, TAKE_WORK, hand);
        } else if (reads) {
            wait_soon_or_not(ROOM);
        } else {
            window.idle++;
            wait_soon_or_not(WORK);
            window.idle--;
        }
    }
    unlock_window();
}

// The processors beside the driver's thread, asked of the system once a search,
// when the search first may want workers. Where other work waits for them, the
// system shares them out by threads, not by processes: the search then takes
// its first workers whatever the processors, for its share of them.
static unsigned spare_processors() {
    if (window.spare == 0) {
        unsigned n = processors();
        window.spare = n == 0 ? FIRST_WORKERS : n < 2 ? 1 : n - 1;
        window.cpus = n;
        window.ask_us = clock_us() + ASK_IDLE_US;
        window.crowded = !processor_idle();
        if (window.crowded && window.spare < FIRST_WORKERS)
            window.spare = FIRST_WORKERS;
    }
    return window.spare;
}

// Starts what workers_wanted asks for, from the counts of the moment; the lock
// held, and held again on return. Each worker started has made its beginning
// before it returns, so that nothing this thread opens meanwhile ends up in a
// worker's own table of descriptors.
static void grow() {
    // With the directory read to its end and no entry slow, no count can ask for
    // a worker: a search of a few names asks nothing of the system.
    if (!window.can_start || (window.ended && window.slow == 0))
        return;
    Growth g = {window.started, 0,           window.tail,  window.tail - window.head, window.worked,
                window.files,   window.slow, window.ended, rate_pays(window.rate)};
    // Whether any count of processors could ask for more, before asking for them.
    g.spare = MAX_WORKERS;
    if (workers_wanted(g) == window.started)
        return;
    g.spare = spare_processors();
    unsigned want = workers_wanted(g);
    // The first workers are measured once they have all started; none more.
    unsigned had = window.started;
    while (window.started < want) {
        unsigned number = window.started;
        unlock_window();
        bool ok = start_worker(number, worker);
        lock_window();
        if (!ok) {
            window.can_start = false;
            break;
        }
        window.started++;
    }
    if (had == 0)
        rate_begin(&window.rate, window.started, window.worked);
    while (window.begun < window.started)
        wait_window(DONE, 0);
}

// Moves head on to the entry the driver is at; wakes the reader when that frees
// a batch of room. The lock held.
static void move_head(unsigned head) {
    bool had_room = has_room();
    window.head = head;
    window.names_head = head < window.tail ? window.entries[head % WINDOW].name : window.names_tail;
    if (window.passed > window.released + 1) {
        window.released = window.passed - 1;
        window.later = false;
    }
    if (window.started > 0 && !had_room && has_room())
        notify_window(ROOM, false);
}

// Waits, the lock held, until the entry at head is done: reads the directory on
// while no worker runs, does the entry on this thread when no other has taken it
// up or when this thread left it, and works on a later one while another thread
// has it. False at the end of the directory.
static bool await(unsigned head) {
    unsigned slot = head % WINDOW;
    for (;;) {
        if (head < window.tail && window.done[slot])
            return true;
        if (head == window.tail && window.ended)
            return false;
        if (head < window.tail && window.left[slot]) {
            window.left[slot] = false;
            window.left_count--;
            Hand hand = {false, window.prepared, skips_ahead()};
            unlock_window();
            Took took = {0, 0, 0, 0, 0};
            bool done = work_on(head, TAKE_RESUME, hand, &took);
            lock_window();
            mark_done(head, 0, 1, &done, took);
        } else if (head == window.tail && window.started == 0) {
            read_on();
            grow();
        } else if (claimable()) {
            // Its own entry first; with workers, one later entry at a time.
            unsigned n;
            unsigned first = claim(window.started == 0 ? SLOW_ENTRIES : 1, &n);
            Hand hand = {false, window.prepared, skips_ahead()};
            unlock_window();
            work_batch(first, n, first == head ? TAKE_WORK : TAKE_HELP, hand);
            grow();
        } else {
            // Lines held in standard output are written once they have waited a while.
            unsigned wait_us;
            if (output_due(&wait_us)) {
                unlock_window();
                write_held();
                lock_window();
                continue;
            }
            window.awaited = head;
            wait_window(DONE, wait_us);
            window.awaited = ~0u;
            // A slow device may have served what grows the workers meanwhile;
            // from memory, no wait for an entry grows them.
            if (slow_device())
                grow();
        }
    }
}

void window_begin() {
    window_end();
    window.spare = window.cpus = 0;
}

const Entry *window_next() {
    unsigned at = window.at + (window.holding ? 1 : 0);
    window.holding = false;
    for (;; at++) {
        if (at >= window.known) {
            lock_window();
            move_head(at);
            bool more = await(at);
            unsigned known = at;
            while (known < window.tail && known - at < LOOK_AHEAD && window.done[known % WINDOW])
                known++;
            unlock_window();
            window.known = known;
            if (!more) {
                window.at = at;
                return nullptr;
            }
        }
        Entry &e = window.shown;
        unpack_entry(at, &e);
        window.passed += e.outcome == ENTRY_DIRECTORY ? 1 : 0;
        if (e.outcome != ENTRY_SKIPPED) {
            window.at = at;
            window.holding = true;
            return &e;
        }
    }
}

void window_end() {
    lock_window();
    window.stop = true;
    window.leaving.store(true, std::memory_order_relaxed);
    for (unsigned c = 0; c <= STOP; c++)
        notify_window(c, true);
    unlock_window();
    for (unsigned i = 0; i < window.started; i++)
        join_worker(i);
    // Entries left short of a descriptor, when the search ends before them.
    for (unsigned i = window.at; window.left_count > 0 && i != window.tail; i++)
        if (window.left[i % WINDOW]) {
            window.left[i % WINDOW] = false;
            window.left_count--;
        }
    window.head = window.claimed = window.tail = window.at = window.known = 0;
    window.names_head = window.names_tail = 0;
    window.ended = window.stop = window.starved = window.holding = false;
    window.later = false;
    window.released = window.passed = 0;
    window.preparing = window.prepared = false;
    window.leaving.store(false, std::memory_order_relaxed);
    window.awaited = ~0u;
    window.idle = window.worked = window.files = window.slow = window.quick = 0;
    window.rate = {0, 0, 0, 0, 0, 0};
    window.started = window.begun = window.sharing = 0;
    window.can_start = true;
    window.crowded = false;
    window.ask_us = 0;
}

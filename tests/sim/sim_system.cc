// The test double of system.h: a directory of scripted entries, held here as a
// system holds its standing search, and standard output into a string.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "sim.h"
#include "sim_threads.h"
#include "system.h"

namespace {

struct Sim {
    const SimDirectory *dir = nullptr;
    std::unique_ptr<std::atomic<unsigned>[]> calls; // examines made of each entry
    std::size_t next = 0;                           // the next entry to find
    const char *const *names = nullptr;             // a search for names: those given
    std::size_t count = 0;                          // names it may take
    std::size_t taken = 0;                          // names taken
    USHORT stop = 0;                                // the attributes of the one it ended before
    bool open = false;
    std::thread::id driver; // the thread that opened the standing search
    std::atomic<unsigned> started{0};
    std::atomic<unsigned> examines{0};
    // The salt of the standing search: a new one for each, never set back, so
    // that no two searches of a run read a file alike.
    unsigned salt = 0;
    // A tree: directories announced, the next entry's that is announced, and
    // how many the window has let go, as it last said.
    unsigned announced = 0;
    std::size_t marked = 0;
    // After each directory announced, one entry to read ahead, as a walk puts
    // one there for each subdirectory it meets.
    bool ahead_due = false;
    unsigned ahead_us = 0; // how long the read ahead of the one due takes
    std::atomic<unsigned> released{0};
    std::atomic<unsigned> faults{0};
    // The loaded directory's name_bytes, kept for the names spelt once its listing
    // is over, when the directory loaded may be gone.
    unsigned name_bytes = 0;
};

Sim sim;

} // namespace

// Puts the size, time and first bytes of version v of the index-th file, as the
// standing search reads it, into e.
static void fill(Entry *e, unsigned index, unsigned version) {
    SimLine line = sim_line(index, version, sim.salt);
    e->rec.cbFile = line.size;
    e->stamp = line.date | static_cast<std::int64_t>(line.time) << 16;
    std::memcpy(e->bytes, line.bytes.data(), line.bytes.size());
    e->len = static_cast<std::uint8_t>(line.bytes.size());
}

void sim_load(const SimDirectory *dir) {
    sim.dir = dir;
    sim.name_bytes = dir->name_bytes;
    sim.calls.reset(new std::atomic<unsigned>[dir->entries.size() + 1]);
    for (std::size_t i = 0; i <= dir->entries.size(); i++)
        sim.calls[i] = 0;
    sim.started = 0;
    sim.examines = 0;
    sim.faults = 0;
}

unsigned sim_tree_faults() {
    return sim.faults;
}

unsigned sim_threads_started() {
    return sim.started;
}

unsigned sim_examines() {
    return sim.examines;
}

unsigned sim_salt() {
    return sim.salt;
}

// Spelt by hand, as snprintf would spell "E%05u.GIF", with dashes before the
// ".GIF" to the directory's name_bytes: the fuzz target names thousands of
// entries an input.
std::string sim_name(unsigned index) {
    std::string digits = std::to_string(index);
    if (digits.size() < 5)
        digits.insert(0, 5 - digits.size(), '0');
    std::string name = "E" + digits;
    if (sim.name_bytes > name.size() + 4)
        name.append(sim.name_bytes - name.size() - 4, '-');
    return name + ".GIF";
}

USHORT system_open(const char *, bool, bool tree) {
    if (sim.dir == nullptr || tree != (sim.dir->tree_every > 0))
        return ERROR_PATH_NOT_FOUND;
    sim.announced = 0;
    sim.marked = 0;
    sim.ahead_due = false;
    sim.released = 0;
    sim.next = 0;
    sim.names = nullptr;
    sim.taken = 0;
    sim.open = true;
    sim.driver = std::this_thread::get_id();
    sim.salt++;
    return NO_ERROR;
}

USHORT system_open_names(const char *const *names, std::size_t count, std::size_t) {
    if (sim.dir == nullptr)
        return ERROR_PATH_NOT_FOUND;
    sim.names = names;
    sim.count = count;
    sim.taken = 0;
    sim.stop = 0;
    sim.open = true;
    sim.driver = std::this_thread::get_id();
    sim.salt++;
    return NO_ERROR;
}

std::size_t names_taken(USHORT *attributes) {
    *attributes = sim.stop;
    return sim.taken;
}

// The simulated names are taken back as they are printed.
std::size_t path_back(char *, std::size_t, std::size_t len, std::size_t) {
    return len;
}

// The entry a name given outright names, as sim_name spells it; false for any
// other name, which ends the search before it: SIM_DIRECTORY as a directory.
static bool named_entry(const char *name, std::size_t *index) {
    unsigned n = 0;
    int end = 0;
    if (std::sscanf(name, "E%5u.GIF%n", &n, &end) != 1 || name[end] != '\0' ||
        n >= sim.dir->entries.size() || sim_name(n) != name) {
        sim.stop = std::strcmp(name, SIM_DIRECTORY) == 0 ? FILE_DIRECTORY : 0;
        return false;
    }
    *index = n;
    return true;
}

// Holds the end of the directory, read by a worker, until the listing has taken
// end_after entries, so that the end comes as the driver waits at the tail. It
// looks again at once, without a sleep, so that the end follows closely on the
// driver's arrival. A listing that takes no entry for longer than its workers
// take to start, even under a sanitizer, takes no more before the end: the hold
// ends then. The driver's thread, reading the end itself, is not held.
static void hold_end() {
    unsigned after = sim.dir->end_after;
    if (after == 0 || std::this_thread::get_id() == sim.driver)
        return;
    unsigned seen = sim_taken();
    auto moved = std::chrono::steady_clock::now();
    while (seen < after) {
        std::this_thread::yield();
        auto now = std::chrono::steady_clock::now();
        unsigned taken = sim_taken();
        if (taken != seen) {
            seen = taken;
            moved = now;
        } else if (now - moved > std::chrono::milliseconds(10)) {
            break;
        }
    }
}

// Announces the directory that begins at the next entry of a tree, if it is
// not yet: CANDIDATE_FOUND with it in e, or CANDIDATE_LATER while the window
// holds as many as the system may hold; CANDIDATE_NONE when none begins there.
static Candidate next_directory(Entry *e, unsigned released) {
    unsigned every = sim.dir->tree_every;
    unsigned held = sim.dir->held > 0 ? sim.dir->held : TREE_HELD;
    // The window lets directories go in order, never one it may still hand over.
    if (released < sim.released || (sim.announced > 0 && released >= sim.announced))
        sim.faults++;
    sim.released = released;
    if (sim.next >= sim.dir->entries.size() || sim.next % every != 0 || sim.marked > sim.next)
        return CANDIDATE_NONE;
    if (sim.announced - released >= held)
        return CANDIDATE_LATER;
    unsigned k = static_cast<unsigned>(sim.next / every);
    e->outcome = ENTRY_DIRECTORY;
    e->level = static_cast<std::uint16_t>(k == 0 ? 0 : 1 + (k - 1) % 3);
    std::string name = k == 0 ? "" : "D" + std::to_string(k);
    std::memcpy(e->rec.achName, name.c_str(), name.size() + 1);
    sim.announced++;
    sim.marked = sim.next + 1;
    sim.ahead_due = true;
    unsigned us = sim.dir->entries[sim.next].ahead_us;
    sim.ahead_us = us > 0 ? us : sim.dir->entries[0].read_us;
    return CANDIDATE_FOUND;
}

// The entry to read ahead that follows a directory announced, no file's: its
// hint, where a system keeps what examine needs of an entry, is how long its
// read takes.
static void ahead(Entry *e) {
    sim.ahead_due = false;
    e->outcome = ENTRY_AHEAD;
    e->hint = sim.ahead_us;
    e->dir = static_cast<std::uint16_t>(sim.announced - 1);
    std::memcpy(e->rec.achName, "AHEAD", 6);
}

// Hands over the failure of the read of the directory being read, at the
// entry the script fails at, and passes over the rest of that directory.
static void fail_read(Entry *e) {
    e->outcome = ENTRY_FAILED;
    e->reason = ERROR_READ_FAULT;
    e->dir = static_cast<std::uint16_t>(sim.announced - 1);
    e->rec.achName[0] = '\0';
    unsigned every = sim.dir->tree_every;
    sim.next = (sim.next / every + 1) * every;
    if (sim.next > sim.dir->entries.size())
        sim.next = sim.dir->entries.size();
}

Candidate find_candidate(Entry *e, unsigned released) {
    sim_io(0);
    if (sim.dir->tree_every > 0) {
        Candidate c = next_directory(e, released);
        if (c != CANDIDATE_NONE)
            return c;
        if (sim.ahead_due) {
            ahead(e);
            return CANDIDATE_FOUND;
        }
        e->dir = static_cast<std::uint16_t>(sim.announced - 1);
        if (sim.next == sim.dir->fails_at) {
            fail_read(e);
            return CANDIDATE_FOUND;
        }
    }
    if (sim.names != nullptr) {
        if (sim.taken >= sim.count || !named_entry(sim.names[sim.taken], &sim.next))
            return CANDIDATE_NONE;
        sim.taken++;
    } else if (sim.next >= sim.dir->entries.size()) {
        hold_end();
        return CANDIDATE_NONE;
    }
    unsigned index = static_cast<unsigned>(sim.next++);
    sim_io(sim.dir->entries[index].read_us);
    std::string name = sim_name(index);
    std::memcpy(e->rec.achName, name.c_str(), name.size() + 1);
    e->hint = index + 1;
    return CANDIDATE_FOUND;
}

// Waits on the device for delay_us, on a serial one after what it was asked before.
static void device_io(unsigned delay_us) {
    if (sim.dir->serial)
        sim_io_serial(delay_us);
    else
        sim_io(delay_us);
}

// As a system's examine: the file as it stands at this call, opened or not.
void examine(Entry *e) {
    if (sim.dir->tree_every > 0 && e->dir < sim.released.load())
        sim.faults++;
    if (e->outcome == ENTRY_AHEAD) {
        // Nothing of a directory read ahead is handed over.
        device_io(e->hint);
        e->outcome = ENTRY_SKIPPED;
        return;
    }
    unsigned index = e->hint - 1;
    const SimEntry &s = sim.dir->entries[index];
    unsigned call = sim.calls[index].fetch_add(1, std::memory_order_relaxed);
    sim.examines.fetch_add(1, std::memory_order_relaxed);
    device_io(s.delay_us);
    unsigned version = call >= s.replaced_at ? 1 : 0;
    e->len = 0;
    if (s.not_file) {
        e->outcome = ENTRY_SKIPPED;
    } else if (s.short_opens == SIM_NEVER || call < s.short_opens) {
        e->outcome = ENTRY_SHORT;
    } else if (s.fails && version == 0) {
        // A status call found the file all the same: what a line must never show.
        fill(e, index, version);
        e->len = 0;
        e->outcome = ENTRY_UNREADABLE;
    } else {
        fill(e, index, version);
        e->outcome = ENTRY_LISTED;
    }
}

void prepare_stamps() {}

void pack_stamp(Entry *e, bool) {
    e->when = {e->stamp, 0, true, 0, false};
    e->rec.fdateLastWrite = static_cast<std::uint16_t>(e->stamp);
    e->rec.ftimeLastWrite = static_cast<std::uint16_t>(e->stamp >> 16);
}

bool system_close() {
    bool was = sim.open;
    sim.open = false;
    return was;
}

bool start_worker(unsigned number, void (*body)(unsigned)) {
    if (sim.started >= sim.dir->threads)
        return false;
    sim.started++;
    sim_thread_start(number, body);
    return true;
}

void join_worker(unsigned number) {
    sim_thread_join(number);
}

bool worker_begin(unsigned) {
    return sim.dir->own_tables;
}

unsigned processors() {
    return sim.dir->processors;
}

bool processor_idle() {
    return !sim.dir->crowded;
}

void buffer_output(char *, std::size_t) {}

int put_out(const char *text) {
    return std::fputs(text, stdout);
}

int put_line(const char *line, std::size_t) {
    return put_out(line);
}

// The double's output is not buffered: it holds nothing that falls due.
bool output_due(unsigned *wait_us) {
    *wait_us = 0;
    return false;
}

void write_held() {}

int write_error_reason(int err) {
    return err;
}

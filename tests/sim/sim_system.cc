// The test double of system.h: a directory of scripted entries, held here as a
// system holds its standing search, and standard output into a string.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "sim.h"
#include "sim_threads.h"
#include "system.h"

namespace {

struct Sim {
    const SimDirectory *dir = nullptr;
    std::unique_ptr<std::atomic<unsigned>[]> calls; // examines made of each entry
    std::size_t next = 0;                           // the next entry to find
    bool open = false;
    std::atomic<unsigned> started{0};
    std::atomic<unsigned> examines{0};
};

Sim sim;

// The code an entry's file carries in every field: its index and its version.
unsigned code(unsigned index, unsigned version) {
    return index * 2 + version;
}

} // namespace

// Puts the size, time and first bytes of version v of the index-th file into e.
static void fill(Entry *e, unsigned index, unsigned version) {
    unsigned c = code(index, version);
    e->rec.cbFile = 1000000ULL + c;
    e->stamp = c;
    static const unsigned char head[] = {'G', 'I', 'F', '8', '9', 'a'};
    std::memcpy(e->bytes, head, sizeof head);
    e->bytes[6] = static_cast<unsigned char>(c);
    e->bytes[7] = static_cast<unsigned char>(c >> 8);
    e->bytes[8] = static_cast<unsigned char>(c >> 16);
    e->bytes[9] = static_cast<unsigned char>(c >> 24);
    for (std::size_t i = 10; i < FOUND_BYTES; i++)
        e->bytes[i] = static_cast<unsigned char>(c + i);
    e->len = FOUND_BYTES;
}

void sim_load(const SimDirectory *dir) {
    sim.dir = dir;
    sim.calls.reset(new std::atomic<unsigned>[dir->entries.size() + 1]);
    for (std::size_t i = 0; i <= dir->entries.size(); i++)
        sim.calls[i] = 0;
    sim.started = 0;
    sim.examines = 0;
}

unsigned sim_threads_started() {
    return sim.started;
}

unsigned sim_examines() {
    return sim.examines;
}

std::string sim_name(unsigned index) {
    char name[32];
    std::snprintf(name, sizeof name, "E%05u.GIF", index);
    return name;
}

USHORT system_open(const char *, bool) {
    if (sim.dir == nullptr)
        return ERROR_PATH_NOT_FOUND;
    sim.next = 0;
    sim.open = true;
    return NO_ERROR;
}

bool find_candidate(Entry *e) {
    sim_io(0);
    if (sim.next >= sim.dir->entries.size())
        return false;
    unsigned index = static_cast<unsigned>(sim.next++);
    std::string name = sim_name(index);
    std::memcpy(e->rec.achName, name.c_str(), name.size() + 1);
    e->hint = index + 1;
    return true;
}

// As a system's examine: the file as it stands at this call, opened or not.
void examine(Entry *e) {
    unsigned index = e->hint - 1;
    const SimEntry &s = sim.dir->entries[index];
    unsigned call = sim.calls[index].fetch_add(1, std::memory_order_relaxed);
    sim.examines.fetch_add(1, std::memory_order_relaxed);
    sim_io(s.delay_us);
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

void pack_stamp(Entry *e) {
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

bool worker_begin() {
    return sim.dir->own_tables;
}

unsigned processors() {
    return sim.dir->processors;
}

void buffer_output(char *, std::size_t) {}

int put_out(const char *text) {
    return std::fputs(text, stdout);
}

int write_error_reason(int err) {
    return err;
}

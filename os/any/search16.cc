// The searches for names of DOS and OS/2, each name a search of its own, and
// what else their searches write alike.
#include <cstdio>
#include <cstring>

#include "search16.h"

namespace {

// A search for names given outright, each searched as a pattern alone, in turn,
// and how far it has come.
struct Names {
    const char *const *names; // nullptr in a search for a pattern
    std::size_t count;        // names it may take: it ends before names[count]
    std::size_t next;         // the name being searched, or the next to be
    bool begun;               // whether the name at next is being searched
    bool found;               // whether it has found an ordinary file
    std::size_t dir_len;      // bytes of the directory part of names[0], as typed
};

Names named;

} // namespace

void forget_names() {
    named.names = nullptr;
}

// The names are searched one after another in the directory of the first, known
// to be files or not: the search tells the size and time. One that cannot be
// searched ends the search before it.
USHORT system_open_names(const char *const *names, std::size_t count, std::size_t) {
    named = {names, count, 0, false, false, name_offset(names[0])};
    if (prepare_names(names[0]) != NO_ERROR)
        named.count = 0;
    return NO_ERROR;
}

std::size_t names_taken(USHORT *attributes) {
    *attributes = 0;
    return named.names != nullptr ? named.next : 0;
}

// Whether the last part of name, len bytes, holds a wildcard.
static bool has_wildcard(const char *name, std::size_t len) {
    for (std::size_t i = name_offset(name); i < len; i++)
        if (name[i] == '*' || name[i] == '?')
            return true;
    return false;
}

// Starts the search for the name at named.next, in the directory of the first;
// false, the search ended before it, when there is none left, or it lies in
// another directory, or it finds nothing. A pattern ends it too, to be searched
// alone, as the other systems' searches for names leave it: so that the driver
// can walk the tree of its directory part when asked to.
static bool begin_name() {
    const char *name = named.next < named.count ? named.names[named.next] : nullptr;
    std::size_t len = name != nullptr ? std::strlen(name) : 0;
    if (name == nullptr || len >= CCHMAXPATH || name_offset(name) != named.dir_len ||
        named.dir_len == len || std::memcmp(name, named.names[0], named.dir_len) != 0 ||
        has_wildcard(name, len) || search_first(name) != NO_ERROR) {
        named.count = named.next;
        return false;
    }
    named.begun = true;
    named.found = false;
    return true;
}

// A name that finds no ordinary file ends the search before it, for the driver
// to ask whether it is a directory.
bool next_candidate(Entry *e) {
    if (named.names == nullptr)
        return next_found(e);
    for (;;) {
        if (!named.begun && !begin_name())
            return false;
        if (next_found(e)) {
            named.found = named.found || e->outcome != ENTRY_FAILED;
            return true;
        }
        named.begun = false;
        if (!named.found) {
            named.count = named.next;
            return false;
        }
        named.next++;
    }
}

bool all_in(const char *path, std::size_t len, char *out, std::size_t size) {
    if (len + 5 > size)
        return false;
    std::memcpy(out, path, len);
    if (len > 0 && path[len - 1] != '\\' && path[len - 1] != '/' && path[len - 1] != ':')
        out[len++] = '\\';
    std::memcpy(out + len, "*.*", 4);
    return true;
}

void announce(Entry *e, Outcome outcome, unsigned level, const char *name, USHORT reason) {
    std::size_t len = strnlen(name, CCHMAXNAME);
    std::memcpy(e->rec.achName, name, len);
    e->rec.achName[len] = '\0';
    e->outcome = outcome;
    e->level = static_cast<std::uint16_t>(level);
    e->reason = reason;
    e->dir = 0;
}

// The date and time go over as the directory holds them, packed as DOS and OS/2
// pack them, in local time already; there are no threads to prepare.
void prepare_stamps() {}

// No zone is known: the packed stamp alone tells the time, and the rest of
// the time, which nothing reads where it is not zoned, is left as it stands.
void pack_stamp(Entry *e, bool) {
    e->when.zoned = false;
    e->rec.fdateLastWrite = static_cast<std::uint16_t>(e->stamp >> 16);
    e->rec.ftimeLastWrite = static_cast<std::uint16_t>(e->stamp);
}

int put_out(const char *text) {
    return std::fputs(text, stdout);
}

// The serial window keeps no clock to write held lines by: standard output is
// written in whole blocks where it is no device. On DOS, which runs one program
// at a time, the reader of a pipe starts only once gifls has ended anyway.
bool output_due(unsigned *wait_us) {
    *wait_us = 0;
    return false;
}

void write_held() {}

int write_error_reason(int err) {
    return err;
}

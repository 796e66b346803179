// What a system supplies to gifls: everything a new system must write, and
// nothing else. The search calls of dosfind.h and the read-ahead window above
// them are the same on every system; they come down to these.
//
// The search's primitives. One search stands at a time; its state (the open
// directory, the pattern) is the system's to keep, as the system keeps it.
//   system_open, find_candidate, examine, pack_stamp, system_close
// The workers of the read-ahead, on systems that have threads:
//   worker_begin, processors, and start_thread (threads.h)
// And, declared in dosfind.h because the driver calls them itself:
//   buffer_output, put_out, write_error_reason (standard output)
#ifndef GIFLS_SYSTEM_H
#define GIFLS_SYSTEM_H

#include <cstdint>

#include "dosfind.h"

// What became of one entry.
enum Outcome : unsigned char {
    ENTRY_LISTED,     // an ordinary file, opened, its status taken and its first bytes read
    ENTRY_UNREADABLE, // an ordinary file that would not open: handed over, never read
    ENTRY_SHORT,      // an ordinary file whose open failed for want of a descriptor
    ENTRY_SKIPPED,    // not an ordinary file, or no longer there
};

// One entry of the search. What the threads hand on comes first, so that for
// most names it all lies in one cache line.
struct Entry {
    std::int64_t stamp; // the last-write time as the system gives it
    std::uint32_t hint; // what the directory told of the entry, in the system's terms; 0: nothing
    Outcome outcome;
    std::uint8_t len; // bytes read, at most FOUND_BYTES
    unsigned char bytes[FOUND_BYTES];
    FILEFINDBUF rec; // achName from the directory; the rest from the work
};

// Opens the directory that pattern names, for the names that its last part
// matches. any_case: its letters match without regard to case, whatever the file
// system does. NO_ERROR, or why nothing can be searched; then nothing stays open.
USHORT system_open(const char *pattern, bool any_case);

// Reads the standing search's directory on to its next candidate that may be an
// ordinary file and matches, and puts its name in e->rec.achName, and what the
// directory tells of it in e->hint; false when there is none left. Only ever on
// one thread at a time.
bool find_candidate(Entry *e);

// Opens e's file by its name in the searched directory, takes its size and time
// from the open file, reads its first FOUND_BYTES and closes it, and sets
// e->outcome. Runs on any thread, on several entries at once, and may be asked
// again for an entry that came out ENTRY_SHORT.
void examine(Entry *e);

// Packs e->stamp into e->rec's date and time as local time.
void pack_stamp(Entry *e);

// Closes the standing search; false when the system reports an error.
bool system_close();

// Prepares the calling thread to work as a worker, before it takes up any work:
// where the system allows, gives it a table of descriptors of its own, so that
// its opens and closes take no lock that the other threads take too. True when
// it did.
bool worker_begin();

// The processors this process may run on; 0 where the machine's count serves.
unsigned processors();

#endif

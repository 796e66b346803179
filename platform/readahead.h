// The search's read-ahead. While the driver prints one entry, a small pool of
// workers has already opened, checked, taken the status of and read the first
// bytes of the entries after it, up to a fixed window, in the directory's own
// order. The window is the same on every system (readahead.cc); each system
// supplies the reading of its directory and the work on one entry.
#ifndef GIFLS_READAHEAD_H
#define GIFLS_READAHEAD_H

#include <cstdint>

#include "dosfind.h"

// What became of one entry.
enum Outcome : unsigned char {
    ENTRY_LISTED,     // an ordinary file, opened and read
    ENTRY_UNREADABLE, // an ordinary file that would not open: found, never read
    ENTRY_SKIPPED,    // not an ordinary file, or no longer there
};

// One entry of the window. What the threads hand on comes first, so that for
// most names it all lies in one cache line.
struct Entry {
    std::int64_t stamp; // the last-write time as the system gives it
    std::uint32_t hint; // what the directory told of the entry, in the system's terms; 0: nothing
    Outcome outcome;
    std::uint8_t len; // bytes read, at most FOUND_BYTES
    unsigned char bytes[FOUND_BYTES];
    FILEFINDBUF rec; // achName from the directory; the rest from the work
};

// Each system's part.

// Reads the standing search's directory on to its next candidate and puts its name
// in e->rec.achName, and what the directory tells of it in e->hint (and, where it
// tells them, in e->rec.cbFile and e->stamp); false when there is none left.
bool find_candidate(Entry *e);

// Opens e's file by its name in the searched directory, takes its status, reads its
// first bytes and closes it, and fills in the rest of e. Runs on any thread, on
// several entries at once.
void examine(Entry *e);

// Prepares the calling thread to work as a worker, before it takes up any work:
// where the system allows, gives it a table of descriptors of its own, so that
// its opens and closes take no lock that the other threads take too. True when
// it did.
bool worker_begin();

// The processors this process may run on; 0 where the machine's count serves.
unsigned processors();

// Packs e->stamp into e->rec's date and time as local time; on the driver's thread.
void pack_stamp(Entry *e);

// The window.

// Starts the window of a new search, empty.
void window_begin();

// Puts the next entry that is an ordinary file into rec; ERROR_NO_MORE_FILES at
// the end of the directory.
USHORT window_next(FILEFINDBUF *rec);

// Stops and joins the workers and empties the window.
void window_end();

// Whether an open that failed for want of descriptors, for the attempt-th time,
// should be tried again, after a pause: true while other threads on the caller's
// table hold descriptors that will come free, and for a while when none does;
// false from then on in the search once a wait has been in vain.
bool retry_open(unsigned attempt);

#endif

// The window the search reads ahead into, on every system: the entries after the
// one the driver is shown, in the directory's own order, each examined and its
// line finished before it is handed over (readahead.cc; window-serial.cc on a
// system without threads).
#ifndef GIFLS_WINDOW_H
#define GIFLS_WINDOW_H

#include "system.h"

// Entries read ahead of the one the driver is shown.
constexpr unsigned WINDOW = 2048;
// Entries read from the directory at a time, and free slots that have the
// directory read on: in batches, so that sleeping threads are woken seldom. A
// directory that ends within the first batch starts no thread, unless its files
// prove to come slow.
constexpr unsigned BATCH = WINDOW / 4;
// Workers at first, at most: so most files in flight at once. From memory, a
// dozen keep up with the reader of the directory, beside the driver's thread;
// more only slow the reader down. Where files come from a device, more in
// flight pay (up to MAX_WORKERS, of system.h).
constexpr unsigned FIRST_WORKERS = 12;
// Slow entries that tell a slow device, when they are also more than an eighth
// of those worked on: one or two stalls of a loaded machine are not one.
constexpr unsigned SLOW_ENTRIES = 4;

// Whether slow of worked entries, those whose work took long, tell a slow device.
bool proves_slow(unsigned slow, unsigned worked);

// What the growth of the workers goes by, all counts of the standing search.
struct Growth {
    unsigned started; // workers running
    unsigned spare;   // processors beside the driver's thread
    unsigned read;    // entries read from the directory
    unsigned ahead;   // of them, entries not yet handed over
    unsigned worked;  // entries whose work is done
    unsigned slow;    // entries whose work took long
    bool ended;       // whether the directory is read to its end
};

// The workers the window should have, never fewer than started: the first ones
// once the directory proves to hold a batch; as many more as entries wait, up to
// MAX_WORKERS, once its files prove to come from a slow device; once the
// directory is read to its end, no more than the entries whose work is not done.
unsigned workers_wanted(const Growth &g);

// Whether e, handed over by a search of a tree, is one of its directories: no
// file, nothing to examine.
inline bool is_tree_directory(const Entry *e) {
    return e->outcome == ENTRY_DIRECTORY || e->outcome == ENTRY_NOT_ENTERED;
}

// Finishes e's line in e->line, as show_entry prints it, when e is listed and
// its line fits; packs its stamp whatever it is. Runs on any thread; prepared
// as for pack_stamp.
void finish_line(Entry *e, bool prepared);

// Starts the window of a search just opened, empty.
void window_begin();

// The next entry that is an ordinary file, examined and its line finished, or a
// directory of a tree; nullptr at the end of the search. It stays as it is until the next call,
// or window_end.
const Entry *window_next();

// Stops and joins the workers and empties the window.
void window_end();

#endif

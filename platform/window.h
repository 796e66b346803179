// The window the search reads ahead into, on every system: the entries after the
// one the driver is shown, in the directory's own order, each examined before it
// is handed over (readahead.cc).
#ifndef GIFLS_WINDOW_H
#define GIFLS_WINDOW_H

#include "dosfind.h"

struct Entry;

// Entries read ahead of the one the driver is shown.
constexpr unsigned WINDOW = 2048;
// Entries read from the directory at a time, and free slots that have the
// directory read on: in batches, so that sleeping threads are woken seldom. A
// directory that ends within the first batch starts no thread, unless its files
// prove to come slow.
constexpr unsigned BATCH = WINDOW / 4;
// Workers at first, at most, and most workers: so most files in flight at once.
// A few keep up with the driver's thread when files come from memory; where they
// come from a device, more in flight pay.
constexpr unsigned FIRST_WORKERS = 8;
constexpr unsigned MAX_WORKERS = 64;
// Slow entries that tell a slow device, when they are also more than an eighth
// of those taken up for work: one or two stalls of a loaded machine are not one.
constexpr unsigned SLOW_ENTRIES = 4;

// What the growth of the workers goes by, all counts of the standing search.
struct Growth {
    unsigned started; // workers running
    unsigned spare;   // processors beside the driver's thread
    unsigned read;    // entries read from the directory
    unsigned ahead;   // of them, entries not yet handed over
    unsigned claimed; // entries taken up for work
    unsigned slow;    // entries whose work took long
    bool ended;       // whether the directory is read to its end
};

// The workers the window should have, never fewer than started: the first ones
// once the directory proves to hold a batch; as many more as entries wait, up to
// MAX_WORKERS, once its files prove to come from a slow device.
unsigned workers_wanted(const Growth &g);

// Starts the window of a search just opened, empty.
void window_begin();

// Puts the next entry that is an ordinary file into rec; ERROR_NO_MORE_FILES at
// the end of the directory.
USHORT window_next(FILEFINDBUF *rec);

// Stops and joins the workers and empties the window.
void window_end();

// Puts into rec what the driver is shown of e: its size, its name, and its
// stamp packed as local time; e becomes the entry open_found gives, and must
// stay as it is until the driver's next search call (dosfind.cc).
void hand_over(Entry *e, FILEFINDBUF *rec);

#endif

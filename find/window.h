// The window the search reads ahead into, on every system: the entries after the
// one the driver is shown, in the directory's own order, each examined and its
// line finished before it is handed over (readahead.cc; window-serial.cc on a
// system without threads).
#ifndef GIFLS_WINDOW_H
#define GIFLS_WINDOW_H

#include "policy.h"
#include "system.h"

// True when slow of the files examined, those whose work took long, prove the
// device slow.
bool proves_slow(unsigned slow, unsigned files);

// What a slow device serves the first workers, against the driver's thread
// alone before them: as many entries a second as the workers would get done,
// each taking as long as the entries that waited on the device took on
// average. Unlike entries done a second, it does not fall while the workers
// wait for the directory to be read, nor rise with files that come from
// memory. It is measured over spans of twice as many entries that waited as
// workers, once as many entries have been done since they started, which their
// start overlaps; the best span is its measure, since a stall of the machine
// can only make a span worse.
struct Rate {
    unsigned count;   // the workers measured; 0: none
    unsigned from;    // entries worked on when the span began, or is to begin
    unsigned timed;   // entries of the span that waited on the device
    std::uint64_t us; // the time they waited, all told
    unsigned best;    // the best span; 0: none yet
    unsigned alone;   // what the driver's thread served alone, its best entry; 0: not measured
};

// Adds to what the driver's thread served alone, before any worker started:
// timed entries that waited on the device for us in all.
void rate_alone(Rate *r, unsigned timed, std::uint64_t us);

// Begins the measure of count workers, worked entries worked on so far; a
// count of 0 measures nothing.
void rate_begin(Rate *r, unsigned count, unsigned worked);

// Adds to the measure entries worked on, worked of them all told, timed of
// them having waited on the device for us in all: files, and in a tree the
// subdirectories read ahead, which its first entries often all are.
void rate_add(Rate *r, unsigned worked, unsigned timed, std::uint64_t us);

// Whether more workers pay: the first ones, measured, served more than the
// driver's thread alone by GAIN_PERCENT, or than nothing where it measured
// nothing (its entries came from memory).
bool rate_pays(const Rate &r);

// Whether the first workers served no more than the driver's thread alone: a
// device that serves one request at a time, where more in flight gain nothing.
bool rate_serial(const Rate &r);

// What the growth of the workers goes by, all counts of the standing search.
struct Growth {
    unsigned started; // workers running
    unsigned spare;   // processors beside the driver's thread
    unsigned read;    // entries read from the directory
    unsigned ahead;   // of them, entries not yet handed over
    unsigned worked;  // entries whose work is done
    unsigned files;   // of them, files examined
    unsigned slow;    // of those, files whose work took long
    bool ended;       // whether the directory is read to its end
    bool pays;        // whether more workers pay, as the first ones served (Rate)
};

// The workers the window should have, never fewer than started: the first ones
// once the driver's thread has worked on SLOW_ENTRIES entries alone: from a slow
// device at once, else once the directory proves to hold a batch, one for each
// FIRST_SHARE entries waiting, more as more wait until it ends; then, from a
// slow device that served them more than one thread alone, up to SLOW_WORKERS
// at once, as many as wait; once the directory is read to its end, no more than
// the entries whose work is not done.
unsigned workers_wanted(const Growth &g);

// Whether e, handed over by a search of a tree, is one of its directories: no
// file, nothing to examine.
inline bool is_tree_directory(const Entry *e) {
    return e->outcome == ENTRY_DIRECTORY || e->outcome == ENTRY_NOT_ENTERED;
}

// Whether e, handed over by the search, is no file to examine: a directory of a
// tree, or the failure of a directory's read.
inline bool is_no_file(const Entry *e) {
    return is_tree_directory(e) || e->outcome == ENTRY_FAILED;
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

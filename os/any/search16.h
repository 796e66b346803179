// What the searches of DOS and OS/2 share: names given outright, each searched
// as a pattern alone, one after another; a tree's directory announced; and what
// a system without threads, zones or a clock for its output writes of
// system.h. Each of the two systems writes, for it, the three calls below.
#ifndef GIFLS_SEARCH16_H
#define GIFLS_SEARCH16_H

#include "system.h"

// Written by the system: keeps the directory part of pattern, the first of the
// names, to open the files found by, as a search for it would; NO_ERROR, or why
// nothing can be searched.
USHORT prepare_names(const char *pattern);

// Written by the system: starts the search for the files of pattern, its first
// entry held: NO_ERROR, or why none was found.
USHORT search_first(const char *pattern);

// Written by the system: hands over the standing search's next entry that may be
// an ordinary file; false at its end. A search that could not be read on puts
// that in e: ENTRY_FAILED, e->reason telling why.
bool next_found(Entry *e);

// Makes the standing search one for a pattern, of no names.
void forget_names();

// Hands over the standing search's next candidate: that of its pattern, or, of
// its names, one after another; false when there is none.
bool next_candidate(Entry *e);

// Puts into out (size bytes) the pattern that finds everything in the
// directory path[0, len): the path, a '\\' unless it ends in a separator or a
// drive, and "*.*". False when it does not fit.
bool all_in(const char *path, std::size_t len, char *out, std::size_t size);

// Puts into e a directory of the walk, at level below the root: announced (the
// entries up to the next one lie in it), or not entered, reason telling why.
void announce(Entry *e, Outcome outcome, unsigned level, const char *name, USHORT reason);

#endif

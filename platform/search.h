// What each system's search supplies to the calls of dosfind.cc, which check
// their arguments and keep the count.
#ifndef GIFLS_SEARCH_H
#define GIFLS_SEARCH_H

#include "dosfind.h"

// Whether a search stands open.
bool search_standing();

// Opens a search for pattern and puts its first ordinary file into rec; on
// failure no search is left open. any_case: letters match without regard to case.
USHORT search_begin(const char *pattern, bool any_case, FILEFINDBUF *rec);

// Puts the next ordinary file of the standing search into rec.
USHORT search_next(FILEFINDBUF *rec);

// Closes the standing search; false when the system reports an error.
bool search_end();

#endif

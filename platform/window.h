// The window the search reads ahead into, on every system: the entries after the
// one the driver is shown, in the directory's own order, each examined before it
// is handed over (readahead.cc).
#ifndef GIFLS_WINDOW_H
#define GIFLS_WINDOW_H

#include "dosfind.h"

// Starts the window of a search just opened, empty.
void window_begin();

// Puts the next entry that is an ordinary file into rec; ERROR_NO_MORE_FILES at
// the end of the directory.
USHORT window_next(FILEFINDBUF *rec);

// Stops and joins the workers and empties the window.
void window_end();

#endif

// The entry line: one line of the listing for one found file.
#ifndef GIFLS_ENTRY_H
#define GIFLS_ENTRY_H

#include "dosfind.h"

// Opens the found file and prints its whole line, heading (when not nullptr) before
// it; a file that does not open prints nothing, and gives false.
bool show_entry(const FILEFINDBUF *pfindbuf, const char *heading);

#endif

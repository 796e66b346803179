// The entry line: one line of the listing for one found file.
#ifndef GIFLS_ENTRY_H
#define GIFLS_ENTRY_H

#include "dosfind.h"

// Opens the found file and prints its whole line, heading (when not nullptr) before
// it; a file that does not open prints nothing, and gives false.
bool show_entry(const FILEFINDBUF *pfindbuf, const char *heading);

// Opens the found file and prints its JSON object, one line, its path the name
// after dir[0, dir_len) and separator, or the name alone when dir is nullptr;
// a file that does not open prints nothing, and gives false.
bool show_json(const FILEFINDBUF *pfindbuf, const char *dir, std::size_t dir_len, char separator);

#endif

// The entry line: one line of the listing for one found file.
#ifndef GIFLS_ENTRY_H
#define GIFLS_ENTRY_H

#include <cstddef>

#include "dosfind.h"

// Room for the directory columns of the longest name and the widest fields.
constexpr std::size_t COLUMNS_MAX = 2 * CCHMAXNAME + 64;

// Opens the found file and prints its whole line, heading (when not nullptr) before
// it; a file that does not open prints nothing, and gives false.
bool show_entry(const FILEFINDBUF *pfindbuf, const char *heading);

// Puts the name, extension, size, date and time columns of a record into out.
int format_columns(const FILEFINDBUF *pfindbuf, char *out, std::size_t size);

// Puts the heading of a run of lines from directory dir[0, len) into out: "dir:"
// and a line feed, after an empty line when after_run. Gives its length.
int format_heading(const char *dir, std::size_t len, bool after_run, char *out, std::size_t size);

#endif

// UTF-16 text for a console that takes it, and file names between UTF-16 and UTF-8.
#ifndef GIFLS_UTF16_H
#define GIFLS_UTF16_H

#include <cstddef>

// Converts the UTF-8 of text, each "\n" as "\r\n" and each byte that is not part of
// well-formed UTF-8 as U+FFFD, into out[0, cap), whole characters while they fit;
// cap is at least 2. Gives the units written; *used takes the bytes they came from.
std::size_t console_text(const char *text, std::size_t *used, char16_t *out, std::size_t cap);

// Puts the UTF-8 of a file name, name[0, len), into out[0, cap), NUL-terminated.
// Half of a surrogate pair that stands alone, which UTF-8 cannot carry, goes in as
// '?', and so does a '?'; the units they stand for follow the NUL, two bytes each
// in order, so that name_from_utf8 gives back the name to the unit. Each unit of
// the name takes at most three bytes of out. False when it does not fit.
bool name_to_utf8(const char16_t *name, std::size_t len, char *out, std::size_t cap);

// The UTF-16 name back from what name_to_utf8 made of it, in out[0, cap); gives
// its length in units, 0 when it does not fit.
std::size_t name_from_utf8(const char *text, char16_t *out, std::size_t cap);

#endif

// UTF-16 text for a console that takes it.
#ifndef GIFLS_UTF16_H
#define GIFLS_UTF16_H

#include <cstddef>

// Converts the UTF-8 of text, each "\n" as "\r\n" and each byte that is not part of
// well-formed UTF-8 as U+FFFD, into out[0, cap), whole characters while they fit;
// cap is at least 2. Gives the units written; *used takes the bytes they came from.
std::size_t console_text(const char *text, std::size_t *used, char16_t *out, std::size_t cap);

#endif

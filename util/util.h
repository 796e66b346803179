// Helpers shared by the program's parts.
#ifndef GIFLS_UTIL_H
#define GIFLS_UTIL_H

#include <cstddef>
#include <cstdio>

// Prints "gifls: what: " and the reason that errno gives on standard error.
void warn_errno(const char *what);

// Flushes and closes fp; on failure warns and gives nonzero.
int fshut(std::FILE *fp);

// Bytes in the well-formed UTF-8 sequence at s[0, len), or 0 when none starts there.
std::size_t utf8_len(const unsigned char *s, std::size_t len);

#endif

// Helpers shared by the program's parts.
#ifndef GIFLS_UTIL_H
#define GIFLS_UTIL_H

#include <cstdio>

// Prints "gifls: what: " and the reason that errno gives on standard error.
void warn_errno(const char *what);

// Flushes and closes fp; on failure warns and gives nonzero.
int fshut(std::FILE *fp);

#endif

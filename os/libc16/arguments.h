// What the starts of the 16-bit programs share: the argument vector, split from
// the command line's text, and the static constructors, run before main.
#ifndef GIFLS_ARGUMENTS_H
#define GIFLS_ARGUMENTS_H

#include <cstddef>

// Splits text[0, len) at blanks and tabs, as DOS and OS/2 programs split a
// command line; a double quote begins or ends a run in which blanks belong to the
// argument, and the quotes themselves are dropped. Puts the arguments into out
// (len + 1 bytes at least), each ended by a NUL, and their addresses into argv
// from argv[1] on, argv[0] the program's name and a null pointer after the last
// (room for (len + 1) / 2 + 2 pointers). Gives the count, the name's among them.
int split_arguments(const char *text, std::size_t len, const char *name, char *out, char **argv);

// Runs the static constructors, in the order the linker put them.
void run_constructors();

#endif

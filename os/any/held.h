// Standard output's lines held in its buffer, and when they fall due: the
// systems with buffered output (POSIX, Windows) tell held_output.cc what they
// buffer and write.
#ifndef GIFLS_HELD_H
#define GIFLS_HELD_H

#include <cstddef>

// Output held longer than this is written.
constexpr unsigned HELD_US = 100 * 1000;

// Standard output is buffered in blocks of size bytes; 0: not at all (a terminal).
void hold_output(std::size_t size);

// len bytes went into standard output's buffer; writes what it holds when that
// has waited HELD_US.
void held_output(std::size_t len);

#endif

// Standard output's lines held in its buffer, and when they fall due: the
// systems with buffered output (POSIX, Windows) tell held_output.cc what they
// buffer and write.
#ifndef GIFLS_HELD_H
#define GIFLS_HELD_H

#include <cstddef>

// Output held longer than this is written.
constexpr unsigned HELD_US = 100 * 1000;

// Standard output is buffered in blocks of size bytes; 0: not at all (a terminal).
// A system whose signals could end the process in the middle of a write (POSIX)
// also gives two calls: written, run on the writing thread once the buffer is
// written, and shield, called around the start of every thread that never
// writes: with true before it, so that the thread starts with those signals
// blocked, and with false after.
void hold_output(std::size_t size, void (*written)() = nullptr, void (*shield)(bool) = nullptr);

// Counts len bytes just put into standard output's buffer, and writes what the
// buffer holds once it has waited HELD_US, when these bytes end a line
// (line_ends).
void held_output(std::size_t len, bool line_ends = true);

// Whether len bytes more fit in standard output's buffer, the block being
// filled, without the stream writing it.
bool held_fits(std::size_t len);

// Brackets the start of a thread that never writes standard output: starting
// true before it, false after.
void start_quiet(bool starting);

#endif

// Output held in standard output's buffer, written once the first of it has
// waited a tenth of a second: the lines of a slow listing (a share's) reach a
// pipe soon, while a fast one fills and writes whole blocks as before.
#include <chrono>
#include <cstdio>

#include "held.h"
#include "system.h"

namespace {

// What the buffer holds, as counted here; the stream writes a full block itself.
struct Held {
    std::size_t size;                            // the buffer's; 0: standard output is not buffered
    std::size_t bytes;                           // held, of the block being filled
    std::chrono::steady_clock::time_point since; // when the first of them came
    void (*written)();                           // the system's, once the buffer is written
    void (*shield)(bool);                        // the system's, around a quiet thread's start
};

Held held = {0, 0, {}, nullptr, nullptr};

} // namespace

// Microseconds that the first byte held has waited.
static std::uint64_t waited_us() {
    auto waited = std::chrono::steady_clock::now() - held.since;
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(waited).count());
}

void hold_output(std::size_t size, void (*written)(), void (*shield)(bool)) {
    held = {size, 0, {}, written, shield};
}

// The clock is read for every line: some 20 ns, where the driver, busy helping
// the workers with a share's slow files, may put many lines between its waits.
void held_output(std::size_t len, bool line_ends) {
    if (held.size == 0 || len == 0)
        return;
    // A block overfilled is written by the stream: what is left of len starts
    // the next. One filled to the brim waits for the next byte.
    bool filled = held.bytes + len > held.size;
    if (held.bytes == 0 || filled)
        held.since = std::chrono::steady_clock::now();
    held.bytes = filled ? (held.bytes + len) % held.size : held.bytes + len;
    if (!filled && line_ends && waited_us() >= HELD_US)
        write_held();
}

bool held_fits(std::size_t len) {
    return held.size == 0 || held.bytes + len <= held.size;
}

void start_quiet(bool starting) {
    if (held.shield != nullptr)
        held.shield(starting);
}

bool output_due(unsigned *wait_us) {
    *wait_us = 0;
    if (held.bytes == 0)
        return false;
    std::uint64_t waited = waited_us();
    if (waited >= HELD_US)
        return true;
    *wait_us = static_cast<unsigned>(HELD_US - waited);
    return false;
}

void write_held() {
    held.bytes = 0;
    std::fflush(stdout);
    if (held.written != nullptr)
        held.written();
}

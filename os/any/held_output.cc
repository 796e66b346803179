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
};

Held held = {0, 0, {}};

} // namespace

// Microseconds that the first byte held has waited.
static std::uint64_t waited_us() {
    auto waited = std::chrono::steady_clock::now() - held.since;
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(waited).count());
}

void hold_output(std::size_t size) {
    held = {size, 0, {}};
}

// The clock is read for every line: some 20 ns, where the driver, busy helping
// the workers with a share's slow files, may put many lines between its waits.
void held_output(std::size_t len) {
    if (held.size == 0 || len == 0)
        return;
    // A block filled is written by the stream: what is left of len starts the next.
    bool filled = held.bytes + len >= held.size;
    if (held.bytes == 0 || filled)
        held.since = std::chrono::steady_clock::now();
    held.bytes = (held.bytes + len) % held.size;
    if (!filled && waited_us() >= HELD_US)
        write_held();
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
}

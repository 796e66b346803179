// The window of the standing search on a system without threads: no read-ahead.
// Each entry is read from the directory, examined and its line finished when the
// driver asks for it, one at a time.
#include "window.h"

namespace {

// The entry read and examined last: the one handed over.
Entry entry;

} // namespace

// Nothing is read ahead, so nothing is held between searches.
void window_begin() {}

const Entry *window_next() {
    Entry &e = entry;
    // Lines held in standard output are written once they have waited a while,
    // before the work on the next entry, which may be slow.
    unsigned wait_us;
    if (output_due(&wait_us))
        write_held();
    for (;;) {
        if (!find_candidate(&e))
            return nullptr;
        examine(&e);
        // No other thread holds a descriptor that could come free.
        if (e.outcome == ENTRY_SHORT)
            e.outcome = ENTRY_UNREADABLE;
        if (e.outcome != ENTRY_SKIPPED)
            break;
    }
    finish_line(&e, false);
    return &e;
}

void window_end() {}

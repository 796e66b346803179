// The window of the standing search on a system without threads: no read-ahead.
// Each entry is read from the directory and examined when the driver asks for it,
// one at a time, and handed over as the read-ahead hands its entries over.
#include "system.h"
#include "window.h"

namespace {

// The entry read and examined last: the one handed over.
Entry entry;

} // namespace

// Nothing is read ahead, so nothing is held between searches.
void window_begin() {}

USHORT window_next(FILEFINDBUF *rec) {
    Entry &e = entry;
    for (;;) {
        if (!find_candidate(&e))
            return ERROR_NO_MORE_FILES;
        examine(&e);
        // No other thread holds a descriptor that could come free.
        if (e.outcome == ENTRY_SHORT)
            e.outcome = ENTRY_UNREADABLE;
        if (e.outcome != ENTRY_SKIPPED)
            break;
    }
    hand_over(&e, rec);
    return NO_ERROR;
}

void window_end() {}

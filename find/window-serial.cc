// The window of the standing search on a system without threads: no read-ahead.
// Each entry is read from the directory, examined and its line finished when the
// driver asks for it, one at a time.
#include "window.h"

namespace {

// The entry read and examined last: the one handed over.
Entry entry;

// Directories of a tree announced so far.
unsigned announced = 0;

} // namespace

// Nothing is read ahead: a search holds only its count of directories.
void window_begin() {
    announced = 0;
}

const Entry *window_next() {
    Entry &e = entry;
    // Lines held in standard output are written once they have waited a while,
    // before the work on the next entry, which may be slow.
    unsigned wait_us;
    if (output_due(&wait_us))
        write_held();
    for (;;) {
        e.outcome = ENTRY_SKIPPED;
        // Every directory but the one announced last is done with.
        if (find_candidate(&e, announced > 0 ? announced - 1 : 0) != CANDIDATE_FOUND)
            return nullptr;
        if (e.outcome == ENTRY_DIRECTORY)
            announced++;
        if (is_no_file(&e))
            return &e;
        // Read ahead by this thread, a directory would only be read twice.
        if (e.outcome == ENTRY_AHEAD)
            continue;
        examine(&e);
        // No other thread holds a descriptor that could come free.
        if (e.outcome == ENTRY_SHORT) {
            e.outcome = ENTRY_UNREADABLE;
            e.reason = ERROR_TOO_MANY_OPEN_FILES;
        }
        if (e.outcome != ENTRY_SKIPPED)
            break;
    }
    finish_line(&e, false);
    return &e;
}

void window_end() {}

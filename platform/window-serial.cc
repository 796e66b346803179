// The window of the standing search on a system without threads: no read-ahead.
// Each entry is read from the directory and examined when the driver asks for it,
// one at a time, and handed over as the read-ahead hands its entries over.
#include <cstring>

#include "system.h"
#include "window.h"

namespace {

// The handle of open_found: the entry handed over.
constexpr HFILE FOUND_HANDLE = 1;

struct Serial {
    Entry entry;
    bool holding;     // whether entry is handed over
    bool opened_once; // whether open_found gave it
    bool open;        // whether it is open now
    std::size_t pos;  // where its reads stand
};

Serial serial;

} // namespace

void window_begin() {
    window_end();
}

USHORT window_next(FILEFINDBUF *rec) {
    Entry &e = serial.entry;
    serial.holding = false;
    serial.opened_once = false;
    serial.open = false;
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
    serial.holding = true;
    hand_over(&e, rec);
    return NO_ERROR;
}

void window_end() {
    serial.holding = false;
    serial.opened_once = false;
    serial.open = false;
}

HFILE open_found(const char *achName) {
    const Entry &e = serial.entry;
    if (!serial.holding || serial.opened_once || e.outcome != ENTRY_LISTED ||
        std::strcmp(achName, e.rec.achName) != 0)
        return NO_FILE;
    serial.opened_once = true;
    serial.open = true;
    serial.pos = 0;
    return FOUND_HANDLE;
}

std::size_t read_found(HFILE hf, unsigned char *buf, std::size_t len) {
    const Entry &e = serial.entry;
    if (hf != FOUND_HANDLE || !serial.open || serial.pos >= e.len)
        return 0;
    std::size_t n = e.len - serial.pos < len ? e.len - serial.pos : len;
    std::memcpy(buf, e.bytes + serial.pos, n);
    serial.pos += n;
    return n;
}

void close_found(HFILE hf) {
    if (hf == FOUND_HANDLE)
        serial.open = false;
}

// The search calls, the same on every system: their arguments checked and their
// count kept, the standing search opened and closed through the system's
// primitives, its entries handed over through the read-ahead window, and the
// entry just handed over opened from what its work read.
#include <cstring>

#include "dosfind.h"
#include "system.h"
#include "window.h"

namespace {

// Whether a search is open on the one handle, as the system would keep it.
bool searching = false;

// Whether the search begun last is one for names, which DosFindNamesTaken tells of.
bool for_names = false;

// The handle of open_found: the entry handed over.
constexpr HFILE FOUND_HANDLE = 1;

// The entry handed over last, which open_found gives, once, as its work read it.
struct Found {
    const Entry *entry; // nullptr once the search moves on or ends
    bool opened_once;   // whether open_found gave it
    bool open;          // whether it is open now
    std::size_t pos;    // where its reads stand
};

Found found = {nullptr, false, false, 0};

} // namespace

// Ends the standing search; false when the system reports an error.
static bool end_search() {
    found = {nullptr, false, false, 0};
    window_end();
    searching = false;
    return system_close();
}

// Puts into rec what the driver is shown of e, the entry that open_found gives
// from now on; false when there is none.
static bool hand_over(const Entry *e, FILEFINDBUF *rec) {
    found = {nullptr, false, false, 0};
    if (e == nullptr)
        return false;
    rec->cbFile = e->rec.cbFile;
    rec->fdateLastWrite = e->rec.fdateLastWrite;
    rec->ftimeLastWrite = e->rec.ftimeLastWrite;
    std::memcpy(rec->achName, e->rec.achName, std::strlen(e->rec.achName) + 1);
    found = {e, false, false, 0};
    return true;
}

// Starts the window of a search that the system has just opened and hands over
// its first entry: NO_ERROR, or ERROR_NO_MORE_FILES, the search ended, when it has none.
static USHORT begin_search(FILEFINDBUF *pfindbuf, USHORT *pcSearch) {
    searching = true;
    window_begin();
    if (!hand_over(window_next(), pfindbuf)) {
        end_search();
        return ERROR_NO_MORE_FILES;
    }
    *pcSearch = 1;
    return NO_ERROR;
}

// Checks what the start of every search takes, then ends the search that stands
// on the handle: a new search on it ends the one before. NO_ERROR, or why no
// search can start, and then the one standing goes on.
static USHORT start_search(HDIR *phdir, FILEFINDBUF *pfindbuf, USHORT cbBuf, USHORT *pcSearch) {
    if (phdir == nullptr || pfindbuf == nullptr || pcSearch == nullptr || *pcSearch == 0)
        return ERROR_INVALID_PARAMETER;
    if (*phdir != HDIR_SYSTEM)
        return ERROR_INVALID_HANDLE;
    if (cbBuf < sizeof *pfindbuf)
        return ERROR_BUFFER_OVERFLOW;
    if (searching)
        end_search();
    *pcSearch = 0;
    for_names = false;
    return NO_ERROR;
}

USHORT DosFindFirst(const char *pszFSpec, HDIR *phdir, USHORT usAttribute, FILEFINDBUF *pfindbuf,
                    USHORT cbBuf, USHORT *pcSearch, ULONG ulReserved) {
    if (pszFSpec == nullptr || (usAttribute & ~FIND_ANY_CASE) != 0 || ulReserved != 0)
        return ERROR_INVALID_PARAMETER;
    USHORT rc = start_search(phdir, pfindbuf, cbBuf, pcSearch);
    if (rc != NO_ERROR)
        return rc;
    rc = system_open(pszFSpec, (usAttribute & FIND_ANY_CASE) != 0);
    if (rc != NO_ERROR)
        return rc;
    return begin_search(pfindbuf, pcSearch);
}

USHORT DosFindNames(const char *const *pszNames, ULONG cNames, ULONG cKnown, HDIR *phdir,
                    FILEFINDBUF *pfindbuf, USHORT cbBuf, USHORT *pcSearch) {
    if (pszNames == nullptr || cNames == 0 || pszNames[0] == nullptr || cKnown > cNames)
        return ERROR_INVALID_PARAMETER;
    USHORT rc = start_search(phdir, pfindbuf, cbBuf, pcSearch);
    if (rc != NO_ERROR)
        return rc;
    rc = system_open_names(pszNames, cNames, cKnown);
    if (rc != NO_ERROR)
        return rc;
    for_names = true;
    return begin_search(pfindbuf, pcSearch);
}

ULONG DosFindNamesTaken(USHORT *pusAttr) {
    USHORT attributes = 0;
    ULONG taken = for_names ? static_cast<ULONG>(names_taken(&attributes)) : 0;
    if (pusAttr != nullptr)
        *pusAttr = attributes;
    return taken;
}

USHORT DosFindNext(HDIR hdir, FILEFINDBUF *pfindbuf, USHORT cbBuf, USHORT *pcSearch) {
    if (hdir != HDIR_SYSTEM || !searching)
        return ERROR_INVALID_HANDLE;
    if (pfindbuf == nullptr || pcSearch == nullptr || *pcSearch == 0)
        return ERROR_INVALID_PARAMETER;
    if (cbBuf < sizeof *pfindbuf)
        return ERROR_BUFFER_OVERFLOW;

    bool got = hand_over(window_next(), pfindbuf);
    *pcSearch = got ? 1 : 0;
    return got ? NO_ERROR : ERROR_NO_MORE_FILES;
}

USHORT DosFindClose(HDIR hdir) {
    if (hdir != HDIR_SYSTEM || !searching)
        return ERROR_INVALID_HANDLE;
    return end_search() ? NO_ERROR : ERROR_INVALID_HANDLE;
}

HFILE open_found(const char *achName) {
    const Entry *e = found.entry;
    if (e == nullptr || found.opened_once || e->outcome != ENTRY_LISTED ||
        std::strcmp(achName, e->rec.achName) != 0)
        return NO_FILE;
    found.opened_once = true;
    found.open = true;
    found.pos = 0;
    return FOUND_HANDLE;
}

std::size_t read_found(HFILE hf, unsigned char *buf, std::size_t len) {
    const Entry *e = found.entry;
    if (hf != FOUND_HANDLE || !found.open || e == nullptr || found.pos >= e->len)
        return 0;
    std::size_t n = e->len - found.pos < len ? e->len - found.pos : len;
    std::memcpy(buf, e->bytes + found.pos, n);
    found.pos += n;
    return n;
}

void close_found(HFILE hf) {
    if (hf == FOUND_HANDLE)
        found.open = false;
}

const char *found_name(HFILE hf) {
    const Entry *e = found.entry;
    if (hf != FOUND_HANDLE || !found.open || e == nullptr)
        return nullptr;
    return e->rec.achName;
}

const StampTime *found_time(HFILE hf) {
    const Entry *e = found.entry;
    if (hf != FOUND_HANDLE || !found.open || e == nullptr)
        return nullptr;
    return &e->when;
}

const char *found_line(HFILE hf) {
    const Entry *e = found.entry;
    if (hf != FOUND_HANDLE || !found.open || e == nullptr || e->line_len == 0)
        return nullptr;
    return e->line;
}

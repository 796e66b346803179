// The search calls: their arguments checked and their count kept, for every system.
#include "dosfind.h"
#include "search.h"

USHORT DosFindFirst(const char *pszFSpec, HDIR *phdir, USHORT usAttribute, FILEFINDBUF *pfindbuf,
                    USHORT cbBuf, USHORT *pcSearch, ULONG ulReserved) {
    // The pointers are tested before *phdir and *pcSearch are read. A refusal here or in the two
    // checks below leaves a standing search and *pcSearch as they were.
    if (pszFSpec == nullptr || phdir == nullptr || pfindbuf == nullptr || pcSearch == nullptr ||
        (usAttribute & ~FIND_ANY_CASE) != 0 || ulReserved != 0 || *pcSearch == 0)
        return ERROR_INVALID_PARAMETER;
    if (*phdir != HDIR_SYSTEM)
        return ERROR_INVALID_HANDLE;
    if (cbBuf < sizeof *pfindbuf)
        return ERROR_BUFFER_OVERFLOW;

    // A new search on the standing handle ends the one before it.
    if (search_standing())
        search_end();
    USHORT rc = search_begin(pszFSpec, (usAttribute & FIND_ANY_CASE) != 0, pfindbuf);
    *pcSearch = rc == NO_ERROR ? 1 : 0;
    return rc;
}

USHORT DosFindNext(HDIR hdir, FILEFINDBUF *pfindbuf, USHORT cbBuf, USHORT *pcSearch) {
    if (hdir != HDIR_SYSTEM || !search_standing())
        return ERROR_INVALID_HANDLE;
    // A search that finds nothing more sets *pcSearch to 0, which is refused here, so the caller
    // must set it again before another call.
    if (pfindbuf == nullptr || pcSearch == nullptr || *pcSearch == 0)
        return ERROR_INVALID_PARAMETER;
    if (cbBuf < sizeof *pfindbuf)
        return ERROR_BUFFER_OVERFLOW;

    // Running out of files does not end the search at this level; DosFindClose is still the
    // caller's to call.
    USHORT rc = search_next(pfindbuf);
    *pcSearch = rc == NO_ERROR ? 1 : 0;
    return rc;
}

USHORT DosFindClose(HDIR hdir) {
    if (hdir != HDIR_SYSTEM || !search_standing())
        return ERROR_INVALID_HANDLE;
    return search_end() ? NO_ERROR : ERROR_INVALID_HANDLE;
}

// A search on Windows for names given outright, one directory's: each name is
// read as a search of its own, and what it finds handed over, name after name.
#include <cwchar>

#include "layer.h"

#include "system.h"

Names named = {nullptr, 0, 0, false, false, false, 0, {}};

// Whether the name part of a pattern, name[0, len), holds a wildcard.
static bool has_wildcard(const wchar_t *name, std::size_t len) {
    for (std::size_t i = 0; i < len; i++)
        if (name[i] == L'*' || name[i] == L'?')
            return true;
    return false;
}

// Begins the reading of the name at named.next, through a handle of its own,
// as system_open begins a search for it alone; false, the search ended before
// it, when there is none left, it lies in another directory than the first, it
// cannot be searched, or it holds a wildcard: a pattern is the driver's to
// search alone (with -R, through its directory's tree).
static bool begin_name() {
    wchar_t wide[WIDE_MAX];
    std::size_t len;
    std::size_t dir_len;
    bool literal;
    bool ok = named.next < named.count &&
              take_pattern(named.names[named.next], wide, &len, &dir_len, &literal) == NO_ERROR &&
              literal == named.literal && dir_len == named.dir_len &&
              !has_wildcard(wide + dir_len, len - dir_len) &&
              std::wmemcmp(wide, named.dir, dir_len) == 0 &&
              open_directory(wide, dir_len, literal, &standing.listed) == NO_ERROR;
    if (!ok) {
        named.count = named.next;
        return false;
    }
    restart_listing(false);
    named.begun = true;
    named.found = false;
    return true;
}

bool next_named(Entry *e) {
    for (;;) {
        if (!named.begun && !begin_name())
            return false;
        if (next_candidate(e)) {
            named.found = true;
            return true;
        }
        NtClose(standing.listed);
        standing.listed = INVALID_HANDLE_VALUE;
        named.begun = false;
        if (!named.found || standing.failure != nt::SUCCESS) {
            standing.failure = nt::SUCCESS;
            named.count = named.next;
            return false;
        }
        named.next++;
    }
}

// Opens the directory of the first name, for the files to be opened relative to
// it; one that will not open ends the search before the first name.
// Each name is read all the same, known to be a file or not: its entry gives its
// spelling and its ID.
USHORT system_open_names(const char *const *names, std::size_t count, std::size_t) {
    wchar_t wide[WIDE_MAX];
    std::size_t len;
    named = {names, count, 0, false, false, false, 0, {}};
    standing.tree = false;
    standing.listed = INVALID_HANDLE_VALUE;
    standing.dir = INVALID_HANDLE_VALUE;
    if (take_pattern(names[0], wide, &len, &named.dir_len, &named.literal) != NO_ERROR ||
        open_directory(wide, named.dir_len, named.literal, &standing.dir) != NO_ERROR) {
        named.count = 0;
        return NO_ERROR;
    }
    std::wmemcpy(named.dir, wide, named.dir_len);
    return NO_ERROR;
}

std::size_t names_taken(USHORT *attributes) {
    *attributes = 0;
    return named.names != nullptr ? named.next : 0;
}

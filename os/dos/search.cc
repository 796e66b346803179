// The directory search on DOS: INT 21h functions 4Eh and 4Fh on a disk transfer
// area of the search's own. DOS matches the pattern by its own rules, letters in
// any case, and with attribute 0 finds ordinary and read-only files only: no
// directories, hidden or system files, no volume label. The work on each file
// found is one open, one read of its first bytes and one close; its size, date
// and time are those the directory holds, as the search gave them.
#include <cstdio>
#include <cstring>

#include "int21.h"
#include "system.h"

namespace {

// The disk transfer area that functions 4Eh and 4Fh fill, as DOS lays it out.
struct [[gnu::packed]] Dta {
    unsigned char reserved[21]; // DOS's own state of the search
    unsigned char attribute;
    std::uint16_t time;
    std::uint16_t date;
    std::uint32_t size;
    char name[13];
};
static_assert(sizeof(Dta) == 43, "DOS fills 43 bytes");

// The attributes that are not those of an ordinary file: hidden, system, volume
// label and directory.
constexpr unsigned char NOT_ORDINARY = 0x02 | 0x04 | 0x08 | 0x10;

// The one standing search, held here as DOS holds it: in the transfer area.
struct Search {
    Dta dta;
    bool first_held;        // whether the entry of function 4Eh is yet to be handed over
    std::uint8_t open_mode; // function 3Dh's: read access, denying others nothing from DOS 3 on
    std::size_t dir_len;    // bytes of the pattern's directory part, drive included
    char path[CCHMAXPATH + CCHMAXNAME + 1];
};

Search standing;

// A search for names given outright, each searched as a pattern alone, in turn,
// and how far it has come.
struct Names {
    const char *const *names; // nullptr in a search for a pattern
    std::size_t count;        // names it may take: it ends before names[count]
    std::size_t next;         // the name being searched, or the next to be
    bool begun;               // whether the name at next is being searched
    bool found;               // whether it has found an ordinary file
};

Names named;

} // namespace

// The bytes of pattern's directory part, up to its last '\\', '/' or ':', in
// *dir_len: ERROR_FILENAME_EXCED_RANGE when it is too long for DOS,
// ERROR_FILE_NOT_FOUND when it has no name part.
static USHORT split(const char *pattern, std::size_t *dir_len) {
    std::size_t len = std::strlen(pattern);
    if (len >= CCHMAXPATH)
        return ERROR_FILENAME_EXCED_RANGE;
    std::size_t at = len;
    while (at > 0 && pattern[at - 1] != '\\' && pattern[at - 1] != '/' && pattern[at - 1] != ':')
        at--;
    *dir_len = at;
    return at == len ? ERROR_FILE_NOT_FOUND : NO_ERROR;
}

// Starts function 4Eh's search for pattern on the transfer area; the first entry
// waits in it.
static USHORT search_first(const char *pattern) {
    DosRegs first = {0x4E00, 0, 0, offset_of(pattern)};
    if (int21(&first))
        return first.ax != NO_ERROR ? first.ax : ERROR_FILE_NOT_FOUND;
    standing.first_held = true;
    return NO_ERROR;
}

// Sets the transfer area and the mode that files are opened in, and keeps the
// directory part of pattern, dir_len bytes, to open the files found by.
static void prepare(const char *pattern, std::size_t dir_len) {
    std::memcpy(standing.path, pattern, dir_len);
    standing.dir_len = dir_len;
    // DOS 2 knows no sharing modes: read access alone.
    DosRegs version = {0x3000, 0, 0, 0};
    int21(&version);
    standing.open_mode = (version.ax & 0xFF) >= 3 ? 0x40 : 0x00;
    DosRegs set = {0x1A00, 0, 0, offset_of(&standing.dta)};
    int21(&set);
}

USHORT system_open(const char *pattern, bool) {
    named.names = nullptr;
    std::size_t dir_len;
    USHORT rc = split(pattern, &dir_len);
    if (rc != NO_ERROR)
        return rc;
    prepare(pattern, dir_len);
    return search_first(pattern);
}

// The names are searched one after another in the directory of the first, known
// to be files or not: the search tells the size and time. One that cannot be
// searched ends the search before it.
USHORT system_open_names(const char *const *names, std::size_t count, std::size_t) {
    named = {names, count, 0, false, false};
    std::size_t dir_len;
    if (split(names[0], &dir_len) != NO_ERROR)
        named.count = 0;
    else
        prepare(names[0], dir_len);
    return NO_ERROR;
}

std::size_t names_taken(USHORT *attributes) {
    *attributes = 0;
    return named.names != nullptr ? named.next : 0;
}

// Hands over the entry that function 4Eh found, then each that 4Fh finds.
static bool next_found(Entry *e) {
    for (;;) {
        if (!standing.first_held) {
            DosRegs next = {0x4F00, 0, 0, 0};
            if (int21(&next))
                return false;
        }
        standing.first_held = false;
        const Dta &d = standing.dta;
        std::size_t len = strnlen(d.name, sizeof d.name);
        if ((d.attribute & NOT_ORDINARY) != 0 || len == 0 ||
            len > static_cast<std::size_t>(CCHMAXNAME))
            continue;
        std::memcpy(e->rec.achName, d.name, len);
        e->rec.achName[len] = '\0';
        e->rec.cbFile = d.size;
        e->stamp = static_cast<std::int64_t>(std::uint32_t{d.date} << 16 | d.time);
        e->hint = d.attribute;
        return true;
    }
}

// Starts the search for the name at named.next, in the directory of the first;
// false, the search ended before it, when there is none left, or it lies in
// another directory, or it finds nothing.
static bool begin_name() {
    const char *name = named.next < named.count ? named.names[named.next] : nullptr;
    std::size_t dir_len;
    if (name == nullptr || split(name, &dir_len) != NO_ERROR || dir_len != standing.dir_len ||
        std::memcmp(name, standing.path, dir_len) != 0 || search_first(name) != NO_ERROR) {
        named.count = named.next;
        return false;
    }
    named.begun = true;
    named.found = false;
    return true;
}

// Hands over what the names find, name after name; a name that finds no ordinary
// file ends the search before it, for the driver to ask whether it is a directory.
bool find_candidate(Entry *e) {
    if (named.names == nullptr)
        return next_found(e);
    for (;;) {
        if (!named.begun && !begin_name())
            return false;
        if (next_found(e)) {
            named.found = true;
            return true;
        }
        named.begun = false;
        if (!named.found) {
            named.count = named.next;
            return false;
        }
        named.next++;
    }
}

// Opens e's file in the searched directory with function 3Dh, for reading (and,
// from DOS 3 on, denying others nothing); reads its first bytes with 3Fh; closes
// it with 3Eh.
void examine(Entry *e) {
    std::size_t len = std::strlen(e->rec.achName);
    std::memcpy(standing.path + standing.dir_len, e->rec.achName, len + 1);
    e->len = 0;
    e->outcome = ENTRY_UNREADABLE;
    DosRegs open = {static_cast<std::uint16_t>(0x3D00 | standing.open_mode), 0, 0,
                    offset_of(standing.path)};
    if (int21(&open))
        return;
    std::uint16_t handle = open.ax;
    e->outcome = ENTRY_LISTED;
    while (e->len < FOUND_BYTES) {
        DosRegs read = {0x3F00, handle, static_cast<std::uint16_t>(FOUND_BYTES - e->len),
                        offset_of(e->bytes + e->len)};
        if (int21(&read) || read.ax == 0)
            break;
        e->len = static_cast<std::uint8_t>(e->len + read.ax);
    }
    DosRegs close = {0x3E00, handle, 0, 0};
    int21(&close);
}

// The date and time go over as the directory holds them: DOS packs them the same way.
// DOS has no threads, and its dates are local already.
void prepare_stamps() {}

// DOS knows no zone: the packed stamp alone tells the time.
void pack_stamp(Entry *e, bool) {
    e->when = {0, 0, false};
    e->rec.fdateLastWrite = static_cast<std::uint16_t>(e->stamp >> 16);
    e->rec.ftimeLastWrite = static_cast<std::uint16_t>(e->stamp);
}

// A search of DOS holds nothing open.
bool system_close() {
    return true;
}

int put_out(const char *text) {
    return fputs(text, stdout);
}

int write_error_reason(int err) {
    return err;
}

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
// label, directory, and the device bit that some DOSes set on a device's entry.
constexpr unsigned char NOT_ORDINARY = 0x02 | 0x04 | 0x08 | 0x10 | 0x40;

// Room for a path that function 60h makes canonical: it writes 128 bytes at most.
constexpr std::size_t CANONICAL_ROOM = 128;

// The one standing search, held here as DOS holds it: in the transfer area.
struct Search {
    Dta dta;
    bool first_held;        // whether the entry of function 4Eh is yet to be handed over
    std::uint8_t open_mode; // function 3Dh's: read access, denying others nothing from DOS 3 on
    std::size_t dir_len;    // bytes of the directory in path, drive included
    char path[CANONICAL_ROOM + CCHMAXNAME + 1];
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
    std::size_t dir_len;      // bytes of the directory part of names[0], as typed
};

Names named;

} // namespace

// Where the directory part of a path ends: after its last '\\', '/' or ':'.
static std::size_t directory_end(const char *path, std::size_t len) {
    while (len > 0 && path[len - 1] != '\\' && path[len - 1] != '/' && path[len - 1] != ':')
        len--;
    return len;
}

// Puts into out (CANONICAL_ROOM bytes) the directory that pattern searches, as
// DOS spells it canonically (function 60h, from DOS 3 on): drive, root and every
// directory, "." and ".." resolved, ending in '\\'. A name found there and put
// after it makes a path that DOS takes, however the pattern reached the
// directory. On DOS 2, the pattern's own directory part. The length, or 0 when
// nothing can be searched.
static std::size_t search_directory(const char *pattern, std::size_t len, bool dos3, char *out) {
    std::size_t dir_len = directory_end(pattern, len);
    if (!dos3 || dir_len == 0) {
        std::memcpy(out, pattern, dir_len);
        return dir_len == len ? 0 : dir_len;
    }
    DosRegs canonical = {0x6000, 0, 0, 0};
    if (int21(&canonical, pattern, out))
        return 0;
    std::size_t got = strnlen(out, CANONICAL_ROOM);
    return got == CANONICAL_ROOM ? 0 : directory_end(out, got);
}

// Sets the transfer area and the mode that files are opened in, and keeps the
// directory that pattern searches, as DOS spells it, to open the files found
// by: NO_ERROR, or why nothing can be searched.
static USHORT prepare(const char *pattern) {
    std::size_t len = std::strlen(pattern);
    if (len >= CCHMAXPATH)
        return ERROR_FILENAME_EXCED_RANGE;
    // DOS 2 knows no sharing modes: read access alone.
    DosRegs version = {0x3000, 0, 0, 0};
    int21(&version);
    bool dos3 = (version.ax & 0xFF) >= 3;
    standing.open_mode = dos3 ? 0x40 : 0x00;
    standing.dir_len = search_directory(pattern, len, dos3, standing.path);
    if (standing.dir_len == 0 && directory_end(pattern, len) != 0)
        return ERROR_PATH_NOT_FOUND;
    if (directory_end(pattern, len) == len)
        return ERROR_FILE_NOT_FOUND;
    DosRegs set = {0x1A00, 0, 0, offset_of(&standing.dta)};
    int21(&set);
    return NO_ERROR;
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

USHORT system_open(const char *pattern, bool) {
    named.names = nullptr;
    USHORT rc = prepare(pattern);
    return rc != NO_ERROR ? rc : search_first(pattern);
}

// The names are searched one after another in the directory of the first, known
// to be files or not: the search tells the size and time. One that cannot be
// searched ends the search before it.
USHORT system_open_names(const char *const *names, std::size_t count, std::size_t) {
    std::size_t len = std::strlen(names[0]);
    named = {names, count, 0, false, false, directory_end(names[0], len)};
    if (prepare(names[0]) != NO_ERROR)
        named.count = 0;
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
    std::size_t len = name != nullptr ? std::strlen(name) : 0;
    if (name == nullptr || len >= CCHMAXPATH || directory_end(name, len) != named.dir_len ||
        directory_end(name, len) == len || std::memcmp(name, named.names[0], named.dir_len) != 0 ||
        search_first(name) != NO_ERROR) {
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
    // A device (NUL, CON.GIF: DOS takes any extension for a device's name) is
    // no file: IOCTL 4400h tells, before anything is read from it.
    DosRegs info = {0x4400, handle, 0, 0};
    bool device = int21(&info) || (info.dx & 0x80) != 0;
    e->outcome = device ? ENTRY_SKIPPED : ENTRY_LISTED;
    while (!device && e->len < FOUND_BYTES) {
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

// DOS runs one program at a time: the reader of a pipe, a file, starts only once
// gifls has ended, so that no held line is due before.
bool output_due(unsigned *wait_us) {
    *wait_us = 0;
    return false;
}

void write_held() {}

int write_error_reason(int err) {
    return err;
}

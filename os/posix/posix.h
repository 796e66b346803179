// Pieces of the POSIX search that need no system: name matching and time packing.
#ifndef GIFLS_POSIX_H
#define GIFLS_POSIX_H

#include <cstdint>
#include <ctime>

#include "stamp.h"

// Tells whether name matches the wildcard pattern: '*' any run, '?' one character.
// With any_case, the letters A-Z and a-z match without regard to case.
bool match_name(const char *pattern, const char *name, bool any_case = false);

// Whether name holds a letter A-Z or a-z, the characters that any_case changes.
bool has_letter(const char *name);

// Whether name holds a wildcard, '*' or '?'.
bool has_wildcard(const char *name);

// What a status call tells of a file.
struct FileStatus {
    bool regular;
    std::uint64_t size;
    std::int64_t mtime;   // seconds since the epoch
    std::uint64_t device; // with inode, tells one file from another; no more
    std::uint64_t inode;
};

// Takes the status of name in the directory dfd, links followed, or of the open
// file dfd itself when name is empty. False when it cannot be taken.
bool status_at(int dfd, const char *name, FileStatus *status);

// Opens the directory dir for the lookups of names in it, and the opens of its
// files, not for reading its entries where the system allows: so that a
// directory that may be searched but not read (mode 711) serves. -1 on failure.
int open_for_lookups(const char *dir);

// Whether the volume of the directory open on dfd (AT_FDCWD: the current one)
// may hold '*' or '?' in a name. Where it cannot, a pattern is never looked up
// as a name: an SMB client fails the lookup of such a name, and smbnetfs then
// refuses the whole server for a while. False too when the volume cannot be
// asked.
bool holds_wildcards(int dfd);

// What came of opening an entry for reading.
enum Opened {
    OPENED,        // a regular file, open for reading, its status taken from that descriptor
    OPEN_NOT_FILE, // not a regular file, or not there: nothing was opened for reading
    OPEN_REFUSED,  // a regular file that would not open
    OPEN_SHORT,    // no descriptor to be had for it
    OPEN_LINK,     // a link where the directory told of a regular file
    OPEN_NO_WAY,   // the way asked for is not to be had here
};

// Opens for reading the regular file that name, in the directory dfd, is or
// leads to, with one lookup of the name: what the lookup finds is held without
// being opened, its type is taken from that, and only a regular file is opened,
// from what is held. OPEN_NO_WAY where the system cannot do that, for want of a
// descriptor or for good, or, unless the name is changing (it has changed since
// the directory was read), where two lookups by name cost less (on a local
// disk): then nothing is held, and the name is to be looked up by name.
Opened open_resolved(int dfd, const char *name, bool changing, int *fd, FileStatus *status);

// The local zone's changes of offset from UTC over the years a stamp holds.
constexpr unsigned ZONE_CHANGES = 1024;
struct ZoneTable {
    bool usable;    // whether it holds every change, and the zone counts no leap seconds
    unsigned count; // changes held; the first is the offset at the start
    std::int64_t at[ZONE_CHANGES]; // the first second of each offset, in order
    long offset[ZONE_CHANGES];     // seconds east of UTC
};

// Learns the local zone, TZ honoured, into *zone: some thousands of calls of
// localtime_r, once, so that packing then needs none.
void learn_zone(ZoneTable *zone);

// Packs a time in seconds since the epoch as local time, TZ honoured: from
// zone, learnt of the same zone, or, where it is nullptr or does not serve,
// from localtime_r. *offset, when given, takes the offset from UTC in force at t.
DosStamp pack_time(std::time_t t, const ZoneTable *zone = nullptr, long *offset = nullptr);

#endif

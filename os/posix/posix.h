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

// What a status call tells of a file.
struct FileStatus {
    bool regular;
    std::uint64_t size;
    std::int64_t mtime; // seconds since the epoch
};

// Takes the status of name in the directory dfd, links followed, or of the open
// file dfd itself when name is empty. False when it cannot be taken.
bool status_at(int dfd, const char *name, FileStatus *status);

// Opens the directory dir for the lookups of names in it, and the opens of its
// files, not for reading its entries where the system allows: so that a
// directory that may be searched but not read (mode 711) serves. -1 on failure.
int open_for_lookups(const char *dir);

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

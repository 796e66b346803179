// Pieces of the POSIX search that need no system: name matching and time packing.
#ifndef GIFLS_POSIX_H
#define GIFLS_POSIX_H

#include <cerrno>
#include <cstdint>
#include <ctime>

#include <sys/stat.h>

#include "stamp.h"
#include "system.h"
#include "walk.h"

// Whether name matches the wildcard pattern: '*' any run, '?' one character.
// With any_case, the letters A-Z and a-z match without regard to case.
bool match_name(const char *pattern, const char *name, bool any_case = false);

// Whether name holds a letter A-Z or a-z, the characters that any_case changes.
bool has_letter(const char *name);

// Whether name holds a wildcard, '*' or '?'.
bool has_wildcard(const char *name);

// Whether name holds a character that Windows reserves, \\ : * ? " < > |,
// which the volumes that holds_wildcards rules out cannot hold.
bool has_reserved(const char *name);

// Whether a call failed with err for want of descriptors.
inline bool short_of_descriptors(int err) {
    return err == EMFILE || err == ENFILE;
}

// The result code for a call that failed with err: the code of system.h that
// names the reason, else ERROR_ERRNO + err, the system's own reason.
inline USHORT reason_code(int err) {
    switch (err) {
    case EACCES:
    case EPERM:
        return ERROR_ACCESS_DENIED;
    case EMFILE:
    case ENFILE:
        return ERROR_TOO_MANY_OPEN_FILES;
    case ENAMETOOLONG:
        return ERROR_FILENAME_EXCED_RANGE;
    case EIO:
        return ERROR_READ_FAULT;
    case ENOENT:
        return ERROR_PATH_NOT_FOUND;
    default:
        return err > 0 && err < ERROR_ERRNO_END - ERROR_ERRNO
                   ? static_cast<USHORT>(ERROR_ERRNO + err)
                   : ERROR_READ_FAULT;
    }
}

// Whether a lookup that failed with err found nothing there: the name is gone,
// or a directory on its way is no directory now.
inline bool gone(int err) {
    return err == ENOENT || err == ENOTDIR;
}

// What a status call gives of a file.
struct FileStatus {
    bool regular;
    std::uint64_t size;
    std::int64_t mtime;   // seconds since the epoch
    std::uint64_t device; // with inode, identifies the file; nothing more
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
// may hold '*' or '?' in a name, and the other characters that Windows
// reserves. Where it cannot, a name that holds one is never looked up: an SMB
// client fails the lookup of such a name, and smbnetfs then refuses the whole
// server for a while. False too when the volume cannot be asked.
bool holds_wildcards(int dfd);

// What came of opening an entry for reading.
enum Opened {
    OPENED,        // a regular file, open for reading, its status taken from that descriptor
    OPEN_NOT_FILE, // not a regular file, or not there: nothing was opened for reading
    OPEN_REFUSED,  // a regular file that would not open, or whose status failed: errno tells why
    OPEN_SHORT,    // no descriptor to be had for it
    OPEN_LINK,     // a link where the directory listed a regular file
    OPEN_NO_WAY,   // the way asked for is not to be had here
};

// Opens for reading the regular file that name, in the directory dfd, is or
// leads to, with one lookup of the name: what the lookup finds is held without
// being opened, its type is taken from that, and only a regular file is opened,
// from what is held, so that no link is followed twice and no device opened.
// OPEN_NO_WAY where the system cannot do that, for want of a descriptor or for
// good: then nothing is held, and the name is to be looked up by name.
Opened open_resolved(int dfd, const char *name, int *fd, FileStatus *status);

// The walk of a tree, by directory descriptors (tree.cc, over os/any/walk.cc).

// What the walk gives the search of an entry that may be a file, or of a
// subdirectory to read ahead.
struct TreeEntry {
    const char *name;   // valid until the next step
    unsigned char type; // TREE_FILE: its type as the directory gave it; TREE_SUBDIRECTORY: DT_DIR
};

// Reading a directory's entries, one directory at a time, from its descriptor,
// which the reading leaves open (read_dir.cc; linux/read_dir.cc).

// Begins reading the entries of the directory open on fd, from its start; false
// when it cannot be read.
bool dir_begin(int fd);

// The next entry of the directory being read: its name, valid until the next
// call, and its type as the directory gives it (DT_UNKNOWN where it gives none).
// False at its end, or on an error, which dir_error then gives.
bool dir_next(const char **name, unsigned char *type);

// The errno value of the error that ended the read last, given once: 0 when
// the read came to the directory's end, and when it has been given already.
int dir_error();

// Ends the reading of the directory, whatever is left of it.
void dir_end();

// Reads the entries of the directory open on fd ahead of the walk, which
// enters it later: where they fit in a listing kept for it (on Linux), all of
// them, which dir_begin_listed then serves; else the first, so that its read
// later finds them in memory. Any thread; fd stays open.
void dir_read_ahead(int fd);

// Begins reading the entries of the directory open on fd, whose status is st,
// as dir_begin does: from its listing read ahead, where one of that directory
// is kept whole, read since it last changed.
bool dir_begin_listed(int fd, const struct stat &st);

// The subdirectories the walk tells of ahead, past the next it enters, for
// their entries to be read ahead whole: 0 where no listing is kept.
unsigned dir_lists_ahead();

// Begins the walk of the tree whose root is the directory open on root, which
// the walk takes over, named by path, by which it is opened again once it has
// had to be closed. Each directory announced is held open (tree_held) until the
// window lets go of it; tree_next and tree_end (walk.h) go on and end the walk.
void tree_begin(int root, const char *path);

// The descriptor, in the calling thread's table (borrow_descriptor), of the
// directory that hold number held keeps open while the window may hold entries
// of it. -1 with errno on failure.
int tree_held(unsigned held);

// The same for the parent that hold held keeps, of the subdirectories the walk
// told of ahead after its directory (walk_parent_held); -1 where it keeps none.
int tree_parent_held(unsigned held);

// How a worker holds its descriptors.
enum Table {
    TABLE_SHARED,    // on the process's table
    TABLE_COPY,      // on a copy of it, its own
    TABLE_BORROWING, // on a table of its own that holds nothing of the process's
                     // but the standard streams: it borrows what it needs
};

// How worker number is to hold its descriptors.
Table table_for(unsigned number);

// Whether a thread on a table of its own can borrow the process's descriptors
// (borrow_descriptor). The system is asked until it gives an answer that holds
// for good.
bool can_borrow();

// The descriptor, on the calling thread's table, of what descriptor fd of the
// process's table is open on: fd itself on a thread that shares that table; on
// a worker that borrows, a copy, taken once for each key and closed at the
// next, or when the thread ends. -1 with errno on failure.
int borrow_descriptor(int fd, std::uint64_t key);

// The local zone's changes of offset from UTC over the years a stamp holds.
constexpr unsigned ZONE_CHANGES = 1024;
struct ZoneTable {
    bool usable;    // whether it holds every change: a zone read from a file of the
                    // time zone database, every transition of it seen, no leap seconds
    unsigned count; // changes held; the first is the offset at the start
    std::int64_t at[ZONE_CHANGES]; // the first second of each offset, in order
    long offset[ZONE_CHANGES];     // seconds east of UTC
};

// Learns the local zone, TZ honoured, into *zone: some thousands of calls of
// localtime_r, once, so that packing then needs none. For a rule given in TZ,
// or a zone that counts leap seconds, the table is left unusable, and
// localtime_r serves.
void learn_zone(ZoneTable *zone);

// Packs a time in seconds since the epoch as local time, TZ honoured: from
// zone, learnt of the same zone, or, where it is nullptr or does not serve,
// from localtime_r. *when, if given, takes t, the offset from UTC in force then,
// and how far the broken-down time the stamp was packed from lags t plus that
// offset (the leap seconds of a zone that counts them).
DosStamp pack_time(std::time_t t, const ZoneTable *zone = nullptr, StampTime *when = nullptr);

#endif

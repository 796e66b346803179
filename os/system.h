// What a system supplies to gifls: everything a new system must write, and
// nothing else. The search calls (find/dosfind.h) and the read-ahead window
// beneath them are the same on every system; they, and the driver, come down to
// what this header declares. A new system writes, in a folder of its own under
// os/, chosen in CMake:
//   sizes.h       its limits (os/any/sizes.h serves systems with long paths)
//   the search    system_open, system_open_names, names_taken, find_candidate,
//                 examine, prepare_stamps, pack_stamp, system_close
//   attributes    DosQFileMode
//   paths         name_offset, trim_separators, name_bytes, path_back,
//                 path_separator, takes_switches
//   output        buffer_output, put_out, put_line, output_due, write_held,
//                 write_error_reason
//   help          usage_text, switch_hint
// and, where it has threads and the read-ahead runs:
//   workers       start_worker, join_worker, worker_begin, processors,
//                 processor_idle, clock_us
//   the monitor   lock_window, unlock_window, wait_window, wait_window_soon,
//                 notify_window
// os/any/ holds what several systems share. For a system with the C++ library's
// threads: start_worker and join_worker (workers.cc), the monitor and clock_us
// (monitor.cc), processors as the machine's count and processor_idle as always
// idle (processors.cc), and worker_begin where every thread shares the
// process's descriptors (table.cc).
// Besides: output_due and write_held where output is buffered
// (held_output.cc); the paths of systems with drives (path-drive.cc); name_bytes
// and path_back where a name's bytes are the name itself (name_bytes.cc); and
// for DOS and OS/2, the search for names, the stamps and the output
// (search16.cc).
#ifndef GIFLS_SYSTEM_H
#define GIFLS_SYSTEM_H

#include <cstddef>
#include <cstdint>

#include "sizes.h"

typedef std::uint16_t USHORT;
typedef unsigned long ULONG;

// Result codes; 0 is success.
constexpr USHORT NO_ERROR = 0;
constexpr USHORT ERROR_FILE_NOT_FOUND = 2;
constexpr USHORT ERROR_PATH_NOT_FOUND = 3;
constexpr USHORT ERROR_ACCESS_DENIED = 5;
constexpr USHORT ERROR_INVALID_HANDLE = 6;
constexpr USHORT ERROR_NO_MORE_FILES = 18;
constexpr USHORT ERROR_READ_FAULT = 30; // the device failed to answer, as EIO tells
constexpr USHORT ERROR_INVALID_PARAMETER = 87;
constexpr USHORT ERROR_BUFFER_OVERFLOW = 111;
constexpr USHORT ERROR_FILENAME_EXCED_RANGE = 206;
constexpr USHORT ERROR_DIRECTORY = 267; // a path on the way is no directory
constexpr USHORT ERROR_TOO_MANY_OPEN_FILES = 4;
// Of gifls's own, for a search of a tree: a directory met in the walk that is the
// same as one on its own path, and one that, closed for want of descriptors and
// opened again, is no longer the directory it was.
constexpr USHORT ERROR_DIRECTORY_LOOP = 0x4001;
constexpr USHORT ERROR_DIRECTORY_CHANGED = 0x4002;
// Of gifls's own: a failure that no code above tells, given as the system's own
// reason, an errno value err, as ERROR_ERRNO + err.
constexpr USHORT ERROR_ERRNO = 0x5000;
constexpr USHORT ERROR_ERRNO_END = 0x6000;

// One found directory entry.
struct FILEFINDBUF {
    std::uint64_t cbFile;         // size in bytes
    std::uint16_t fdateLastWrite; // day 0-4, month 5-8, years since 1980 9-15
    std::uint16_t ftimeLastWrite; // seconds/2 0-4, minutes 5-10, hours 11-15
    USHORT attrFile;              // FILE_DIRECTORY for a directory of a search of a tree, else 0
    char achName[CCHMAXNAME + 1]; // no drive or directory, NUL-terminated
};

// The last-write time as seconds since the epoch and the local zone's offset
// from UTC in force then; zoned is false where the system knows no zone (DOS),
// and the packed stamp alone tells the time. The local date and time the stamp
// was packed from is unix_time + utc_offset - lag, its second 60 where leap.
struct StampTime {
    std::int64_t unix_time;
    std::int32_t utc_offset; // seconds east of UTC
    bool zoned;
    std::int32_t lag; // the leap seconds a zone that counts them has had, else 0
    bool leap;        // the time is a leap second, 23:59:60, of such a zone
};

// Bytes of a found file that the search reads: its first FOUND_BYTES bytes, or
// all of it when it is shorter.
constexpr std::size_t FOUND_BYTES = 16;

// Room in an entry for its finished line: the lines of all but long names.
constexpr std::size_t LINE_ROOM = 96;
static_assert(LINE_ROOM <= 256, "a finished line's length is kept in a byte");

// What became of one entry.
enum Outcome : unsigned char {
    ENTRY_LISTED, // an ordinary file, opened, its status taken and its first bytes read
    // An ordinary file that could not be opened, or whose status or first bytes
    // could not be read: handed over, never listed; e->reason tells why.
    ENTRY_UNREADABLE,
    ENTRY_SHORT,   // an ordinary file whose open failed for want of a descriptor
    ENTRY_SKIPPED, // not an ordinary file, or no longer there
    // In a search of a tree, put there by find_candidate and never examined:
    ENTRY_DIRECTORY,   // a directory entered: the entries after it, up to the next, lie in it
    ENTRY_NOT_ENTERED, // a directory met in the walk and not entered, e->reason telling why
    // In a search of a tree, put there by find_candidate: a subdirectory that the
    // walk enters later, for examine to read ahead where its files come slow, or
    // where workers wait for the walk; the window skips it otherwise. Never handed over: once
    // examined or skipped, it is ENTRY_SKIPPED.
    ENTRY_AHEAD,
    // Put there by find_candidate, never examined: the directory being read
    // could not be read on, e->reason telling why; the entries read of it before
    // stay. In a search of a tree, the walk goes on with what it has yet to
    // enter; any other search ends with it.
    ENTRY_FAILED,
};

// One entry of the search, on a cache line's bounds. What the reader of the
// directory writes comes first, the name with it, so that for most names it
// writes one cache line, which the threads after it have last written.
struct alignas(64) Entry {
    std::uint32_t hint; // what the directory told of the entry, in the system's terms
    std::uint16_t dir;  // in a search of a tree, the system's: which directory the entry lies in
    Outcome outcome;
    std::uint8_t line_len; // bytes of the finished line; 0: not finished (too long for line)
    FILEFINDBUF rec;       // achName from the directory; the rest from it or from the work
    std::int64_t stamp;    // the last-write time as the system gives it, once examined
    std::uint8_t len;      // bytes read, at most FOUND_BYTES
    unsigned char bytes[FOUND_BYTES];
    StampTime when; // the time of the stamp, put there by pack_stamp
    // ENTRY_DIRECTORY and ENTRY_NOT_ENTERED: the directory's depth below the root
    // (the root's 0; achName holds its name, empty for the root), and the result
    // code that tells why it was not entered; ENTRY_UNREADABLE and ENTRY_FAILED:
    // the result code that tells why.
    std::uint16_t level;
    USHORT reason;
    char line[LINE_ROOM]; // the finished line, written by the search above, not by the system
};

// The search's primitives. One search stands at a time; its state (the open
// directory, the pattern) is the system's to keep, as the system keeps it.

// Opens the directory that pattern names, for the names that its last part
// matches. any_case: its letters match without regard to case, whatever the file
// system does. NO_ERROR, or why nothing can be searched (ERROR_PATH_NOT_FOUND,
// ERROR_ACCESS_DENIED, ERROR_DIRECTORY for the directory); then nothing stays open.
//
// tree: the directory is the root of a tree, and the search goes through it and
// every subdirectory that it enters, depth first, as `ls -RU` does: a directory
// is announced (ENTRY_DIRECTORY, the root first), then come the entries of its
// own that match, then its subdirectories, in the directory's own order, each a
// tree in turn. A name that the last part spells is never looked up alone. The
// walk opens each subdirectory in its parent, by its exact name, following no
// link, and never enters a hidden one (on POSIX, one whose name begins with '.';
// elsewhere, hidden or system), a link or other reparse point, which are no
// directories to it. ENTRY_NOT_ENTERED tells of a subdirectory that it could not
// open (why, as a result code), of one that is the same directory as one on its
// own path (ERROR_DIRECTORY_LOOP), of one whose path is too long for the system
// (ERROR_FILENAME_EXCED_RANGE), and of a directory on the path that had to be
// closed and, opened again, is another (ERROR_DIRECTORY_CHANGED: what is left of
// it is not walked).
USHORT system_open(const char *pattern, bool any_case, bool tree);

// Starts a search for the names given outright, names[0, count), all in one
// directory: each is taken in turn as system_open takes a pattern alone (any_case
// false), and what it finds is what find_candidate hands over, name after name.
// The search ends before the first name that the system cannot answer so (one that
// is a directory, one that only a read of its directory could answer, one in
// another directory than the first): names_taken tells which. The first known
// names are known to lead to ordinary files, as DosQFileMode has just found them:
// a system that looks names up to find that need not look them up again. NO_ERROR,
// or why nothing can be searched; then nothing stays open.
USHORT system_open_names(const char *const *names, std::size_t count, std::size_t known);

// How many names the standing search for names, or the last one, took, once
// find_candidate has found no more: all of them, or those before the name it ended
// before, whose attributes (FILE_DIRECTORY for a directory, as DosQFileMode gives
// them) go into *attributes when it knows them, else 0. 0 after a search for a
// pattern.
std::size_t names_taken(USHORT *attributes);

// What find_candidate came to.
enum Candidate : unsigned char {
    CANDIDATE_NONE,  // the search has no entry left
    CANDIDATE_FOUND, // an entry, put into e
    CANDIDATE_LATER, // in a search of a tree: none until the window lets go of a directory
};

// Directories of a search of a tree whose entries the window holds at once, at
// most: the system keeps each (its path, or the directory open) while its
// entries may be examined. A quarter of the entries the window holds: a tree of
// directories of a file or two each is read no further ahead than that. A
// system may hold fewer.
constexpr unsigned TREE_HELD = 2048;

// Reads the standing search's directory on to its next candidate that may be an
// ordinary file and matches, and puts its name in e->rec.achName, and what the
// directory tells of it in e->hint. A system whose directory tells more may put
// the size in e->rec.cbFile, and in e->stamp the last-write time or what examine
// needs until it puts the time there. Only ever on one thread at a time.
//
// In a search of a tree it also puts there the directories it announces, their
// outcome set, and e->dir for the entries examine is given. released: how many
// of the directories announced so far (ENTRY_DIRECTORY, the root first) the
// window holds no entry of any more; what the system keeps for them it may let
// go. It announces another only while fewer than TREE_HELD are not released,
// and otherwise gives CANDIDATE_LATER.
Candidate find_candidate(Entry *e, unsigned released);

// Opens e's file by its name in the searched directory, takes its size and time
// from the open file where the system tells them there (else they stay as
// find_candidate put them), reads its first FOUND_BYTES and closes it, and sets
// e->outcome. A file that is gone, or is no ordinary file now, is skipped; one
// that failed otherwise is ENTRY_UNREADABLE, with the reason in e->reason. Runs
// on any thread, on several entries at once, and may be asked again for an
// entry that came out ENTRY_SHORT.
void examine(Entry *e);

// Readies what lets pack_stamp go without a lock that every thread shares, on a
// system that has one for local time: once a search, on one worker, while the
// others go on without it; the window tells them when it has returned.
void prepare_stamps();

// Packs e->stamp into e->rec's date and time as local time, and puts the time
// into e->when. Runs on any thread, on several entries at once; prepared is true
// once the window has seen prepare_stamps return.
void pack_stamp(Entry *e, bool prepared);

// Closes the standing search; false when the system reports an error.
bool system_close();

// Attributes.

// The attribute bit of a directory, as DosQFileMode gives it.
constexpr USHORT FILE_DIRECTORY = 0x10;

// The attribute bits of a hidden file (on POSIX, one whose name begins with '.')
// and of a system file (on POSIX, anything but a regular file or a directory).
constexpr USHORT FILE_HIDDEN = 0x02;
constexpr USHORT FILE_SYSTEM = 0x04;

// The bits, as DosQFileMode gives them, of what is not an ordinary file: hidden, a
// system file, a volume label, a directory or a device.
constexpr USHORT FILE_NOT_ORDINARY = FILE_HIDDEN | FILE_SYSTEM | 0x08 | FILE_DIRECTORY | 0x40;

// Puts the attribute bits of what pszPath names into *pusAttr: NO_ERROR, or why
// nothing is there to tell of. ulReserved is 0.
USHORT DosQFileMode(const char *pszPath, USHORT *pusAttr, ULONG ulReserved);

// Paths as the system spells them.

// Where the name of path begins: after its last separator, or after a drive;
// 0 when it has no directory part.
std::size_t name_offset(const char *path);

// len, less the separators that end path[0, len), but for a root's own.
std::size_t trim_separators(const char *path, std::size_t len);

// Puts the bytes of the found name name, as the system holds it, into out
// (size bytes, room for CCHMAXNAME + 1 at least): the name itself, but on
// Windows the WTF-8 of a name that holds half a surrogate pair alone, which
// achName shows as '?'. Gives their length.
std::size_t name_bytes(const char *name, char *out, std::size_t size);

// path[0, len) is a path gifls prints: a directory as the arguments gave it,
// path[0, dir_len) (the current directory when empty), then, after a separator
// unless it ends where a name may begin, the names the system listed below it.
// Where the system, given that path back, would take a name of it for another
// (Windows drops a blank or a dot that ends a name, and takes CON for a device),
// rewrites it in place (size bytes) as the system takes each name as it stands
// (on Windows a \\?\ path, the directory made full). Gives its length.
std::size_t path_back(char *path, std::size_t dir_len, std::size_t len, std::size_t size);

// The separator put between a directory and a name.
char path_separator();

// Whether the system's programs take switches that begin with '/', as "/?":
// there, and only there, the argument "/?" is an option.
bool takes_switches();

// Standard output.

// Gives standard output the buffer buf when it is not a terminal, so that it is
// written in blocks of that size; buf must outlive every write to it.
void buffer_output(char *buf, std::size_t size);

// Writes text to standard output, as std::fputs does; a Windows console is given
// it as UTF-16, so that names show right in any code page. EOF on failure.
int put_out(const char *text);

// Writes line[0, len), one whole line whose only line feed is its last byte and
// after which stands a NUL, to standard output, as put_out writes it; its
// length known, a system need not count it again. EOF on failure.
int put_line(const char *line, std::size_t len);

// Whether standard output holds lines in its buffer that have waited there long
// enough (a tenth of a second) to be written, so that a slow listing's reach a
// pipe soon; else *wait_us takes the microseconds until they will have, 0 when
// it holds none. Only on the thread that writes standard output.
bool output_due(unsigned *wait_us);

// Writes the lines that standard output holds in its buffer.
void write_held();

// The system's reason, as an errno value, why a write to standard output failed
// with err: a pipe whose reader has gone is EPIPE on every system.
int write_error_reason(int err);

// Help.

// The text --help prints: the usage, true of this system, its line ends "\n".
const char *usage_text();

// The line after an invalid switch's message on a system that takes switches:
// how its users ask for the help, "Try 'gifls /?' for more information.", the
// name spelt as they type it; its line end "\n".
const char *switch_hint();

// The workers of the read-ahead, on systems that have threads; a system without
// them writes none of these, and takes the serial window.

// Most workers one search runs.
constexpr unsigned MAX_WORKERS = 256;

// Starts worker number (below MAX_WORKERS) running body(number); false when the
// system will not start one.
bool start_worker(unsigned number, void (*body)(unsigned));

// Waits for worker number, started, to end.
void join_worker(unsigned number);

// Prepares the calling thread to work as worker number, before it takes up any
// work: where the system allows, gives it a table of descriptors of its own, so
// that its opens and closes take no lock that the other threads take too. True
// when it did. Worker 0 is the reader, which walks a search of a tree.
bool worker_begin(unsigned number);

// The processors this process may run on; 0 when the system cannot tell.
unsigned processors();

// Whether the calling thread has had a processor whenever it would run, of
// late, so that a thread of the search may keep one while it waits for what
// comes soon without taking it from other work: false once other work has
// kept it waiting to run. It may cost some system calls: asked seldom, never
// for each entry. True where the system cannot tell.
bool processor_idle();

// Microseconds on a clock that only goes forward.
std::uint64_t clock_us();

// The window's monitor: one lock, and the conditions its threads wait on.
constexpr unsigned WINDOW_CONDITIONS = 4;

void lock_window();
void unlock_window();

// Waits on condition c, the lock held: lets the lock go meanwhile and holds it
// again on return. Returns at a notify, or may return sooner; with a timeout
// (in microseconds; 0: none), once it has passed.
void wait_window(unsigned c, unsigned timeout_us);

// The same with no timeout, where what the waiter waits for is likely to come
// within microseconds: the system may look for the notify a while before the
// thread sleeps, so that a notify then costs neither thread a wake-up.
void wait_window_soon(unsigned c);

// Wakes one thread that waits on condition c, or all of them; the lock held.
void notify_window(unsigned c, bool all);

#endif

// Directory search in the manner of the PC systems gifls comes from: one standing
// search, asked for one entry per call; the calls the driver makes. They are the
// same on every system (dosfind.cc, readahead.cc); what each system supplies
// beneath them is declared in system.h.
#ifndef GIFLS_DOSFIND_H
#define GIFLS_DOSFIND_H

#include <cstddef>
#include <cstdint>

#include "sizes.h"

typedef std::uint16_t USHORT;
typedef unsigned long ULONG;
typedef USHORT HDIR;

// The process's one standing search handle.
constexpr HDIR HDIR_SYSTEM = 1;

// Result codes; 0 is success.
constexpr USHORT NO_ERROR = 0;
constexpr USHORT ERROR_FILE_NOT_FOUND = 2;
constexpr USHORT ERROR_PATH_NOT_FOUND = 3;
constexpr USHORT ERROR_INVALID_HANDLE = 6;
constexpr USHORT ERROR_NO_MORE_FILES = 18;
constexpr USHORT ERROR_INVALID_PARAMETER = 87;
constexpr USHORT ERROR_BUFFER_OVERFLOW = 111;
constexpr USHORT ERROR_FILENAME_EXCED_RANGE = 206;

// An attribute bit of gifls's own: the pattern's letters match without regard to
// case, whatever the file system does.
constexpr USHORT FIND_ANY_CASE = 0x4000;

// One found directory entry.
struct FILEFINDBUF {
    std::uint64_t cbFile;         // size in bytes
    std::uint16_t fdateLastWrite; // day 0-4, month 5-8, years since 1980 9-15
    std::uint16_t ftimeLastWrite; // seconds/2 0-4, minutes 5-10, hours 11-15
    char achName[CCHMAXNAME + 1]; // no drive or directory, NUL-terminated
};

// Starts the search for pszFSpec on *phdir (HDIR_SYSTEM) and puts the first ordinary
// file that matches into *pfindbuf. usAttribute is 0 (ordinary files only, names
// compared as the directory's file system compares them) or FIND_ANY_CASE.
USHORT DosFindFirst(const char *pszFSpec, HDIR *phdir, USHORT usAttribute, FILEFINDBUF *pfindbuf,
                    USHORT cbBuf, USHORT *pcSearch, ULONG ulReserved);

// Puts the next matching entry of the search into *pfindbuf.
USHORT DosFindNext(HDIR hdir, FILEFINDBUF *pfindbuf, USHORT cbBuf, USHORT *pcSearch);

// Ends the search and releases what it holds.
USHORT DosFindClose(HDIR hdir);

// The attribute bit of a directory, as DosQFileMode gives it.
constexpr USHORT FILE_DIRECTORY = 0x10;

// Puts the attribute bits of what pszPath names into *pusAttr: NO_ERROR, or why
// nothing is there to tell of. ulReserved is 0.
USHORT DosQFileMode(const char *pszPath, USHORT *pusAttr, ULONG ulReserved);

// Paths as the system spells them (each system writes these three).

// Where the name of path begins: after its last separator, or after a drive;
// 0 when it has no directory part.
std::size_t name_offset(const char *path);

// len, less the separators that end path[0, len), but for a root's own.
std::size_t trim_separators(const char *path, std::size_t len);

// The separator put between a directory and a name.
char path_separator();

// A file opened by open_found.
typedef int HFILE;
constexpr HFILE NO_FILE = -1;

// Bytes of a found file that the search reads: a file opened by open_found reads as
// its first FOUND_BYTES bytes, or all of it when it is shorter.
constexpr std::size_t FOUND_BYTES = 16;

// Opens the entry just found, by its name, for binary reading: it reads as what the
// search read of it when it opened the file, so that its line is wholly that one
// file's. Once for each entry; any other name, an entry asked for again, and an
// entry whose file would not open give NO_FILE. Never blocks, opens nothing afresh.
HFILE open_found(const char *achName);

// Reads up to len bytes from where the file stands; fewer at its end or on an error.
std::size_t read_found(HFILE hf, unsigned char *buf, std::size_t len);

void close_found(HFILE hf);

// Standard output, as each system keeps it (each writes these three).

// Gives standard output the buffer buf when it is not a terminal, so that it is
// written in blocks of that size; buf must outlive every write to it.
void buffer_output(char *buf, std::size_t size);

// Writes text to standard output, as std::fputs does; a Windows console is given
// it as UTF-16, so that names show right in any code page. EOF on failure.
int put_out(const char *text);

// The system's reason, as an errno value, why a write to standard output failed
// with err: a pipe whose reader has gone is EPIPE on every system.
int write_error_reason(int err);

#endif

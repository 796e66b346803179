// Directory search in the manner of the PC systems gifls comes from: one standing
// search, asked for one entry per call; the calls the driver makes. They are the
// same on every system (dosfind.cc, and the window beneath it); what each system
// supplies beneath them is declared in system.h.
#ifndef GIFLS_DOSFIND_H
#define GIFLS_DOSFIND_H

#include <cstddef>

#include "system.h"

typedef USHORT HDIR;

// The process's one standing search handle.
constexpr HDIR HDIR_SYSTEM = 1;

// An attribute bit of gifls's own: the pattern's letters match without regard to
// case, whatever the file system does.
constexpr USHORT FIND_ANY_CASE = 0x4000;

// An attribute bit of gifls's own: the search goes through the tree whose root is
// the directory of the pattern, and hands over its directories too, each before
// its files, with FILE_DIRECTORY in attrFile; DosFindPath gives each one's path.
constexpr USHORT FIND_TREE = 0x2000;

// Starts the search for pszFSpec on *phdir (HDIR_SYSTEM) and puts the first ordinary
// file that matches into *pfindbuf. usAttribute is 0 (ordinary files only, names
// compared as the directory's file system compares them), FIND_ANY_CASE, FIND_TREE
// or both.
USHORT DosFindFirst(const char *pszFSpec, HDIR *phdir, USHORT usAttribute, FILEFINDBUF *pfindbuf,
                    USHORT cbBuf, USHORT *pcSearch, ULONG ulReserved);

// Starts the search for names given outright, pszNames[0, cNames), all in one
// directory, on *phdir (HDIR_SYSTEM): each is searched in turn as DosFindFirst
// searches it alone (usAttribute 0), and what they find, name after name, is
// handed over as DosFindFirst and DosFindNext hand over entries. The names are
// looked up ahead, as entries of a directory are read ahead, and must stay as
// they are until the search ends; each is a string. It ends before the first name
// that cannot be searched that way, such as a directory; DosFindNamesTaken then
// says which one.
// The first cKnown names are ordinary files by DosQFileMode, asked just before
// (none of FILE_NOT_ORDINARY): the search need not look them up again.
USHORT DosFindNames(const char *const *pszNames, ULONG cNames, ULONG cKnown, HDIR *phdir,
                    FILEFINDBUF *pfindbuf, USHORT cbBuf, USHORT *pcSearch);

// How the last search for names ended, once DosFindNames or DosFindNext gave
// ERROR_NO_MORE_FILES: the names it took, all of them or those before the one it
// ended before, whose attributes go into *pusAttr (FILE_DIRECTORY for a
// directory, as DosQFileMode gives them) when the search learnt them, else 0.
// 0 when the search begun last was none for names, or did not begin.
ULONG DosFindNamesTaken(USHORT *pusAttr);

// Puts the next matching entry of the search into *pfindbuf: NO_ERROR, or
// ERROR_NO_MORE_FILES at the search's end. In a search that is not of a tree,
// any other code says why the directory could not be read on: the search is
// over, and what it read before has been handed over. (In a search of a tree
// such a directory is handed over again, and DosFindPath gives why.)
// DosFindFirst and DosFindNames give the same for a directory that fails at once.
USHORT DosFindNext(HDIR hdir, FILEFINDBUF *pfindbuf, USHORT cbBuf, USHORT *pcSearch);

// Ends the search and releases what it holds.
USHORT DosFindClose(HDIR hdir);

// The directory handed over last by the search of a tree on hdir: its path in
// *ppszPath (valid until the search moves on), its length in *pcchPath, the
// pattern's directory part first ("." when it has none), then the names of the
// subdirectories below it, each after the system's separator but where a name
// may begin without one (after a bare drive). NO_ERROR when it was entered, and
// the files handed over next lie in it; else why not, and none of its files or
// subdirectories follow. A directory handed over again, with the reason why its
// read could not go on, is the one whose files came last: its subdirectories
// found before that follow. ERROR_INVALID_HANDLE when no such search stands, or
// the entry handed over last is none of its directories.
USHORT DosFindPath(HDIR hdir, const char **ppszPath, ULONG *pcchPath);

// A file opened by open_found.
typedef int HFILE;
constexpr HFILE NO_FILE = -1;

// Opens the entry just found, by its name, for binary reading: it reads as what the
// search read of it when it opened the file, so that its line is wholly that one
// file's. Once for each entry; any other name, an entry asked for again, and an
// entry whose file would not open give NO_FILE. Never blocks, opens nothing afresh.
HFILE open_found(const char *achName);

// Why open_found gave no file for achName, the entry just found: NO_ERROR
// where that is no failure (it was given already, or it is gone or no ordinary
// file now, as the search found it), else why its file could not be opened, its
// status taken or its first bytes read.
USHORT found_error(const char *achName);

// Reads up to len bytes from where the file stands; fewer at its end or on an error.
std::size_t read_found(HFILE hf, unsigned char *buf, std::size_t len);

void close_found(HFILE hf);

// The whole line of the file open as hf, finished by the search as show_entry
// prints it, its length in *len; nullptr when the search left it to the caller.
const char *found_line(HFILE hf, std::size_t *len);

// The name of the file open as hf as the search holds it, with what the system
// keeps after its NUL; nullptr for any other handle.
const char *found_name(HFILE hf);

// The last-write time of the file open as hf, as the search took it; nullptr
// for any other handle.
const StampTime *found_time(HFILE hf);

#endif

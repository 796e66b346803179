// A stand-in for OS/2's DOSCALLS on the host (doscalls.cc), linked in place of
// the far calls of GIFLS.EXE: a scripted volume that the test sets up, searched,
// opened and read as OS/2 1.x answers these calls. It checks each call's
// arguments as OS/2 would, and more strictly where gifls promises more (one
// entry a call, read access only, never a new file), and counts every misuse:
// a handle that was never opened, is closed twice or used after its close.
#ifndef GIFLS_TESTS_OS2_VOLUME_H
#define GIFLS_TESTS_OS2_VOLUME_H

#include <cstdint>
#include <string>
#include <vector>

// The attributes of an entry, as the directory holds them.
constexpr std::uint16_t A_READONLY = 0x01;
constexpr std::uint16_t A_HIDDEN = 0x02;
constexpr std::uint16_t A_SYSTEM = 0x04;
constexpr std::uint16_t A_LABEL = 0x08;
constexpr std::uint16_t A_DIRECTORY = 0x10;
constexpr std::uint16_t A_ARCHIVED = 0x20;

// Which searches of a directory its search faults hit: those for files
// (attribute without 10h), those for subdirectories (with it), or both.
constexpr unsigned FAULT_FILES = 1;
constexpr unsigned FAULT_SUBDIRECTORIES = 2;

// One entry of the volume, a file or a directory, and what it does on cue.
struct VolumeEntry {
    std::string name;                          // as the directory spells it
    std::uint16_t attributes = 0;              // A_DIRECTORY for a directory
    std::uint32_t size = 0;                    // what the search tells: bytes.size() unless set
    std::uint16_t date = 11 << 9 | 5 << 5 | 7; // last write, packed: 7 May 1991
    std::uint16_t time = 15 << 11 | 15 << 5;   // 15:15:00
    std::string bytes;                         // the file's contents
    bool device = false;                       // DosOpen gives a device's handle (NUL.GIF, say)
    bool found_always = false;                 // searches find it whatever attribute they ask for
    std::uint16_t open_fails = 0;              // DosOpen fails so (0: it opens)
    std::uint16_t read_fails = 0;              // DosRead fails so once read_fails_at bytes are read
    std::size_t read_fails_at = 0;
    std::size_t read_piece = 0; // the most bytes one DosRead gives; 0: as many as asked
    // A directory: DosFindFirst in it fails so; DosFindNext fails so once the
    // search has handed over next_fails_after entries ("." and ".." count).
    std::uint16_t find_fails = 0;
    std::uint16_t next_fails = 0;
    unsigned next_fails_after = 0;
    // Which of its searches those faults hit.
    unsigned faults_hit = FAULT_FILES | FAULT_SUBDIRECTORIES;
};

// Empties the volume: drive C:, its root the current directory; search handles
// and file handles bounded as given; the end of a search told as OS/2 tells it
// (ERROR_NO_MORE_FILES), or, with end_by_count, as a search that succeeds with
// no entry, which some file systems give.
void volume_reset(unsigned search_handles = 64, unsigned file_handles = 20,
                  bool end_by_count = false);

// Adds the file at path (its directories made as ordinary ones where missing),
// last in its directory's order, and gives it to be set up further; it stays
// where it is until volume_reset.
VolumeEntry &volume_file(const std::string &path, const std::string &bytes,
                         std::uint16_t attributes = 0);

// The same for a directory; A_DIRECTORY is added to attributes.
VolumeEntry &volume_dir(const std::string &path, std::uint16_t attributes = 0);

// The root, for faults of its own.
VolumeEntry &volume_root();

// Makes path, a directory, the current directory.
void volume_chdir(const std::string &path);

// Every misuse of a call since volume_reset, one line each.
const std::vector<std::string> &volume_misuses();

// Search handles that hold a search now, the process's own among them; file
// handles open now; and the most search handles held at once since volume_reset.
unsigned volume_searches_open();
unsigned volume_files_open();
unsigned volume_most_searches();

// The calls made since volume_reset, one line each: the call and its main argument.
const std::vector<std::string> &volume_calls();

#endif

// A simulated directory: the system's primitives of system.h played by a test
// double, so that the window and the search calls above it can be run over
// entries that come slow, fail to open, run short of descriptors, are replaced
// between any two calls, whose names come slow from the directory, and over a
// system that will not start a thread. The same script listed serially, on one
// thread, is the listing every run must give. Each search reads its files with a
// salt of its own, so that a line the window kept from another search shows.
#ifndef GIFLS_TESTS_SIM_H
#define GIFLS_TESTS_SIM_H

#include <string>
#include <vector>

// Examines that fail for want of a descriptor, every one of them.
constexpr unsigned SIM_NEVER = ~0u;
// An entry's file that is never replaced.
constexpr unsigned SIM_KEPT = ~0u;

// One entry of the simulated directory, the index-th. Its file's size, time and
// first bytes all carry its index and its version (0, or 1 once replaced), mixed
// with the salt of the search, so that a line that mixes two files, or shows a
// file as another search found it, shows it.
struct SimEntry {
    unsigned delay_us;    // how long each examine of it takes
    unsigned short_opens; // examines that fail for want of a descriptor first, or SIM_NEVER
    unsigned replaced_at; // the examine before which the file is replaced, or SIM_KEPT
    bool fails;           // the open of its first file fails (no permission, a sharing violation)
    bool not_file;        // not an ordinary file
    unsigned read_us;     // how long the directory's read of its name takes
    // In a tree, at an entry that begins a directory: how long the read ahead
    // of the subdirectory met after it takes (0: as long as the first entry's
    // read_us), so that reads ahead end in another order than they began.
    unsigned ahead_us = 0;
};

struct SimDirectory {
    std::vector<SimEntry> entries;
    unsigned threads; // threads the system starts before it refuses; ~0u: any number
    unsigned processors;
    bool own_tables; // whether each worker gets a table of descriptors of its own
    // Entries the listing must have taken before a worker's read of the
    // directory's end comes back, while it goes on taking them: a read as slow
    // as the driver is to reach the tail of what was read before it; 0: none.
    unsigned end_after;
    // A tree: a directory begins at every tree_every-th entry (0: one directory,
    // no tree), below the one before or beside it, by turns, as a walk meets them;
    // the system holds at most held of them at once for the window (0: TREE_HELD).
    unsigned tree_every = 0;
    unsigned held = 0;
    // In a tree, the entry at which the read of its directory fails (~0u:
    // none): the failure is handed over in its place, and the rest of that
    // directory is never read; the walk goes on with the next directory.
    unsigned fails_at = ~0u;
    // The system tells that other work waits for the processors.
    bool crowded = false;
    // Bytes of each name, padded out before its ".GIF"; 0: as short as sim_name spells it.
    unsigned name_bytes = 0;
    // The device serves one examine or read ahead at a time, as a share whose
    // client answers one request at a time: each waits for those before it.
    bool serial = false;
};

// The name of the line that a failed read of a tree's directory makes in a
// listing, its dir the path of the directory that failed.
constexpr const char *SIM_FAILED = "FAILED";

// One line of a listing: the found record and the bytes read from the open entry.
struct SimLine {
    std::string name;
    unsigned long long size;
    unsigned date;
    unsigned time;
    std::string bytes;
    std::string dir; // in a tree, the path of the directory it was handed over in
};

// The lines of one search, and the salt its files were read with.
struct SimListing {
    unsigned salt;
    std::vector<SimLine> lines;
};

// The name given outright that the double takes for a directory.
constexpr const char *SIM_DIRECTORY = "DIR";

// Makes dir the directory that the double's searches read; it must outlive them.
void sim_load(const SimDirectory *dir);

// Lists dir through DosFindFirst, DosFindNext, open_found, read_found and
// DosFindClose, as the driver does, in a search of a salt of its own; with a
// limit, closes the search once it has handed over that many entries.
SimListing sim_list(const SimDirectory &dir, unsigned limit = ~0u);

// Lists dir's entries named outright, as the driver lists names: through
// DosFindNames, until it ends; *taken takes the names it took, and *attributes
// what it told of the name it ended before.
SimListing sim_list_names(const SimDirectory &dir, const std::vector<std::string> &names,
                          unsigned long *taken, unsigned short *attributes);

// The same script with no thread to start: the serial listing.
SimListing sim_list_serially(const SimDirectory &dir);

// What a listing of the given salt must hold, from the script alone: each entry
// that opens, as its first open that did not fail for want of a descriptor read it.
SimListing sim_expected(const SimDirectory &dir, unsigned salt);

// The line that version of the index-th entry's file makes in a search of the
// given salt.
SimLine sim_line(unsigned index, unsigned version, unsigned salt);

// An empty string when every line is wholly one version of the entry it
// names, as a search of the listing's salt reads it; else what is wrong with the
// first line that is not.
std::string sim_mixed(const SimListing &listing);

// The lines as text, one a line: name, size, date, time and the bytes in hex,
// with the listing's salt taken out, so that the listings of two searches
// compare: a line read with another salt shows other fields.
std::string sim_text(const SimListing &listing);

// Where got and want part, each line read with its own listing's salt: the first
// line that differs, or an empty string when got is want (with prefix, when
// got is the first lines of want).
std::string sim_difference(const SimListing &got, const SimListing &want, bool prefix = false);

// The faults the double found in how the window held a tree's directories in the
// listings since sim_load: an entry examined once its directory was let go,
// directories let go that it still held, or taken back.
unsigned sim_tree_faults();

// Threads started in the last listing, and the examines it made.
unsigned sim_threads_started();
unsigned sim_examines();

// The entries the standing listing has taken so far: handed over and dealt with.
unsigned sim_taken();

// The salt of the standing search, or of the last one.
unsigned sim_salt();

// The name of the index-th entry of the directory loaded last, as long as it says.
std::string sim_name(unsigned index);

#endif

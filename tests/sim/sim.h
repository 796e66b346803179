// A simulated directory: the system's primitives of system.h played by a test
// double, so that the window and the search calls above it can be run over
// entries that come slow, fail to open, run short of descriptors, are replaced
// between any two calls, and over a system that will not start a thread. The
// same script listed serially, on one thread, is the listing every run must give.
#ifndef GIFLS_TESTS_SIM_H
#define GIFLS_TESTS_SIM_H

#include <string>
#include <vector>

// Examines that fail for want of a descriptor, every one of them.
constexpr unsigned SIM_NEVER = ~0u;
// An entry's file that is never replaced.
constexpr unsigned SIM_KEPT = ~0u;

// One entry of the simulated directory, the index-th. Its file's size, time and
// first bytes all carry its index and its version (0, or 1 once replaced), so
// that a line that mixes two files shows it.
struct SimEntry {
    unsigned delay_us;    // how long each examine of it takes
    unsigned short_opens; // examines that fail for want of a descriptor first, or SIM_NEVER
    unsigned replaced_at; // the examine before which the file is replaced, or SIM_KEPT
    bool fails;           // the open of its first file fails (no permission, a sharing violation)
    bool not_file;        // not an ordinary file
};

struct SimDirectory {
    std::vector<SimEntry> entries;
    unsigned threads; // threads the system starts before it refuses; ~0u: any number
    unsigned processors;
    bool own_tables; // whether each worker gets a table of descriptors of its own
};

// One line of a listing: the found record and the bytes read from the open entry.
struct SimLine {
    std::string name;
    unsigned long long size;
    unsigned date;
    unsigned time;
    std::string bytes;
};

// The name given outright that the double takes for a directory.
constexpr const char *SIM_DIRECTORY = "DIR";

// Makes dir the directory that the double's searches read; it must outlive them.
void sim_load(const SimDirectory *dir);

// Lists dir through DosFindFirst, DosFindNext, open_found, read_found and
// DosFindClose, as the driver does; with a limit, closes the search once it has
// handed over that many entries.
std::vector<SimLine> sim_list(const SimDirectory &dir, unsigned limit = ~0u);

// Lists dir's entries named outright, as the driver lists names: through
// DosFindNames, until it ends; *taken takes the names it took, and *attributes
// what it told of the name it ended before.
std::vector<SimLine> sim_list_names(const SimDirectory &dir, const std::vector<std::string> &names,
                                    unsigned long *taken, unsigned short *attributes);

// The same script with no thread to start: the serial listing.
std::vector<SimLine> sim_list_serially(const SimDirectory &dir);

// What the listing must hold, from the script alone: each entry that opens,
// as its first open that did not fail for want of a descriptor read it.
std::vector<SimLine> sim_expected(const SimDirectory &dir);

// An empty string when every line is wholly one version of the entry it
// names; else what is wrong with the first line that is not.
std::string sim_mixed(const std::vector<SimLine> &lines);

// The lines as text, one a line: name, size, date, time and the bytes in hex.
std::string sim_text(const std::vector<SimLine> &lines);

// Threads started in the last listing, and the examines it made.
unsigned sim_threads_started();
unsigned sim_examines();

// The name of the index-th entry.
std::string sim_name(unsigned index);

#endif

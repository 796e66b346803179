// The command line's options: which arguments are options, and what they ask.
#ifndef GIFLS_OPTIONS_H
#define GIFLS_OPTIONS_H

// What the options ask the program to do.
enum Action {
    ACT_LIST,    // list the operands
    ACT_HELP,    // print the usage
    ACT_VERSION, // print the version
    ACT_UNKNOWN, // report the unknown option, and list nothing
};

// The options read from a command line.
struct Options {
    Action action;
    bool json;           // --json: the listing as JSON Lines
    bool recursive;      // -R: the directories' trees, each subdirectory a run of its own
    int first;           // the index of the first operand; argc when there is none
    const char *unknown; // the unknown option, for ACT_UNKNOWN
};

// Reads the options of argv[1, argc) from the left: they stand before the first
// operand, or before a first "--", and the first of help, version or an unknown
// option acts, the rest unread.
Options read_options(int argc, char *const *argv);

#endif

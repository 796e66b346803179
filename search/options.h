// The command line's options: which arguments are options, and what they ask.
#ifndef GIFLS_OPTIONS_H
#define GIFLS_OPTIONS_H

// What the options ask the program to do.
enum Action {
    ACT_LIST,       // list the operands
    ACT_HELP,       // print the usage
    ACT_VERSION,    // print the version
    ACT_UNKNOWN,    // report the unknown option, and list nothing
    ACT_BAD_SWITCH, // report the invalid switch, and list nothing
};

// The options read from a command line.
struct Options {
    Action action;
    bool json;           // --json: the listing as JSON Lines
    bool recursive;      // -R: the directories' trees, each subdirectory a run of its own
    int first;           // the index of the first operand
    int end;             // past the last: argv[first, end) are the operands, in order
    const char *unknown; // the unknown option or invalid switch, for ACT_UNKNOWN and ACT_BAD_SWITCH
};

// Reads the options of argv[1, argc) from the left: they stand before the first
// operand, or before a first "--". Where the system takes switches, an argument
// that begins with '/' is one wherever it stands, but after that "--": those
// after the first operand are taken out of argv, the operands behind them moved
// up in their order. The first of help, version, an unknown option or an
// invalid switch acts, the rest unread.
Options read_options(int argc, char **argv);

#endif

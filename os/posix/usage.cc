// The help text on POSIX systems.
#include "system.h"

// Gives back a single string literal with static storage, so the pointer stays good for the whole
// run and the caller must neither free nor write to it.
const char *usage_text() {
    // Adjacent pieces join with nothing between them, so each line needs its own \n. Option names
    // and exit codes are plain text here, tied to no constant: change them by hand when behaviour
    // changes.
    return "usage: gifls [--] [pattern | file | directory ...]\n"
           "Lists GIF files, one line each: name, extension, size, last-write date and\n"
           "time, and the logical screen width x height x colours read from the header.\n"
           "\n"
           "  pattern    * and ? match names in the pattern's directory: 'art/*.gif'\n"
           "  file       a name that is there is listed as itself, whatever it holds\n"
           "  directory  lists the directory's *.GIF files, in any case: gifls art\n"
           "  (none)     lists *.GIF, in any case, in the current directory\n"
           "  --         what follows is an argument, even --help or --version\n"
           "  --help     shows this, --version the version\n"
           "\n"
           "Exit status: 0 something was found; 16 nothing was, and the output is\n"
           "\"No GIFs here...\"; 1 standard output could not be written; 6 a search\n"
           "did not close cleanly. More in the manual page: man gifls.\n";
}

// The help text on POSIX systems.
#include "system.h"

// The text is one constant that the compiler joins from adjacent literals, so the pointer stays
// valid for the whole run and the caller neither frees nor changes it. Nothing is put between the
// pieces: each line must carry its own "\n", or it runs into the next.
const char *usage_text() {
    // Descriptions start after 13 characters: "  --json" takes 8 and is padded with 5 blanks. "
    // -R, --recursive" takes 17, so its description begins on the line below.
    return "usage: gifls [-R] [--json] [--] [pattern | file | directory ...]\n"
           "Lists GIF files, one line each: name, extension, size, last-write date and\n"
           "time, and the logical screen width x height x colours read from the header.\n"
           "\n"
           "  pattern    * and ? match names in the pattern's directory: 'art/*.gif'\n"
           "  file       a name that is there is listed as itself, whatever it holds\n"
           "  directory  lists the directory's *.GIF files, in any case: gifls art\n"
           "  (none)     lists *.GIF, in any case, in the current directory\n"
           "  -R, --recursive\n"
           "             lists each directory with its subdirectories' trees, each\n"
           "             run headed; a pattern's last part is matched in them all\n"
           "  --json     one JSON object a file, a line each (JSON Lines), in place of\n"
           "             the lines; no headings, no \"No GIFs here...\"\n"
           "  --         what follows is an operand, even -l: gifls -- -l, gifls ./-l\n"
           "  -h, --help shows this, --version the version\n"
           "\n"
           "Exit status: 0 everything was listed; 1 something could not be read or\n"
           "entered, each told of on standard error, or standard output could not\n"
           "be written; 16 nothing was listed, and the output is \"No GIFs here...\";\n"
           "2 an unknown option; 6 a search did not close cleanly. More in the\n"
           "manual: man gifls.\n";
}

// POSIX takes no switches: a '/' begins a path, and this is never asked for.
const char *switch_hint() {
    // Defined all the same, since system.h asks switch_hint of every system; it names --help
    // because "/?" would be a path here.
    return "Try 'gifls --help' for more information.\n";
}

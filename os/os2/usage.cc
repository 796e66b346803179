// The help text on OS/2.
#include "system.h"

const char *usage_text() {
    return "usage: GIFLS [/S] [--json] [--] [pattern | file | directory ...]\n"
           "Lists GIF files, one line each: name, extension, size, last-write date and\n"
           "time, and the logical screen width x height x colours read from the header.\n"
           "\n"
           "  pattern    * and ? as OS/2 matches them: GIFLS ART\\*.GIF\n"
           "  file       a name is that file: GIFLS PHOTO.GIF\n"
           "  directory  lists the directory's *.GIF files: GIFLS ART, GIFLS A:\\\n"
           "  (none)     lists *.GIF in the current directory\n"
           "  /S         subdirectories too, as DIR /S: each directory's files, then its\n"
           "             subdirectories, each run of lines headed by its directory;\n"
           "             a pattern's name is matched in each: GIFLS /S C:\\ART\\*.GIF\n"
           "             (also /s, -R, --recursive)\n"
           "  --json     one JSON object a file, a line each, in place of the lines\n"
           "  --         what follows is an operand, even -X: GIFLS -- -X\n"
           "  /?, -h, --help  shows this; --version the version\n"
           "Switches stand anywhere, as DIR's do: GIFLS *.GIF /S; options that begin\n"
           "with - stand before the first operand; after -- neither is read.\n"
           "\n"
           "Exit status: 0 everything was listed; 1 something could not be read or\n"
           "entered, each told of, or the output could not be written; 16 nothing\n"
           "was listed, and the output is \"No GIFs here...\"; 2 an unknown option or\n"
           "switch. The same GIFLS.EXE runs under DOS. More in README.TXT, beside it.\n";
}

// One whole line with its own newline, so nothing need be added after it. The switch it names must
// stay one that the help text lists.
const char *switch_hint() {
    return "Try 'GIFLS /?' for more information.\n";
}

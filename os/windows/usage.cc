// The help text on Windows.
#include "system.h"

const char *usage_text() {
    return "usage: gifls [/S] [--json] [--] [pattern | file | directory ...]\n"
           "Lists GIF files, one line each: name, extension, size, last-write date and\n"
           "time, and the logical screen width x height x colours read from the header.\n"
           "\n"
           "  pattern    * and ? as Windows matches them: gifls art\\*.gif\n"
           "  file       a name that is there is listed as itself\n"
           "  directory  lists the directory's *.GIF files: gifls art, gifls D:\\\n"
           "  (none)     lists *.GIF in the current directory\n"
           "  /S, -R     the tree too: each subdirectory, depth first, but hidden and\n"
           "             system ones, junctions and links; each run headed by its\n"
           "             directory: gifls /S art, gifls /S art\\*.gif; also /s, --recursive\n"
           "  --json     one JSON object a file, a line each (JSON Lines), in place of\n"
           "             the lines; no headings, no \"No GIFs here...\"\n"
           "  --         what follows is an operand, even -l: gifls -- -l, gifls .\\-l\n"
           "  /?, -h, --help  shows this; --version the version\n"
           "\n"
           "Exit status: 0 something was found; 16 nothing was, and the output is\n"
           "\"No GIFs here...\"; 2 an unknown option; 1 standard output could not be\n"
           "written; 6 a search did not close cleanly. More in gifls.txt, the manual\n"
           "beside gifls.exe.\n";
}

// The help text on Windows.
#include "system.h"

const char *usage_text() {
    return "usage: gifls [-R] [--json] [--] [pattern | file | directory ...]\n"
           "Lists GIF files, one line each: name, extension, size, last-write date and\n"
           "time, and the logical screen width x height x colours read from the header.\n"
           "\n"
           "  pattern    * and ? as Windows matches them: gifls art\\*.gif\n"
           "  file       a name that is there is listed as itself\n"
           "  directory  lists the directory's *.GIF files: gifls art, gifls D:\\\n"
           "  (none)     lists *.GIF in the current directory\n"
           "  -R, --recursive, /S\n"
           "             lists each directory with its subdirectories' trees, each\n"
           "             run headed; a pattern's last part is matched in them all;\n"
           "             hidden and system directories, junctions and links are not\n"
           "             entered: gifls /S art, gifls /S art\\*.gif\n"
           "  --json     one JSON object a file, a line each (JSON Lines), in place of\n"
           "             the lines; no headings, no \"No GIFs here...\"\n"
           "  --         what follows is an operand, even -l: gifls -- -l, gifls .\\-l\n"
           "  /?, -h, --help  shows this; --version the version\n"
           "Switches stand anywhere, as dir's do: gifls *.gif /S; options that begin\n"
           "with - stand before the first operand; after -- neither is read, and a\n"
           "path may begin with /: gifls -- /photos/*.gif\n"
           "\n"
           "Exit status: 0 everything was listed; 1 something could not be read or\n"
           "entered, each told of on standard error, or standard output could not\n"
           "be written; 16 nothing was listed, and the output is \"No GIFs here...\";\n"
           "2 an unknown option or switch; 6 a search did not close cleanly. More in\n"
           "gifls.txt, the manual beside gifls.exe.\n";
}

// The switch named here must stay one that usage_text lists, since the hint explains nothing
// itself.
const char *switch_hint() {
    return "Try 'gifls /?' for more information.\n";
}

// The help text on DOS.
#include "system.h"

// Gives the whole help text as one string literal, which the compiler joins from the adjacent
// pieces. It lives as long as the program, so a caller neither frees nor changes it. Each line
// carries its own "\n", the last too, so nothing needs adding when it is printed.
const char *usage_text() {
    return "usage: GIFLS [--] [pattern | file | directory ...]\n"
           "Lists GIF files, one line each: name, extension, size, last-write date and\n"
           "time, and the logical screen width x height x colours read from the header.\n"
           "\n"
           "  pattern    * and ? as DOS matches them: GIFLS ART\\*.GIF, GIFLS A:\\*.GIF\n"
           "  file       a name is that file: GIFLS PHOTO.GIF\n"
           "  directory  lists the directory's *.GIF files: GIFLS A:\\ART, GIFLS ..\n"
           "  (none)     lists *.GIF in the current directory\n"
           "  --         what follows is an argument, even --help or --version\n"
           "  --help     shows this, --version the version\n"
           "\n"
           "Errorlevel: 0 something was found; 16 nothing was, and the output is\n"
           "\"No GIFs here...\"; 1 the output could not be written. More in README.TXT,\n"
           "the manual beside GIFLS.COM.\n";
}

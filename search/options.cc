// The options. Each is one whole argument, spelt out: no bundling, no
// abbreviation, no value after '='. "-" alone is an operand, as it is to other
// programs that read no standard input.
#include <cstring>

#include "options.h"
#include "system.h"

namespace {

// An option spelt as the argument is, and what it asks.
struct Spelling {
    const char *text;
    Action action;
    bool json;
};

const Spelling kSpellings[] = {
    {"-h", ACT_HELP, false},
    {"--help", ACT_HELP, false},
    {"--version", ACT_VERSION, false},
    {"--json", ACT_LIST, true},
};

} // namespace

// Whether arg is an option at all: begins with '-' and is more than "-", or is
// a switch of a system that takes them ("/?"). Any other argument that begins
// with '/' is a path.
static bool is_option(const char *arg) {
    if (arg[0] == '-')
        return arg[1] != '\0';
    return takes_switches() && std::strcmp(arg, "/?") == 0;
}

// What the option arg asks; false when it is none that gifls knows.
static bool known_option(const char *arg, Spelling *out) {
    for (const Spelling &s : kSpellings)
        if (std::strcmp(arg, s.text) == 0) {
            *out = s;
            return true;
        }
    if (takes_switches() && std::strcmp(arg, "/?") == 0) {
        *out = {arg, ACT_HELP, false};
        return true;
    }
    return false;
}

Options read_options(int argc, char *const *argv) {
    Options o = {ACT_LIST, false, argc, nullptr};
    for (int i = 1; i < argc; i++) {
        const char *arg = argv[i];
        if (std::strcmp(arg, "--") == 0) {
            o.first = i + 1;
            return o;
        }
        if (!is_option(arg)) {
            o.first = i;
            return o;
        }
        Spelling s;
        if (!known_option(arg, &s)) {
            o.action = ACT_UNKNOWN;
            o.unknown = arg;
            return o;
        }
        o.json = o.json || s.json;
        if (s.action != ACT_LIST) {
            o.action = s.action;
            return o;
        }
    }
    return o;
}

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
    bool recursive;
};

const Spelling kSpellings[] = {
    {"-h", ACT_HELP, false, false},
    {"--help", ACT_HELP, false, false},
    {"--version", ACT_VERSION, false, false},
    {"--json", ACT_LIST, true, false},
    {"-R", ACT_LIST, false, true},
    {"--recursive", ACT_LIST, false, true},
};

// The switches of a system that takes them, as its own programs spell them.
const Spelling kSwitches[] = {
    {"/?", ACT_HELP, false, false},
    {"/S", ACT_LIST, false, true},
    {"/s", ACT_LIST, false, true},
};

} // namespace

// Whether arg is a switch of a system that takes them ("/?", "/S"); *out takes
// what it asks.
static bool is_switch(const char *arg, Spelling *out) {
    if (!takes_switches())
        return false;
    for (const Spelling &s : kSwitches)
        if (std::strcmp(arg, s.text) == 0) {
            *out = s;
            return true;
        }
    return false;
}

// Whether arg is an option at all: begins with '-' and is more than "-", or is
// a switch of a system that takes them. Any other argument that begins with '/'
// is a path.
static bool is_option(const char *arg) {
    Spelling s;
    if (arg[0] == '-')
        return arg[1] != '\0';
    return is_switch(arg, &s);
}

// What the option arg asks; false when it is none that gifls knows.
static bool known_option(const char *arg, Spelling *out) {
    for (const Spelling &s : kSpellings)
        if (std::strcmp(arg, s.text) == 0) {
            *out = s;
            return true;
        }
    return is_switch(arg, out);
}

Options read_options(int argc, char *const *argv) {
    Options o = {ACT_LIST, false, false, argc, nullptr};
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
        o.recursive = o.recursive || s.recursive;
        if (s.action != ACT_LIST) {
            o.action = s.action;
            return o;
        }
    }
    return o;
}

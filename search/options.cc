// The options. Each is one whole argument, spelt out: no bundling, no
// abbreviation, no value after '='. "-" alone is an operand, as it is to other
// programs that read no standard input. Where the system takes switches, as DIR
// does, any argument that begins with '/' is one, wherever it stands: there
// paths are spelt with '\', and "--" first lets an operand begin with '/'.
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

// Whether arg is a switch: on a system that takes them, an argument that begins with '/'.
static bool is_switch(const char *arg) {
    return arg[0] == '/' && takes_switches();
}

// Whether arg is an option at all: begins with '-' and is more than "-", or is a switch.
static bool is_option(const char *arg) {
    return (arg[0] == '-' && arg[1] != '\0') || is_switch(arg);
}

// What the option or switch arg asks: ACT_UNKNOWN or ACT_BAD_SWITCH when it is
// none that gifls knows.
static Spelling spelling_of(const char *arg) {
    if (is_switch(arg)) {
        for (const Spelling &s : kSwitches)
            if (std::strcmp(arg, s.text) == 0)
                return s;
        return {arg, ACT_BAD_SWITCH, false, false};
    }
    for (const Spelling &s : kSpellings)
        if (std::strcmp(arg, s.text) == 0)
            return s;
    return {arg, ACT_UNKNOWN, false, false};
}

// Takes what s asks into *o; false when it acts, and nothing more is read.
static bool take(const Spelling &s, Options *o) {
    o->json = o->json || s.json;
    o->recursive = o->recursive || s.recursive;
    if (s.action == ACT_LIST)
        return true;
    o->action = s.action;
    o->unknown = s.text;
    return false;
}

// Reads the switches among the operands from argv[o->first] on, and takes them
// out, the operands moved up in their order; o->end past the last operand.
static void take_switches(int argc, char **argv, Options *o) {
    int end = o->first;
    for (int i = o->first; i < argc; i++) {
        if (!is_switch(argv[i]))
            argv[end++] = argv[i];
        else if (!take(spelling_of(argv[i]), o))
            return;
    }
    o->end = end;
}

Options read_options(int argc, char **argv) {
    Options o = {ACT_LIST, false, false, argc, argc, nullptr};
    for (int i = 1; i < argc; i++) {
        const char *arg = argv[i];
        if (std::strcmp(arg, "--") == 0) {
            o.first = i + 1;
            return o;
        }
        if (!is_option(arg)) {
            o.first = i;
            take_switches(argc, argv, &o);
            return o;
        }
        if (!take(spelling_of(arg), &o))
            return o;
    }
    return o;
}

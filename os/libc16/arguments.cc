// The command line's text split into the argument vector, and the static
// constructors run.
#include "arguments.h"

extern "C" {
typedef void (*Constructor)();
// The bounds are symbols the linker sets around the constructor table; equal bounds run nothing.
extern Constructor __init_array_start[];
extern Constructor __init_array_end[];
}

void run_constructors() {
    for (Constructor *c = __init_array_start; c != __init_array_end; c++)
        (*c)();
}

static bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

int split_arguments(const char *text, std::size_t len, const char *name, char *out, char **argv) {
    int argc = 0;
    argv[argc++] = const_cast<char *>(name);
    for (std::size_t i = 0; i < len;) {
        if (is_blank(text[i])) {
            i++;
            continue;
        }
        // The vector points into out, so out must live as long as argv is used.
        argv[argc++] = out;
        bool quoted = false;
        // A quote only toggles the state: a"b c"d gives ab cd, "" an empty argument, and an
        // unclosed quote runs to the text's end.
        for (; i < len && (quoted || !is_blank(text[i])); i++) {
            if (text[i] == '"')
                quoted = !quoted;
            else
                *out++ = text[i];
        }
        *out++ = '\0';
    }
    argv[argc] = nullptr;
    return argc;
}

#include <cstdio>

#include "entry.h"
#include "line.h"
#include "probe.h"

bool show_entry(const FILEFINDBUF *pfindbuf, const char *heading) {
    HFILE hf = open_found(pfindbuf->achName);
    if (hf == NO_FILE)
        return false;
    if (heading != nullptr)
        put_out(heading);

    // The search finishes the line as it reads ahead, where the line fits its room.
    std::size_t len;
    if (const char *line = found_line(hf, &len)) {
        put_line(line, len);
    } else {
        char columns[COLUMNS_MAX];
        format_columns(pfindbuf, columns, sizeof columns);
        put_out(columns);
        show_header(hf);
    }
    close_found(hf);
    return true;
}

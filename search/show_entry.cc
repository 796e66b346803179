#include <cstdio>

#include "entry.h"
#include "probe.h"

bool show_entry(const FILEFINDBUF *pfindbuf, const char *heading) {
    HFILE hf = open_found(pfindbuf->achName);
    if (hf == NO_FILE)
        return false;
    if (heading != nullptr)
        put_out(heading);

    char columns[COLUMNS_MAX];
    format_columns(pfindbuf, columns, sizeof columns);
    put_out(columns);
    show_header(hf);
    close_found(hf);
    return true;
}

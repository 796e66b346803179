#include <cstdio>

#include "entry.h"
#include "probe.h"

void show_entry(const FILEFINDBUF *pfindbuf) {
    HFILE hf = open_found(pfindbuf->achName);
    if (hf == NO_FILE)
        return;

    char columns[COLUMNS_MAX];
    format_columns(pfindbuf, columns, sizeof columns);
    put_out(columns);
    show_header(hf);
    close_found(hf);
}

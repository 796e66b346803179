#include "entry.h"
#include "probe.h"

void show_entry(const FILEFINDBUF *pfindbuf) {
    std::FILE *fp = open_found(pfindbuf->achName);
    if (fp == nullptr)
        return;

    char columns[COLUMNS_MAX];
    format_columns(pfindbuf, columns, sizeof columns);
    std::fputs(columns, stdout);
    show_header(fp);
    std::fclose(fp);
}

#include <cstring>

#include "line.h"
#include "window.h"

// The line as show_entry puts it together: the columns, then the tail that
// show_header makes of the first HEADER_BYTES. A line that does not fit is left
// to the driver, which has room for the longest.
void finish_line(Entry *e, bool prepared) {
    pack_stamp(e, prepared);
    e->line_len = 0;
    if (e->outcome != ENTRY_LISTED)
        return;
    char columns[COLUMNS_MAX];
    char tail[TAIL_MAX];
    int n = format_columns(&e->rec, columns, sizeof columns);
    int t =
        format_header(e->bytes, e->len < HEADER_BYTES ? e->len : HEADER_BYTES, tail, sizeof tail);
    std::size_t len = static_cast<std::size_t>(n) + static_cast<std::size_t>(t);
    if (n <= 0 || t <= 0 || len >= sizeof e->line)
        return;
    std::memcpy(e->line, columns, static_cast<std::size_t>(n));
    std::memcpy(e->line + n, tail, static_cast<std::size_t>(t));
    e->line[len] = '\0';
    e->line_len = static_cast<std::uint8_t>(len);
}

#include "line.h"
#include "window.h"

// The line as show_entry puts it together, in the entry's own room: the columns,
// then the tail that show_header makes of the first HEADER_BYTES. A line that
// does not fit is left to the driver, which has room for the longest.
void finish_line(Entry *e, bool prepared) {
    pack_stamp(e, prepared);
    e->line_len = 0;
    if (e->outcome != ENTRY_LISTED)
        return;
    const std::size_t room = sizeof e->line;
    int n = format_columns(&e->rec, e->line, room);
    if (n <= 0 || static_cast<std::size_t>(n) >= room)
        return;
    std::size_t len = e->len < HEADER_BYTES ? e->len : HEADER_BYTES;
    int t = format_header(e->bytes, len, e->line + n, room - static_cast<std::size_t>(n));
    if (t <= 0 || static_cast<std::size_t>(n + t) >= room)
        return;
    e->line_len = static_cast<std::uint8_t>(n + t);
}

// The entry line's text: its columns from a found record, its tail from a file's
// first bytes, and the headings between runs of lines. Pure formatting, below
// both the search, whose workers finish lines ahead, and the driver.
#ifndef GIFLS_LINE_H
#define GIFLS_LINE_H

#include <cstddef>
#include <cstdint>

#include "system.h"

// Room for the directory columns of the longest name and the widest fields.
constexpr std::size_t COLUMNS_MAX = 2 * CCHMAXNAME + 64;

// Bytes read from the start of a file: the header and the logical screen descriptor.
constexpr std::size_t HEADER_BYTES = 12;
static_assert(HEADER_BYTES <= FOUND_BYTES, "the search reads the whole header");

// Room enough for the longest tail, " - [65535x65535x256]\n" or the not-a-GIF notice.
constexpr std::size_t TAIL_MAX = 32;

// Puts the name, extension, size, date and time columns of a record into out.
int format_columns(const FILEFINDBUF *pfindbuf, char *out, std::size_t size);

// Puts the line's tail for the first len bytes of a file into out; returns its length.
int format_header(const unsigned char *bytes, std::size_t len, char *out, std::size_t size);

// Puts the heading of a run of lines from directory dir[0, len) into out: "dir:"
// and a line feed, after an empty line when after_run. Gives its length.
int format_heading(const char *dir, std::size_t len, bool after_run, char *out, std::size_t size);

// Puts text[0, len) into out with each control character shown as '?', as a
// name's are in its line, NUL-terminated; nothing when it does not fit. Gives
// its length.
int format_shown(const char *text, std::size_t len, char *out, std::size_t size);

// Room for the fields of a JSON object after its path.
constexpr std::size_t JSON_FIELDS_MAX = 256;

// Whether text[0, len) may go into JSON as text: whether it is valid UTF-8, or,
// where names are not Unicode (unicode false), ASCII alone.
bool json_text(const char *text, std::size_t len, bool unicode);

// Puts as much of text[0, len), valid UTF-8, as out holds (size bytes) as the
// body of a JSON string, whole escapes only; gives the bytes taken, and the
// bytes put in *put.
std::size_t format_json_text(const char *text, std::size_t len, char *out, std::size_t size,
                             std::size_t *put);

// Puts as much of bytes[0, len) as out holds (size bytes) in base64, whole groups
// of three only but for the last; gives the bytes taken, and the bytes put in *put.
std::size_t format_base64(const unsigned char *bytes, std::size_t len, char *out, std::size_t size,
                          std::size_t *put);

// Puts the end of a file's JSON object after its path's text, from the closing
// quote of the path to the line feed: size, times, and what its first len bytes
// tell of it. Gives its length.
int format_json_fields(const FILEFINDBUF *rec, const StampTime *when, const unsigned char *bytes,
                       std::size_t len, char *out, std::size_t size);

// The little-endian 16-bit value at p.
std::uint16_t get_word(const unsigned char *p);

#endif

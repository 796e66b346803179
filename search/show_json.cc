#include <cstring>

#include "entry.h"
#include "line.h"
#include "util.h"

namespace {

// Room for the text of a path, at most six bytes (\u00XX) for each byte, put
// out in pieces of this size.
constexpr std::size_t PIECE = 1024;

} // namespace

// Puts the path of the found name into path: dir[0, dir_len) and separator,
// unless it ends where a name may begin, before the name; the name alone when
// dir is nullptr. Gives its length.
static std::size_t found_path(const char *dir, std::size_t dir_len, char separator,
                              const char *name, char *path) {
    std::size_t at = 0;
    if (dir != nullptr) {
        std::memcpy(path, dir, dir_len);
        path[dir_len] = '\0';
        at = dir_len;
        if (name_offset(path) != at)
            path[at++] = separator;
    }
    return at + name_bytes(name, path + at, CCHMAXNAME * 2 + 2);
}

// Writes the path's key and value, up to its closing quote, and the fields in
// fields after it; a short path is one write with its fields.
static void put_object(const char *path, std::size_t len, const char *fields) {
    bool text = json_text(path, len, NAMES_UNICODE);
    char out[PIECE + JSON_FIELDS_MAX];
    char *p = text ? put_text(out, "{\"path\":\"") : put_text(out, "{\"path_bytes\":\"");
    const unsigned char *bytes = reinterpret_cast<const unsigned char *>(path);
    for (std::size_t i = 0; i < len;) {
        std::size_t room = PIECE - static_cast<std::size_t>(p - out);
        std::size_t put = 0;
        i += text ? format_json_text(path + i, len - i, p, room, &put)
                  : format_base64(bytes + i, len - i, p, room, &put);
        p += put;
        if (i < len) {
            *p = '\0';
            put_out(out);
            p = out;
        }
    }
    std::memcpy(p, fields, std::strlen(fields) + 1);
    put_out(out);
}

bool show_json(const FILEFINDBUF *pfindbuf, const char *dir, std::size_t dir_len, char separator) {
    HFILE hf = open_found(pfindbuf->achName);
    if (hf == NO_FILE)
        return false;
    unsigned char bytes[HEADER_BYTES];
    std::size_t len = read_found(hf, bytes, sizeof bytes);
    const StampTime *when = found_time(hf);
    const char *name = found_name(hf);
    char fields[JSON_FIELDS_MAX];
    format_json_fields(pfindbuf, when, bytes, len, fields, sizeof fields);
    close_found(hf);

    static_assert(CCHMAXPATH < 128 * 1024, "the path lives on the stack");
    char path[CCHMAXPATH + 2 * CCHMAXNAME + 4];
    if (dir != nullptr && dir_len >= CCHMAXPATH)
        return false;
    std::size_t shown = found_path(dir, dir_len, separator, name, path);
    put_object(path, path_back(path, dir != nullptr ? dir_len : 0, shown, sizeof path), fields);
    return true;
}

// Listings of the simulated directory, and what they must hold.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "dosfind.h"
#include "sim.h"

namespace {

// The code that one line's fields carry, each read on its own.
struct Codes {
    unsigned long long size;
    unsigned long long stamp;
    unsigned long long bytes;
};

Codes codes_of(const SimLine &line) {
    Codes c;
    c.size = line.size - 1000000ULL;
    c.stamp = line.date | static_cast<unsigned long long>(line.time) << 16;
    c.bytes = 0;
    for (int i = 9; i >= 6 && static_cast<std::size_t>(i) < line.bytes.size(); i--)
        c.bytes = c.bytes << 8 | static_cast<unsigned char>(line.bytes[i]);
    return c;
}

SimLine line_of(unsigned index, unsigned version) {
    unsigned c = index * 2 + version;
    SimLine line;
    line.name = sim_name(index);
    line.size = 1000000ULL + c;
    line.date = c & 0xFFFF;
    line.time = (c >> 16) & 0xFFFF;
    line.bytes = "GIF89a";
    for (int i = 0; i < 4; i++)
        line.bytes += static_cast<char>(c >> (8 * i));
    for (std::size_t i = 10; i < FOUND_BYTES; i++)
        line.bytes += static_cast<char>(c + i);
    return line;
}

} // namespace

// The lines of the search just begun with rec, as the driver takes them; closes
// it once it ends or has handed over limit entries.
static std::vector<SimLine> take_lines(FILEFINDBUF *rec, unsigned limit) {
    std::vector<SimLine> lines;
    HDIR hdir = HDIR_SYSTEM;
    USHORT count = 1;
    unsigned handed = 0;
    do {
        HFILE hf = open_found(rec->achName);
        if (hf == NO_FILE)
            continue;
        unsigned char bytes[FOUND_BYTES + 1];
        std::size_t n = read_found(hf, bytes, sizeof bytes);
        close_found(hf);
        lines.push_back({rec->achName, rec->cbFile, rec->fdateLastWrite, rec->ftimeLastWrite,
                         std::string(reinterpret_cast<char *>(bytes), n)});
    } while (++handed < limit && DosFindNext(hdir, rec, sizeof *rec, &count) == NO_ERROR);
    if (DosFindClose(hdir) != NO_ERROR)
        std::abort();
    return lines;
}

std::vector<SimLine> sim_list(const SimDirectory &dir, unsigned limit) {
    sim_load(&dir);
    HDIR hdir = HDIR_SYSTEM;
    USHORT count = 1;
    FILEFINDBUF rec;
    if (DosFindFirst("*", &hdir, 0, &rec, sizeof rec, &count, 0) != NO_ERROR)
        return {};
    return take_lines(&rec, limit);
}

std::vector<SimLine> sim_list_names(const SimDirectory &dir, const std::vector<std::string> &names,
                                    unsigned long *taken, unsigned short *attributes) {
    sim_load(&dir);
    std::vector<const char *> given;
    for (const std::string &name : names)
        given.push_back(name.c_str());
    HDIR hdir = HDIR_SYSTEM;
    USHORT count = 1;
    FILEFINDBUF rec;
    std::vector<SimLine> lines;
    if (DosFindNames(given.data(), given.size(), 0, &hdir, &rec, sizeof rec, &count) == NO_ERROR)
        lines = take_lines(&rec, ~0u);
    *taken = DosFindNamesTaken(attributes);
    return lines;
}

std::vector<SimLine> sim_list_serially(const SimDirectory &dir) {
    SimDirectory serial = dir;
    serial.threads = 0;
    return sim_list(serial);
}

std::vector<SimLine> sim_expected(const SimDirectory &dir) {
    std::vector<SimLine> lines;
    for (unsigned i = 0; i < dir.entries.size(); i++) {
        const SimEntry &s = dir.entries[i];
        unsigned version = s.short_opens >= s.replaced_at ? 1 : 0;
        if (s.not_file || s.short_opens == SIM_NEVER || (s.fails && version == 0))
            continue;
        lines.push_back(line_of(i, version));
    }
    return lines;
}

std::string sim_mixed(const std::vector<SimLine> &lines) {
    for (const SimLine &line : lines) {
        Codes c = codes_of(line);
        unsigned index = static_cast<unsigned>(std::strtoul(line.name.c_str() + 1, nullptr, 10));
        bool whole = c.size == c.stamp && c.size == c.bytes && c.size / 2 == index &&
                     line.bytes.size() == FOUND_BYTES;
        if (!whole) {
            char what[160];
            std::snprintf(what, sizeof what, "%s: size of %llu, time of %llu, bytes of %llu",
                          line.name.c_str(), c.size, c.stamp, c.bytes);
            return what;
        }
    }
    return "";
}

std::string sim_text(const std::vector<SimLine> &lines) {
    std::string text;
    for (const SimLine &line : lines) {
        char fields[96];
        std::snprintf(fields, sizeof fields, " %llu %u %u ", line.size, line.date, line.time);
        text += line.name + fields;
        for (unsigned char b : line.bytes) {
            char hex[3];
            std::snprintf(hex, sizeof hex, "%02x", b);
            text += hex;
        }
        text += "\n";
    }
    return text;
}

// Listings of the simulated directory, and what they must hold.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dosfind.h"
#include "sim.h"

namespace {

// The entries the standing listing has taken: the driver's count, looked at by
// the double's workers.
std::atomic<unsigned> taken{0};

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

// The line with a salt mixed into its fields, or taken back out of them: each
// field is xored with a word drawn from the salt, so that a field of another
// search, unsalted with this one's, shows a code of no entry of this one.
SimLine salted(SimLine line, unsigned salt) {
    unsigned key = salt * 0x9E3779B9u;
    line.size ^= key;
    line.date ^= key & 0xFFFF;
    line.time ^= key >> 16;
    for (std::size_t i = 6; i < line.bytes.size(); i++)
        line.bytes[i] = static_cast<char>(line.bytes[i] ^ static_cast<char>(key >> (8 * (i % 4))));
    return line;
}

} // namespace

SimLine sim_line(unsigned index, unsigned version, unsigned salt) {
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
    return salted(line, salt);
}

// The line of a failed read of the directory at path, for why, in a search of
// the given salt: salted as a file's line is, so that it compares as one.
static SimLine sim_failed(unsigned why, const std::string &path, unsigned salt) {
    return salted({SIM_FAILED, 0, 0, 0, "why " + std::to_string(why), path}, salt);
}

// The lines of the search just begun with rec, as the driver takes them; closes
// it once it ends or has handed over limit entries.
static std::vector<SimLine> take_lines(FILEFINDBUF *rec, unsigned limit) {
    std::vector<SimLine> lines;
    HDIR hdir = HDIR_SYSTEM;
    USHORT count = 1;
    unsigned handed = 0;
    std::string dir;
    do {
        const char *path;
        ULONG len;
        // A directory whose read failed is handed over again, with its path.
        USHORT why = (rec->attrFile & FILE_DIRECTORY) != 0 ? DosFindPath(hdir, &path, &len)
                                                           : ERROR_INVALID_HANDLE;
        if (why == NO_ERROR)
            dir.assign(path, len);
        else if (why != ERROR_INVALID_HANDLE)
            lines.push_back(sim_failed(why, std::string(path, len), sim_salt()));
        HFILE hf = open_found(rec->achName);
        // A directory to read ahead is never handed over: one that is shows as a
        // line that no listing holds.
        if (std::strcmp(rec->achName, "AHEAD") == 0)
            lines.push_back({rec->achName, 0, 0, 0, "", dir});
        if (hf != NO_FILE) {
            unsigned char bytes[FOUND_BYTES + 1];
            std::size_t n = read_found(hf, bytes, sizeof bytes);
            close_found(hf);
            lines.push_back({rec->achName, rec->cbFile, rec->fdateLastWrite, rec->ftimeLastWrite,
                             std::string(reinterpret_cast<char *>(bytes), n), dir});
        }
        taken = ++handed;
    } while (handed < limit && DosFindNext(hdir, rec, sizeof *rec, &count) == NO_ERROR);
    if (DosFindClose(hdir) != NO_ERROR)
        std::abort();
    return lines;
}

SimListing sim_list(const SimDirectory &dir, unsigned limit) {
    SimListing listing;
    sim_load(&dir);
    taken = 0;
    HDIR hdir = HDIR_SYSTEM;
    USHORT count = 1;
    FILEFINDBUF rec;
    USHORT attribute = dir.tree_every > 0 ? FIND_TREE : 0;
    USHORT rc = DosFindFirst("*", &hdir, attribute, &rec, sizeof rec, &count, 0);
    listing.salt = sim_salt();
    if (rc == NO_ERROR)
        listing.lines = take_lines(&rec, limit);
    return listing;
}

SimListing sim_list_names(const SimDirectory &dir, const std::vector<std::string> &names,
                          unsigned long *taken_names, unsigned short *attributes) {
    SimListing listing;
    sim_load(&dir);
    taken = 0;
    std::vector<const char *> given;
    for (const std::string &name : names)
        given.push_back(name.c_str());
    HDIR hdir = HDIR_SYSTEM;
    USHORT count = 1;
    FILEFINDBUF rec;
    USHORT rc = DosFindNames(given.data(), given.size(), 0, &hdir, &rec, sizeof rec, &count);
    listing.salt = sim_salt();
    if (rc == NO_ERROR)
        listing.lines = take_lines(&rec, ~0u);
    *taken_names = DosFindNamesTaken(attributes);
    return listing;
}

unsigned sim_taken() {
    return taken;
}

SimListing sim_list_serially(const SimDirectory &dir) {
    SimDirectory serial = dir;
    serial.threads = 0;
    return sim_list(serial);
}

// The path of the directory of a tree that the index-th entry lies in, as the
// double announces them: the k-th below the one before it, or, each third,
// beside the first of the three, below the root.
static std::string tree_path(const SimDirectory &dir, unsigned index) {
    unsigned k = index / dir.tree_every;
    if (k == 0)
        return ".";
    unsigned level = 1 + (k - 1) % 3;
    std::string path = ".";
    for (unsigned j = k - level + 1; j <= k; j++)
        path += "/D" + std::to_string(j);
    return path;
}

SimListing sim_expected(const SimDirectory &dir, unsigned salt) {
    SimListing listing = {salt, {}};
    for (unsigned i = 0; i < dir.entries.size(); i++) {
        const SimEntry &s = dir.entries[i];
        if (dir.tree_every > 0 && i == dir.fails_at) {
            listing.lines.push_back(sim_failed(ERROR_READ_FAULT, tree_path(dir, i), salt));
            i = (i / dir.tree_every + 1) * dir.tree_every - 1;
            continue;
        }
        unsigned version = s.short_opens >= s.replaced_at ? 1 : 0;
        if (s.not_file || s.short_opens == SIM_NEVER || (s.fails && version == 0))
            continue;
        listing.lines.push_back(sim_line(i, version, salt));
        if (dir.tree_every > 0)
            listing.lines.back().dir = tree_path(dir, i);
    }
    return listing;
}

std::string sim_mixed(const SimListing &listing) {
    for (const SimLine &salted_line : listing.lines) {
        if (salted_line.name == SIM_FAILED)
            continue;
        SimLine line = salted(salted_line, listing.salt);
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

std::string sim_text(const SimListing &listing) {
    std::string text;
    for (const SimLine &salted_line : listing.lines) {
        SimLine line = salted(salted_line, listing.salt);
        char fields[96];
        std::snprintf(fields, sizeof fields, " %llu %u %u ", line.size, line.date, line.time);
        text += (line.dir.empty() ? "" : line.dir + "/") + line.name + fields;
        for (unsigned char b : line.bytes) {
            char hex[3];
            std::snprintf(hex, sizeof hex, "%02x", b);
            text += hex;
        }
        text += "\n";
    }
    return text;
}

// Lines are compared by their fields, their salts taken out, and only the first
// that differs is put as text: a fuzz input compares thousands.
std::string sim_difference(const SimListing &got, const SimListing &want, bool prefix) {
    for (std::size_t i = 0; i < got.lines.size() || (!prefix && i < want.lines.size()); i++) {
        if (i < got.lines.size() && i < want.lines.size()) {
            SimLine x = salted(got.lines[i], got.salt);
            SimLine y = salted(want.lines[i], want.salt);
            if (x.name == y.name && x.size == y.size && x.date == y.date && x.time == y.time &&
                x.bytes == y.bytes && x.dir == y.dir)
                continue;
        }
        std::string g = i < got.lines.size() ? sim_text({got.salt, {got.lines[i]}}) : "(no line)\n";
        std::string w =
            i < want.lines.size() ? sim_text({want.salt, {want.lines[i]}}) : "(no line)\n";
        return "line " + std::to_string(i + 1) + ": " + g + "  where it should be " + w;
    }
    return "";
}

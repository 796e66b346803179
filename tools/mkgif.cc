// mkgif: writes small, valid one-frame GIF files, for examples and benchmarks.
//
//   mkgif [-7] [-n] [-b bits] [-f side] width height file
//   mkgif -m count dir
//
// -7 writes a GIF87a file (GIF89a otherwise), -n leaves out the global colour table
// and gives the image a local one, -b sets the colour table size bits (0 to 7, so
// 2 to 256 colours; 7 by default), -f the most pixels of each side of the image
// frame (16 by default). The frame sits at the top left of the logical screen.
//
// -m writes count files G0000000.GIF ... into dir, which must exist, each with its
// own version, screen size, colour table, frame size and last-write time (from
// 1985 to 2035), the same ones on every run.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Options {
    bool v87 = false;
    bool global_table = true;
    int bits = 7;
    int side = 16;
    unsigned width = 0;
    unsigned height = 0;
    const char *file = nullptr;
};

// LZW codes packed least significant bit first, as GIF image data wants them.
struct BitWriter {
    std::vector<unsigned char> bytes;
    unsigned long acc = 0;
    int nbits = 0;

    void put(unsigned code, int width) {
        acc |= static_cast<unsigned long>(code) << nbits;
        nbits += width;
        while (nbits >= 8) {
            bytes.push_back(static_cast<unsigned char>(acc & 0xFF));
            acc >>= 8;
            nbits -= 8;
        }
    }

    void finish() {
        if (nbits > 0)
            bytes.push_back(static_cast<unsigned char>(acc & 0xFF));
        acc = 0;
        nbits = 0;
    }
};

void usage() {
    std::fprintf(stderr, "usage: mkgif [-7] [-n] [-b bits] [-f side] width height file\n"
                         "       mkgif -m count dir\n");
    std::exit(2);
}

unsigned number(const char *s, unsigned lo, unsigned hi) {
    char *end;
    unsigned long v = std::strtoul(s, &end, 10);
    if (*s == '\0' || *end != '\0' || v < lo || v > hi)
        usage();
    return static_cast<unsigned>(v);
}

void put_word(std::string &out, unsigned v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}

void put_table(std::string &out, int bits) {
    int n = 1 << (bits + 1);
    for (int i = 0; i < n; i++) {
        out += static_cast<char>(i * 255 / (n - 1));
        out += static_cast<char>(255 - i * 255 / (n - 1));
        out += static_cast<char>((i * 85) & 0xFF);
    }
}

// Image data with a clear code before the table could grow past the first code
// width: every decoder reads it, with no dictionary on either side.
void put_pixels(std::string &out, unsigned w, unsigned h, int bits) {
    int min_size = bits + 1 < 2 ? 2 : bits + 1;
    unsigned clear = 1u << min_size;
    unsigned per_clear = clear - 2;
    unsigned colours = 1u << (bits + 1);
    BitWriter bw;

    unsigned run = per_clear;
    for (unsigned y = 0; y < h; y++)
        for (unsigned x = 0; x < w; x++) {
            if (run == per_clear) {
                bw.put(clear, min_size + 1);
                run = 0;
            }
            bw.put((x + y) % colours, min_size + 1);
            run++;
        }
    bw.put(clear + 1, min_size + 1);
    bw.finish();

    out += static_cast<char>(min_size);
    for (std::size_t i = 0; i < bw.bytes.size(); i += 255) {
        std::size_t n = bw.bytes.size() - i < 255 ? bw.bytes.size() - i : 255;
        out += static_cast<char>(n);
        out.append(reinterpret_cast<const char *>(bw.bytes.data() + i), n);
    }
    out += '\0';
}

std::string make_gif(const Options &o) {
    std::string out = o.v87 ? "GIF87a" : "GIF89a";
    unsigned fw = o.width < static_cast<unsigned>(o.side) ? o.width : o.side;
    unsigned fh = o.height < static_cast<unsigned>(o.side) ? o.height : o.side;

    put_word(out, o.width);
    put_word(out, o.height);
    out += static_cast<char>((o.global_table ? 0x80 : 0) | o.bits << 4 | o.bits);
    out += '\0'; // background colour index
    out += '\0'; // pixel aspect ratio
    if (o.global_table)
        put_table(out, o.bits);

    out += ',';
    put_word(out, 0);
    put_word(out, 0);
    put_word(out, fw);
    put_word(out, fh);
    out += static_cast<char>(o.global_table ? 0 : 0x80 | o.bits);
    if (!o.global_table)
        put_table(out, o.bits);
    put_pixels(out, fw, fh, o.bits);
    out += ';';
    return out;
}

bool write_gif(const Options &o) {
    std::string gif = make_gif(o);
    std::FILE *fp = std::fopen(o.file, "wb");
    if (fp == nullptr || std::fwrite(gif.data(), 1, gif.size(), fp) != gif.size() ||
        std::fclose(fp) != 0) {
        std::perror(o.file);
        return false;
    }
    return true;
}

// The same sequence on every run, so that a benchmark directory can be made again.
unsigned long next_random(unsigned long &state) {
    state = state * 6364136223846793005UL + 1442695040888963407UL;
    return state >> 33;
}

int write_many(unsigned long count, const char *dir) {
    unsigned long state = 1;
    std::string path;
    char name[32];

    for (unsigned long i = 0; i < count; i++) {
        Options o;
        o.v87 = next_random(state) % 4 == 0;
        o.global_table = next_random(state) % 8 != 0;
        o.bits = static_cast<int>(next_random(state) % 8);
        o.side = static_cast<int>(1 + next_random(state) % 24);
        o.width = static_cast<unsigned>(1 + next_random(state) % 2048);
        o.height = static_cast<unsigned>(1 + next_random(state) % 1536);
        std::snprintf(name, sizeof name, "G%07lu.GIF", i);
        path = std::string(dir) + "/" + name;
        o.file = path.c_str();
        if (!write_gif(o))
            return 1;
        // 1985-01-01 plus up to fifty years
        time_t when = static_cast<time_t>(473385600L + next_random(state) % (50L * 365 * 86400));
        struct timespec times[2] = {{when, 0}, {when, 0}};
        if (utimensat(AT_FDCWD, o.file, times, 0) != 0) {
            std::perror(o.file);
            return 1;
        }
    }
    return 0;
}

} // namespace

int main(int argc, char *argv[]) {
    Options o;
    int c;

    unsigned long many = 0;

    while ((c = getopt(argc, argv, "7nb:f:m:")) != -1) {
        switch (c) {
        case 'm':
            many = number(optarg, 1, 100000000);
            break;
        case '7':
            o.v87 = true;
            break;
        case 'n':
            o.global_table = false;
            break;
        case 'b':
            o.bits = static_cast<int>(number(optarg, 0, 7));
            break;
        case 'f':
            o.side = static_cast<int>(number(optarg, 1, 65535));
            break;
        default:
            usage();
        }
    }
    if (many > 0) {
        if (argc - optind != 1)
            usage();
        return write_many(many, argv[optind]);
    }
    if (argc - optind != 3)
        usage();
    o.width = number(argv[optind], 1, 65535);
    o.height = number(argv[optind + 1], 1, 65535);
    o.file = argv[optind + 2];

    return write_gif(o) ? 0 : 1;
}

// newexe: makes GIFLS.EXE, one file that starts on OS/2 1.x and on DOS.
//
//   newexe OS2.ELF GIFLS.COM GIFLS.EXE
//
// OS2.ELF is the OS/2 build as lld links it with os/os2/ne.ld: .text, the code,
// and .data, the automatic data segment, both at address 0, .bss and the stack
// after .data up to __stack_top, and the import slots between __imports_start and
// __imports_end, each holding an ordinal of DOSCALLS in its low word and the
// module's number, 1, in its high word. GIFLS.COM, the DOS build, becomes the DOS
// stub: an MZ program that DOS loads so that every segment register holds its
// PSP's segment, as for the .COM file itself. The NE part that follows it holds
// the two segments and a far-pointer fixup for each import slot, which OS/2's
// loader fills with the address of the call. An ELF file that breaks these
// conventions, or imports an ordinal that OS/2 1.x's DOSCALLS does not export, is
// refused with a message and status 1; GIFLS.EXE is then not written.
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// The ordinals that OS/2 1.x's DOSCALLS exports and that the program may call.
const std::uint16_t DOSCALLS_ORDINALS[] = {
    5,   // DosExit
    59,  // DosClose
    63,  // DosFindClose
    64,  // DosFindFirst
    65,  // DosFindNext
    70,  // DosOpen
    75,  // DosQFileMode
    77,  // DosQHandType
    91,  // DosGetEnv
    92,  // DosGetVersion
    137, // DosRead
    138, // DosWrite
};

// Bytes of the zero page that no object of the data segment may take.
constexpr std::uint32_t NULL_PAGE = 16;
// The highest end of the stack: the data segment's last paragraph stays free.
constexpr std::uint32_t DATA_LIMIT = 0xFFF0;
// Segment data lie on 16-byte boundaries.
constexpr unsigned ALIGN_SHIFT = 4;

// The ELF constants that the program's file uses.
constexpr std::uint16_t ET_EXEC = 2;
constexpr std::uint16_t EM_386 = 3;
constexpr std::uint32_t SHT_PROGBITS = 1;
constexpr std::uint32_t SHT_SYMTAB = 2;
constexpr std::uint32_t SHT_NOBITS = 8;
constexpr std::uint32_t SHF_WRITE = 1;
constexpr std::uint32_t SHF_ALLOC = 2;
constexpr std::uint32_t SHF_EXECINSTR = 4;

// The NE constants that GIFLS.EXE holds.
constexpr std::uint16_t SEG_DATA = 0x0001;
constexpr std::uint16_t SEG_PURE = 0x0020;
constexpr std::uint16_t SEG_PRELOAD = 0x0040;
constexpr std::uint16_t SEG_RELOCINFO = 0x0100;
constexpr std::uint16_t SEG_DPL3 = 0x0C00;
constexpr std::uint16_t MODULE_INSTANCE_DATA = 0x0002;
constexpr std::uint16_t MODULE_WINDOW_COMPATIBLE = 0x0200;
constexpr std::uint8_t TARGET_OS2 = 1;
constexpr std::uint8_t OS2_LONG_NAMES = 0x01;
constexpr std::uint8_t FIXUP_FAR_POINTER = 3;
constexpr std::uint8_t FIXUP_IMPORT_ORDINAL = 1;

struct Section {
    std::string name;
    std::uint32_t name_at, type, flags, addr, offset, size, link;
};

// What newexe takes from the ELF file.
struct Program {
    std::uint32_t entry = 0;
    Bytes code, data;
    std::uint32_t bss_start = 0, bss_end = 0;
    std::uint32_t stack_top = 0, imports_start = 0, imports_end = 0;
};

[[noreturn, gnu::format(printf, 1, 2)]] void fail(const char *format, ...) {
    std::va_list args;
    va_start(args, format);
    std::fputs("newexe: ", stderr);
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
    va_end(args);
    std::exit(1);
}

// Reads a whole file.
Bytes read_file(const char *path) {
    std::FILE *f = std::fopen(path, "rb");
    if (!f)
        fail("%s: %s", path, std::strerror(errno));
    Bytes b;
    std::uint8_t buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        b.insert(b.end(), buf, buf + n);
    bool bad = std::ferror(f);
    std::fclose(f);
    if (bad)
        fail("%s: cannot be read", path);
    return b;
}

// The little-endian number of width bytes at at.
std::uint32_t get(const Bytes &b, std::size_t at, int width, const char *what) {
    if (at > b.size() || b.size() - at < static_cast<std::size_t>(width))
        fail("the ELF file ends inside %s", what);
    std::uint32_t v = 0;
    for (int i = width - 1; i >= 0; i--)
        v = v << 8 | b[at + i];
    return v;
}

void put(Bytes &b, std::size_t at, int width, std::uint32_t v) {
    for (int i = 0; i < width; i++)
        b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void append(Bytes &b, int width, std::uint32_t v) {
    b.resize(b.size() + width);
    put(b, b.size() - width, width, v);
}

void align(Bytes &b, std::size_t boundary) {
    b.resize((b.size() + boundary - 1) / boundary * boundary);
}

// The NUL-terminated name at at.
std::string c_string(const Bytes &b, std::size_t at) {
    std::string s;
    for (; at < b.size() && b[at] != 0; at++)
        s += static_cast<char>(b[at]);
    if (at >= b.size())
        fail("the ELF file ends inside a name");
    return s;
}

// The section headers of a 32-bit little-endian i386 executable, named.
std::vector<Section> sections(const Bytes &elf) {
    if (elf.size() < 52 || std::memcmp(elf.data(), "\177ELF\1\1", 6) != 0)
        fail("not a 32-bit little-endian ELF file");
    if (get(elf, 16, 2, "the header") != ET_EXEC || get(elf, 18, 2, "the header") != EM_386)
        fail("not an i386 executable");
    std::uint32_t shoff = get(elf, 32, 4, "the header");
    std::uint32_t shentsize = get(elf, 46, 2, "the header");
    std::uint32_t shnum = get(elf, 48, 2, "the header");
    std::uint32_t shstrndx = get(elf, 50, 2, "the header");
    if (shentsize < 40 || shstrndx >= shnum)
        fail("the section headers are malformed");
    std::vector<Section> s(shnum);
    for (std::uint32_t i = 0; i < shnum; i++) {
        std::size_t h = shoff + static_cast<std::size_t>(i) * shentsize;
        s[i].name_at = get(elf, h, 4, "a section header");
        s[i].type = get(elf, h + 4, 4, "a section header");
        s[i].flags = get(elf, h + 8, 4, "a section header");
        s[i].addr = get(elf, h + 12, 4, "a section header");
        s[i].offset = get(elf, h + 16, 4, "a section header");
        s[i].size = get(elf, h + 20, 4, "a section header");
        s[i].link = get(elf, h + 24, 4, "a section header");
        if (s[i].type != SHT_NOBITS &&
            (s[i].offset > elf.size() || s[i].size > elf.size() - s[i].offset))
            fail("a section lies outside the ELF file");
    }
    for (Section &x : s)
        x.name = c_string(elf, std::size_t{s[shstrndx].offset} + x.name_at);
    return s;
}

// The value of the symbol name in the symbol table, which must define it.
std::uint32_t symbol(const Bytes &elf, const std::vector<Section> &s, const char *name) {
    for (const Section &t : s) {
        if (t.type != SHT_SYMTAB || t.link >= s.size())
            continue;
        for (std::size_t at = t.offset; at + 16 <= std::size_t{t.offset} + t.size; at += 16) {
            // A symbol of section 0 is undefined.
            if (get(elf, at + 14, 2, "a symbol") != 0 &&
                c_string(elf, s[t.link].offset + get(elf, at, 4, "a symbol")) == name)
                return get(elf, at + 4, 4, "a symbol");
        }
    }
    fail("the ELF file does not define %s", name);
}

const Section *find(const std::vector<Section> &s, const char *name) {
    for (const Section &x : s)
        if (x.name == name)
            return &x;
    return nullptr;
}

// Takes the code, the data and the symbols out of the ELF file, and refuses one
// that has any loaded section beside .text, .data and .bss, or one of these
// elsewhere or of another kind than ne.ld makes.
Program read_program(const Bytes &elf) {
    std::vector<Section> s = sections(elf);
    const Section *text = find(s, ".text");
    const Section *data = find(s, ".data");
    const Section *bss = find(s, ".bss");
    for (const Section &x : s)
        if ((x.flags & SHF_ALLOC) && &x != text && &x != data && &x != bss)
            fail("section %s is neither .text, .data nor .bss", x.name.c_str());
    if (!text || text->type != SHT_PROGBITS || (text->flags & SHF_EXECINSTR) == 0)
        fail("the ELF file has no .text of code");
    if (!data || data->type != SHT_PROGBITS || (data->flags & SHF_WRITE) == 0)
        fail("the ELF file has no .data of writable data");
    if (text->addr != 0 || data->addr != 0)
        fail(".text and .data must both start at address 0");
    if (text->size == 0 || text->size > 0xFFFF)
        fail(".text holds %u bytes, not 1 to 65535", text->size);
    Program p;
    p.code.assign(elf.begin() + text->offset, elf.begin() + text->offset + text->size);
    p.data.assign(elf.begin() + data->offset, elf.begin() + data->offset + data->size);
    p.entry = get(elf, 24, 4, "the header");
    p.bss_start = p.bss_end = data->size;
    if (bss) {
        if (bss->type != SHT_NOBITS || bss->addr < data->size)
            fail(".bss must hold no bytes of the file and follow .data");
        p.bss_start = bss->addr;
        p.bss_end = bss->addr + bss->size;
    }
    p.stack_top = symbol(elf, s, "__stack_top");
    p.imports_start = symbol(elf, s, "__imports_start");
    p.imports_end = symbol(elf, s, "__imports_end");
    return p;
}

bool exported(std::uint32_t ordinal) {
    for (std::uint16_t o : DOSCALLS_ORDINALS)
        if (o == ordinal)
            return true;
    return false;
}

// Refuses a program whose parts are not where GIFLS.EXE's segments need them.
void check_program(const Program &p) {
    std::uint32_t size = static_cast<std::uint32_t>(p.data.size());
    if (p.entry >= p.code.size())
        fail("the entry point %#x lies outside .text", p.entry);
    if (size < NULL_PAGE || size > DATA_LIMIT)
        fail(".data holds %u bytes, not %u to %u", size, NULL_PAGE, DATA_LIMIT);
    for (std::uint32_t i = 0; i < NULL_PAGE; i++)
        if (p.data[i] != 0)
            fail("the first %u bytes of .data must be zeros", NULL_PAGE);
    if (p.stack_top % 2 != 0 || p.stack_top < p.bss_end || p.stack_top > DATA_LIMIT)
        fail("__stack_top %#x must be even, at or past the end of .bss, at most %#x", p.stack_top,
             DATA_LIMIT);
    if (p.imports_start < NULL_PAGE || p.imports_start > p.imports_end || p.imports_end > size ||
        (p.imports_end - p.imports_start) % 4 != 0)
        fail("the import slots %#x to %#x do not lie in .data in 4-byte slots", p.imports_start,
             p.imports_end);
    for (std::uint32_t at = p.imports_start; at < p.imports_end; at += 4) {
        std::uint32_t ordinal = get(p.data, at, 2, "a slot");
        std::uint32_t module = get(p.data, at + 2, 2, "a slot");
        if (module != 1)
            fail("the import slot at %#x names module %u, not 1 (DOSCALLS)", at, module);
        if (!exported(ordinal))
            fail("the import slot at %#x names ordinal %u, not one of DOSCALLS that gifls may call",
                 at, ordinal);
    }
}

// GIFLS.COM as an MZ program. DOS loads the image a paragraph past the PSP's
// 100h bytes; CS and SS, relative to the image, are FFF0h, one PSP back, so
// that CS:IP is PSP:100h and every segment register holds the PSP's segment,
// as for the .COM file. The memory asked for beyond the image is a stack of
// 256 bytes, SP at its top, for the few instructions before the start sets its
// own: DOS gives the program all the memory it has, as it gives a .COM file,
// and the start itself tells when that is too little.
constexpr std::uint32_t START_STACK = 0x100;

Bytes mz_stub(const Bytes &com) {
    if (com.empty() || com.size() > 0x10000 - 0x200 - 16)
        fail("GIFLS.COM holds %zu bytes, not 1 to %u", com.size(), 0x10000 - 0x200 - 16);
    std::uint32_t image = static_cast<std::uint32_t>(com.size());
    std::uint32_t total = 64 + image;
    Bytes mz(64);
    mz[0] = 'M';
    mz[1] = 'Z';
    put(mz, 0x02, 2, total % 512);
    put(mz, 0x04, 2, (total + 511) / 512);
    put(mz, 0x08, 2, 64 / 16);
    put(mz, 0x0A, 2, START_STACK / 16);
    put(mz, 0x0C, 2, 0xFFFF);
    put(mz, 0x0E, 2, 0xFFF0);
    put(mz, 0x10, 2, 0x100 + (image + 15) / 16 * 16 + START_STACK);
    put(mz, 0x14, 2, 0x100);
    put(mz, 0x16, 2, 0xFFF0);
    put(mz, 0x18, 2, 0x40);
    mz.insert(mz.end(), com.begin(), com.end());
    align(mz, 16);
    put(mz, 0x3C, 4, static_cast<std::uint32_t>(mz.size()));
    return mz;
}

// Appends a name table: the one name with ordinal 0, and the table's end.
void name_table(Bytes &ne, const char *name) {
    std::size_t n = std::strlen(name);
    ne.push_back(static_cast<std::uint8_t>(n));
    ne.insert(ne.end(), name, name + n);
    append(ne, 2, 0);
    ne.push_back(0);
}

// Appends a segment table entry: its data's sector, its length in the file, its
// flags and the bytes it takes in memory (a length of 0 is 64 KiB).
void segment_entry(Bytes &ne, std::uint32_t length, std::uint16_t flags, std::uint32_t minimum) {
    append(ne, 2, 0);
    append(ne, 2, length & 0xFFFF);
    append(ne, 2, flags);
    append(ne, 2, minimum & 0xFFFF);
}

// The data segment as the loader takes it: each import slot holds the end of
// its fixup's chain, FFFFh, in its offset word, and is followed, after the
// segment's data, by the count of fixups and one far-pointer fixup of an
// imported ordinal of module 1, DOSCALLS, for each slot. A segment without
// slots has no fixups.
Bytes data_and_fixups(const Program &p) {
    Bytes d = p.data;
    std::uint32_t slots = (p.imports_end - p.imports_start) / 4;
    if (slots == 0)
        return d;
    append(d, 2, slots);
    for (std::uint32_t at = p.imports_start; at < p.imports_end; at += 4) {
        std::uint32_t ordinal = get(p.data, at, 2, "a slot");
        put(d, at, 4, 0xFFFF);
        d.push_back(FIXUP_FAR_POINTER);
        d.push_back(FIXUP_IMPORT_ORDINAL);
        append(d, 2, at);
        append(d, 2, 1);
        append(d, 2, ordinal);
    }
    return d;
}

// The NE header's fields, at their offsets from its start.
void ne_header(Bytes &ne, const Program &p, std::uint32_t nonresident_at,
               std::uint32_t nonresident_size) {
    ne[0] = 'N';
    ne[1] = 'E';
    ne[2] = 5; // the linker's version, as of OS/2 1.x's linkers
    put(ne, 0x0C, 2, MODULE_INSTANCE_DATA | MODULE_WINDOW_COMPATIBLE);
    put(ne, 0x0E, 2, 2); // the automatic data segment
    // Neither heap nor stack is added to the automatic data segment: its minimum
    // allocation holds the stack, and SP is set, never 0.
    put(ne, 0x10, 2, 0);
    put(ne, 0x12, 2, 0);
    put(ne, 0x14, 2, p.entry);
    put(ne, 0x16, 2, 1);
    put(ne, 0x18, 2, p.stack_top);
    put(ne, 0x1A, 2, 2);
    put(ne, 0x1C, 2, 2); // segments
    put(ne, 0x1E, 2, 1); // modules referred to
    put(ne, 0x20, 2, nonresident_size);
    put(ne, 0x2C, 4, nonresident_at);
    put(ne, 0x32, 2, ALIGN_SHIFT);
    ne[0x36] = TARGET_OS2;
    ne[0x37] = OS2_LONG_NAMES;
}

// Appends the tables that follow the header, in the order OS/2's linkers write
// them, and puts their offsets in the header.
void ne_tables(Bytes &ne) {
    put(ne, 0x22, 2, static_cast<std::uint32_t>(ne.size())); // the segment table
    segment_entry(ne, 0, 0, 0);
    segment_entry(ne, 0, 0, 0);
    put(ne, 0x24, 2, static_cast<std::uint32_t>(ne.size())); // no resources
    put(ne, 0x26, 2, static_cast<std::uint32_t>(ne.size()));
    name_table(ne, "GIFLS");
    put(ne, 0x28, 2, static_cast<std::uint32_t>(ne.size()));
    append(ne, 2, 1); // DOSCALLS, at offset 1 of the imported names
    put(ne, 0x2A, 2, static_cast<std::uint32_t>(ne.size()));
    ne.push_back(0);
    ne.push_back(8);
    ne.insert(ne.end(), {'D', 'O', 'S', 'C', 'A', 'L', 'L', 'S'});
    put(ne, 0x04, 2, static_cast<std::uint32_t>(ne.size())); // the entry table
    append(ne, 2, 0);
    put(ne, 0x06, 2, 2);
}

// Appends a segment's data at the next sector and fills its table entry, which
// is the index'th of the table.
void segment(Bytes &exe, std::size_t table, int index, const Bytes &bytes, std::uint32_t length,
             std::uint16_t flags, std::uint32_t minimum) {
    align(exe, std::size_t{1} << ALIGN_SHIFT);
    std::size_t sector = exe.size() >> ALIGN_SHIFT;
    if (sector > 0xFFFF)
        fail("GIFLS.EXE grows past the sectors that a segment table can point at");
    exe.insert(exe.end(), bytes.begin(), bytes.end());
    std::size_t entry = table + 8 * static_cast<std::size_t>(index);
    put(exe, entry, 2, static_cast<std::uint32_t>(sector));
    put(exe, entry + 2, 2, length);
    put(exe, entry + 4, 2, flags);
    put(exe, entry + 6, 2, minimum);
}

// The whole of GIFLS.EXE: the stub, the NE header and its tables, the
// description, the code, and the data with its fixups.
Bytes executable(const Program &p, const Bytes &com) {
    Bytes exe = mz_stub(com);
    std::size_t at = exe.size();
    Bytes ne(64);
    ne_tables(ne);
    std::uint32_t nonresident_at = static_cast<std::uint32_t>(at + ne.size());
    Bytes names;
    name_table(names, "gifls: lists GIF files with their screen sizes and colours");
    ne_header(ne, p, nonresident_at, static_cast<std::uint32_t>(names.size()));
    exe.insert(exe.end(), ne.begin(), ne.end());
    exe.insert(exe.end(), names.begin(), names.end());
    std::size_t table = at + get(ne, 0x22, 2, "");
    std::uint32_t code = static_cast<std::uint32_t>(p.code.size());
    segment(exe, table, 0, p.code, code, SEG_PURE | SEG_PRELOAD | SEG_DPL3, code);
    std::uint32_t data = static_cast<std::uint32_t>(p.data.size());
    std::uint16_t fixups = p.imports_end > p.imports_start ? SEG_RELOCINFO : 0;
    segment(exe, table, 1, data_and_fixups(p), data, SEG_DATA | fixups | SEG_DPL3, p.stack_top);
    return exe;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 4) {
        std::fputs("usage: newexe OS2.ELF GIFLS.COM GIFLS.EXE\n", stderr);
        return 1;
    }
    Program p = read_program(read_file(argv[1]));
    check_program(p);
    Bytes exe = executable(p, read_file(argv[2]));
    std::FILE *f = std::fopen(argv[3], "wb");
    if (!f)
        fail("%s: %s", argv[3], std::strerror(errno));
    bool ok = std::fwrite(exe.data(), 1, exe.size(), f) == exe.size();
    if (std::fclose(f) != 0 || !ok) {
        std::remove(argv[3]);
        fail("%s: cannot be written", argv[3]);
    }
    return 0;
}

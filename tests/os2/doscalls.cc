// The stand-in DOSCALLS: the calls of doscalls.h answered from a scripted
// volume, as OS/2 1.x answers them. A search hands over one entry a call, in
// the directory's own order, into the caller's buffer at level 1's offsets
// (dates and times from 0, the size at 12, the space given at 16, the
// attribute at 20, the name's length at 22, the name at 23 and a NUL after
// it), over bytes scribbled first, so that what the caller reads past the
// record shows. Names match in any case; '*' matches any run, '?' one
// character but a '.', or none where a name's part ends, and a '.' left over
// at a name's end matches nothing: "*.*" finds "README". Attribute 0 finds
// ordinary, read-only and archived entries; hidden, system and directory ones
// only when asked for; a volume label never. A directory below the root holds
// "." and ".." first.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "doscalls.h"
#include "os2_volume.h"

namespace {

// Results OS/2 gives that the layer does not tell apart.
constexpr USHORT ERROR_INVALID_DRIVE = 15;

// The first file handle a process is given: 0, 1 and 2 are standard ones.
constexpr std::uint16_t FIRST_FILE = 3;

// Level 1's offsets in the search's buffer, and its size before the name.
constexpr std::size_t AT_SIZE = 12;
constexpr std::size_t AT_ATTRIBUTE = 20;
constexpr std::size_t AT_LENGTH = 22;
constexpr std::size_t AT_NAME = 23;

// The attributes a search may ask for.
constexpr std::uint16_t SEARCHABLE = A_READONLY | A_HIDDEN | A_SYSTEM | A_DIRECTORY | A_ARCHIVED;

struct Node {
    VolumeEntry entry;
    int parent; // -1 for the root
    std::vector<int> children;
};

// One search handle, and where its search stands.
struct Find {
    bool open;
    bool given; // whether it was ever given out
    int dir;
    std::string pattern;
    std::uint16_t attribute;
    std::size_t at; // the next place in the directory's listing, "." and ".." first
    unsigned handed;
};

// One file handle.
struct File {
    bool open;
    bool given;
    int node;
    std::size_t at;
};

struct Volume {
    std::deque<Node> nodes; // the root first; a deque, so that entries stay put
    int current = 0;
    bool end_by_count = false;
    std::vector<Find> finds; // by handle: 1 the process's, from 2 on made ones
    std::vector<File> files; // by handle less FIRST_FILE
    unsigned most = 0;
    std::vector<std::string> misuses;
    std::vector<std::string> calls;
};

Volume volume;

} // namespace

static void misuse(const std::string &what) {
    volume.misuses.push_back(what);
}

static void call(const std::string &what) {
    volume.calls.push_back(what);
}

static char upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

static bool same_name(const std::string &a, const std::string &b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); i++)
        if (upper(a[i]) != upper(b[i]))
            return false;
    return true;
}

// Whether name matches pattern by the rules above.
static bool matches(const char *p, const char *n) {
    if (*p == '\0')
        return *n == '\0';
    if (*p == '*') {
        for (;; n++) {
            if (matches(p + 1, n))
                return true;
            if (*n == '\0')
                return false;
        }
    }
    if (*n == '\0')
        return (*p == '?' || *p == '.') && matches(p + 1, n);
    if (*p == '?')
        return (*n != '.' && matches(p + 1, n + 1)) || (*n == '.' && matches(p + 1, n));
    return upper(*p) == upper(*n) && matches(p + 1, n + 1);
}

void volume_reset(unsigned search_handles, unsigned file_handles, bool end_by_count) {
    volume.nodes.clear();
    Node root{VolumeEntry{}, -1, {}};
    root.entry.attributes = A_DIRECTORY;
    volume.nodes.push_back(root);
    volume.current = 0;
    volume.end_by_count = end_by_count;
    volume.finds.assign(search_handles + 2, Find{false, false, 0, "", 0, 0, 0});
    volume.files.assign(file_handles > FIRST_FILE ? file_handles - FIRST_FILE : 0,
                        File{false, false, 0, 0});
    volume.most = 0;
    volume.misuses.clear();
    volume.calls.clear();
}

// The child of dir named name, in any case, or -1.
static int child(int dir, const std::string &name) {
    for (int c : volume.nodes[static_cast<std::size_t>(dir)].children)
        if (same_name(volume.nodes[static_cast<std::size_t>(c)].entry.name, name))
            return c;
    return -1;
}

// Adds an entry named name to dir, last: its index.
static int add(int dir, const std::string &name, std::uint16_t attributes) {
    Node n{VolumeEntry{}, dir, {}};
    n.entry.name = name;
    n.entry.attributes = attributes;
    volume.nodes.push_back(n);
    int index = static_cast<int>(volume.nodes.size() - 1);
    volume.nodes[static_cast<std::size_t>(dir)].children.push_back(index);
    return index;
}

// The directory that holds the last part of path, relative to the root, made
// where missing; *name takes the last part.
static int make_parent(const std::string &path, std::string *name) {
    int dir = 0;
    std::size_t from = 0;
    for (std::size_t at; (at = path.find('\\', from)) != std::string::npos; from = at + 1) {
        std::string part = path.substr(from, at - from);
        int c = child(dir, part);
        dir = c >= 0 ? c : add(dir, part, A_DIRECTORY);
    }
    *name = path.substr(from);
    return dir;
}

VolumeEntry &volume_file(const std::string &path, const std::string &bytes,
                         std::uint16_t attributes) {
    std::string name;
    int dir = make_parent(path, &name);
    VolumeEntry &e = volume.nodes[static_cast<std::size_t>(add(dir, name, attributes))].entry;
    e.bytes = bytes;
    e.size = static_cast<std::uint32_t>(bytes.size());
    return e;
}

VolumeEntry &volume_dir(const std::string &path, std::uint16_t attributes) {
    std::string name;
    int dir = make_parent(path, &name);
    int c = child(dir, name);
    if (c < 0)
        c = add(dir, name, 0);
    VolumeEntry &e = volume.nodes[static_cast<std::size_t>(c)].entry;
    e.attributes = attributes | A_DIRECTORY;
    return e;
}

VolumeEntry &volume_root() {
    return volume.nodes[0].entry;
}

void volume_chdir(const std::string &path) {
    std::string name;
    int dir = make_parent(path + "\\", &name);
    volume.current = dir;
}

const std::vector<std::string> &volume_misuses() {
    return volume.misuses;
}

const std::vector<std::string> &volume_calls() {
    return volume.calls;
}

unsigned volume_searches_open() {
    unsigned n = 0;
    for (const Find &f : volume.finds)
        n += f.open ? 1 : 0;
    return n;
}

unsigned volume_files_open() {
    unsigned n = 0;
    for (const File &f : volume.files)
        n += f.open ? 1 : 0;
    return n;
}

unsigned volume_most_searches() {
    return volume.most;
}

static bool is_separator(char c) {
    return c == '\\' || c == '/';
}

// The directory that holds the last part of path, as OS/2 finds it from the
// current one: NO_ERROR, its index in *dir and the last part in *last (empty
// when path ends at a separator), or why the path leads nowhere.
static USHORT resolve(const char *path, int *dir, std::string *last) {
    std::size_t len = std::strlen(path);
    if (len >= CCHMAXPATH)
        return ERROR_FILENAME_EXCED_RANGE;
    std::size_t at = 0;
    if (len >= 2 && path[1] == ':') {
        if (upper(path[0]) != 'C')
            return ERROR_INVALID_DRIVE;
        at = 2;
    }
    *dir = volume.current;
    if (at < len && is_separator(path[at])) {
        *dir = 0;
        at++;
    }
    for (;;) {
        std::size_t end = at;
        while (end < len && !is_separator(path[end]))
            end++;
        std::string part(path + at, end - at);
        if (part.size() > static_cast<std::size_t>(CCHMAXNAME))
            return ERROR_FILENAME_EXCED_RANGE;
        if (end == len) {
            *last = part;
            return NO_ERROR;
        }
        const Node &d = volume.nodes[static_cast<std::size_t>(*dir)];
        int next = part == "." || part.empty() ? *dir
                   : part == ".."              ? (d.parent >= 0 ? d.parent : *dir)
                                               : child(*dir, part);
        if (next < 0 ||
            (volume.nodes[static_cast<std::size_t>(next)].entry.attributes & A_DIRECTORY) == 0)
            return ERROR_PATH_NOT_FOUND;
        *dir = next;
        at = end + 1;
    }
}

// The entry that path names: NO_ERROR and its index in *node, or why none.
// The root has none: OS/2 keeps no entry, and no attributes, for it.
static USHORT find_node(const char *path, int *node) {
    int dir;
    std::string last;
    USHORT rc = resolve(path, &dir, &last);
    if (rc != NO_ERROR)
        return rc;
    const Node &d = volume.nodes[static_cast<std::size_t>(dir)];
    *node = last == "."    ? dir
            : last == ".." ? (d.parent >= 0 ? d.parent : 0)
            : last.empty() ? -1
                           : child(dir, last);
    return *node > 0 ? NO_ERROR : ERROR_FILE_NOT_FOUND;
}

// The place at of a directory's listing: its entry's index and its name.
static int listed_at(int dir, std::size_t at, std::string *name) {
    const Node &d = volume.nodes[static_cast<std::size_t>(dir)];
    std::size_t dots = d.parent >= 0 ? 2 : 0;
    if (at < dots) {
        *name = at == 0 ? "." : "..";
        return at == 0 ? dir : d.parent;
    }
    if (at - dots >= d.children.size())
        return -1;
    int c = d.children[at - dots];
    *name = volume.nodes[static_cast<std::size_t>(c)].entry.name;
    return c;
}

// Whether a search for attribute finds e: a hidden, system or directory entry
// only when asked for, a volume label never.
static bool found_by(const VolumeEntry &e, std::uint16_t attribute) {
    if (e.found_always)
        return true;
    std::uint16_t must = e.attributes & (A_HIDDEN | A_SYSTEM | A_DIRECTORY | A_LABEL);
    return (must & ~attribute) == 0;
}

static void put16(unsigned char *at, std::uint16_t v) {
    at[0] = static_cast<unsigned char>(v);
    at[1] = static_cast<unsigned char>(v >> 8);
}

static void put32(unsigned char *at, std::uint32_t v) {
    put16(at, static_cast<std::uint16_t>(v));
    put16(at + 2, static_cast<std::uint16_t>(v >> 16));
}

// Writes the record of e, found as name, into buf: creation and access stamps
// other than the last write's, and space given other than the size, so that a
// field read from the wrong place shows.
static void fill(unsigned char *buf, std::uint16_t cb, const VolumeEntry &e,
                 const std::string &name) {
    std::memset(buf, 0xA5, cb);
    put16(buf, 5 << 9 | 1 << 5 | 2);
    put16(buf + 2, 1 << 11 | 2 << 5 | 3);
    put16(buf + 4, 19 << 9 | 12 << 5 | 31);
    put16(buf + 6, 23 << 11 | 59 << 5 | 29);
    put16(buf + 8, e.date);
    put16(buf + 10, e.time);
    put32(buf + AT_SIZE, e.size);
    put32(buf + AT_SIZE + 4, (e.size + 4095) / 4096 * 4096 + 4096);
    put16(buf + AT_ATTRIBUTE, e.attributes);
    buf[AT_LENGTH] = static_cast<unsigned char>(name.size());
    std::memcpy(buf + AT_NAME, name.data(), name.size());
    buf[AT_NAME + name.size()] = '\0';
}

// Hands over the next entry that search f finds into buf: NO_ERROR with
// *count 1, or the search's end (*count 0), or ERROR_BUFFER_OVERFLOW.
static USHORT hand_next(Find *f, FindRecord *buf, std::uint16_t cb, std::uint16_t *count) {
    *count = 0;
    for (;; f->at++) {
        std::string name;
        int n = listed_at(f->dir, f->at, &name);
        if (n < 0)
            return volume.end_by_count ? NO_ERROR : ERROR_NO_MORE_FILES;
        const VolumeEntry &e = volume.nodes[static_cast<std::size_t>(n)].entry;
        if (!found_by(e, f->attribute) || !matches(f->pattern.c_str(), name.c_str()))
            continue;
        if (AT_NAME + name.size() + 1 > cb)
            return ERROR_BUFFER_OVERFLOW;
        fill(reinterpret_cast<unsigned char *>(buf), cb, e, name);
        f->at++;
        f->handed++;
        *count = 1;
        return NO_ERROR;
    }
}

// Checks what every search call is given, as OS/2 and gifls's own promise of
// one entry into its 280 bytes ask: NO_ERROR, or the misuse counted.
static USHORT check_buffer(const char *who, const FindRecord *buf, std::uint16_t cb,
                           const std::uint16_t *count) {
    if (buf == nullptr || count == nullptr) {
        misuse(std::string(who) + ": no buffer or count");
        return ERROR_INVALID_PARAMETER;
    }
    if (*count != 1 || cb != FIND_BUFFER) {
        misuse(std::string(who) + ": asked for " + std::to_string(*count) + " entries in " +
               std::to_string(cb) + " bytes");
        return ERROR_INVALID_PARAMETER;
    }
    return NO_ERROR;
}

// Whether search handle h holds a search; a misuse counted when not.
static bool search_open(const char *who, std::uint16_t h) {
    if (h < volume.finds.size() && volume.finds[h].open)
        return true;
    bool was = h < volume.finds.size() && volume.finds[h].given;
    misuse(std::string(who) + ": search handle " + std::to_string(h) +
           (was ? " used after its close" : " never given"));
    return false;
}

// The handle a DosFindFirst given *phdir searches on: the process's, a new
// one, or one that holds a search, which begins anew; NO_ERROR, or why none.
static USHORT take_handle(std::uint16_t want, std::uint16_t *h) {
    if (want == HDIR_CREATE) {
        for (std::uint16_t i = 2; i < volume.finds.size(); i++)
            if (!volume.finds[i].open) {
                *h = i;
                return NO_ERROR;
            }
        return ERROR_NO_MORE_SEARCH_HANDLES;
    }
    if (want != HDIR_PROCESS && !search_open("DosFindFirst", want))
        return ERROR_INVALID_HANDLE;
    *h = want;
    return NO_ERROR;
}

// The search that pattern asks for, with attribute: NO_ERROR, or why it cannot begin.
static USHORT begin(const char *pattern, std::uint16_t attribute, Find *f) {
    std::string last;
    USHORT rc = resolve(pattern, &f->dir, &last);
    if (rc != NO_ERROR)
        return rc;
    if (last.empty())
        return ERROR_FILE_NOT_FOUND;
    const VolumeEntry &d = volume.nodes[static_cast<std::size_t>(f->dir)].entry;
    unsigned kind = (attribute & A_DIRECTORY) != 0 ? FAULT_SUBDIRECTORIES : FAULT_FILES;
    if (d.find_fails != NO_ERROR && (d.faults_hit & kind) != 0)
        return d.find_fails;
    f->pattern = last;
    f->attribute = attribute;
    f->at = 0;
    f->handed = 0;
    return NO_ERROR;
}

USHORT DOSFINDFIRST(const char *pszFSpec, std::uint16_t *phdir, std::uint16_t usAttr,
                    FindRecord *pfindbuf, std::uint16_t cbBuf, std::uint16_t *pcSearch,
                    std::uint32_t ulReserved) {
    if (pszFSpec == nullptr || phdir == nullptr || ulReserved != 0 || (usAttr & ~SEARCHABLE) != 0) {
        misuse("DosFindFirst: a bad argument");
        return ERROR_INVALID_PARAMETER;
    }
    call("DosFindFirst " + std::string(pszFSpec) + " " + std::to_string(usAttr));
    USHORT rc = check_buffer("DosFindFirst", pfindbuf, cbBuf, pcSearch);
    std::uint16_t h = 0;
    if (rc == NO_ERROR)
        rc = take_handle(*phdir, &h);
    if (rc != NO_ERROR)
        return rc;
    Find &f = volume.finds[h];
    f.open = false;
    rc = begin(pszFSpec, usAttr, &f);
    if (rc == NO_ERROR)
        rc = hand_next(&f, pfindbuf, cbBuf, pcSearch);
    *pcSearch = rc == NO_ERROR ? *pcSearch : 0;
    if (rc != NO_ERROR)
        return rc;
    f.open = f.given = true;
    *phdir = h;
    volume.most = std::max(volume.most, volume_searches_open());
    return NO_ERROR;
}

USHORT DOSFINDNEXT(std::uint16_t hdir, FindRecord *pfindbuf, std::uint16_t cbBuf,
                   std::uint16_t *pcSearch) {
    call("DosFindNext " + std::to_string(hdir));
    if (!search_open("DosFindNext", hdir))
        return ERROR_INVALID_HANDLE;
    USHORT rc = check_buffer("DosFindNext", pfindbuf, cbBuf, pcSearch);
    if (rc != NO_ERROR)
        return rc;
    Find &f = volume.finds[hdir];
    const VolumeEntry &d = volume.nodes[static_cast<std::size_t>(f.dir)].entry;
    unsigned kind = (f.attribute & A_DIRECTORY) != 0 ? FAULT_SUBDIRECTORIES : FAULT_FILES;
    if (d.next_fails != NO_ERROR && (d.faults_hit & kind) != 0 && f.handed >= d.next_fails_after) {
        *pcSearch = 0;
        return d.next_fails;
    }
    return hand_next(&f, pfindbuf, cbBuf, pcSearch);
}

USHORT DOSFINDCLOSE(std::uint16_t hdir) {
    call("DosFindClose " + std::to_string(hdir));
    if (!search_open("DosFindClose", hdir))
        return ERROR_INVALID_HANDLE;
    volume.finds[hdir].open = false;
    return NO_ERROR;
}

USHORT DOSQFILEMODE(const char *pszFname, std::uint16_t *pusAttr, std::uint32_t ulReserved) {
    if (pszFname == nullptr || pusAttr == nullptr || ulReserved != 0) {
        misuse("DosQFileMode: a bad argument");
        return ERROR_INVALID_PARAMETER;
    }
    call("DosQFileMode " + std::string(pszFname));
    int node;
    USHORT rc = find_node(pszFname, &node);
    if (rc == NO_ERROR)
        *pusAttr = volume.nodes[static_cast<std::size_t>(node)].entry.attributes;
    return rc;
}

// Checks DosOpen's flags and mode for what gifls may ask: a file that is there
// opened, never one made or emptied; read access, a sharing mode; errors given
// back, never a hard-error box. NO_ERROR, or the misuse counted.
static USHORT check_open(std::uint32_t size, std::uint16_t attribute, std::uint16_t flags,
                         std::uint16_t mode, std::uint32_t reserved) {
    unsigned sharing = mode >> 4 & 7;
    const char *wrong = size != 0 || attribute != 0 || reserved != 0
                            ? "a size, attribute or reserved"
                        : flags != OPEN_IF_THERE     ? "flags that may make or empty a file"
                        : (mode & 7) != 0            ? "write access"
                        : sharing < 1 || sharing > 4 ? "no sharing mode"
                        : (mode & 0x2000) == 0       ? "hard errors shown, not given back"
                        : (mode & ~0x20F7) != 0      ? "a mode OS/2 1.x does not know"
                                                     : nullptr;
    if (wrong == nullptr)
        return NO_ERROR;
    misuse(std::string("DosOpen: ") + wrong);
    return ERROR_INVALID_PARAMETER;
}

USHORT DOSOPEN(const char *pszFname, std::uint16_t *phf, std::uint32_t *pulAction,
               std::uint32_t ulFSize, std::uint16_t usAttr, std::uint16_t fsOpenFlags,
               std::uint16_t fsOpenMode, std::uint32_t ulReserved) {
    if (pszFname == nullptr || phf == nullptr || pulAction == nullptr) {
        misuse("DosOpen: no name, handle or action");
        return ERROR_INVALID_PARAMETER;
    }
    call("DosOpen " + std::string(pszFname));
    USHORT rc = check_open(ulFSize, usAttr, fsOpenFlags, fsOpenMode, ulReserved);
    int node = -1;
    if (rc == NO_ERROR)
        rc = find_node(pszFname, &node);
    if (rc != NO_ERROR)
        return rc;
    const VolumeEntry &e = volume.nodes[static_cast<std::size_t>(node)].entry;
    if ((e.attributes & A_DIRECTORY) != 0)
        return ERROR_ACCESS_DENIED;
    if (e.open_fails != NO_ERROR)
        return e.open_fails;
    for (std::size_t i = 0; i < volume.files.size(); i++) {
        if (volume.files[i].open)
            continue;
        volume.files[i] = File{true, true, node, 0};
        *phf = static_cast<std::uint16_t>(i + FIRST_FILE);
        // OS/2 writes 16 bits of the action: the file existed.
        std::uint16_t existed = 1;
        std::memcpy(pulAction, &existed, sizeof existed);
        return NO_ERROR;
    }
    return ERROR_TOO_MANY_OPEN_FILES;
}

// The open file of handle hf, or nullptr, a misuse counted.
static File *open_file(const char *who, std::uint16_t hf) {
    std::size_t i = hf - FIRST_FILE;
    if (hf >= FIRST_FILE && i < volume.files.size() && volume.files[i].open)
        return &volume.files[i];
    bool was = hf >= FIRST_FILE && i < volume.files.size() && volume.files[i].given;
    misuse(std::string(who) + ": file handle " + std::to_string(hf) +
           (was ? " used after its close" : " never given"));
    return nullptr;
}

USHORT DOSREAD(std::uint16_t hf, void *pBuf, std::uint16_t cbBuf, std::uint16_t *pcbBytesRead) {
    File *f = open_file("DosRead", hf);
    if (f == nullptr)
        return ERROR_INVALID_HANDLE;
    if (pBuf == nullptr || pcbBytesRead == nullptr) {
        misuse("DosRead: no buffer or count");
        return ERROR_INVALID_PARAMETER;
    }
    const VolumeEntry &e = volume.nodes[static_cast<std::size_t>(f->node)].entry;
    *pcbBytesRead = 0;
    // A device's read may wait for ever: gifls reads only files.
    if (e.device)
        misuse("DosRead: a read from a device");
    if (e.device || f->at >= e.bytes.size())
        return NO_ERROR;
    if (e.read_fails != NO_ERROR && f->at >= e.read_fails_at)
        return e.read_fails;
    std::size_t n = std::min<std::size_t>(cbBuf, e.bytes.size() - f->at);
    if (e.read_piece > 0)
        n = std::min(n, e.read_piece);
    if (e.read_fails != NO_ERROR)
        n = std::min(n, e.read_fails_at - f->at);
    std::memcpy(pBuf, e.bytes.data() + f->at, n);
    f->at += n;
    *pcbBytesRead = static_cast<std::uint16_t>(n);
    return NO_ERROR;
}

USHORT DOSCLOSE(std::uint16_t hf) {
    call("DosClose " + std::to_string(hf));
    File *f = open_file("DosClose", hf);
    if (f == nullptr)
        return ERROR_INVALID_HANDLE;
    f->open = false;
    return NO_ERROR;
}

USHORT DOSQHANDTYPE(std::uint16_t hf, std::uint16_t *pfsType, std::uint16_t *pusDevAttr) {
    File *f = open_file("DosQHandType", hf);
    if (f == nullptr)
        return ERROR_INVALID_HANDLE;
    if (pfsType == nullptr || pusDevAttr == nullptr) {
        misuse("DosQHandType: no type or attribute");
        return ERROR_INVALID_PARAMETER;
    }
    bool device = volume.nodes[static_cast<std::size_t>(f->node)].entry.device;
    // A character device's attribute word, as NUL's: the device and NUL bits.
    *pfsType = device ? HANDTYPE_DEVICE : HANDTYPE_FILE;
    *pusDevAttr = device ? 0x8084 : 0;
    return NO_ERROR;
}

// Standard output's lines, which the 16-bit C library writes for GIFLS.EXE, go
// through the host's here.
int put_line(const char *line, std::size_t) {
    return std::fputs(line, stdout);
}

// The walk of a tree on Windows, by directory handles: each directory is read
// through its own handle (NtQueryDirectoryFile), and each subdirectory is opened
// relative to its parent's handle (NtCreateFile with the parent as its root), by
// the very UTF-16 name the parent gave, the reparse point itself where the name
// is one, and entered only when the directory opened is the one the parent
// listed (its file ID): so a directory swapped for a junction or a link while
// the walk goes on leads nowhere outside the tree. One whose name leads elsewhere
// by then, renamed or replaced, is opened by its ID where the volume keeps IDs,
// and walked under the name it was listed by; one not to be found so is told
// of. A directory is read once: its entries that are no directories go to the
// search as they come, its subdirectories' names are kept, and entered in that
// order once its read ends; a read that fails is told of, and the walk goes on.
// What is kept grows with the depth and with the subdirectories of the
// directories on the path, never with the files.
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <vector>

#include "layer.h"

namespace {

// Which directory one is: its volume's serial number and its file ID, each 0
// where the system will not tell it.
struct Identity {
    std::uint32_t volume;
    std::int64_t id;
};

// One directory on the walk's path.
struct Level {
    HANDLE handle;       // nullptr while closed for want of handles
    Identity is;         // the directory it must be when opened again
    std::size_t name;    // its name in names: in its parent's list; 0 for the root
    std::size_t subdirs; // where its list of subdirectories begins in names
    std::size_t next;    // the next of them to enter
};

// Units before each name in names that hold the file ID its directory told.
constexpr std::size_t ID_UNITS = sizeof(std::int64_t) / sizeof(wchar_t);

// Bytes of directory entries read at a time.
constexpr std::size_t LISTING_BYTES = 64 * 1024;

// The one walk, as the search keeps it.
struct Walk {
    std::vector<Level> path;
    // The subdirectories still to enter, level after level: each the file ID its
    // parent told (ID_UNITS units), then its name, NUL-terminated. The root's,
    // at 0, has ID 0 and an empty name.
    std::vector<wchar_t> names;
    HANDLE holds[TREE_HELD]; // nullptr where none is held
    unsigned announced;      // directories announced
    HANDLE root;             // the root, until it is announced; nullptr after
    bool reading;            // the last directory of the path is being read
    bool restart;            // its next read is its first
    std::size_t at;          // offset of the next entry in listing
    std::size_t got;         // bytes of listing read
    nt::NTSTATUS failure;    // why its read failed; SUCCESS at its end
    alignas(8) unsigned char listing[LISTING_BYTES];
};

Walk walk = {{}, {}, {}, 0, nullptr, false, false, 0, 0, nt::SUCCESS, {}};

} // namespace

// Whether a call failed for want of handles or of the memory they take.
static bool short_of_handles(nt::NTSTATUS st) {
    return st == nt::TOO_MANY_OPENED_FILES || st == nt::INSUFFICIENT_RESOURCES;
}

// Closes the handles of the directories on the path below the root but the one
// at keep, which can be opened again: so that the walk goes on with few to be
// had. False when none was open.
static bool close_ancestors(std::size_t keep) {
    bool closed = false;
    for (std::size_t i = 1; i < walk.path.size(); i++)
        if (i != keep && walk.path[i].handle != nullptr) {
            NtClose(walk.path[i].handle);
            walk.path[i].handle = nullptr;
            closed = true;
        }
    return closed;
}

// Opens name[0, len) in the directory h as the walk opens a directory: for
// listing, the reparse point itself where the name is one; nothing but a
// directory. by_id: name holds a file ID, and h may be any directory of its volume.
static nt::NTSTATUS open_relative(HANDLE h, const wchar_t *name, std::size_t len, HANDLE *out,
                                  bool by_id = false) {
    nt::UNICODE_STRING object = {static_cast<USHORT>(len * sizeof(WCHAR)),
                                 static_cast<USHORT>(len * sizeof(WCHAR)),
                                 const_cast<wchar_t *>(name)};
    nt::OBJECT_ATTRIBUTES attributes = {sizeof attributes, h, &object, 0, nullptr, nullptr};
    nt::IO_STATUS_BLOCK io{};
    return NtCreateFile(out, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE, &attributes,
                        &io, nullptr, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                        FILE_OPEN,
                        FILE_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT |
                            FILE_OPEN_REPARSE_POINT | (by_id ? FILE_OPEN_BY_FILE_ID : 0),
                        nullptr, 0);
}

// The name of the subdirectory kept at offset at of names, and its length.
static const wchar_t *kept_name(std::size_t at, std::size_t *len) {
    const wchar_t *name = &walk.names[at + ID_UNITS];
    *len = std::wcslen(name);
    return name;
}

// The file ID its parent told of the subdirectory kept at offset at of names.
static std::int64_t kept_id(std::size_t at) {
    std::int64_t id;
    std::memcpy(&id, &walk.names[at], sizeof id);
    return id;
}

// Opens the subdirectory kept at name in names, in that of the path at parent,
// by its name, or by_id, by the ID id; other ancestors closed and the open tried
// again when handles run short.
static nt::NTSTATUS open_subdirectory(std::size_t parent, std::size_t name, HANDLE *out,
                                      bool by_id = false, std::int64_t id = 0) {
    std::size_t len;
    const wchar_t *w = kept_name(name, &len);
    if (by_id) {
        w = reinterpret_cast<const wchar_t *>(&id);
        len = ID_UNITS;
    }
    nt::NTSTATUS st = open_relative(walk.path[parent].handle, w, len, out, by_id);
    if (short_of_handles(st) && close_ancestors(parent))
        st = open_relative(walk.path[parent].handle, w, len, out, by_id);
    return st;
}

// Whether a file ID is one: 0 where the file system gives none, -1 where it
// has one too long for 64 bits.
static bool known_id(std::int64_t id) {
    return id != 0 && id != -1;
}

// The identity of the directory open on h.
static Identity identity(HANDLE h) {
    static_assert(sizeof(nt::FILE_FS_VOLUME_INFORMATION) + 64 * sizeof(WCHAR) < 256,
                  "a volume's label fits, or what comes before it is filled");
    alignas(8) unsigned char buf[256];
    nt::IO_STATUS_BLOCK io{};
    nt::NTSTATUS st =
        NtQueryVolumeInformationFile(h, &io, buf, sizeof buf, nt::FileFsVolumeInformation);
    Identity is = {0, 0};
    if (st == nt::SUCCESS || st == nt::BUFFER_OVERFLOW)
        is.volume =
            reinterpret_cast<const nt::FILE_FS_VOLUME_INFORMATION *>(buf)->VolumeSerialNumber;
    nt::FILE_INTERNAL_INFORMATION internal;
    st = NtQueryInformationFile(h, &io, &internal, sizeof internal, nt::FileInternalInformation);
    if (st == nt::SUCCESS)
        is.id = internal.IndexNumber.QuadPart;
    return is;
}

// Whether the directory just opened on h, whose file ID is id, is the one its
// parent listed with ID listed, and no reparse point: where either ID is not
// known, its attributes alone tell.
static bool is_listed(HANDLE h, std::int64_t listed, std::int64_t id) {
    nt::FILE_BASIC_INFORMATION basic;
    nt::IO_STATUS_BLOCK io{};
    if (NtQueryInformationFile(h, &io, &basic, sizeof basic, nt::FileBasicInformation) !=
        nt::SUCCESS)
        return false;
    return (basic.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 &&
           (!known_id(listed) || !known_id(id) || listed == id);
}

// Opens again the directory of the path at depth i, by its name, or where that
// leads to another now, by its ID: it must be the one it was. NO_ERROR, or why
// not, and then it stays closed.
static USHORT reopen(std::size_t i) {
    Level &l = walk.path[i];
    nt::NTSTATUS st = open_subdirectory(i - 1, l.name, &l.handle);
    if (st == nt::SUCCESS) {
        Identity now = identity(l.handle);
        if (now.volume == l.is.volume && now.id == l.is.id)
            return NO_ERROR;
        NtClose(l.handle);
    }
    l.handle = nullptr;
    if (short_of_handles(st))
        return ERROR_TOO_MANY_OPEN_FILES;
    if (!known_id(l.is.id) ||
        open_subdirectory(i - 1, l.name, &l.handle, true, l.is.id) != nt::SUCCESS)
        return ERROR_DIRECTORY_CHANGED;
    Identity now = identity(l.handle);
    if (now.volume == l.is.volume && now.id == l.is.id)
        return NO_ERROR;
    NtClose(l.handle);
    l.handle = nullptr;
    return ERROR_DIRECTORY_CHANGED;
}

// Opens again the directories of the path from the last one open down to level
// at, each checked to be the one it was. 0 when all are open; else the depth of
// the first that is another now, or that would not open, whose reason goes into
// *why.
static std::size_t reopen_path(std::size_t at, USHORT *why) {
    std::size_t open = at;
    while (walk.path[open].handle == nullptr)
        open--;
    for (std::size_t i = open + 1; i <= at; i++) {
        *why = reopen(i);
        if (*why != NO_ERROR)
            return i;
    }
    return 0;
}

// Leaves the last directory of the path, and those below level at with it.
static void leave_to(std::size_t at) {
    while (walk.path.size() > at) {
        Level &l = walk.path.back();
        if (l.handle != nullptr)
            NtClose(l.handle);
        walk.names.resize(l.subdirs);
        walk.path.pop_back();
    }
    walk.reading = false;
}

// A second handle of h, that of the last directory of the path, ancestors
// closed when handles run short; nullptr on failure.
static HANDLE duplicate(HANDLE h) {
    HANDLE self = GetCurrentProcess();
    HANDLE copy;
    if (DuplicateHandle(self, h, self, &copy, 0, FALSE, DUPLICATE_SAME_ACCESS))
        return copy;
    if (!close_ancestors(walk.path.size() - 1) ||
        !DuplicateHandle(self, h, self, &copy, 0, FALSE, DUPLICATE_SAME_ACCESS))
        return nullptr;
    return copy;
}

// Enters the directory h, just opened, kept at name in names: announces it, and
// begins its read. TREE_NOT_ENTERED, with the reason in item, when it is one on
// its own path or cannot be held; then it is left.
static TreeStep enter(HANDLE h, Identity is, std::size_t name, TreeItem *item) {
    // Without an ID, only a reparse point, never entered, could make a loop.
    for (const Level &l : walk.path)
        if (known_id(is.id) && l.is.volume == is.volume && l.is.id == is.id) {
            NtClose(h);
            item->reason = ERROR_DIRECTORY_LOOP;
            return TREE_NOT_ENTERED;
        }
    walk.path.push_back({h, is, name, walk.names.size(), walk.names.size()});
    HANDLE &held = walk.holds[walk.announced % TREE_HELD];
    if (held != nullptr)
        NtClose(held);
    held = duplicate(h);
    if (held == nullptr) {
        item->reason = ERROR_TOO_MANY_OPEN_FILES;
        leave_to(walk.path.size() - 1);
        return TREE_NOT_ENTERED;
    }
    walk.reading = walk.restart = true;
    walk.at = walk.got = 0;
    item->held = walk.announced % TREE_HELD;
    walk.announced++;
    return TREE_ENTERED;
}

// Opens the subdirectory kept at name, in the last directory of the path at
// depth, and enters it when it is the one listed. Where its name leads to
// another now (a file, a link, another directory) or nowhere, the one listed is
// opened by its ID, wherever it went on the volume, and entered all the same.
// What is not to be found so, or will not open, is not entered: the step says
// why.
static TreeStep enter_subdirectory(std::size_t depth, std::size_t name, TreeItem *item) {
    HANDLE h;
    nt::NTSTATUS st = open_subdirectory(depth, name, &h);
    if (st == nt::SUCCESS) {
        Identity is = identity(h);
        if (is_listed(h, kept_id(name), is.id))
            return enter(h, is, name, item);
        NtClose(h);
        // What the name holds now is not the directory listed, which is gone from it.
        st = static_cast<nt::NTSTATUS>(0xC0000034);
    }
    std::int64_t listed = kept_id(name);
    if ((vanished(st) || st == nt::ACCESS_DENIED) && known_id(listed) &&
        open_subdirectory(depth, name, &h, true, listed) == nt::SUCCESS) {
        Identity is = identity(h);
        if (is.id == listed && is_listed(h, listed, is.id))
            return enter(h, is, name, item);
        NtClose(h);
    }
    // Gone, or another in its place: the directory listed is no longer there.
    item->reason = vanished(st) ? ERROR_PATH_NOT_FOUND : status_reason(st);
    return TREE_NOT_ENTERED;
}

// Goes on to the next subdirectory to enter, depth first, once the directory
// being read has ended: TREE_ENTERED, TREE_NOT_ENTERED, TREE_LATER, or
// TREE_END when the walk is done.
static TreeStep descend(TreeItem *item, unsigned released) {
    while (!walk.path.empty()) {
        std::size_t depth = walk.path.size() - 1;
        Level &l = walk.path[depth];
        if (l.next >= walk.names.size()) {
            leave_to(depth);
            continue;
        }
        if (walk.announced - released >= TREE_HELD)
            return TREE_LATER;
        USHORT why = 0;
        std::size_t changed = l.handle == nullptr ? reopen_path(depth, &why) : 0;
        if (changed != 0) {
            item->name = kept_name(walk.path[changed].name, &item->len);
            item->level = static_cast<unsigned>(changed);
            item->reason = why;
            leave_to(changed);
            return TREE_NOT_ENTERED;
        }
        std::size_t name = l.next;
        item->name = kept_name(name, &item->len);
        item->level = static_cast<unsigned>(depth + 1);
        l.next = name + ID_UNITS + item->len + 1;
        return enter_subdirectory(depth, name, item);
    }
    return TREE_END;
}

// The next entry of the directory being read, through its handle; nullptr at
// its end or on an error, which ends its read too, its status in walk.failure.
static const nt::FILE_ID_BOTH_DIR_INFORMATION *next_entry() {
    if (walk.at >= walk.got) {
        nt::IO_STATUS_BLOCK io{};
        nt::NTSTATUS st = NtQueryDirectoryFile(
            walk.path.back().handle, nullptr, nullptr, nullptr, &io, walk.listing,
            static_cast<ULONG>(sizeof walk.listing), nt::FileIdBothDirectoryInformation, FALSE,
            nullptr, walk.restart ? TRUE : FALSE);
        bool first = walk.restart;
        walk.restart = false;
        if (st != nt::SUCCESS || io.Information == 0) {
            walk.failure = listing_ended(st, io.Information, first) ? nt::SUCCESS : st;
            return nullptr;
        }
        walk.got = io.Information;
        walk.at = 0;
    }
    auto *info = reinterpret_cast<const nt::FILE_ID_BOTH_DIR_INFORMATION *>(walk.listing + walk.at);
    walk.at = info->NextEntryOffset == 0 ? walk.got : walk.at + info->NextEntryOffset;
    return info;
}

// Whether the directory entry info is a subdirectory to enter later: a
// directory that is neither hidden, nor a system directory, nor a reparse point
// (a junction, a link, a volume mounted there), and whose name a Windows name
// may hold, "." and ".." not among them.
static bool is_subdirectory(const nt::FILE_ID_BOTH_DIR_INFORMATION *info) {
    const DWORD never =
        FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_REPARSE_POINT;
    std::size_t len = info->FileNameLength / sizeof(WCHAR);
    const wchar_t *name = info->FileName;
    bool dots = (len == 1 && name[0] == L'.') || (len == 2 && name[0] == L'.' && name[1] == L'.');
    return (info->FileAttributes & never) == 0 && len > 0 && !dots && windows_name(name, len);
}

// Reads on in the directory being read to its next entry that is no directory,
// and keeps the names of its subdirectories, with the IDs it tells, or to the
// failure that ends its read (*failed, its reason in item); false at its end.
static bool read_entry(TreeItem *item, bool *failed) {
    while (const nt::FILE_ID_BOTH_DIR_INFORMATION *info = next_entry()) {
        if ((info->FileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            item->info = info;
            item->held = (walk.announced - 1) % TREE_HELD;
            return true;
        }
        if (!is_subdirectory(info))
            continue;
        std::int64_t id = info->FileId.QuadPart;
        std::size_t at = walk.names.size();
        walk.names.resize(at + ID_UNITS);
        std::memcpy(&walk.names[at], &id, sizeof id);
        walk.names.insert(walk.names.end(), info->FileName,
                          info->FileName + info->FileNameLength / sizeof(WCHAR));
        walk.names.push_back(L'\0');
    }
    walk.reading = false;
    *failed = walk.failure != nt::SUCCESS;
    if (*failed)
        item->reason = status_reason(walk.failure);
    return *failed;
}

void tree_begin(HANDLE root) {
    tree_end();
    walk.names.assign(ID_UNITS + 1, L'\0');
    walk.announced = 0;
    walk.root = root;
}

TreeStep tree_next(TreeItem *item, unsigned released) {
    item->reason = NO_ERROR;
    if (walk.root != nullptr) {
        // The root stays open for the whole walk: the path is opened again from it.
        HANDLE root = walk.root;
        walk.root = nullptr;
        item->name = kept_name(0, &item->len);
        item->level = 0;
        return enter(root, identity(root), 0, item);
    }
    bool failed = false;
    if (walk.reading && read_entry(item, &failed))
        return failed ? TREE_FAILED : TREE_FILE;
    return descend(item, released);
}

HANDLE tree_held(unsigned held) {
    return walk.holds[held];
}

void tree_end() {
    if (walk.root != nullptr)
        NtClose(walk.root);
    walk.root = nullptr;
    leave_to(0);
    for (HANDLE &h : walk.holds) {
        if (h != nullptr)
            NtClose(h);
        h = nullptr;
    }
}

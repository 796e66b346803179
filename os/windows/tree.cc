// The walk of a tree on Windows, by directory handles, the directory calls of
// the walk that POSIX and Windows share (os/any/walk.cc): each directory is read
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
// A subdirectory is kept as the file ID its parent told, then its UTF-16
// name, NUL-terminated; each hold is a handle of its own.
#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

#include "layer.h"

namespace {

// Bytes before each name that the walk keeps: the file ID its directory told.
constexpr std::size_t ID_BYTES = sizeof(std::int64_t);

// Bytes of directory entries read at a time.
constexpr std::size_t LISTING_BYTES = 64 * 1024;

// The read of the directory being read, through its handle.
struct Reading {
    bool restart;                    // its next read is its first
    std::size_t at;                  // offset of the next entry in listing
    std::size_t got;                 // bytes of listing read
    nt::NTSTATUS failure;            // why its read failed; SUCCESS at its end
    TreeEntry entry;                 // the entry last told of
    std::vector<unsigned char> kept; // the subdirectory last read, as the walk keeps it
    alignas(8) unsigned char listing[LISTING_BYTES];
};

Reading reading = {false, 0, 0, nt::SUCCESS, {nullptr}, {}, {}};

} // namespace

// The handle that dir is.
static HANDLE handle_of(WalkDir dir) {
    return reinterpret_cast<HANDLE>(dir);
}

// The walk's directory that h is.
static WalkDir dir_of(HANDLE h) {
    return reinterpret_cast<WalkDir>(h);
}

// Whether a call failed for want of handles or of the memory they take.
static bool short_of_handles(nt::NTSTATUS st) {
    return st == nt::TOO_MANY_OPENED_FILES || st == nt::INSUFFICIENT_RESOURCES;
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

const wchar_t *kept_name(const unsigned char *kept, std::size_t len, std::size_t *units) {
    *units = (len - ID_BYTES) / sizeof(wchar_t) - 1;
    return reinterpret_cast<const wchar_t *>(kept + ID_BYTES);
}

// The file ID its parent told of the subdirectory kept.
static std::int64_t kept_id(const unsigned char *kept) {
    std::int64_t id;
    std::memcpy(&id, kept, sizeof id);
    return id;
}

// Opens the subdirectory kept[0, len) in the directory parent by its name.
static nt::NTSTATUS open_by_name(WalkDir parent, const unsigned char *kept, std::size_t len,
                                 HANDLE *out) {
    std::size_t units;
    const wchar_t *name = kept_name(kept, len, &units);
    return open_relative(handle_of(parent), name, units, out);
}

// Opens the directory whose file ID is id, on the volume of parent.
static nt::NTSTATUS open_by_id(WalkDir parent, std::int64_t id, HANDLE *out) {
    constexpr std::size_t units = sizeof id / sizeof(wchar_t);
    wchar_t name[units];
    std::memcpy(name, &id, sizeof id);
    return open_relative(handle_of(parent), name, units, out, true);
}

// Whether a file ID is one: 0 where the file system gives none, -1 where it
// has one too long for 64 bits.
static bool known_id(std::int64_t id) {
    return id != 0 && id != -1;
}

// The identity of the directory open on h: its volume's serial number and its
// file ID, each 0 where the system will not tell it; only with a known ID can
// it be told from others.
static WalkIdentity identity(HANDLE h) {
    static_assert(sizeof(nt::FILE_FS_VOLUME_INFORMATION) + 64 * sizeof(WCHAR) < 256,
                  "a volume's label fits, or what comes before it is filled");
    alignas(8) unsigned char buf[256];
    nt::IO_STATUS_BLOCK io{};
    nt::NTSTATUS st =
        NtQueryVolumeInformationFile(h, &io, buf, sizeof buf, nt::FileFsVolumeInformation);
    WalkIdentity is = {0, 0, false};
    if (st == nt::SUCCESS || st == nt::BUFFER_OVERFLOW)
        is.volume =
            reinterpret_cast<const nt::FILE_FS_VOLUME_INFORMATION *>(buf)->VolumeSerialNumber;
    nt::FILE_INTERNAL_INFORMATION internal;
    st = NtQueryInformationFile(h, &io, &internal, sizeof internal, nt::FileInternalInformation);
    if (st == nt::SUCCESS)
        is.file = static_cast<std::uint64_t>(internal.IndexNumber.QuadPart);
    is.comparable = known_id(static_cast<std::int64_t>(is.file));
    return is;
}

USHORT walk_identity(WalkDir dir, WalkIdentity *is) {
    *is = identity(handle_of(dir));
    return NO_ERROR;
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

// Whether the directory just opened on h is the one listed with ID listed, by
// its name (by_id false) or by its ID; *is takes its identity. Else it is closed.
static bool opened_listed(HANDLE h, std::int64_t listed, bool by_id, WalkIdentity *is) {
    *is = identity(h);
    std::int64_t id = static_cast<std::int64_t>(is->file);
    if ((!by_id || id == listed) && is_listed(h, listed, id))
        return true;
    NtClose(h);
    return false;
}

// Where its name leads to another now (a file, a link, another directory) or
// nowhere, the one listed is opened by its ID, wherever it went on the volume.
WalkOpen walk_open(WalkDir parent, const unsigned char *kept, std::size_t len, WalkDir *out,
                   WalkIdentity *is, USHORT *why) {
    HANDLE h;
    std::int64_t listed = kept_id(kept);
    nt::NTSTATUS st = open_by_name(parent, kept, len, &h);
    if (st == nt::SUCCESS && opened_listed(h, listed, false, is)) {
        *out = dir_of(h);
        return WALK_OPENED;
    }
    // What the name holds now is not the directory listed, which is gone from it.
    st = st == nt::SUCCESS ? static_cast<nt::NTSTATUS>(0xC0000034) : st;
    // Gone, or another in its place: the directory listed is no longer there.
    *why = vanished(st) ? ERROR_PATH_NOT_FOUND : status_reason(st);
    if (short_of_handles(st))
        return WALK_SHORT;
    if ((!vanished(st) && st != nt::ACCESS_DENIED) || !known_id(listed))
        return WALK_FAILED;
    st = open_by_id(parent, listed, &h);
    if (st == nt::SUCCESS && opened_listed(h, listed, true, is)) {
        *out = dir_of(h);
        return WALK_OPENED;
    }
    return short_of_handles(st) ? WALK_SHORT : WALK_FAILED;
}

// The root is never closed: nothing opens it again.
WalkOpen walk_open_again(WalkDir parent, const unsigned char *kept, std::size_t len,
                         const WalkIdentity &was, bool by_id, WalkDir *out, WalkIdentity *is,
                         USHORT *why) {
    std::int64_t id = static_cast<std::int64_t>(was.file);
    *why = ERROR_DIRECTORY_CHANGED;
    if (parent == WALK_NONE || (by_id && !known_id(id)))
        return WALK_FAILED;
    HANDLE h;
    nt::NTSTATUS st = by_id ? open_by_id(parent, id, &h) : open_by_name(parent, kept, len, &h);
    if (st != nt::SUCCESS) {
        *why = short_of_handles(st) ? ERROR_TOO_MANY_OPEN_FILES : ERROR_DIRECTORY_CHANGED;
        return short_of_handles(st) ? WALK_SHORT : WALK_FAILED;
    }
    *is = identity(h);
    *out = dir_of(h);
    return WALK_OPENED;
}

WalkOpen walk_begin_read(WalkDir, USHORT *) {
    reading.restart = true;
    reading.at = reading.got = 0;
    return WALK_OPENED;
}

// The next entry of the directory being read, through its handle h; nullptr at
// its end or on an error, which ends its read too, its status in reading.failure.
static const nt::FILE_ID_BOTH_DIR_INFORMATION *next_entry(HANDLE h) {
    if (reading.at >= reading.got) {
        nt::IO_STATUS_BLOCK io{};
        nt::NTSTATUS st = NtQueryDirectoryFile(h, nullptr, nullptr, nullptr, &io, reading.listing,
                                               static_cast<ULONG>(sizeof reading.listing),
                                               nt::FileIdBothDirectoryInformation, FALSE, nullptr,
                                               reading.restart ? TRUE : FALSE);
        bool first = reading.restart;
        reading.restart = false;
        if (st != nt::SUCCESS || io.Information == 0) {
            reading.failure = listing_ended(st, io.Information, first) ? nt::SUCCESS : st;
            return nullptr;
        }
        reading.got = io.Information;
        reading.at = 0;
    }
    auto *info =
        reinterpret_cast<const nt::FILE_ID_BOTH_DIR_INFORMATION *>(reading.listing + reading.at);
    reading.at = info->NextEntryOffset == 0 ? reading.got : reading.at + info->NextEntryOffset;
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

// Entries that are no directories go to the search; subdirectories are kept
// with the IDs their directory tells, and the search is not told of them.
WalkRead walk_read(WalkDir dir, WalkFound *found) {
    while (const nt::FILE_ID_BOTH_DIR_INFORMATION *info = next_entry(handle_of(dir))) {
        if ((info->FileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            reading.entry.info = info;
            found->entry = &reading.entry;
            return READ_FILE;
        }
        if (!is_subdirectory(info))
            continue;
        std::int64_t id = info->FileId.QuadPart;
        reading.kept.resize(ID_BYTES + info->FileNameLength + sizeof(wchar_t));
        std::memcpy(&reading.kept[0], &id, sizeof id);
        std::memcpy(&reading.kept[ID_BYTES], info->FileName, info->FileNameLength);
        std::memset(&reading.kept[ID_BYTES + info->FileNameLength], 0, sizeof(wchar_t));
        found->kept = reading.kept.data();
        found->len = reading.kept.size();
        return READ_KEPT;
    }
    found->reason = status_reason(reading.failure);
    return reading.failure != nt::SUCCESS ? READ_FAILED : READ_END;
}

// A read holds nothing but what the directory's own handle does.
void walk_end_read() {}

// A hold is a second handle, which the window's examination uses while the
// walk closes or keeps the first.
WalkHold walk_hold(WalkDir dir, WalkDir *held) {
    HANDLE self = GetCurrentProcess();
    HANDLE copy;
    if (!DuplicateHandle(self, handle_of(dir), self, &copy, 0, FALSE, DUPLICATE_SAME_ACCESS))
        return HOLD_SHORT;
    *held = dir_of(copy);
    return HOLD_COPY;
}

// Never asked for: the walk tells of no subdirectory ahead here.
bool walk_copy(WalkDir, WalkDir *) {
    return false;
}

void walk_close(WalkDir dir) {
    NtClose(handle_of(dir));
}

void walk_pause(unsigned us) {
    Sleep((us + 999) / 1000);
}

void tree_begin(HANDLE root) {
    // The root's: ID 0 and an empty name.
    const unsigned char kept[ID_BYTES + sizeof(wchar_t)] = {};
    // Handles are not counted, and the whole path stays open: the root is never
    // closed, and the others only when handles run short.
    // No listing is read ahead: no subdirectory is told of ahead.
    walk_begin(dir_of(root), kept, sizeof kept, {UINT_MAX, SIZE_MAX, false, 0});
}

HANDLE tree_held(unsigned held) {
    std::uint64_t key;
    return handle_of(walk_held(held, &key));
}

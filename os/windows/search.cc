// The directory search on Windows, through the system's native calls: the
// searched directory is opened once and read through that handle
// (NtQueryDirectoryFile), and each entry that is an ordinary file and matches
// (match.cc) is handed over with its name as the directory gave it and its file
// ID, for the workers to open and check (examine.cc). The search for names given
// outright is in names.cc; the walk of a tree, in tree.cc.
#include <cstring>
#include <cwchar>

#include "layer.h"

#include "system.h"
#include "utf16.h"

namespace {

// The largest buffer GetFullPathNameW is documented to take, in units: Wine,
// given one unit more, makes a drive-relative path (C:sub, C:) into garbage.
constexpr DWORD FULL_PATH_MAX = 32767;

} // namespace

Search standing = {INVALID_HANDLE_VALUE,
                   INVALID_HANDLE_VALUE,
                   false,
                   false,
                   false,
                   0,
                   0,
                   0,
                   {},
                   false,
                   {},
                   {},
                   {},
                   {},
                   false,
                   nt::SUCCESS};

static bool is_separator(wchar_t c) {
    return c == L'\\' || c == L'/' || c == L':';
}

bool windows_name(const wchar_t *name, std::size_t len) {
    for (std::size_t i = 0; i < len; i++)
        if (name[i] < 0x20 || std::wcschr(L"\\/:*?\"<>|", name[i]) != nullptr)
            return false;
    return true;
}

bool ordinary(DWORD attributes) {
    const DWORD left_out = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN |
                           FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DEVICE;
    return (attributes & left_out) == 0;
}

// The UTF-16 of names as the standard library types it, for utf16.h.
static const char16_t *utf16(const wchar_t *name) {
    static_assert(sizeof(wchar_t) == sizeof(char16_t), "UTF-16 is the system's wide text");
    return reinterpret_cast<const char16_t *>(name);
}

// The next entry of the directory, read through its handle; nullptr at its end
// or on an error, which ends the listing too, its status in standing.failure.
static const nt::FILE_ID_BOTH_DIR_INFORMATION *next_entry() {
    if (standing.ended)
        return nullptr;
    if (standing.at >= standing.got) {
        nt::IO_STATUS_BLOCK io{};
        // A name without wildcards is handed to the file system as typed, which
        // looks it up (long or short) as it compares names, rather than reading
        // the whole directory to us; the match (entry_matches) still decides. As in
        // the system's own search, the first entry it gives is the one the name
        // names: where names compare exactly and none is spelt exactly so, the
        // file system may give every spelling, and only the first is that name's.
        if (standing.named && !standing.restart) {
            standing.ended = true;
            return nullptr;
        }
        USHORT bytes = static_cast<USHORT>(standing.mask_len * sizeof(WCHAR));
        nt::UNICODE_STRING name = {bytes, bytes, standing.typed};
        nt::NTSTATUS st = NtQueryDirectoryFile(
            standing.listed, nullptr, nullptr, nullptr, &io, standing.listing,
            static_cast<ULONG>(sizeof standing.listing), nt::FileIdBothDirectoryInformation,
            standing.named ? TRUE : FALSE, standing.restart && standing.named ? &name : nullptr,
            standing.restart ? TRUE : FALSE);
        bool first = standing.restart;
        standing.restart = false;
        if (st != nt::SUCCESS || io.Information == 0) {
            standing.ended = true;
            // A name looked up that nothing answers to is no failure of the read.
            bool none = standing.named && first && vanished(st);
            if (!listing_ended(st, io.Information, first) && !none)
                standing.failure = st;
            return nullptr;
        }
        standing.got = io.Information;
        standing.at = 0;
    }
    auto *info =
        reinterpret_cast<const nt::FILE_ID_BOTH_DIR_INFORMATION *>(standing.listing + standing.at);
    standing.at = info->NextEntryOffset == 0 || standing.named
                      ? standing.got
                      : standing.at + info->NextEntryOffset;
    return info;
}

void take_entry(const nt::FILE_ID_BOTH_DIR_INFORMATION *info, Entry *e) {
    e->hint = info->FileAttributes;
    e->rec.cbFile = static_cast<std::uint64_t>(info->EndOfFile.QuadPart);
    e->stamp = info->FileId.QuadPart;
    if (e->stamp == 0) {
        e->hint |= HINT_NO_ID;
        e->stamp = info->LastWriteTime.QuadPart;
    }
}

// Puts into e the directory entry info when it is an ordinary file that matches
// and that a Windows name may hold; false when it is none. Its name on the line
// is UTF-8, half of a surrogate pair alone as '?', with the units that UTF-8
// cannot carry kept after it for the open. Until the work is done on it, its
// stamp holds what the open is checked by.
static bool take_candidate(const nt::FILE_ID_BOTH_DIR_INFORMATION *info, Entry *e) {
    std::size_t len = info->FileNameLength / sizeof(WCHAR);
    if (!ordinary(info->FileAttributes) || len == 0 || len > NAME_MAX_UNITS ||
        !windows_name(info->FileName, len) || !entry_matches(info) ||
        !name_to_utf8(utf16(info->FileName), len, e->rec.achName, sizeof e->rec.achName))
        return false;
    take_entry(info, e);
    return true;
}

bool next_candidate(Entry *e) {
    while (const nt::FILE_ID_BOTH_DIR_INFORMATION *info = next_entry())
        if (take_candidate(info, e))
            return true;
    return false;
}

// Puts a directory that the walk met into e, as the search announces it.
static void announce(const TreeItem &item, Outcome outcome, Entry *e) {
    std::size_t len;
    const wchar_t *name = kept_name(item.kept, item.kept_len, &len);
    if (!name_to_utf8(utf16(name), len, e->rec.achName, sizeof e->rec.achName))
        std::memcpy(e->rec.achName, "?", 2);
    e->outcome = outcome;
    e->level = static_cast<std::uint16_t>(item.level);
    e->reason = item.reason;
}

// Walks the tree on to the next directory it meets, or the next entry of the
// directory being read that is an ordinary file and matches.
static Candidate next_in_tree(Entry *e, unsigned released) {
    for (;;) {
        TreeItem item;
        switch (tree_next(&item, released)) {
        case TREE_FILE:
            if (!take_candidate(item.entry->info, e))
                continue;
            e->dir = static_cast<std::uint16_t>(item.held);
            return CANDIDATE_FOUND;
        case TREE_SUBDIRECTORY: // the Windows walk gives none
            continue;
        case TREE_ENTERED:
            announce(item, ENTRY_DIRECTORY, e);
            return CANDIDATE_FOUND;
        case TREE_NOT_ENTERED:
            announce(item, ENTRY_NOT_ENTERED, e);
            return CANDIDATE_FOUND;
        case TREE_FAILED:
            e->outcome = ENTRY_FAILED;
            e->reason = item.reason;
            return CANDIDATE_FOUND;
        case TREE_LATER:
            return CANDIDATE_LATER;
        case TREE_END:
            return CANDIDATE_NONE;
        }
    }
}

USHORT open_directory(wchar_t *path, std::size_t dir_len, bool literal, HANDLE *dir) {
    nt::UNICODE_STRING name{};
    if (dir_len * sizeof(WCHAR) >= 0xFFFF)
        return ERROR_FILENAME_EXCED_RANGE;
    // A directory part whose last name ends in a blank or a dot (". \*.GIF",
    // "sub.\*") names what that name names as the last of a path: the system
    // drops what ends it, and ". " is the current directory.
    bool device_prefix = dir_len == 4 && is_separator(path[0]) && is_separator(path[1]);
    if (!literal && dir_len >= 2 && !device_prefix &&
        (path[dir_len - 2] == L' ' || path[dir_len - 2] == L'.') && path[dir_len - 2] != L':')
        dir_len--;
    path[dir_len] = L'\0';
    if (literal) {
        path[1] = L'?'; // \\?\ is \??\ to the system
        name = {static_cast<USHORT>(dir_len * sizeof(WCHAR)),
                static_cast<USHORT>(dir_len * sizeof(WCHAR)), path};
    } else {
        // Made full first, as every other path: the system's own conversion would
        // take a path that begins with \??\ as its own name, as it stands.
        DWORD got =
            GetFullPathNameW(dir_len > 0 ? path : L".", FULL_PATH_MAX, standing.full, nullptr);
        if (got == 0 || got >= FULL_PATH_MAX ||
            !RtlDosPathNameToNtPathName_U(standing.full, &name, nullptr, nullptr))
            return ERROR_PATH_NOT_FOUND;
    }
    const ULONG OBJ_CASE_INSENSITIVE = 0x40;
    nt::OBJECT_ATTRIBUTES attributes = {sizeof attributes,    nullptr, &name,
                                        OBJ_CASE_INSENSITIVE, nullptr, nullptr};
    nt::IO_STATUS_BLOCK io{};
    nt::NTSTATUS st =
        NtCreateFile(dir, FILE_LIST_DIRECTORY | SYNCHRONIZE, &attributes, &io, nullptr, 0,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN,
                     FILE_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
    if (!literal)
        RtlFreeUnicodeString(&name);
    if (st != nt::SUCCESS) {
        *dir = INVALID_HANDLE_VALUE;
        // STATUS_ACCESS_DENIED: there, but not to be listed, which the driver says.
        return st == static_cast<nt::NTSTATUS>(0xC0000022) ? ERROR_ACCESS_DENIED
                                                           : ERROR_PATH_NOT_FOUND;
    }
    // A device is no directory of files, whatever it answers.
    if (GetFileType(*dir) != FILE_TYPE_DISK) {
        NtClose(*dir);
        *dir = INVALID_HANDLE_VALUE;
        return ERROR_PATH_NOT_FOUND;
    }
    return NO_ERROR;
}

USHORT take_pattern(const char *pattern, wchar_t *wide, std::size_t *len, std::size_t *dir_len,
                    bool *literal) {
    int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, pattern, -1, wide,
                                static_cast<int>(WIDE_MAX));
    *len = n > 0 ? static_cast<std::size_t>(n - 1) : 0;
    if (*len == 0 || is_separator(wide[*len - 1]))
        return ERROR_FILE_NOT_FOUND;
    *literal = std::wcsncmp(wide, L"\\\\?\\", 4) == 0;
    std::size_t at = *len;
    while (at > 0 && !(*literal ? wide[at - 1] == L'\\' : is_separator(wide[at - 1])))
        at--;
    *dir_len = at;
    make_mask(wide + at, *len - at, *literal);
    return standing.mask_len == 0 ? ERROR_FILE_NOT_FOUND : NO_ERROR;
}

void restart_listing(bool long_only) {
    standing.long_only = long_only;
    standing.restart = true;
    standing.at = 0;
    standing.got = 0;
    standing.ended = false;
    standing.failure = nt::SUCCESS;
}

// Names compare without regard to case as the system folds them, whatever
// any_case; any_case, which the driver asks for its own default pattern (the
// directory's *.GIF), takes long names only.
// tree: the directory is the root of a tree, and the walk (tree.cc) takes it over.
USHORT system_open(const char *pattern, bool any_case, bool tree) {
    wchar_t wide[WIDE_MAX];
    std::size_t len;
    std::size_t dir_len;
    bool literal;
    named.names = nullptr;
    named.next = 0;
    standing.tree = false;
    USHORT rc = take_pattern(pattern, wide, &len, &dir_len, &literal);
    if (rc != NO_ERROR)
        return rc;
    restart_listing(any_case);
    rc = open_directory(wide, dir_len, literal, &standing.dir);
    standing.listed = standing.dir;
    if (rc == NO_ERROR && tree) {
        tree_begin(standing.dir);
        standing.tree = true;
        standing.dir = standing.listed = INVALID_HANDLE_VALUE;
    }
    return rc;
}

// A directory whose read fails ends the search with an entry that holds the reason.
Candidate find_candidate(Entry *e, unsigned released) {
    if (standing.tree)
        return next_in_tree(e, released);
    bool found = named.names != nullptr ? next_named(e) : next_candidate(e);
    if (found)
        return CANDIDATE_FOUND;
    if (standing.failure == nt::SUCCESS)
        return CANDIDATE_NONE;
    e->outcome = ENTRY_FAILED;
    e->reason = status_reason(standing.failure);
    standing.failure = nt::SUCCESS;
    return CANDIDATE_FOUND;
}

// A search for names that ended before its first name has nothing open.
bool system_close() {
    if (standing.tree) {
        tree_end();
        standing.tree = false;
        return true;
    }
    if (standing.listed != standing.dir && standing.listed != INVALID_HANDLE_VALUE)
        NtClose(standing.listed);
    nt::NTSTATUS st = nt::SUCCESS;
    if (standing.dir != INVALID_HANDLE_VALUE)
        st = NtClose(standing.dir);
    standing.dir = INVALID_HANDLE_VALUE;
    standing.listed = INVALID_HANDLE_VALUE;
    return st == nt::SUCCESS;
}

// The directory search on Windows, through the system's native calls: the
// searched directory is opened once, read through that handle
// (NtQueryDirectoryFile), and every entry is opened relative to it by the very
// UTF-16 name the directory gave (NtCreateFile with the directory as its root),
// with no path conversion in between. The open is then checked against the
// entry: when the file opened is not the one the directory listed, the entry is
// left out. Size, time and first bytes all come from that one open handle, done
// ahead by the window's workers: what is listed and what is read are the same
// file, however the directory changes meanwhile. Names are matched here, by the
// rules of the system's own search, so that gifls's default can keep to long names.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include <io.h>

#include "layer.h"

#include "held.h"
#include "stamp.h"
#include "system.h"
#include "utf16.h"

namespace {

// Longest path the wide-character calls take, with its NUL.
constexpr std::size_t WIDE_MAX = 32768;

// The largest buffer GetFullPathNameW is documented to take, in units: Wine,
// given one unit more, makes a drive-relative path (C:sub, C:) into garbage.
constexpr DWORD FULL_PATH_MAX = 32767;

// Longest name a directory entry may have, in UTF-16 units.
constexpr std::size_t NAME_MAX_UNITS = 255;

// Bytes of directory entries read at a time.
constexpr std::size_t LISTING_BYTES = 64 * 1024;

// The one standing search, held here as the system would hold it.
struct Search {
    HANDLE dir;      // the searched directory, opened for listing; the files open relative to it
    HANDLE listed;   // the handle it is read through: dir, or for names each name's own
    bool long_only;  // whether short names take no part in the match
    bool tree;       // the search walks a tree (tree.cc); dir is then not held here
    bool restart;    // whether the next read of the directory is its first
    std::size_t at;  // offset of the next entry in listing
    std::size_t got; // bytes of listing read; at is there when none is left
    // The name part of the pattern as a wildcard expression of the system's
    // own kind, upcased, and its length.
    std::size_t mask_len;
    wchar_t mask[WIDE_MAX];
    bool named; // the mask holds no wildcard: it names one entry
    // That name as typed, less what the system drops from a name's end: the
    // file system compares it with the directory's names as it compares them.
    wchar_t typed[WIDE_MAX];
    wchar_t full[WIDE_MAX]; // the searched directory's path made full

    // The states of the match, one for each place in mask and its end.
    bool states[2][WIDE_MAX + 1];
    alignas(8) unsigned char listing[LISTING_BYTES];
    bool ended;           // the listing has come to its end, or failed
    nt::NTSTATUS failure; // why it failed, until find_candidate tells; else SUCCESS
};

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

// A search for names given outright, and how far it has come. The system keeps
// a search expression for the whole life of a directory handle, so each name is
// read through a handle of its own, on the directory of the first name, which
// stays open for the files to be opened relative to it.
struct Names {
    const char *const *names; // nullptr in a search for a pattern
    std::size_t count;        // names it may take: it ends before names[count]
    std::size_t next;         // the name being read, or the next to be; those before are taken
    bool begun;               // whether the name at next is being read
    bool found;               // whether it has found an ordinary file
    bool literal;             // whether the names' directory is a \\?\ path
    std::size_t dir_len;      // the names' directory part, in dir
    wchar_t dir[WIDE_MAX];
};

Names named = {nullptr, 0, 0, false, false, false, 0, {}};

// Standard output as the system keeps it: a console takes UTF-16.
struct Output {
    HANDLE handle;
    bool console;
    int reason; // why the first write that failed did, as an errno value; 0: none failed
};

Output output = {INVALID_HANDLE_VALUE, false, 0};

// The wildcards of the system's own expressions, beside * and ?: a star that
// stops at the name's last dot, a question mark that matches nothing at a dot or
// the end, and a dot that matches the end too.
constexpr wchar_t DOS_STAR = L'<';
constexpr wchar_t DOS_QM = L'>';
constexpr wchar_t DOS_DOT = L'"';

} // namespace

static bool is_separator(wchar_t c) {
    return c == L'\\' || c == L'/' || c == L':';
}

bool windows_name(const wchar_t *name, std::size_t len) {
    for (std::size_t i = 0; i < len; i++)
        if (name[i] < 0x20 || std::wcschr(L"\\/:*?\"<>|", name[i]) != nullptr)
            return false;
    return true;
}

static bool ordinary(DWORD attributes) {
    const DWORD left_out = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN |
                           FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DEVICE;
    return (attributes & left_out) == 0;
}

// The UTF-16 of names as the standard library types it, for utf16.h.
static const char16_t *utf16(const wchar_t *name) {
    static_assert(sizeof(wchar_t) == sizeof(char16_t), "UTF-16 is the system's wide text");
    return reinterpret_cast<const char16_t *>(name);
}

// Seconds since 1970 of a count of 100 ns ticks since 1601, rounded down.
static std::int64_t unix_time(std::int64_t ticks) {
    const std::int64_t since_1601 = 116444736000000000;
    std::int64_t t = ticks - since_1601;
    return t >= 0 ? t / 10000000 : -((-(t + 1)) / 10000000) - 1;
}

// The local zone's offset from UTC in force at utc, by the zone's rules for
// that year; 0 where the system will not tell.
static std::int32_t zone_offset(const FILETIME *utc) {
    SYSTEMTIME u;
    SYSTEMTIME l;
    FILETIME back;
    if (!FileTimeToSystemTime(utc, &u) || !SystemTimeToTzSpecificLocalTime(nullptr, &u, &l) ||
        !SystemTimeToFileTime(&l, &back))
        return 0;
    std::int64_t local = static_cast<std::int64_t>(
        ULARGE_INTEGER{{back.dwLowDateTime, back.dwHighDateTime}}.QuadPart);
    std::int64_t base = static_cast<std::int64_t>(
        ULARGE_INTEGER{{utc->dwLowDateTime, utc->dwHighDateTime}}.QuadPart);
    return static_cast<std::int32_t>((local - base) / 10000000);
}

// The last-write time as local time in the packed form. A time that the system
// will not turn to a date (before 1601) is the earliest the form holds; one
// beyond the system's last date, the latest.
// Windows takes no lock of the process's to turn a time local.
void prepare_stamps() {}

void pack_stamp(Entry *e, bool) {
    FILETIME utc;
    FILETIME local;
    SYSTEMTIME st;
    std::tm tm{};

    utc.dwLowDateTime = static_cast<DWORD>(e->stamp);
    utc.dwHighDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(e->stamp) >> 32);
    if (e->stamp >= 0 && FileTimeToLocalFileTime(&utc, &local) &&
        FileTimeToSystemTime(&local, &st)) {
        tm.tm_year = st.wYear - 1900;
        tm.tm_mon = st.wMonth - 1;
        tm.tm_mday = st.wDay;
        tm.tm_hour = st.wHour;
        tm.tm_min = st.wMinute;
        tm.tm_sec = st.wSecond;
    } else {
        // A time that fails so late fails only for the zone's offset, which pushes
        // it past the system's last date (in the year 30828).
        const std::int64_t last = static_cast<std::int64_t>(1) << 62;
        tm.tm_year = e->stamp >= last ? 9999 - 1900 : 1601 - 1900;
    }
    DosStamp stamp = pack_tm(tm);
    e->rec.fdateLastWrite = stamp.date;
    e->rec.ftimeLastWrite = stamp.time;
    e->when = {unix_time(e->stamp), zone_offset(&utc), true, 0, false};
}

// Whether name[0, len) matches the standing expression, letters compared as the
// system upcases them: each place in the expression that the name so far can
// reach is kept, so the work is bounded by the product of the two lengths.
static bool matches(const wchar_t *name, std::size_t len) {
    const wchar_t *x = standing.mask;
    const std::size_t m = standing.mask_len;
    bool *now = standing.states[0];
    bool *next = standing.states[1];
    std::size_t last_dot = len;
    for (std::size_t i = 0; i < len; i++)
        if (name[i] == L'.')
            last_dot = i;

    std::memset(now, 0, m + 1);
    now[0] = true;
    for (std::size_t i = 0;; i++) {
        const bool end = i == len;
        const wchar_t c = end ? L'\0' : name[i];
        // What matches nothing here: stars, and DOS_QM and DOS_DOT at the end,
        // DOS_QM at a dot too.
        for (std::size_t p = 0; p < m; p++)
            if (now[p] && (x[p] == L'*' || x[p] == DOS_STAR || (end && x[p] == DOS_DOT) ||
                           (x[p] == DOS_QM && (end || c == L'.'))))
                now[p + 1] = true;
        if (end)
            return now[m];
        std::memset(next, 0, m + 1);
        const wchar_t up = RtlUpcaseUnicodeChar(c);
        bool any = false;
        for (std::size_t p = 0; p < m; p++) {
            if (!now[p])
                continue;
            if (x[p] == L'*' || (x[p] == DOS_STAR && i != last_dot))
                any = next[p] = true;
            else if ((x[p] == DOS_QM && c != L'.') || (x[p] == DOS_DOT && c == L'.') || x[p] == up)
                any = next[p + 1] = true;
        }
        if (!any)
            return false;
        bool *t = now;
        now = next;
        next = t;
    }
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
        // the whole directory to us; the match below still decides. As in the
        // system's own search, the first entry it gives is the one the name
        // names: where names compare exactly and none is spelt so, the file
        // system may give every spelling, and only the first is that name's.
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

// Whether the standing expression matches an entry: by its long name, or, for a
// pattern the user gave, by its short name, as the system's own search matches.
static bool entry_matches(const nt::FILE_ID_BOTH_DIR_INFORMATION *info) {
    if (matches(info->FileName, info->FileNameLength / sizeof(WCHAR)))
        return true;
    return !standing.long_only && info->ShortNameLength > 0 &&
           matches(info->ShortName, static_cast<std::size_t>(info->ShortNameLength) / 2);
}

// Set in an entry's hint when the directory gave no file ID for it (0): its
// stamp then holds the last-write time the directory gave, to check the open by.
constexpr std::uint32_t HINT_NO_ID = 0x40000000u;

// Puts into e what the directory tells of an entry: its attributes, its size, and
// its file ID, or where it gave none, its last-write time.
static void take_entry(const nt::FILE_ID_BOTH_DIR_INFORMATION *info, Entry *e) {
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

// Reads on to the next ordinary file of the searched directory that matches.
static bool next_candidate(Entry *e) {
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
        case TREE_SUBDIRECTORY: // never told of here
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

// Opens name[0, len) in the directory dir, relative to its handle, for access,
// denying others nothing; a directory is not opened but where options leave
// out FILE_NON_DIRECTORY_FILE. by_id: name holds a file ID, not a name.
static nt::NTSTATUS open_in_directory(HANDLE dir, wchar_t *name, std::size_t len, HANDLE *h,
                                      bool by_id, ACCESS_MASK access = FILE_READ_DATA,
                                      ULONG options = FILE_NON_DIRECTORY_FILE) {
    nt::UNICODE_STRING object = {static_cast<USHORT>(len * sizeof(WCHAR)),
                                 static_cast<USHORT>(len * sizeof(WCHAR)), name};
    nt::OBJECT_ATTRIBUTES attributes = {sizeof attributes, dir, &object, 0, nullptr, nullptr};
    nt::IO_STATUS_BLOCK io{};
    return NtCreateFile(h, access | FILE_READ_ATTRIBUTES | SYNCHRONIZE, &attributes, &io, nullptr,
                        0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN,
                        options | FILE_SYNCHRONOUS_IO_NONALERT | (by_id ? FILE_OPEN_BY_FILE_ID : 0),
                        nullptr, 0);
}

bool vanished(nt::NTSTATUS st) {
    switch (static_cast<ULONG>(st)) {
    case 0xC000000E: // NO_SUCH_DEVICE: Wine's word for a socket
    case 0xC000000F: // NO_SUCH_FILE
    case 0xC0000034: // OBJECT_NAME_NOT_FOUND
    case 0xC000003A: // OBJECT_PATH_NOT_FOUND
    case 0xC0000056: // DELETE_PENDING
    case 0xC00000BA: // FILE_IS_A_DIRECTORY
    case 0xC0000103: // NOT_A_DIRECTORY
    case 0xC0000123: // FILE_DELETED
    case 0xC0000275: // REPARSE_POINT_NOT_RESOLVED: a link that leads nowhere, or round
        return true;
    default:
        return false;
    }
}

USHORT status_reason(nt::NTSTATUS st) {
    switch (static_cast<ULONG>(st)) {
    case 0xC0000022: // ACCESS_DENIED
    case 0xC0000043: // SHARING_VIOLATION
    case 0xC0000054: // FILE_LOCK_CONFLICT
    case 0xC0000055: // LOCK_NOT_GRANTED
    case 0xC0000061: // PRIVILEGE_NOT_HELD
        return ERROR_ACCESS_DENIED;
    case 0xC000009A: // INSUFFICIENT_RESOURCES
    case 0xC000011F: // TOO_MANY_OPENED_FILES
        return ERROR_TOO_MANY_OPEN_FILES;
    case 0xC0000106: // NAME_TOO_LONG
        return ERROR_FILENAME_EXCED_RANGE;
    case 0xC0000103: // NOT_A_DIRECTORY
        return ERROR_DIRECTORY;
    case 0xC00000BA: // FILE_IS_A_DIRECTORY
        return static_cast<USHORT>(ERROR_ERRNO + EISDIR);
    case 0xC0000017: // NO_MEMORY
        return static_cast<USHORT>(ERROR_ERRNO + ENOMEM);
    case 0xC000000D: // INVALID_PARAMETER
    case 0xC0000033: // OBJECT_NAME_INVALID
        return static_cast<USHORT>(ERROR_ERRNO + EINVAL);
    default:
        // Gone since it was listed: no such file or directory now.
        if (vanished(st))
            return ERROR_PATH_NOT_FOUND;
        // The device's and the network's failures, and what no code tells, as
        // Wine gives EIO (DEVICE_NOT_READY, ACCESS_VIOLATION).
        return ERROR_READ_FAULT;
    }
}

bool listing_ended(nt::NTSTATUS st, ULONG_PTR got, bool first) {
    return st == nt::NO_MORE_FILES || (first && st == nt::NO_SUCH_FILE) ||
           (st == nt::SUCCESS && got == 0);
}

// Whether a call failed for want of handles or of the memory they take.
static bool short_of_handles(nt::NTSTATUS st) {
    return st == nt::TOO_MANY_OPENED_FILES || st == nt::INSUFFICIENT_RESOURCES;
}

// What became of an entry whose file failed st: one gone, or no ordinary file
// now, is skipped; any other is unreadable, st telling why.
static Outcome refused(Entry *e, nt::NTSTATUS st) {
    if (vanished(st))
        return ENTRY_SKIPPED;
    e->reason = status_reason(st);
    return ENTRY_UNREADABLE;
}

// What the system knows of an open file, from the file itself: never by its
// path, which may lead elsewhere by now.
struct FileFacts {
    nt::FILE_INTERNAL_INFORMATION id;
    nt::FILE_BASIC_INFORMATION basic;
    nt::FILE_STANDARD_INFORMATION standard;
};

// What the file open on h is to the search.
enum Facts {
    FACTS_FILE,   // an ordinary file on a disk, its facts told
    FACTS_OTHER,  // a device or a directory
    FACTS_FAILED, // its facts would not be told
};

// Takes the facts of the file open on h into *facts, or why they would not be
// told into *st. A file system that keeps no IDs may tell none: the ID is then 0.
static Facts file_facts(HANDLE h, FileFacts *facts, nt::NTSTATUS *st) {
    if (GetFileType(h) != FILE_TYPE_DISK)
        return FACTS_OTHER;
    nt::IO_STATUS_BLOCK io{};
    *st = NtQueryInformationFile(h, &io, &facts->id, sizeof facts->id, nt::FileInternalInformation);
    const nt::NTSTATUS no_such_class[] = {static_cast<nt::NTSTATUS>(0xC0000003),
                                          static_cast<nt::NTSTATUS>(0xC000000D),
                                          static_cast<nt::NTSTATUS>(0xC00000BB)};
    for (nt::NTSTATUS none : no_such_class)
        if (*st == none) {
            facts->id.IndexNumber.QuadPart = 0;
            *st = nt::SUCCESS;
        }
    if (*st == nt::SUCCESS)
        *st = NtQueryInformationFile(h, &io, &facts->basic, sizeof facts->basic,
                                     nt::FileBasicInformation);
    if (*st == nt::SUCCESS)
        *st = NtQueryInformationFile(h, &io, &facts->standard, sizeof facts->standard,
                                     nt::FileStandardInformation);
    if (*st != nt::SUCCESS)
        return FACTS_FAILED;
    return facts->standard.Directory ? FACTS_OTHER : FACTS_FILE;
}

// What became of an entry whose open by name[0, len) failed with st. One that
// is there but will not open is handed over all the same, unread, for its
// reason to be told; but what a link leads to, or what took the file's place,
// may be no ordinary file (a directory, a device), which its attributes alone,
// opened for, tell.
static Outcome failed_open(nt::NTSTATUS st, Entry *e, HANDLE dir, wchar_t *name, std::size_t len) {
    if (short_of_handles(st))
        return ENTRY_SHORT;
    if (vanished(st))
        return ENTRY_SKIPPED;
    HANDLE h;
    nt::NTSTATUS probe = open_in_directory(dir, name, len, &h, false, 0, 0);
    if (probe == nt::SUCCESS) {
        FileFacts facts;
        Facts what = file_facts(h, &facts, &probe);
        NtClose(h);
        if (what == FACTS_OTHER)
            return ENTRY_SKIPPED;
    } else if (vanished(probe)) {
        return ENTRY_SKIPPED;
    }
    return refused(e, st);
}

// Whether the file whose facts these are is the one the directory listed for e.
// A name may lead to another file than the directory's entry: the directory
// changed, or the file system gives two names alike. Where the directory gave
// no ID, the file's attributes, size and last-write time must be those it gave.
static bool listed_file(const Entry *e, const FileFacts &facts) {
    // A symbolic link is the file it leads to, which has an ID and facts of its own.
    if ((e->hint & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && (e->hint & HINT_NO_ID) == 0)
        return true;
    if ((e->hint & HINT_NO_ID) == 0)
        return facts.id.IndexNumber.QuadPart == e->stamp;
    const DWORD kept = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                       FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_ARCHIVE;
    return (facts.basic.FileAttributes & kept) == (e->hint & kept) &&
           static_cast<std::uint64_t>(facts.standard.EndOfFile.QuadPart) == e->rec.cbFile &&
           facts.basic.LastWriteTime.QuadPart == e->stamp;
}

// Asks the directory of e afresh, through a handle of its own so that the
// listing keeps its place, what it holds now under name[0, len), into e; false
// when it holds no ordinary file there, or when more than one entry answers to
// the name (the file system gives two names alike), which leaves no telling
// which it is.
static bool ask_again(HANDLE of, wchar_t *name, std::size_t len, Entry *e) {
    static_assert(2 * (sizeof(nt::FILE_ID_BOTH_DIR_INFORMATION) + 2 * NAME_MAX_UNITS) < 4096,
                  "a second entry fits beside the first");
    alignas(8) unsigned char buf[4096];
    wchar_t here[1] = {L'\0'};
    nt::UNICODE_STRING self = {0, 0, here};
    nt::OBJECT_ATTRIBUTES attributes = {sizeof attributes, of, &self, 0, nullptr, nullptr};
    nt::IO_STATUS_BLOCK io{};
    HANDLE dir;
    if (NtCreateFile(&dir, FILE_LIST_DIRECTORY | SYNCHRONIZE, &attributes, &io, nullptr, 0,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN,
                     FILE_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0) != nt::SUCCESS)
        return false;
    nt::UNICODE_STRING mask = {static_cast<USHORT>(len * sizeof(WCHAR)),
                               static_cast<USHORT>(len * sizeof(WCHAR)), name};
    nt::NTSTATUS st = NtQueryDirectoryFile(dir, nullptr, nullptr, nullptr, &io, buf, sizeof buf,
                                           nt::FileIdBothDirectoryInformation, FALSE, &mask, TRUE);
    NtClose(dir);
    auto *info = reinterpret_cast<const nt::FILE_ID_BOTH_DIR_INFORMATION *>(buf);
    if (st != nt::SUCCESS || io.Information == 0 || info->NextEntryOffset != 0 ||
        !ordinary(info->FileAttributes) || info->FileNameLength != len * sizeof(WCHAR) ||
        std::wmemcmp(info->FileName, name, len) != 0)
        return false;
    take_entry(info, e);
    return true;
}

// Opens e's file by name[0, len), checks that it is the file listed, and leaves
// it open in *h: ENTRY_LISTED, or what became of the entry. When the name now
// leads to another file than the one listed, the listed file is opened by its ID
// where it is still there; where it is gone (replaced by rename since the
// directory was read), the directory is asked again what the name holds, and
// that file is listed, its own ID checked. A file whose facts fail is unreadable.
static Outcome open_listed(HANDLE dir, wchar_t *name, std::size_t len, Entry *e, HANDLE *h,
                           FileFacts *facts) {
    for (int round = 0; round < 3; round++) {
        nt::NTSTATUS st = open_in_directory(dir, name, len, h, false);
        if (st != nt::SUCCESS)
            return failed_open(st, e, dir, name, len);
        Facts what = file_facts(*h, facts, &st);
        if (what == FACTS_FILE && listed_file(e, *facts))
            return ENTRY_LISTED;
        NtClose(*h);
        if (what == FACTS_FAILED)
            return refused(e, st);
        if ((e->hint & HINT_NO_ID) == 0) {
            std::int64_t id = e->stamp;
            if (open_in_directory(dir, reinterpret_cast<wchar_t *>(&id), sizeof id / sizeof(WCHAR),
                                  h, true) == nt::SUCCESS) {
                what = file_facts(*h, facts, &st);
                if (what == FACTS_FILE && listed_file(e, *facts))
                    return ENTRY_LISTED;
                NtClose(*h);
                return what == FACTS_FAILED ? refused(e, st) : ENTRY_SKIPPED;
            }
        }
        Entry now = *e;
        if (!ask_again(dir, name, len, &now) || (now.hint == e->hint && now.stamp == e->stamp))
            return ENTRY_SKIPPED;
        e->hint = now.hint;
        e->stamp = now.stamp;
        e->rec.cbFile = now.rec.cbFile;
    }
    return ENTRY_SKIPPED;
}

// Reads the first bytes of e's file, open on h, from its start: a read that
// fails, but at the file's end, leaves e unreadable, its bytes not what they are.
static void read_first_bytes(Entry *e, HANDLE h) {
    while (e->len < FOUND_BYTES) {
        nt::IO_STATUS_BLOCK io{};
        LARGE_INTEGER at;
        at.QuadPart = e->len;
        nt::NTSTATUS st = NtReadFile(h, nullptr, nullptr, nullptr, &io, e->bytes + e->len,
                                     static_cast<ULONG>(FOUND_BYTES - e->len), &at, nullptr);
        if (st == nt::END_OF_FILE || (st == nt::SUCCESS && io.Information == 0))
            return;
        if (st != nt::SUCCESS) {
            e->outcome = ENTRY_UNREADABLE;
            e->reason = status_reason(st);
            return;
        }
        e->len = static_cast<std::uint8_t>(e->len + io.Information);
    }
}

// Opens the entry by its own name, relative to the directory, checks that it is
// the file listed, takes its size and time from the handle and reads its first
// bytes. A symbolic link gives the size and time of the file it leads to.
void examine(Entry *e) {
    wchar_t name[NAME_MAX_UNITS + 1];
    HANDLE h = INVALID_HANDLE_VALUE;

    e->outcome = ENTRY_SKIPPED;
    e->len = 0;
    // The directory's own name to the unit, from the line's UTF-8 and what it keeps.
    std::size_t len = name_from_utf8(e->rec.achName, reinterpret_cast<char16_t *>(name),
                                     sizeof name / sizeof name[0]);
    if (len == 0)
        return;
    FileFacts facts;
    // In a search of a tree, the entries of several directories are examined at once.
    HANDLE dir = standing.tree ? tree_held(e->dir) : standing.dir;
    e->outcome = open_listed(dir, name, len, e, &h, &facts);
    if (e->outcome != ENTRY_LISTED)
        return;
    e->rec.cbFile = static_cast<std::uint64_t>(facts.standard.EndOfFile.QuadPart);
    e->stamp = facts.basic.LastWriteTime.QuadPart;
    read_first_bytes(e, h);
    NtClose(h);
}

// Puts into standing.mask the name part of a pattern, name[0, len), as the
// system's expression, the way FindFirstFile takes it: "*.*" matches every name;
// '?' matches nothing at a dot or the end; a dot before a wildcard, or at the
// end, matches the end too; a star before a dot stops at the name's last dot.
// Trailing blanks and dots go, as from any path, except from a \\?\ one (literal).
static void make_mask(const wchar_t *name, std::size_t len, bool literal) {
    wchar_t *x = standing.mask;
    bool ends_in_dot = false;
    while (!literal && len > 0 && (name[len - 1] == L' ' || name[len - 1] == L'.'))
        ends_in_dot |= name[--len] == L'.';
    std::wmemcpy(x, name, len);
    std::wmemcpy(standing.typed, name, len);
    std::size_t n = len;
    if (ends_in_dot)
        x[n++] = L'.';
    if (n == 3 && std::wcsncmp(x, L"*.*", 3) == 0)
        n = 1;
    for (std::size_t i = 0; i < n; i++) {
        wchar_t after = i + 1 < n ? x[i + 1] : L'\0';
        if (x[i] == L'?')
            x[i] = DOS_QM;
        else if (x[i] == L'.' && (after == L'?' || after == L'*' || (i + 1 == n && ends_in_dot)))
            x[i] = DOS_DOT;
        else if (x[i] == L'*' && after == L'.')
            x[i] = DOS_STAR;
        x[i] = RtlUpcaseUnicodeChar(x[i]);
    }
    standing.mask_len = n;
    standing.named = n > 0 && n * sizeof(WCHAR) < 0xFFFF;
    for (std::size_t i = 0; i < n; i++)
        if (x[i] == L'*' || x[i] == DOS_QM || x[i] == DOS_DOT || x[i] == DOS_STAR)
            standing.named = false;
}

// Opens the directory that path[0, dir_len) names, the current directory when
// it is empty, for listing, into *dir. A \\?\ path (literal) is the system's own
// name as it stands; any other is converted as the system converts every path.
static USHORT open_directory(wchar_t *path, std::size_t dir_len, bool literal, HANDLE *dir) {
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

// A pattern as the system takes it: its UTF-8 in wide[0, *len), the directory
// part wide[0, *dir_len), whether it is a \\?\ path (literal), and its name part
// made the standing expression. ERROR_FILE_NOT_FOUND when it has no name part.
static USHORT take_pattern(const char *pattern, wchar_t *wide, std::size_t *len,
                           std::size_t *dir_len, bool *literal) {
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

// Makes the standing expression ready for a first read of the directory.
static void restart_listing(bool long_only) {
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

// Whether the name part of a pattern, name[0, len), holds a wildcard.
static bool has_wildcard(const wchar_t *name, std::size_t len) {
    for (std::size_t i = 0; i < len; i++)
        if (name[i] == L'*' || name[i] == L'?')
            return true;
    return false;
}

// Begins the reading of the name at named.next, through a handle of its own,
// as system_open begins a search for it alone; false, the search ended before
// it, when there is none left, it lies in another directory than the first, it
// cannot be searched, or it holds a wildcard: a pattern is the driver's to
// search alone (with -R, through its directory's tree).
static bool begin_name() {
    wchar_t wide[WIDE_MAX];
    std::size_t len;
    std::size_t dir_len;
    bool literal;
    bool ok = named.next < named.count &&
              take_pattern(named.names[named.next], wide, &len, &dir_len, &literal) == NO_ERROR &&
              literal == named.literal && dir_len == named.dir_len &&
              !has_wildcard(wide + dir_len, len - dir_len) &&
              std::wmemcmp(wide, named.dir, dir_len) == 0 &&
              open_directory(wide, dir_len, literal, &standing.listed) == NO_ERROR;
    if (!ok) {
        named.count = named.next;
        return false;
    }
    restart_listing(false);
    named.begun = true;
    named.found = false;
    return true;
}

// Hands over what the names find, name after name. A name that finds no ordinary
// file ends the search before it: the driver asks whether it is a directory. So
// does one whose lookup fails, for the search of it alone to tell why.
static bool next_named(Entry *e) {
    for (;;) {
        if (!named.begun && !begin_name())
            return false;
        if (next_candidate(e)) {
            named.found = true;
            return true;
        }
        NtClose(standing.listed);
        standing.listed = INVALID_HANDLE_VALUE;
        named.begun = false;
        if (!named.found || standing.failure != nt::SUCCESS) {
            standing.failure = nt::SUCCESS;
            named.count = named.next;
            return false;
        }
        named.next++;
    }
}

// A directory whose read fails ends the search with an entry that tells why.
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

// Opens the directory of the first name, for the files to be opened relative to
// it; one that will not open ends the search before the first name.
// Each name is read all the same, known to be a file or not: its entry tells its
// spelling and its ID.
USHORT system_open_names(const char *const *names, std::size_t count, std::size_t) {
    wchar_t wide[WIDE_MAX];
    std::size_t len;
    named = {names, count, 0, false, false, false, 0, {}};
    standing.tree = false;
    standing.listed = INVALID_HANDLE_VALUE;
    standing.dir = INVALID_HANDLE_VALUE;
    if (take_pattern(names[0], wide, &len, &named.dir_len, &named.literal) != NO_ERROR ||
        open_directory(wide, named.dir_len, named.literal, &standing.dir) != NO_ERROR) {
        named.count = 0;
        return NO_ERROR;
    }
    std::wmemcpy(named.dir, wide, named.dir_len);
    return NO_ERROR;
}

std::size_t names_taken(USHORT *attributes) {
    *attributes = 0;
    return named.names != nullptr ? named.next : 0;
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

void buffer_output(char *buf, std::size_t size) {
    DWORD mode;
    output.handle = GetStdHandle(STD_OUTPUT_HANDLE);
    output.console = GetConsoleMode(output.handle, &mode) != 0;
    // Only a console is a terminal: NUL and COM ports are character devices too,
    // which the C run-time would write a byte at a time.
    if (!output.console && std::setvbuf(stdout, buf, _IOFBF, size) == 0)
        hold_output(size);
}

// Whether the system's error why is that of a pipe whose reader has gone, however
// the system words it.
static bool pipe_gone(unsigned long why) {
    return why == ERROR_BROKEN_PIPE || why == ERROR_NO_DATA || why == ERROR_PIPE_NOT_CONNECTED;
}

// The reason for a write that failed just now with err: a pipe whose reader has
// gone is EPIPE.
static int reason_now(int err) {
    return pipe_gone(GetLastError()) || pipe_gone(_doserrno) ? EPIPE : err;
}

int put_out(const char *text) {
    static_assert(sizeof(wchar_t) == sizeof(char16_t), "UTF-16 is the system's wide text");
    char16_t wide[1024];

    while (output.console && *text != '\0') {
        std::size_t used;
        std::size_t len = console_text(text, &used, wide, sizeof wide / sizeof wide[0]);
        DWORD written;
        if (!WriteConsoleW(output.handle, reinterpret_cast<const wchar_t *>(wide),
                           static_cast<DWORD>(len), &written, nullptr))
            break; // the bytes then go to the console as they are, and report its failure
        text += used;
    }
    if (*text == '\0')
        return 0;
    int rc = std::fputs(text, stdout);
    held_output(std::strlen(text));
    // Told now, while the system's last error is the write's: the search's
    // calls after it set their own.
    if (rc == EOF && output.reason == 0)
        output.reason = reason_now(errno);
    return rc;
}

int put_line(const char *line, std::size_t) {
    return put_out(line);
}

// The C library keeps the system's error of the write that failed (_doserrno),
// and the reason is taken as the write fails: by the time it is asked, the
// search's calls and the C library's own may have set the thread's last error
// since, as they do under Wine.
int write_error_reason(int err) {
    return output.reason != 0 ? output.reason : reason_now(err);
}

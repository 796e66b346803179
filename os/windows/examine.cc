// The work on each entry on Windows, done ahead by the window's workers: the
// file is opened relative to its directory's handle by the very UTF-16 name the
// directory gave (NtCreateFile with the directory as its root), with no path
// conversion in between, and checked against the entry by its file ID: when the
// file opened is not the one the directory listed, the entry is left out. Size,
// time and first bytes all come from that one open handle: what is listed and
// what is read are the same file, however the directory changes meanwhile.
#include <cstring>
#include <cwchar>

#include "layer.h"

#include "system.h"
#include "utf16.h"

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

// Whether a call failed for want of handles or of the memory they take.
static bool short_of_handles(nt::NTSTATUS st) {
    return st == nt::TOO_MANY_OPENED_FILES || st == nt::INSUFFICIENT_RESOURCES;
}

// What became of an entry whose file failed st: one gone, or no ordinary file
// now, is skipped; any other is unreadable, st giving the reason.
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
    FACTS_FILE,   // an ordinary file on a disk, its facts read
    FACTS_OTHER,  // a device or a directory
    FACTS_FAILED, // its facts could not be read
};

// Reads the facts of the file open on h into *facts, or the status of the query
// that failed into *st. A file system that keeps no IDs may give none: the ID is
// then 0.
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
// is there but will not open is handed over all the same, unread, so that its
// reason is reported; but what a link leads to, or what took the file's place,
// may be no ordinary file (a directory, a device), which an open for its
// attributes alone shows.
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
// the name (the file system gives two names alike): then there is no knowing
// which one the directory listed.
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

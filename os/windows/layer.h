// What the Windows layer's sources share: what they take from ntdll, what a
// call's status means (nt_status.cc), the standing search, and the walk of a
// tree by directory handles (tree.cc).
#ifndef GIFLS_WINDOWS_LAYER_H
#define GIFLS_WINDOWS_LAYER_H

#include <cstddef>

#include "windows-api.h"

#include "system.h"
#include "walk.h"

// What gifls takes from ntdll, as Microsoft documents it for drivers and the
// native API; MinGW's headers hold only part of it.
namespace nt {

typedef LONG NTSTATUS;

struct UNICODE_STRING {
    USHORT Length; // in bytes, without a NUL
    USHORT MaximumLength;
    PWSTR Buffer;
};

struct OBJECT_ATTRIBUTES {
    ULONG Length;
    HANDLE RootDirectory;
    UNICODE_STRING *ObjectName;
    ULONG Attributes;
    PVOID SecurityDescriptor;
    PVOID SecurityQualityOfService;
};

struct IO_STATUS_BLOCK {
    union {
        NTSTATUS Status;
        PVOID Pointer;
    };
    ULONG_PTR Information;
};

enum FILE_INFORMATION_CLASS {
    FileBasicInformation = 4,
    FileStandardInformation = 5,
    FileInternalInformation = 6,
    FileIdBothDirectoryInformation = 37,
};

enum FS_INFORMATION_CLASS {
    FileFsVolumeInformation = 1,
};

struct FILE_FS_VOLUME_INFORMATION {
    LARGE_INTEGER VolumeCreationTime;
    ULONG VolumeSerialNumber;
    ULONG VolumeLabelLength;
    BOOLEAN SupportsObjects;
    WCHAR VolumeLabel[1];
};

struct FILE_ID_BOTH_DIR_INFORMATION {
    ULONG NextEntryOffset;
    ULONG FileIndex;
    LARGE_INTEGER CreationTime;
    LARGE_INTEGER LastAccessTime;
    LARGE_INTEGER LastWriteTime;
    LARGE_INTEGER ChangeTime;
    LARGE_INTEGER EndOfFile;
    LARGE_INTEGER AllocationSize;
    ULONG FileAttributes;
    ULONG FileNameLength; // in bytes
    ULONG EaSize;
    CCHAR ShortNameLength; // in bytes
    WCHAR ShortName[12];
    LARGE_INTEGER FileId;
    WCHAR FileName[1];
};

struct FILE_BASIC_INFORMATION {
    LARGE_INTEGER CreationTime;
    LARGE_INTEGER LastAccessTime;
    LARGE_INTEGER LastWriteTime;
    LARGE_INTEGER ChangeTime;
    ULONG FileAttributes;
};

struct FILE_STANDARD_INFORMATION {
    LARGE_INTEGER AllocationSize;
    LARGE_INTEGER EndOfFile;
    ULONG NumberOfLinks;
    BOOLEAN DeletePending;
    BOOLEAN Directory;
};

struct FILE_INTERNAL_INFORMATION {
    LARGE_INTEGER IndexNumber;
};

constexpr NTSTATUS SUCCESS = 0;
constexpr NTSTATUS ACCESS_DENIED = static_cast<NTSTATUS>(0xC0000022);
constexpr NTSTATUS SHARING_VIOLATION = static_cast<NTSTATUS>(0xC0000043);
constexpr NTSTATUS FILE_LOCK_CONFLICT = static_cast<NTSTATUS>(0xC0000054);
constexpr NTSTATUS TOO_MANY_OPENED_FILES = static_cast<NTSTATUS>(0xC000011F);
constexpr NTSTATUS INSUFFICIENT_RESOURCES = static_cast<NTSTATUS>(0xC000009A);
constexpr NTSTATUS BUFFER_OVERFLOW = static_cast<NTSTATUS>(0x80000005); // partly filled
constexpr NTSTATUS NAME_TOO_LONG = static_cast<NTSTATUS>(0xC0000106);
constexpr NTSTATUS END_OF_FILE = static_cast<NTSTATUS>(0xC0000011);
constexpr NTSTATUS NO_MORE_FILES = static_cast<NTSTATUS>(0x80000006);
constexpr NTSTATUS NO_SUCH_FILE = static_cast<NTSTATUS>(0xC000000F);
constexpr NTSTATUS NOT_A_DIRECTORY = static_cast<NTSTATUS>(0xC0000103);

// The options of NtCreateFile come from winnt.h: FILE_OPEN, FILE_DIRECTORY_FILE,
// FILE_NON_DIRECTORY_FILE, FILE_SYNCHRONOUS_IO_NONALERT, FILE_OPEN_BY_FILE_ID.

} // namespace nt

extern "C" {
__declspec(dllimport) nt::NTSTATUS NTAPI
    NtCreateFile(HANDLE *FileHandle, ACCESS_MASK DesiredAccess,
                 nt::OBJECT_ATTRIBUTES *ObjectAttributes, nt::IO_STATUS_BLOCK *IoStatusBlock,
                 LARGE_INTEGER *AllocationSize, ULONG FileAttributes, ULONG ShareAccess,
                 ULONG CreateDisposition, ULONG CreateOptions, PVOID EaBuffer, ULONG EaLength);
__declspec(dllimport) nt::NTSTATUS NTAPI
    NtReadFile(HANDLE FileHandle, HANDLE Event, PVOID ApcRoutine, PVOID ApcContext,
               nt::IO_STATUS_BLOCK *IoStatusBlock, PVOID Buffer, ULONG Length,
               LARGE_INTEGER *ByteOffset, ULONG *Key);
__declspec(dllimport) nt::NTSTATUS NTAPI
    NtQueryDirectoryFile(HANDLE FileHandle, HANDLE Event, PVOID ApcRoutine, PVOID ApcContext,
                         nt::IO_STATUS_BLOCK *IoStatusBlock, PVOID FileInformation, ULONG Length,
                         nt::FILE_INFORMATION_CLASS FileInformationClass, BOOLEAN ReturnSingleEntry,
                         nt::UNICODE_STRING *FileName, BOOLEAN RestartScan);
__declspec(dllimport) nt::NTSTATUS NTAPI
    NtQueryInformationFile(HANDLE FileHandle, nt::IO_STATUS_BLOCK *IoStatusBlock,
                           PVOID FileInformation, ULONG Length,
                           nt::FILE_INFORMATION_CLASS FileInformationClass);
__declspec(dllimport) nt::NTSTATUS NTAPI
    NtQueryVolumeInformationFile(HANDLE FileHandle, nt::IO_STATUS_BLOCK *IoStatusBlock,
                                 PVOID FsInformation, ULONG Length,
                                 nt::FS_INFORMATION_CLASS FsInformationClass);
__declspec(dllimport) nt::NTSTATUS NTAPI NtClose(HANDLE Handle);
__declspec(dllimport) BOOLEAN NTAPI
    RtlDosPathNameToNtPathName_U(PCWSTR DosFileName, nt::UNICODE_STRING *NtFileName,
                                 PWSTR *FilePart, PVOID Reserved);
__declspec(dllimport) VOID NTAPI RtlFreeUnicodeString(nt::UNICODE_STRING *UnicodeString);
__declspec(dllimport) WCHAR NTAPI RtlUpcaseUnicodeChar(WCHAR SourceCharacter);
}

// Whether a Windows file name may hold name[0, len): another file system, reached
// through Wine or a network, may hand over names with characters that a path
// would read as separators, streams or wildcards.
bool windows_name(const wchar_t *name, std::size_t len);

// Whether a call on a name failed with st because nothing is there by that name
// now, or what is there is no file to open as one: gone, being deleted, or a
// directory or device in its place.
bool vanished(nt::NTSTATUS st);

// The result code that tells why a call failed with st, as the driver words it:
// refused (ERROR_ACCESS_DENIED), short of handles, a name too long, and the rest
// as the device's failure (ERROR_READ_FAULT), or the C library's errno value.
USHORT status_reason(nt::NTSTATUS st);

// Whether a directory's read that gave st has come to its end: st is success
// with nothing read, no more entries, or, at the read's first call (first),
// none that matches.
bool listing_ended(nt::NTSTATUS st, ULONG_PTR got, bool first);

// The standing search, shared by the sources of the search: search.cc,
// match.cc, names.cc and examine.cc.

// Longest path the wide-character calls take, with its NUL.
constexpr std::size_t WIDE_MAX = 32768;

// Longest name a directory entry may have, in UTF-16 units.
constexpr std::size_t NAME_MAX_UNITS = 255;

// The one standing search, held as the system would hold it: opened and read
// in search.cc, its expression matched in match.cc, its files examined in
// examine.cc.
struct Search {
    HANDLE dir;      // the searched directory, opened for listing; the files open relative to it
    HANDLE listed;   // the handle it is read through: dir, or for names each name's own
    bool long_only;  // whether short names take no part in the match
    bool tree;       // the search walks a tree (tree.cc), which has taken dir over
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
    // Bytes of directory entries read at a time.
    alignas(8) unsigned char listing[64 * 1024];
    bool ended;           // the listing has come to its end, or failed
    nt::NTSTATUS failure; // why it failed, until find_candidate reports it; else SUCCESS
};

extern Search standing; // search.cc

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

extern Names named; // names.cc

// Set in an entry's hint when the directory gave no file ID for it (0): its
// stamp then holds the last-write time the directory gave, to check the open by.
constexpr std::uint32_t HINT_NO_ID = 0x40000000u;

// The directory read (search.cc).

// Whether a directory entry's attributes are those of an ordinary file: no
// directory, hidden or system file, or device.
bool ordinary(DWORD attributes);

// Puts into e what the directory gives of an entry: its attributes, its size, and
// its file ID, or where it gave none, its last-write time.
void take_entry(const nt::FILE_ID_BOTH_DIR_INFORMATION *info, Entry *e);

// Reads on to the next ordinary file of the searched directory that matches.
bool next_candidate(Entry *e);

// Opens the directory that path[0, dir_len) names, the current directory when
// it is empty, for listing, into *dir. A \\?\ path (literal) is the system's own
// name as it stands; any other is converted as the system converts every path.
USHORT open_directory(wchar_t *path, std::size_t dir_len, bool literal, HANDLE *dir);

// A pattern as the system takes it: its UTF-8 in wide[0, *len), the directory
// part wide[0, *dir_len), whether it is a \\?\ path (literal), and its name part
// made the standing expression. ERROR_FILE_NOT_FOUND when it has no name part.
USHORT take_pattern(const char *pattern, wchar_t *wide, std::size_t *len, std::size_t *dir_len,
                    bool *literal);

// Makes the standing expression ready for a first read of the directory.
void restart_listing(bool long_only);

// The standing expression (match.cc).

// Whether the standing expression matches an entry: by its long name, or, for a
// pattern the user gave, by its short name, as the system's own search matches.
bool entry_matches(const nt::FILE_ID_BOTH_DIR_INFORMATION *info);

// Puts into standing.mask the name part of a pattern, name[0, len), as the
// system's expression, the way FindFirstFile takes it: "*.*" matches every name;
// '?' matches nothing at a dot or the end; a dot before a wildcard, or at the
// end, matches the end too; a star before a dot stops at the name's last dot.
// Trailing blanks and dots go, as from any path, except from a \\?\ one (literal).
void make_mask(const wchar_t *name, std::size_t len, bool literal);

// The search for names given outright (names.cc).

// Hands over what the names find, name after name. A name that finds no ordinary
// file ends the search before it: the driver asks whether it is a directory. So
// does one whose lookup fails, so that the search of it alone reports why.
bool next_named(Entry *e);

// The walk of a tree, by directory handles (tree.cc, over os/any/walk.cc).

// What the walk tells the search of an entry that is no directory.
struct TreeEntry {
    const nt::FILE_ID_BOTH_DIR_INFORMATION
        *info; // as the directory gave it, valid until the next step
};

// Begins the walk of the tree whose root is the directory open on root, which
// the walk takes over; tree_next and tree_end (walk.h) go on and end it. The
// walk never tells of a subdirectory to read ahead (TREE_SUBDIRECTORY).
void tree_begin(HANDLE root);

// The name of the directory kept[0, len), as the walk keeps it and tells it in
// TREE_ENTERED and TREE_NOT_ENTERED, and its length in *units; empty for the root.
const wchar_t *kept_name(const unsigned char *kept, std::size_t len, std::size_t *units);

// The handle of the directory that hold held keeps: open while the window may
// hold entries of it.
HANDLE tree_held(unsigned held);

#endif

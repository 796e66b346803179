// The calls of OS/2's DOSCALLS module that the OS/2 layer makes, as OS/2 1.x
// exports them, and the record its searches fill. In GIFLS.EXE each is a far call
// through an import slot (doscalls.cc); the host's tests link a stand-in of their
// own. Every pointer is one into the automatic data segment, which the calls take
// as a far pointer, its selector DS's.
#ifndef GIFLS_DOSCALLS_H
#define GIFLS_DOSCALLS_H

#include <cstdint>

#include "system.h"

// One entry of a search, as DosFindFirst and DosFindNext fill it at OS/2 1.x's
// level 1: three dates and times, the size, the space given, the attributes and
// the name with its length before it.
struct [[gnu::packed]] FindRecord {
    std::uint16_t fdateCreation;
    std::uint16_t ftimeCreation;
    std::uint16_t fdateLastAccess;
    std::uint16_t ftimeLastAccess;
    std::uint16_t fdateLastWrite;
    std::uint16_t ftimeLastWrite;
    std::uint32_t cbFile;
    std::uint32_t cbFileAlloc;
    std::uint16_t attrFile;
    std::uint8_t cchName;
    char achName[256];
    char spare; // the buffer's last byte, past the longest name's NUL
};

// The buffer that a search is given: one entry.
constexpr std::uint16_t FIND_BUFFER = 280;
static_assert(sizeof(FindRecord) == FIND_BUFFER, "a search is given 280 bytes");

// The search handle each process has (OS/2 calls it HDIR_SYSTEM), and the one
// that asks for a new handle.
constexpr std::uint16_t HDIR_PROCESS = 0x0001;
constexpr std::uint16_t HDIR_CREATE = 0xFFFF;

// Attributes a search may ask for beside ordinary files, and those DosQFileMode gives.
constexpr std::uint16_t ATTR_HIDDEN = 0x02;
constexpr std::uint16_t ATTR_SYSTEM = 0x04;
constexpr std::uint16_t ATTR_DIRECTORY = 0x10;

// DosOpen's action flags and mode: open a file that is there, never make one;
// read access, denying others nothing, and errors returned, never shown as a
// hard-error box.
constexpr std::uint16_t OPEN_IF_THERE = 0x0001;
constexpr std::uint16_t OPEN_READ_SHARED = 0x2040;

// What DosQHandType gives in the low byte of its type: a file, a device, a pipe.
constexpr std::uint16_t HANDTYPE_FILE = 0;
constexpr std::uint16_t HANDTYPE_DEVICE = 1;

// The results of these calls that the layer tells apart.
constexpr USHORT ERROR_SHARING_VIOLATION = 32;
constexpr USHORT ERROR_NO_MORE_SEARCH_HANDLES = 113;

// DosExit's action: end every thread of the process.
constexpr std::uint16_t EXIT_PROCESS = 1;

USHORT DOSFINDFIRST(const char *pszFSpec, std::uint16_t *phdir, std::uint16_t usAttr,
                    FindRecord *pfindbuf, std::uint16_t cbBuf, std::uint16_t *pcSearch,
                    std::uint32_t ulReserved);
USHORT DOSFINDNEXT(std::uint16_t hdir, FindRecord *pfindbuf, std::uint16_t cbBuf,
                   std::uint16_t *pcSearch);
USHORT DOSFINDCLOSE(std::uint16_t hdir);
USHORT DOSQFILEMODE(const char *pszFname, std::uint16_t *pusAttr, std::uint32_t ulReserved);
// pulAction: room for 32 bits, though OS/2 writes 16 there.
USHORT DOSOPEN(const char *pszFname, std::uint16_t *phf, std::uint32_t *pulAction,
               std::uint32_t ulFSize, std::uint16_t usAttr, std::uint16_t fsOpenFlags,
               std::uint16_t fsOpenMode, std::uint32_t ulReserved);
USHORT DOSREAD(std::uint16_t hf, void *pBuf, std::uint16_t cbBuf, std::uint16_t *pcbBytesRead);
USHORT DOSWRITE(std::uint16_t hf, const void *pBuf, std::uint16_t cbBuf,
                std::uint16_t *pcbBytesWritten);
USHORT DOSCLOSE(std::uint16_t hf);
USHORT DOSQHANDTYPE(std::uint16_t hf, std::uint16_t *pfsType, std::uint16_t *pusDevAttr);
// The selector of the environment, and the offset in it of the command line:
// the program's name, a NUL, the arguments' text and a NUL.
USHORT DOSGETENV(std::uint16_t *pselEnv, std::uint16_t *pOffsetCmd);
[[noreturn]] void DOSEXIT(std::uint16_t fTerminate, std::uint16_t usExitCode);

#endif

// What the status of a failed native call on Windows means to the search and the
// walk: the name gone, the reason to report, the end of a listing.
#include <cerrno>

#include "layer.h"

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
        // The device's and the network's failures, and what no code names, as
        // Wine gives EIO (DEVICE_NOT_READY, ACCESS_VIOLATION).
        return ERROR_READ_FAULT;
    }
}

bool listing_ended(nt::NTSTATUS st, ULONG_PTR got, bool first) {
    return st == nt::NO_MORE_FILES || (first && st == nt::NO_SUCH_FILE) ||
           (st == nt::SUCCESS && got == 0);
}

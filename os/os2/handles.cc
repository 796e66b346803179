// The handles of the C library on OS/2: DosWrite, DosClose and DosQHandType.
#include "handles.h"
#include "doscalls.h"

std::uint16_t write_handle(std::uint16_t handle, const char *buf, std::uint16_t len,
                           std::uint16_t *written) {
    *written = 0;
    return DOSWRITE(handle, buf, len, written);
}

std::uint16_t close_handle(std::uint16_t handle) {
    return DOSCLOSE(handle);
}

// A pipe is written in blocks as a file is: only a device is not.
bool handle_is_device(std::uint16_t handle) {
    std::uint16_t type;
    std::uint16_t attributes;
    return DOSQHANDTYPE(handle, &type, &attributes) != NO_ERROR || (type & 0xFF) == HANDTYPE_DEVICE;
}

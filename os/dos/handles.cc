// The handles of the C library on DOS: INT 21h functions 40h, 3Eh and IOCTL 4400h.
#include "handles.h"
#include "int21.h"

std::uint16_t write_handle(std::uint16_t handle, const char *buf, std::uint16_t len,
                           std::uint16_t *written) {
    DosRegs r = {0x4000, handle, len, offset_of(buf)};
    bool failed = int21(&r);
    *written = failed ? 0 : r.ax;
    return failed ? r.ax : 0;
}

std::uint16_t close_handle(std::uint16_t handle) {
    DosRegs r = {0x3E00, handle, 0, 0};
    return int21(&r) ? r.ax : 0;
}

// IOCTL function 4400h sets bit 7 of DX for a device.
bool handle_is_device(std::uint16_t handle) {
    DosRegs r = {0x4400, handle, 0, 0};
    return int21(&r) || (r.dx & 0x80) != 0;
}

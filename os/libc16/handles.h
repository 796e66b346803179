// What the 16-bit C library asks of the system beneath it: the writes and the
// close of a handle, and whether a handle is a device. DOS and OS/2 each write
// these; their result codes are the same on both.
#ifndef GIFLS_HANDLES_H
#define GIFLS_HANDLES_H

#include <cstdint>

// Writes len bytes of buf to handle; *written takes how many went. 0, or the
// system's result code.
std::uint16_t write_handle(std::uint16_t handle, const char *buf, std::uint16_t len,
                           std::uint16_t *written);

// Closes handle: 0, or the system's result code.
std::uint16_t close_handle(std::uint16_t handle);

// Whether handle is a device (the console, NUL), or the system cannot tell:
// not a file, so written to as each call comes.
bool handle_is_device(std::uint16_t handle);

#endif

// Feeds arbitrary file contents to the header probe.
#include <cstdlib>
#include <cstring>

#include "line.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, std::size_t size) {
    char tail[TAIL_MAX];
    int n = format_header(data, size, tail, sizeof tail);
    // An input shorter than HEADER_BYTES counts as no GIF, even when it begins with GIF89a.
    bool gif = size >= HEADER_BYTES &&
               (std::memcmp(data, "GIF87a", 6) == 0 || std::memcmp(data, "GIF89a", 6) == 0);
    // The range of n is tested first, so that tail[n - 1] stays inside the buffer.
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof tail || tail[n - 1] != '\n' ||
        gif != (std::strcmp(tail, " - NOT A GIF FILE\n") != 0))
        std::abort();

    return 0;
}

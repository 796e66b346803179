// Feeds an arbitrary found record to the entry line's columns.
#include <cstdlib>
#include <cstring>

#include "line.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, std::size_t size) {
    FILEFINDBUF rec;
    std::memset(&rec, 0, sizeof rec);
    std::size_t head = sizeof rec.cbFile + sizeof rec.fdateLastWrite + sizeof rec.ftimeLastWrite;
    if (size < head)
        return 0;
    std::memcpy(&rec.cbFile, data, sizeof rec.cbFile);
    std::memcpy(&rec.fdateLastWrite, data + 8, sizeof rec.fdateLastWrite);
    std::memcpy(&rec.ftimeLastWrite, data + 10, sizeof rec.ftimeLastWrite);
    std::size_t len = size - head < sizeof rec.achName ? size - head : sizeof rec.achName;
    // All of the name field, terminator or none.
    std::memcpy(rec.achName, data + head, len);

    char out[COLUMNS_MAX];
    int n = format_columns(&rec, out, sizeof out);
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof out)
        std::abort();
    for (int i = 0; i < n; i++) {
        unsigned char c = static_cast<unsigned char>(out[i]);
        if (c < 0x20 || c == 0x7F)
            std::abort();
        // Nor a C1 control as UTF-8.
        unsigned char next = i + 1 < n ? static_cast<unsigned char>(out[i + 1]) : 0;
        if (c == 0xC2 && next >= 0x80 && next <= 0x9F)
            std::abort();
    }
    return 0;
}

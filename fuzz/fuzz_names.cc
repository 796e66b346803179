// Feeds an arbitrary UTF-16 file name, two bytes to a unit, through the names'
// UTF-8 and back: the UTF-8 is well-formed, fits the record, and the name comes
// back to the unit.
#include <cstdlib>
#include <cstring>
#include <string>

#include "utf16.h"
#include "util.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, std::size_t size) {
    // A name holds no NUL and at most 255 units.
    std::u16string name;
    for (std::size_t i = 0; i + 1 < size && name.size() < 255; i += 2) {
        char16_t unit = static_cast<char16_t>(data[i] | data[i + 1] << 8);
        if (unit != 0)
            name += unit;
    }
    char out[3 * 255 + 1];
    if (!name_to_utf8(name.data(), name.size(), out, sizeof out))
        std::abort();
    const unsigned char *s = reinterpret_cast<const unsigned char *>(out);
    std::size_t len = std::strlen(out);
    for (std::size_t i = 0; i < len;) {
        std::size_t n = utf8_len(s + i, len - i);
        if (n == 0)
            std::abort();
        i += n;
    }
    char16_t back[256];
    std::size_t n = name_from_utf8(out, back, 256);
    if (std::u16string(back, n) != name)
        std::abort();
    return 0;
}

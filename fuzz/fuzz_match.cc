// Feeds an arbitrary pattern and name, split at the first NUL, to the name matcher.
#include <cstdlib>
#include <cstring>
#include <string>

#include "posix.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, std::size_t size) {
    const char *bytes = reinterpret_cast<const char *>(data);
    const char *nul = static_cast<const char *>(std::memchr(bytes, '\0', size));
    std::size_t plen = nul != nullptr ? static_cast<std::size_t>(nul - bytes) : size;
    std::string pattern(bytes, plen);
    std::string name = plen < size ? std::string(bytes + plen + 1, size - plen - 1) : "";
    name = name.substr(0, name.find('\0'));

    bool matched = match_name(pattern.c_str(), name.c_str());
    // Without wildcards a pattern matches exactly the one name it spells.
    if (pattern.find_first_of("*?") == std::string::npos && matched != (pattern == name))
        std::abort();
    // Without regard to case, a name matches as its upper-case spelling does, and
    // at least wherever it matches exactly.
    std::string upper = name;
    for (char &c : upper)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    bool any = match_name(pattern.c_str(), name.c_str(), true);
    if ((matched && !any) || any != match_name(pattern.c_str(), upper.c_str(), true))
        std::abort();
    // Every name matches "*" and, wildcards and all, itself.
    if (!match_name("*", name.c_str()) || !match_name(name.c_str(), name.c_str()))
        std::abort();
    return 0;
}

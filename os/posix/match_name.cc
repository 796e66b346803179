#include <cstddef>
#include <cstring>

#include "posix.h"

// Bytes in the character at s: a UTF-8 lead byte takes its continuation bytes with it.
static std::size_t char_len(const char *s) {
    std::size_t n = 1;
    if (static_cast<unsigned char>(s[0]) >= 0xC0)
        while (n < 4 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80)
            n++;
    return n;
}

static char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Matches name against pattern[0, pend) with one backtrack point per star, so the
// work stays bounded by the product of the two lengths whatever the input.
static bool glob(const char *p, const char *pend, const char *s, bool any_case) {
    const char *star_p = nullptr;
    const char *star_s = nullptr;

    while (*s != '\0') {
        if (p < pend && *p == '*') {
            star_p = ++p;
            star_s = s;
        } else if (p < pend && *p == '?') {
            p++;
            s += char_len(s);
        } else if (p < pend && (*p == *s || (any_case && lower(*p) == lower(*s)))) {
            p++;
            s++;
        } else if (star_p != nullptr) {
            star_s += char_len(star_s);
            s = star_s;
            p = star_p;
        } else {
            return false;
        }
    }
    while (p < pend && *p == '*')
        p++;
    return p == pend;
}

// Whether name ends in tail, of tlen bytes.
static bool ends_in(const char *name, const char *tail, std::size_t tlen, bool any_case) {
    std::size_t len = std::strlen(name);
    if (len < tlen)
        return false;
    const char *s = name + len - tlen;
    for (std::size_t i = 0; i < tlen; i++)
        if (s[i] != tail[i] && (!any_case || lower(s[i]) != lower(tail[i])))
            return false;
    return true;
}

bool match_name(const char *pattern, const char *name, bool any_case) {
    std::size_t plen = std::strlen(pattern);
    // A star and a tail without wildcards, as the default pattern is, takes the
    // names that end in the tail: so the reader of a directory spends little on
    // each. A tail that begins with an ASCII byte begins a character wherever
    // it is found.
    if (plen > 1 && pattern[0] == '*' && static_cast<unsigned char>(pattern[1]) < 0x80 &&
        std::strpbrk(pattern + 1, "*?") == nullptr)
        return ends_in(name, pattern + 1, plen - 1, any_case);

    if (glob(pattern, pattern + plen, name, any_case))
        return true;
    // A trailing ".*" also takes names without any dot, so "*.*" takes every name.
    if (plen >= 2 && pattern[plen - 2] == '.' && pattern[plen - 1] == '*' &&
        std::strchr(name, '.') == nullptr)
        return glob(pattern, pattern + plen - 2, name, any_case);
    return false;
}

bool has_letter(const char *name) {
    for (; *name != '\0'; name++)
        if (lower(*name) >= 'a' && lower(*name) <= 'z')
            return true;
    return false;
}

bool has_wildcard(const char *name) {
    for (; *name != '\0'; name++)
        if (*name == '*' || *name == '?')
            return true;
    return false;
}

bool has_reserved(const char *name) {
    return std::strpbrk(name, "\\:*?\"<>|") != nullptr;
}

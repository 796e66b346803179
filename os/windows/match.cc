// Names matched on Windows by the rules of the system's own search, as
// FindFirstFile matches them, so that gifls's default can keep to long names.
#include <cstring>
#include <cwchar>

#include "layer.h"

namespace {

// The wildcards of the system's own expressions, beside * and ?: a star that
// stops at the name's last dot, a question mark that matches nothing at a dot or
// the end, and a dot that matches the end too.
constexpr wchar_t DOS_STAR = L'<';
constexpr wchar_t DOS_QM = L'>';
constexpr wchar_t DOS_DOT = L'"';

} // namespace

// Whether name[0, len) matches the standing expression, letters compared as the
// system upcases them: each place in the expression that the name so far can
// reach is kept, so the work is bounded by the product of the two lengths.
static bool matches(const wchar_t *name, std::size_t len) {
    const wchar_t *x = standing.mask;
    const std::size_t m = standing.mask_len;
    bool *now = standing.states[0];
    bool *next = standing.states[1];
    std::size_t last_dot = len;
    for (std::size_t i = 0; i < len; i++)
        if (name[i] == L'.')
            last_dot = i;

    std::memset(now, 0, m + 1);
    now[0] = true;
    for (std::size_t i = 0;; i++) {
        const bool end = i == len;
        const wchar_t c = end ? L'\0' : name[i];
        // What matches nothing here: stars, and DOS_QM and DOS_DOT at the end,
        // DOS_QM at a dot too.
        for (std::size_t p = 0; p < m; p++)
            if (now[p] && (x[p] == L'*' || x[p] == DOS_STAR || (end && x[p] == DOS_DOT) ||
                           (x[p] == DOS_QM && (end || c == L'.'))))
                now[p + 1] = true;
        if (end)
            return now[m];
        std::memset(next, 0, m + 1);
        const wchar_t up = RtlUpcaseUnicodeChar(c);
        bool any = false;
        for (std::size_t p = 0; p < m; p++) {
            if (!now[p])
                continue;
            if (x[p] == L'*' || (x[p] == DOS_STAR && i != last_dot))
                any = next[p] = true;
            else if ((x[p] == DOS_QM && c != L'.') || (x[p] == DOS_DOT && c == L'.') || x[p] == up)
                any = next[p + 1] = true;
        }
        if (!any)
            return false;
        bool *t = now;
        now = next;
        next = t;
    }
}

bool entry_matches(const nt::FILE_ID_BOTH_DIR_INFORMATION *info) {
    if (matches(info->FileName, info->FileNameLength / sizeof(WCHAR)))
        return true;
    return !standing.long_only && info->ShortNameLength > 0 &&
           matches(info->ShortName, static_cast<std::size_t>(info->ShortNameLength) / 2);
}

void make_mask(const wchar_t *name, std::size_t len, bool literal) {
    wchar_t *x = standing.mask;
    bool ends_in_dot = false;
    while (!literal && len > 0 && (name[len - 1] == L' ' || name[len - 1] == L'.'))
        ends_in_dot |= name[--len] == L'.';
    std::wmemcpy(x, name, len);
    std::wmemcpy(standing.typed, name, len);
    std::size_t n = len;
    if (ends_in_dot)
        x[n++] = L'.';
    if (n == 3 && std::wcsncmp(x, L"*.*", 3) == 0)
        n = 1;
    for (std::size_t i = 0; i < n; i++) {
        wchar_t after = i + 1 < n ? x[i + 1] : L'\0';
        if (x[i] == L'?')
            x[i] = DOS_QM;
        else if (x[i] == L'.' && (after == L'?' || after == L'*' || (i + 1 == n && ends_in_dot)))
            x[i] = DOS_DOT;
        else if (x[i] == L'*' && after == L'.')
            x[i] = DOS_STAR;
        x[i] = RtlUpcaseUnicodeChar(x[i]);
    }
    standing.mask_len = n;
    standing.named = n > 0 && n * sizeof(WCHAR) < 0xFFFF;
    for (std::size_t i = 0; i < n; i++)
        if (x[i] == L'*' || x[i] == DOS_QM || x[i] == DOS_DOT || x[i] == DOS_STAR)
            standing.named = false;
}

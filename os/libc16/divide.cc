// The 64-bit division that the compiler calls on a 32-bit processor, made here
// because the C runtime's own is built for 32-bit mode and does not run in the
// 16-bit mode of GIFLS.COM. Shift and subtract: a quotient has at most 64 bits.
// Numbers that fit in 32 bits, every size DOS gives among them, take the 386's
// own division instead: the decimal digits of a size are a division each.
#include <cstdint>

// n / d, the remainder in *rem.
static std::uint64_t divide(std::uint64_t n, std::uint64_t d, std::uint64_t *rem) {
    if ((n >> 32) == 0 && (d >> 32) == 0) {
        std::uint32_t n32 = static_cast<std::uint32_t>(n);
        std::uint32_t d32 = static_cast<std::uint32_t>(d);
        *rem = n32 % d32;
        return n32 / d32;
    }
    std::uint64_t q = 0;
    std::uint64_t r = 0;
    for (int i = 63; i >= 0; i--) {
        r = (r << 1) | ((n >> i) & 1);
        if (r >= d) {
            r -= d;
            q |= std::uint64_t{1} << i;
        }
    }
    *rem = r;
    return q;
}

static std::uint64_t magnitude(std::int64_t v) {
    return v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
}

extern "C" {

std::uint64_t __udivdi3(std::uint64_t n, std::uint64_t d) {
    std::uint64_t r;
    return divide(n, d, &r);
}

std::uint64_t __umoddi3(std::uint64_t n, std::uint64_t d) {
    std::uint64_t r;
    divide(n, d, &r);
    return r;
}

// Signed: the quotient rounds toward zero, the remainder takes the dividend's sign.
std::int64_t __divdi3(std::int64_t n, std::int64_t d) {
    std::uint64_t r;
    std::uint64_t q = divide(magnitude(n), magnitude(d), &r);
    return static_cast<std::int64_t>((n < 0) != (d < 0) ? 0 - q : q);
}

std::int64_t __moddi3(std::int64_t n, std::int64_t d) {
    std::uint64_t r;
    divide(magnitude(n), magnitude(d), &r);
    return static_cast<std::int64_t>(n < 0 ? 0 - r : r);
}

} // extern "C"

// Most values a paving writes lie between 1e-16 and 1e17. There v times a
// power of ten is an exact 128-bit integer product, so its 17 digits and the
// rounding come from one multiplication and one shift; the general routine
// of the standard library, which works for every double, takes several times
// longer. Other values (zero, subnormals, infinities, NaN, the rest of the
// range) go through std::to_chars, which gives the same text.
#include "common/g17.h"

#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>

namespace {

using u128 = unsigned __int128;

constexpr std::uint64_t tenTo17 = 100000000000000000ull;
constexpr std::uint64_t tenTo16 = 10000000000000000ull;

// 5^k for k = 0..32 (5^32 < 2^75, so a 53-bit mantissa times it fits in 128
// bits).
constexpr auto powersOfFive = [] {
    struct Table {
        u128 v[33];
    } t{};
    t.v[0] = 1;
    for (int k = 1; k <= 32; ++k) t.v[k] = t.v[k - 1] * 5;
    return t;
}();

char* fallback(char* out, double v) {
    return std::to_chars(out, out + 32, v, std::chars_format::general, 17).ptr;
}

// "00" to "99".
constexpr auto digitPairs = [] {
    struct Table {
        char v[200];
    } t{};
    for (int i = 0; i < 100; ++i) {
        t.v[2 * i] = static_cast<char>('0' + i / 10);
        t.v[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
    return t;
}();

// The 8 digits of n < 10^8 into d[0..7], in independent pairs.
void digits8(std::uint32_t n, char* d) {
    const std::uint32_t a = n / 10000, b = n % 10000;
    std::memcpy(d, digitPairs.v + 2 * (a / 100), 2);
    std::memcpy(d + 2, digitPairs.v + 2 * (a % 100), 2);
    std::memcpy(d + 4, digitPairs.v + 2 * (b / 100), 2);
    std::memcpy(d + 6, digitPairs.v + 2 * (b % 100), 2);
}

// The 17 digits of n (10^16 <= n < 10^17) into d[0..16].
void digits17(std::uint64_t n, char d[17]) {
    const auto high = static_cast<std::uint32_t>(n / 100000000);  // 9 digits
    const auto low = static_cast<std::uint32_t>(n % 100000000);
    d[0] = static_cast<char>('0' + high / 100000000);
    digits8(high % 100000000, d + 1);
    digits8(low, d + 9);
}

}  // namespace

char* writeG17(char* out, double v) {
    const auto bits = std::bit_cast<std::uint64_t>(v);
    const int biased = static_cast<int>(bits >> 52 & 0x7ff);
    if (biased == 0 || biased == 0x7ff) return fallback(out, v);
    const std::uint64_t m = (bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
    const int e = biased - 1075;  // |v| = m * 2^e, 2^52 <= m < 2^53
    // 10^k <= |v| < 10^(k+2) for k = floor((e + 52) log10 2): 78913 / 2^18
    // is log10 2 to within 2^-20, close enough over the exponents taken here.
    int k10 = ((e + 52) * 78913) >> 18;
    std::uint64_t n = 0;
    bool roundUp = false;
    for (int attempt = 0;; ++attempt) {
        const int p = 16 - k10;  // |v| * 10^p should lie in [10^16, 10^17)
        if (p < 0 || p > 32 || attempt == 2) return fallback(out, v);
        const u128 scaled = static_cast<u128>(m) * powersOfFive.v[p];  // |v| 10^p = scaled 2^(e+p)
        const int shift = -(e + p);
        u128 whole, rest = 0, half = 0;
        if (shift <= 0) {
            if (shift < -60) return fallback(out, v);
            whole = scaled << -shift;
        } else {
            if (shift >= 127) return fallback(out, v);
            whole = scaled >> shift;
            rest = scaled & ((static_cast<u128>(1) << shift) - 1);
            half = static_cast<u128>(1) << (shift - 1);
        }
        if (whole >= tenTo17) {
            ++k10;
            continue;
        }
        if (whole < tenTo16) return fallback(out, v);  // cannot happen: k10 is at most one low
        n = static_cast<std::uint64_t>(whole);
        roundUp = shift > 0 && (rest > half || (rest == half && (n & 1)));
        break;
    }
    if (roundUp && ++n == tenTo17) {
        n = tenTo16;
        ++k10;
    }
    char d[17];
    digits17(n, d);
    int count = 17;
    while (count > 1 && d[count - 1] == '0') --count;

    char* p = out;
    if (bits >> 63) *p++ = '-';
    const int x = k10;
    if (x < -4 || x >= 17) {
        *p++ = d[0];
        if (count > 1) {
            *p++ = '.';
            std::memcpy(p, d + 1, static_cast<std::size_t>(count - 1));
            p += count - 1;
        }
        *p++ = 'e';
        *p++ = x < 0 ? '-' : '+';
        const int a = x < 0 ? -x : x;
        if (a >= 100) *p++ = static_cast<char>('0' + a / 100);
        *p++ = static_cast<char>('0' + a / 10 % 10);
        *p++ = static_cast<char>('0' + a % 10);
        return p;
    }
    if (x < 0) {
        *p++ = '0';
        *p++ = '.';
        for (int i = 0; i < -x - 1; ++i) *p++ = '0';
        std::memcpy(p, d, static_cast<std::size_t>(count));
        return p + count;
    }
    const int whole = x + 1;  // digits before the point
    if (count <= whole) {
        std::memcpy(p, d, static_cast<std::size_t>(count));
        p += count;
        for (int i = count; i < whole; ++i) *p++ = '0';
        return p;
    }
    std::memcpy(p, d, static_cast<std::size_t>(whole));
    p += whole;
    *p++ = '.';
    std::memcpy(p, d + whole, static_cast<std::size_t>(count - whole));
    return p + (count - whole);
}

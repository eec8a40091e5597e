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

// The 8 decimal digits of n < 10^8, one per byte (values 0 to 9), the
// first in the lowest byte: n is split into halves of four digits, each
// half into pairs and each pair into digits, all lanes at once, with
// multiplications that divide exactly by 100 and by 10 over these ranges
// (checked for every n). No table, no division instruction.
[[gnu::always_inline]] inline std::uint64_t digitValues8(std::uint32_t n) {
    const std::uint64_t hi = n / 10000, lo = n % 10000;
    std::uint64_t x = hi | lo << 32;
    const std::uint64_t q = (x * 10486) >> 20 & 0x0000007F0000007Full;
    x = q | (x - q * 100) << 16;
    const std::uint64_t t = (x * 103) >> 10 & 0x000F000F000F000Full;
    return t | (x - t * 10) << 8;
}

constexpr std::uint64_t asciiZeros = 0x3030303030303030ull;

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
    // Most values (1e-11 to 1e15: every bound of a paving of moderate
    // size) scale by a power of five below 2^63 and shift right by 1 to 63
    // bits: one 64-bit product, and the shift and the rounding on its two
    // words. The rest take the general 128-bit path.
    if (const int p = 16 - k10; p >= 1 && p <= 27) {
        for (int attempt = 0;; ++attempt) {
            const int q = 16 - k10;
            const int shift = -(e + q);
            if (q < 0 || shift < 1 || shift > 63 || attempt == 2) break;
            const u128 scaled = static_cast<u128>(m) * static_cast<std::uint64_t>(powersOfFive.v[q]);
            const auto low = static_cast<std::uint64_t>(scaled), high = static_cast<std::uint64_t>(scaled >> 64);
            if (high >> shift) return fallback(out, v);  // cannot happen: the value is below 10^18
            const std::uint64_t whole = high << (64 - shift) | low >> shift;
            if (whole >= tenTo17) {
                ++k10;
                continue;
            }
            if (whole < tenTo16) return fallback(out, v);  // cannot happen: k10 is at most one low
            const std::uint64_t rest = low & ((std::uint64_t{1} << shift) - 1), half = std::uint64_t{1} << (shift - 1);
            n = whole;
            roundUp = rest > half || (rest == half && (n & 1));
            break;
        }
    }
    for (int attempt = 0; n == 0; ++attempt) {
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
    }
    if (roundUp && ++n == tenTo17) {
        n = tenTo16;
        ++k10;
    }
    // The 17 digits: the first, then two groups of eight. Trailing zero
    // digits are the zero bytes at the top of the last groups.
    const std::uint64_t high = n / 100000000;  // the first nine digits
    const auto first = static_cast<std::uint32_t>(high / 100000000);
    const std::uint64_t mid = digitValues8(static_cast<std::uint32_t>(high - std::uint64_t{first} * 100000000));
    const std::uint64_t end = digitValues8(static_cast<std::uint32_t>(n - high * 100000000));
    const int count = end != 0 ? 17 - std::countl_zero(end) / 8 : mid != 0 ? 9 - std::countl_zero(mid) / 8 : 1;
    // The text is written with stores of whole groups of digits, straight
    // from registers (reading back bytes just stored would stall), the later
    // stores over the earlier ones: the digits as a whole number first, then
    // the point and the digits after it in their place.
    const std::uint64_t midText = mid + asciiZeros, endText = end + asciiZeros;
    // The digits after the first, 16 bytes.
    const u128 rest = static_cast<u128>(endText) << 64 | midText;
    char* p = out;
    *p = '-';
    p += bits >> 63;
    const auto put8 = [](char* at, std::uint64_t v) { std::memcpy(at, &v, 8); };
    // rest from its digit `skip` on (0 to 15), at `at`: the digits up to
    // digit 16, of which `need` (at most 16) count.
    const auto putRest = [&](char* at, int skip, int need) {
        const u128 r = rest >> (8 * skip);
        put8(at, static_cast<std::uint64_t>(r));
        if (need > 8) put8(at + 8, static_cast<std::uint64_t>(r >> 64));
    };
    const int x = k10;
    if (x >= 0 && x < 17) {
        const int whole = x + 1;  // digits before the point
        *p = static_cast<char>('0' + first);
        put8(p + 1, midText);
        put8(p + 9, endText);
        if (count > whole) {
            p[whole] = '.';
            putRest(p + whole + 1, whole - 1, count - whole);
            return p + count + 1;
        }
        return p + whole;  // the digits up to the point, zeros included
    }
    if (x < 0 && x >= -4) {
        put8(p, 0x3030303030302e30ull);  // "0.000000"
        p += 1 - x;  // "0.", then -x - 1 zeros
        *p = static_cast<char>('0' + first);
        put8(p + 1, midText);
        put8(p + 9, endText);
        return p + count;
    }
    *p++ = static_cast<char>('0' + first);
    if (count > 1) {
        *p = '.';
        putRest(p + 1, 0, count - 1);
        p += count;
    }
    *p++ = 'e';
    *p++ = x < 0 ? '-' : '+';
    const int a = x < 0 ? -x : x;
    if (a >= 100) *p++ = static_cast<char>('0' + a / 100);
    *p++ = static_cast<char>('0' + a / 10 % 10);
    *p++ = static_cast<char>('0' + a % 10);
    return p;
}

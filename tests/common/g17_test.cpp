// writeG17 against the standard library's "%.17g" text, on the values a
// paving writes and on the cases its fast path must get right: ties in the
// 17th digit, powers of ten at the edges of its range, and every kind of
// double it hands over to the general routine.
#include "common/g17.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

namespace {

std::string reference(double v) {
    char b[64];
    return std::string(b, std::to_chars(b, b + sizeof b, v, std::chars_format::general, 17).ptr);
}

std::string fast(double v) {
    char b[64];
    return std::string(b, writeG17(b, v));
}

// Returns how many of the values differ, reporting the first few.
template <class Gen>
int mismatches(int count, Gen next) {
    int bad = 0;
    for (int i = 0; i < count; ++i) {
        const double v = next();
        if (fast(v) != reference(v) && ++bad <= 5)
            ADD_FAILURE() << std::hexfloat << v << ": " << fast(v) << " instead of " << reference(v);
    }
    return bad;
}

TEST(G17, WritesWhatPrintfWritesForEveryKindOfDouble) {
    const double inf = std::numeric_limits<double>::infinity();
    for (double v : {0.0, -0.0, 1.0, -1.0, 0.1, 9.42, 1e16, 1e17, 99999999999999999.0, 1e-4, 1e-5, 0.0001234,
                     1e-16, 1e-17, 1e300, 5e-324, 2.2250738585072014e-308, inf, -inf,
                     std::numeric_limits<double>::quiet_NaN(), 0.58875, 4.1212499999999999})
        EXPECT_EQ(fast(v), reference(v)) << std::hexfloat << v;
    std::mt19937_64 r(1);
    EXPECT_EQ(mismatches(300000, [&] { return std::bit_cast<double>(r()); }), 0);
    // Spread evenly over the magnitudes of the 64-bit path (1e-11 to 1e15)
    // and a little beyond, where it hands over to the 128-bit one.
    std::uniform_real_distribution<double> exponent(-13.0, 17.0);
    EXPECT_EQ(mismatches(300000, [&] { return std::pow(10.0, exponent(r)) * (r() & 1 ? -1.0 : 1.0); }), 0);
}

TEST(G17, WritesBoundsOfDyadicGridsAndNeighboursOfPowersOfTen) {
    std::mt19937_64 r(2);
    // Box bounds: a domain bound times k / 2^n.
    EXPECT_EQ(mismatches(300000, [&] {
                  const double scale[] = {9.42, 1.0, 6.5, 0.1, 1e-12, 3e15};
                  const int n = static_cast<int>(r() % 40);
                  return scale[r() % 6] * static_cast<double>(r() % (std::uint64_t{1} << 20)) / std::ldexp(1.0, n) -
                         (r() & 1 ? 1.0 : 0.0);
              }),
              0);
    EXPECT_EQ(mismatches(100000, [&] {
                  const double p = std::pow(10.0, static_cast<int>(r() % 44) - 22);
                  switch (r() % 3) {
                  case 0: return p;
                  case 1: return std::nextafter(p, 0.0);
                  default: return std::nextafter(p, 1e300);
                  }
              }),
              0);
}

TEST(G17, RoundsTiesInTheSeventeenthDigitToEven) {
    // j / 4 with j odd and 16 digits before the point ends in .25 or .75:
    // exactly halfway between two 17-digit values.
    std::mt19937_64 r(3);
    EXPECT_EQ(fast(1000000000000000.25), "1000000000000000.2");
    EXPECT_EQ(fast(1000000000000000.75), "1000000000000000.8");
    EXPECT_EQ(mismatches(200000, [&] {
                  const std::uint64_t j = (std::uint64_t{4000000000000000} + r() % std::uint64_t{5000000000000000}) | 1;
                  const double scale[] = {0.25, 0.125, 2.5e-10, 1e-3};
                  return static_cast<double>(j) * scale[r() % 4];
              }),
              0);
}

}  // namespace

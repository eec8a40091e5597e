/*
 * Checks the elementary functions on intervals against exact expected bounds and flags. Expected
 * values come from the same run-time library calls, so results are compared for equality without a
 * tolerance. The tests also fix the conventions at the edges of each domain: 1e60 stands in for
 * unbounded results, an empty interval for a result without values, and a single number is an
 * interval that is not proper. Floating-point fault flags count as part of the behaviour, so the
 * tests that look at them clear them first.
 */
#include <gtest/gtest.h>

#include <cfenv>
#include <climits>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "interval/elementary.h"

namespace {

interval I(double a, double b) { return interval(a, b); }
interval N(double x) { return interval(x); }
// Keeps the compiler from folding library calls at build time with a more
// precise evaluation than the run-time library gives.
double v(double x) {
    volatile double y = x;
    return y;
}

void expectBounds(const interval& X, double lo, double hi, bool proper) {
    EXPECT_FALSE(X.empty);
    EXPECT_EQ(X.lower(), lo);
    EXPECT_EQ(X.upper(), hi);
    EXPECT_EQ(X.proper, proper);
}

TEST(Elementary, StartUpMultiplesOfHalfPi) {
    EXPECT_EQ(halfPi, 1.5707963267948966);
    // The multiples are products of the rounded halfPi, not separately rounded constants, and the
    // range tests in Sin depend on these exact doubles.
    EXPECT_EQ(threeHalfPi, halfPi * 3);
    EXPECT_EQ(fiveHalfPi, halfPi * 5);
    EXPECT_EQ(sevenHalfPi, halfPi * 7);
    EXPECT_EQ(twoPi, halfPi * 4);
}

TEST(Elementary, AbsSqrtExpLog) {
    // An interval that spans 0 has its smallest absolute value there, so the lower bound is 0 and
    // not 2.
    expectBounds(Abs(I(-3, 2)), 0, 3, true);
    expectBounds(Abs(I(-3, -2)), 2, 3, true);
    expectBounds(Abs(N(-4)), 4, 4, false);

    // Sqrt covers both roots, so [4, 9] gives [-3, 3] and even the number 4 gives the proper
    // interval [-2, 2]. A negative lower bound is ignored as long as the upper one is not
    // negative.
    expectBounds(Sqrt(I(4, 9)), -3, 3, true);
    expectBounds(Sqrt(I(-4, 9)), -3, 3, true);
    expectBounds(Sqrt(N(4)), -2, 2, true);
    expectBounds(Sqrt(N(0)), 0, 0, false);
    const interval e = Sqrt(I(-9, -4));
    EXPECT_TRUE(e.empty);
    EXPECT_EQ(e.inf, 0.0);
    EXPECT_FALSE(e.proper);
    // Functions read the empty result as the number 0.
    expectBounds(Sqrt(e), 0, 0, false);
    expectBounds(Exp(e), 1, 1, false);

    // At 21 the result is already 1e60, while at 20 it is still the library's value. An interval
    // with both bounds past the limit collapses to the single number 1e60.
    expectBounds(Exp(I(0, 21)), 1, 1e60, true);
    expectBounds(Exp(I(21, 22)), 1e60, 1e60, false);
    expectBounds(Exp(N(20)), std::exp(v(20.0)), std::exp(v(20.0)), false);

    // The logarithm of a bound that is not positive is taken as -1e60, so [-3, -2] becomes that
    // one number instead of an empty interval.
    expectBounds(Log(I(-1, std::exp(v(1.0)))), -1e60, std::log(v(std::exp(1.0))), true);
    expectBounds(Log(I(-3, -2)), -1e60, -1e60, false);
    expectBounds(Log(N(1)), 0, 0, false);
    expectBounds(Log(I(2, 8)), std::log(v(2.0)), std::log(v(8.0)), true);
}

TEST(Elementary, SineAndCosine) {
    // pi/2 lies inside [1, 2], so the maximum is 1 and not the sine of a bound. Likewise [4, 5]
    // holds 3pi/2, about 4.712, and has the minimum -1.
    expectBounds(Sin(I(1, 2)), std::sin(v(1.0)), 1, true);
    expectBounds(Sin(I(4, 5)), -1, std::sin(v(4.0)), true);
    // [-1, 1] is reduced to [2pi - 1, 2pi + 1] before the sines are taken.
    const interval s = Sin(I(-1, 1));
    // Spelled as a subtraction of -1 periods to repeat the rounding of the reduction; sin(-1)
    // taken directly could differ in the last bits.
    expectBounds(s, std::sin(v(-1.0 - (-1) * twoPi)), std::sin(v(1.0 - (-1) * twoPi)), true);
    expectBounds(Sin(I(0, 7)), -1, 1, true);
    expectBounds(Sin(N(2)), std::sin(v(2.0)), std::sin(v(2.0)), false);
    const interval c = Cos(I(0, 3));
    EXPECT_EQ(c.upper(), 1.0);
    // Cos shifts by pi/2, so [0, 3] becomes about [1.571, 4.571]. That stops short of 3pi/2, and
    // the lower bound is the sine of the shifted 3.
    EXPECT_EQ(c.lower(), std::sin(v(3.0 + halfPi)));
}

// Sin and Cos as their definitions read: Reduce by the period, then the
// sines of the reduced bounds or the extreme values passed; Cos is Sin of
// X + pi/2. The library's own Sin and Cos take shortcuts (no temporaries,
// one period taken off without a division where that is exact) and must
// give the same bits, flags and faults.
interval literalSin(const interval& X) {
    if (!X.proper) return interval(std::sin(X.lower()));
    // Reduced before the width is tested, although a wide interval does not need the result,
    // because the faults raised by the reduction are compared too.
    const interval R = Reduce(X, twoPi);
    if (Width(X) > twoPi) return interval(-1.0, 1.0);
    const double l = R.lower(), u = R.upper();
    const double s1 = std::sin(l), s2 = std::sin(u);
    // With the lower bound reduced to the first period and a width of at most 2pi, only the
    // troughs 3pi/2 and 7pi/2 can lie inside. The comparisons are strict: a bound exactly on an
    // extreme uses its own sine.
    const double lo = ((l < threeHalfPi && threeHalfPi < u) || (l < sevenHalfPi && sevenHalfPi < u))
                          ? -1.0
                          : (s1 < s2 ? s1 : s2);
    const double hi =
        ((l < halfPi && halfPi < u) || (l < fiveHalfPi && fiveHalfPi < u)) ? 1.0 : (s1 < s2 ? s2 : s1);
    return interval(lo, hi);
}
interval literalCos(const interval& X) { return literalSin(X + interval(halfPi)); }

TEST(Elementary, SineAndCosineAgreeWithTheirDefinitions) {
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<interval> cases;
    // Lower bounds at the edges of the shortcuts, wide and narrow.
    for (double lo : {0.0, -0.0, -1e-300, -0.1, 1.0, 6.2831853071795862, std::nextafter(6.2831853071795862, 0.0),
                      6.3, 12.499999999999998, 12.5, 12.566370614359172, 12.566370614359174, 20.0, -6.3, 1e9,
                      3e9 * 6.2831853071795862, 1e300, -1e300})
        for (double w : {0.0, 1e-15, 0.5, 3.0, 6.2831853071795862, 7.0, 1e300})
            cases.push_back(interval(lo, lo + w));
    // Infinite and NaN bounds take the reduction outside its normal range, where the shortcuts
    // must still raise the same faults.
    cases.push_back(interval(-inf, 1.0));
    cases.push_back(interval(1.0, inf));
    cases.push_back(interval(nan, 1.0));
    cases.push_back(interval(1.0, nan));
    cases.push_back(interval(nan));
    cases.push_back(interval(inf));
    cases.push_back(Sqrt(interval(-2.0, -1.0)));  // empty
    interval bare(1.0, 2.0);
    bare.sup = 1.0;  // proper, both bounds equal
    cases.push_back(bare);
    // A fixed seed, so a failure comes back on the next run.
    std::mt19937_64 r(7);
    std::uniform_real_distribution<double> where(-30.0, 30.0), width(0.0, 8.0);
    for (int i = 0; i < 200000; ++i) {
        const double lo = where(r);
        // Every third interval is less than 1e-8 wide, to exercise bounds that almost coincide.
        cases.push_back(interval(lo, lo + (i % 3 == 0 ? width(r) * 1e-9 : width(r))));
    }
    int bad = 0;
    for (const interval& X : cases) {
        for (int f = 0; f < 2; ++f) {
            // Fault flags are sticky, so they are cleared before each of the two computations.
            // FE_INEXACT is left out of the comparison.
            std::feclearexcept(FE_ALL_EXCEPT);
            const interval got = f == 0 ? Sin(X) : Cos(X);
            const int gotFaults = std::fetestexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
            std::feclearexcept(FE_ALL_EXCEPT);
            const interval want = f == 0 ? literalSin(X) : literalCos(X);
            const int wantFaults = std::fetestexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
            // Compares bit patterns because NaN does not equal itself and 0.0 equals -0.0; here
            // equal NaNs must pass and differing zeros must fail.
            const bool same = std::bit_cast<std::uint64_t>(got.inf) == std::bit_cast<std::uint64_t>(want.inf) &&
                              std::bit_cast<std::uint64_t>(got.sup) == std::bit_cast<std::uint64_t>(want.sup) &&
                              got.proper == want.proper && got.empty == want.empty && gotFaults == wantFaults;
            // Counts each mismatch but prints only the first five, to keep a broad failure
            // readable.
            if (!same && ++bad <= 5)
                ADD_FAILURE() << (f == 0 ? "Sin" : "Cos") << std::hexfloat << " of [" << X.inf << ", " << X.sup
                              << "] proper " << X.proper << ": got [" << got.inf << ", " << got.sup << "] faults "
                              << gotFaults << ", want [" << want.inf << ", " << want.sup << "] faults " << wantFaults;
        }
    }
    EXPECT_EQ(bad, 0);
}

TEST(Elementary, HyperbolicAndPowers) {
    expectBounds(Cosh(I(-1, 2)), 1, std::cosh(v(2.0)), true);
    // Cosh falls on the negative side, so the bounds swap: the lower result comes from -1 and the
    // upper from -2.
    expectBounds(Cosh(I(-2, -1)), std::cosh(v(1.0)), std::cosh(v(2.0)), true);
    expectBounds(Cosh(I(-2, 0)), 1, std::cosh(v(2.0)), true);
    expectBounds(Sinh(I(-1, 2)), std::sinh(v(-1.0)), std::sinh(v(2.0)), true);

    // An even power is not a repeated product: [-2, 3] * [-2, 3] would give [-6, 9], while the
    // square cannot go below 0.
    expectBounds(Power(I(-2, 3), 2), 0, 9, true);
    expectBounds(Power(I(-3, -2), 2), 4, 9, true);
    expectBounds(Power(I(-2, 3), 3), -8, 27, true);
    expectBounds(Power(I(2, 4), -1), 0.25, 0.5, true);
    // A base that holds 0 with a negative exponent has a pole inside, so the result is the whole
    // range.
    expectBounds(Power(I(-1, 1), -2), -1e60, 1e60, true);
    expectBounds(Power(I(-7, 9), 0), 1, 1, false);
    EXPECT_EQ(IntPower(-2, 3), -8.0);
    EXPECT_EQ(IntPower(3, 4), 81.0);
}

TEST(Elementary, RealPowerClipsTheBase) {
    expectBounds(RealPower(I(1, 4), N(0.5)), 1, 2, true);
    // The base is cut to [0, 9] before the root is taken. A base entirely below 0 has nothing
    // left, hence the empty result on the next line.
    expectBounds(RealPower(I(-4, 9), N(0.5)), 0, 3, true);
    EXPECT_TRUE(RealPower(I(-4, -1), N(0.5)).empty);
    // The exponent may be an interval as well: 4^0.5 = 2 and 4^1.5 = 8.
    expectBounds(RealPower(I(4, 4), I(0.5, 1.5)), 2, 8, true);
    // A zero base with a negative exponent gives bigBound and no fault.
    std::feclearexcept(FE_ALL_EXCEPT);
    expectBounds(RealPower(I(0, 4), N(-0.5)), 0.5, 1e60, true);
    EXPECT_FALSE(std::fetestexcept(FE_DIVBYZERO));
}

TEST(Elementary, TangentAndArctangent) {
    expectBounds(Tan(I(0, 1)), 0, std::tan(v(1.0)), true);
    expectBounds(Tan(I(1, 2)), -1e60, 1e60, true);   // holds the pole pi/2
    expectBounds(Tan(I(-4, -0.5)), -1e60, 1e60, true);  // holds -pi/2
    // [2, 4] lies between the poles at about 1.571 and 4.712, where the tangent rises, so the
    // bounds map directly.
    expectBounds(Tan(I(2, 4)), std::tan(v(2.0)), std::tan(v(4.0)), true);
    expectBounds(Tan(I(0, 3.2)), -1e60, 1e60, true);  // at least pi wide
    expectBounds(Atan(I(-1, 1)), std::atan(v(-1.0)), std::atan(v(1.0)), true);
}

TEST(Elementary, OutOfRangeConversionRaisesInvalid) {
    std::feclearexcept(FE_ALL_EXCEPT);
    // The conversion cuts towards zero, so -1.5 becomes -1 and not -2.
    EXPECT_EQ(toInt32(2.9), 2);
    EXPECT_EQ(toInt32(-1.5), -1);
    EXPECT_FALSE(std::fetestexcept(FE_INVALID));
    // 3e9 is above INT_MAX, 2147483647. Such values and NaN give INT_MIN and raise FE_INVALID,
    // where a plain cast would be undefined behaviour.
    EXPECT_EQ(toInt32(3e9), INT_MIN);
    EXPECT_TRUE(std::fetestexcept(FE_INVALID));
    std::feclearexcept(FE_ALL_EXCEPT);
    EXPECT_EQ(toInt32(std::nan("")), INT_MIN);
    EXPECT_TRUE(std::fetestexcept(FE_INVALID));
    // The sine of an interval far from 0 reduces with such a conversion.
    std::feclearexcept(FE_ALL_EXCEPT);
    // Only the fault matters: 1e60 divided by the period is far beyond an int.
    Sin(I(-1e60, 1e60));
    EXPECT_TRUE(std::fetestexcept(FE_INVALID));
    std::feclearexcept(FE_ALL_EXCEPT);
}

}  // namespace

#include "interval/elementary.h"

#include "interval/recent_bounds.h"

#include <bit>
#include <cfenv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <utility>

namespace {
// Computed at start-up as pi/2 times 3, 5, 7 and 4, each rounded to a double.
double times(double x, double k) { return x * k; }
}  // namespace

thread_local constinit bool recentBoundsKept = false;

const double halfPi = 1.5707963267948966;
const double threeHalfPi = times(halfPi, 3.0);
const double fiveHalfPi = times(halfPi, 5.0);
const double sevenHalfPi = times(halfPi, 7.0);
const double twoPi = times(halfPi, 4.0);

int toInt32(double v) {
    if (v >= -2147483648.0 && v < 2147483648.0) return static_cast<int>(v);
    std::feraiseexcept(FE_INVALID);
    return INT_MIN;
}

interval Abs(const interval& X) {
    if (!X.proper) return interval(std::fabs(X.lower()));
    interval T(std::fabs(X.lower()), std::fabs(X.upper()));
    if (Contains(X, 0.0)) {
        T.inf = 0.0;
        T.proper = true;
    }
    return interval::copyOf(T);
}

interval Sqrt(const interval& X) {
    const double u = X.upper();
    if (u >= 0) {
        const double r = std::sqrt(u);
        return interval(-r, r);
    }
    return interval::emptySet();
}

interval Exp(const interval& X) {
    const double e1 = X.lower() > 20 ? bigBound : std::exp(X.lower());
    if (!X.proper) return interval(e1);
    const double e2 = X.upper() > 20 ? bigBound : std::exp(X.upper());
    return interval(e1, e2);
}

interval Log(const interval& X) {
    const interval T = Abs(X);
    if (Contains(X, 0.0)) return interval(-bigBound, std::log(X.upper()));
    if (X.upper() < 0) return interval(-bigBound, -bigBound);
    return interval(std::log(T.lower()), std::log(T.upper()));
}

interval Reduce(const interval& X, double p) {
    if (0 <= X.lower() && X.lower() < p) return interval::copyOf(X);
    const int k = toInt32(std::floor(X.lower() / p));
    const double s = k * p;
    return interval(X.lower() - s, X.upper() - s);
}

namespace {

// The library sines of recent finite values, per thread (see
// recent_bounds.h): a small direct-mapped table. The sine of a finite value
// raises none of the flags the engine watches, so a value from the table is
// exactly what the call gives, flags included; infinities and NaN always go
// to the library. A slot never written holds 0 and the sine 0, which is
// right for 0: no flag marks it unused.
struct SineSlot {
    std::uint64_t bits;
    double sine;
};
constexpr int sineSlotBits = 10;
thread_local SineSlot sineTable[1 << sineSlotBits] = {};

// This thread's table, or null when it keeps no recent bounds. Sin and Cos
// look it up once per call.
inline SineSlot* recentSines() { return recentBoundsKept ? sineTable : nullptr; }

// std::sin(v), from the table when there is one.
inline double sineOf(double v, SineSlot* table) {
    if (table == nullptr || !std::isfinite(v)) return std::sin(v);
    const auto bits = std::bit_cast<std::uint64_t>(v);
    // Fibonacci hashing: values on a dyadic grid differ in few mantissa bits.
    SineSlot& t = table[(bits * 0x9E3779B97F4A7C15ull) >> (64 - sineSlotBits)];
    if (t.bits != bits) {
        t.sine = std::sin(v);
        t.bits = bits;
    }
    return t.sine;
}

// Sin of an interval whose `proper` flag is set, given its lower() and
// upper(): Reduce by whole periods, then the sines of the reduced bounds or
// the extreme values the interval passes. Reduce is done here with the same
// operations: a lower bound in [0, 2 pi) stays as it is, one in [2 pi, 12.5)
// loses one period (its quotient by 2 pi rounds to [1, 2) there, so floor
// gives 1 and no flag is raised), any other is divided by the period.
inline interval sineOfProper(double lo, double hi, SineSlot* table) {
    double a, b;
    if (0 <= lo && lo < twoPi) {
        a = lo;
        b = hi;
    } else {
        const double s = twoPi <= lo && lo < 12.5 ? twoPi : toInt32(std::floor(lo / twoPi)) * twoPi;
        a = lo - s;
        b = hi - s;
        if (b < a) std::swap(a, b);  // Reduce's result orders its bounds
    }
    if (hi - lo > twoPi) return interval(-1.0, 1.0);
    const double l = a, u = b;
    const double s1 = sineOf(l, table), s2 = sineOf(u, table);
    const double low = ((l < threeHalfPi && threeHalfPi < u) || (l < sevenHalfPi && sevenHalfPi < u))
                           ? -1.0
                           : (s1 < s2 ? s1 : s2);
    const double high = ((l < halfPi && halfPi < u) || (l < fiveHalfPi && fiveHalfPi < u))
                            ? 1.0
                            : (s1 < s2 ? s2 : s1);
    return interval(low, high);
}

inline interval sineWith(const interval& X, SineSlot* table) {
    if (!X.proper) return interval(sineOf(X.lower(), table));
    return sineOfProper(X.lower(), X.upper(), table);
}

// Sin(X + interval(halfPi)), the sum formed as the interval sum forms it:
// an empty X is passed on as it is, a single number gives a single number,
// and a sum whose bounds round to the same number is a single number too.
inline interval cosineWith(const interval& X, SineSlot* table) {
    if (X.empty) return sineWith(interval::copyOf(X), table);
    const double lo = X.lower() + halfPi;
    if (!X.proper) return interval(sineOf(lo, table));
    const double hi = X.upper() + halfPi;
    if (lo == hi) return interval(sineOf(lo, table));
    return sineOfProper(lo, hi, table);
}

}  // namespace

interval Sin(const interval& X) { return sineWith(X, recentSines()); }

interval Cos(const interval& X) { return cosineWith(X, recentSines()); }

void SinCos(const interval& X, interval& sine, interval& cosine) {
    SineSlot* table = recentSines();
    sine = interval::copyOf(sineWith(X, table));
    cosine = interval::copyOf(cosineWith(X, table));
}

interval Sinh(const interval& X) {
    if (!X.proper) return interval(std::sinh(X.lower()));
    return interval(std::sinh(X.lower()), std::sinh(X.upper()));
}

interval Cosh(const interval& X) {
    if (!X.proper) return interval(std::cosh(X.lower()));
    const double l = X.lower(), u = X.upper();
    if (l >= 0) return interval(std::cosh(l), std::cosh(u));
    if (u > 0) {
        const double a = std::cosh(l), b = std::cosh(u);
        return interval(1.0, a < b ? b : a);
    }
    return interval(std::cosh(u), std::cosh(l));
}

// The tangent is increasing between its poles at pi/2 + k*pi. An argument at
// least pi wide, or one whose reduction into [0, pi) holds a pole, gives the
// whole line [-bigBound, bigBound]; otherwise the bounds are the tangents of
// the argument's bounds.
interval Tan(const interval& X) {
    if (!X.proper) return interval(std::tan(X.lower()));
    const double pi = 2.0 * halfPi;
    const interval R = Reduce(X, pi);
    if (Width(X) >= pi) return interval(-bigBound, bigBound);
    const double l = R.lower(), u = R.upper();
    if ((l <= halfPi && halfPi <= u) || (l <= threeHalfPi && threeHalfPi <= u))
        return interval(-bigBound, bigBound);
    return interval(std::tan(X.lower()), std::tan(X.upper()));
}

interval Atan(const interval& X) {
    if (!X.proper) return interval(std::atan(X.lower()));
    return interval(std::atan(X.lower()), std::atan(X.upper()));
}



namespace {
// pow for the real-power corners: a zero base with a negative exponent gives
// bigBound without going through pow (which would flag a division by zero),
// and +inf becomes bigBound.
double cornerPow(double base, double e) {
    if (base == 0.0 && e < 0) return bigBound;
    const double r = std::pow(base, e);
    return r == HUGE_VAL ? bigBound : r;
}
}  // namespace

interval RealPower(const interval& X, const interval& E) {
    if (X.upper() < 0) return interval::emptySet();
    const double b0 = X.lower() < 0 ? 0.0 : X.lower();
    const double b1 = X.upper();
    const double e0 = E.lower(), e1 = E.upper();
    // With a single-number exponent the two exponent bounds coincide, so the
    // four corners reduce to the two base bounds.
    const double c[4] = {cornerPow(b0, e0), cornerPow(b0, e1), cornerPow(b1, e0), cornerPow(b1, e1)};
    double lo = c[0], hi = c[0];
    for (int i = 1; i < 4; ++i) {
        if (c[i] < lo) lo = c[i];
        if (c[i] > hi) hi = c[i];
    }
    return interval(lo, hi);
}

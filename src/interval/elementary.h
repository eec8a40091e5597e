// Interval versions of the elementary functions a formula may contain.
// Bounds are computed in double precision, rounded to nearest, never widened.
#pragma once

#include <cstdint>

#include "interval/interval.h"

// pi/2 and its multiples used by the interval sine (computed once at start-up).
extern const double halfPi;
extern const double threeHalfPi;
extern const double fiveHalfPi;
extern const double sevenHalfPi;
extern const double twoPi;

// Truncation of a double toward zero into a signed 32-bit integer. A value
// outside the range of int (or NaN) gives INT_MIN, the x86 "integer
// indefinite", and raises the invalid-operation flag, as the hardware
// conversion does; the pavings report that flag as a floating-point fault.
int toInt32(double v);

interval Abs(const interval& X);
interval Sqrt(const interval& X);
interval Exp(const interval& X);
interval Log(const interval& X);
interval Sin(const interval& X);
interval Cos(const interval& X);
// Both at once, as copies of Sin(X) and Cos(X) (copy construction), with
// one look for this thread's table of recent sines: for a formula that
// reads both of one argument.
void SinCos(const interval& X, interval& sine, interval& cosine);
// Whether Sin(X), or Cos(X), takes its whole-period branch and gives
// exactly [-1, 1], whatever else X is: its argument's bounds, as Sin or Cos
// forms them, lie more than 2 pi apart.
inline bool SinSpansPeriod(const interval& X) { return X.proper && X.upper() - X.lower() > twoPi; }
inline bool CosSpansPeriod(const interval& X) {
    if (X.empty || !X.proper) return false;
    const double lo = X.lower() + halfPi, hi = X.upper() + halfPi;
    return hi - lo > twoPi;  // false when they round to the same number
}
interval Sinh(const interval& X);
interval Cosh(const interval& X);
interval Tan(const interval& X);
interval Atan(const interval& X);
// Real power with an exponent interval that is not a single integer: the base
// is clipped to [0, inf) and the extremes are taken at the corners.
interval RealPower(const interval& X, const interval& E);
interval Reduce(const interval& X, double p);
// x to the power m >= 1 by repeated squaring (m up to 2^31). Inline, with
// the square and the cube written out: the maps' squares and cubes run in
// the pavings' innermost loops. Each gives the loop's products (1 * v is v,
// exactly and without a flag).
inline double IntPower(double x, std::int64_t m) {
    if (m == 2) return x * x;
    if (x < 0 && (m & 1)) return -IntPower(-x, m);
    if (m == 3) return x * (x * x);
    double r = 1.0, y = x;
    while (m > 0) {
        if (m & 1) r = r * y;
        m = m / 2;
        if (m > 0) y = y * y;
    }
    return r;
}

inline interval Power(const interval& X, int n) {
    if (n == 0) return interval(1.0, 1.0);
    const std::int64_t m = n < 0 ? -static_cast<std::int64_t>(n) : n;
    double lo, hi;
    if (X.lower() > 0 || (m & 1)) {
        lo = IntPower(X.lower(), m);
        hi = IntPower(X.upper(), m);
    } else if (X.upper() < 0) {
        lo = IntPower(X.upper(), m);
        hi = IntPower(X.lower(), m);
    } else {
        lo = 0.0;
        hi = IntPower(Mag(X), m);
    }
    if (n > 0) return interval(lo, hi);
    return interval(1.0) / interval(lo, hi);
}

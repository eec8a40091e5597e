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
// Whether Sin(X), or Cos(X), takes its whole-period branch and gives
// exactly [-1, 1], whatever else X is: its argument's bounds, as Sin or Cos
// forms them, lie more than 2 pi apart.
bool SinSpansPeriod(const interval& X);
bool CosSpansPeriod(const interval& X);
interval Sinh(const interval& X);
interval Cosh(const interval& X);
interval Tan(const interval& X);
interval Atan(const interval& X);
interval Power(const interval& X, int n);
// Real power with an exponent interval that is not a single integer: the base
// is clipped to [0, inf) and the extremes are taken at the corners.
interval RealPower(const interval& X, const interval& E);
interval Reduce(const interval& X, double p);
// x to the power m >= 1 by repeated squaring (m up to 2^31).
double IntPower(double x, std::int64_t m);

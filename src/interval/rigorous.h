// Rigorous intervals: every bound rounded outward, so that the value of an
// operation encloses the true range of the operation over its arguments.
//
// A `rinterval` is an enclosure [lo, hi] of the values an expression takes on
// the part of a box where it is defined, plus a flag `defined` that says
// whether it is defined on the whole box. Bounds may be infinite (an unbounded
// result is -inf or +inf, never a large stand-in number); a lower bound is
// never +inf and an upper bound never -inf. `empty` marks the empty set: the
// expression is defined nowhere on the box (its bounds then carry no meaning).
//
// What "defined" means, operation by operation: a divisor is not 0, the
// argument of a logarithm is > 0, of a square root >= 0, the tangent's
// argument is not a pole (k + 1/2)pi, a negative whole power's base is not 0,
// and a real power's base is > 0 (or 0 with an exponent > 0); a real power
// with a negative base is defined where its exponent is a whole number.
//
// The arithmetic works with the processor rounding upward: the upper bound of
// a + b is a + b rounded up, the lower bound -((-a) + (-b)) rounded up. So
// every operation below must run inside an UpwardRounding scope; the
// evaluators open one per evaluation. The library functions (exp, log, sin,
// ...) are called inside it too, and their results are widened by error
// bounds that the tests check against MPFR. Arguments of sin, cos and tan are
// reduced exactly, so that whether an extremum or a pole lies inside an
// argument is decided correctly for every double.
#pragma once

#include <cstdint>
#include <limits>

#include "interval/interval.h"

struct rinterval {
    double lo = 0.0;
    double hi = 0.0;
    bool empty = false;
    bool defined = true;

    static rinterval point(double v) { return {v, v, false, true}; }
    static rinterval bounds(double l, double h) { return {l, h, false, true}; }
    static rinterval emptySet() { return {0.0, 0.0, true, false}; }
    static rinterval entire() {
        return {-std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(), false, true};
    }
};

// Sets the processor's rounding to upward for the scope's lifetime, and
// restores the previous mode on exit. Scopes nest.
class UpwardRounding {
public:
    UpwardRounding();
    ~UpwardRounding();
    UpwardRounding(const UpwardRounding&) = delete;
    UpwardRounding& operator=(const UpwardRounding&) = delete;

private:
    unsigned saved_;
};

// Whether the processor rounds upward now (for checks in debug builds).
bool roundingIsUpward();

// A box component or a nearest interval as an enclosure: [lower(), upper()],
// empty when X is.
rinterval toRigorous(const interval& X);
// An enclosure as the pavings compare images: [lo, hi] (a single number when
// lo == hi), or the empty interval. The definedness is not carried over.
inline interval asInterval(const rinterval& R) {
    if (R.empty) return interval::emptySet();
    return interval(R.lo, R.hi);
}
// The enclosure of a constant node: the double itself, or, when it was read
// from a decimal text that no double equals (`inexact`), the two doubles
// around it.
rinterval constantEnclosure(double value, bool inexact);

// The four operations and negation. A divisor that contains 0 gives the hull
// of the quotients over the divisor without 0 (possibly unbounded), and
// clears `defined`; a divisor that is exactly 0 gives the empty set.
rinterval operator+(const rinterval& A, const rinterval& B);
rinterval operator-(const rinterval& A, const rinterval& B);
rinterval operator*(const rinterval& A, const rinterval& B);
rinterval operator/(const rinterval& A, const rinterval& B);
rinterval operator-(const rinterval& A);

// The smallest interval holding both, defined when both are; the empty set
// is neutral (the other operand comes back as it is).
rinterval Hull(const rinterval& A, const rinterval& B);

rinterval Sqr(const rinterval& A);
// A to the whole power n (n = 0 gives 1 everywhere, 0^0 included).
rinterval Power(const rinterval& A, std::int64_t n);
// A to the power E for exponents that are not a single whole number.
rinterval RealPower(const rinterval& A, const rinterval& E);
rinterval Sqrt(const rinterval& A);
rinterval Exp(const rinterval& A);
rinterval Log(const rinterval& A);
rinterval Sin(const rinterval& A);
rinterval Cos(const rinterval& A);
// Whether Sin(A) and Cos(A) both give exactly [-1, 1] with A's definedness,
// whatever else A is: A is infinite, or the multiples of pi/2 it crosses
// take all four residues.
bool SinCosSpanPeriod(const rinterval& A);
rinterval Tan(const rinterval& A);
rinterval Atan(const rinterval& A);
rinterval Sinh(const rinterval& A);
rinterval Cosh(const rinterval& A);

// floor(x / (pi/2)) modulo 4, decided exactly for every finite double: the
// quadrant of x. Exposed for the tests.
int quadrantOf(double x);

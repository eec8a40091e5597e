// The value of one node from the values of its operands, shared by every
// evaluator (the recursive reference walks, the vector walks and the compiled
// programs) so that all of them perform the same operations on the same
// operands and agree to the last bit.
#pragma once

#include <cmath>
#include <limits>

#include "expression/node.h"
#include "interval/elementary.h"
#include "interval/interval.h"
#include "interval/rigorous.h"

namespace evalops {

// The point quotient is the platform's division, so a zero divisor gives an
// infinity or a NaN and sets the status flag the caller tests. The
// sanitizer's divide-by-zero check is meant for accidental divisions; this
// one is deliberate.
#if defined(__GNUC__) || defined(__clang__)
__attribute__((no_sanitize("float-divide-by-zero")))
#endif
inline double pointDivide(double a, double b) {
    return a / b;
}

// A whole-number exponent is truncated to a 32-bit integer first, so a
// negative base never hits a domain error; any other exponent is a real power.
inline double pointPower(double a, double b) {
    if (b == std::trunc(b)) return std::pow(a, static_cast<double>(toInt32(b)));
    return std::pow(a, b);
}

inline double pointBinary(char kind, double a, double b) {
    switch (kind) {
    case '+': return a + b;
    case '-': return a - b;
    case '*': return a * b;
    case '/': return pointDivide(a, b);
    case 'P': return pointPower(a, b);
    default: return std::numeric_limits<double>::quiet_NaN();
    }
}

inline double pointUnary(char kind, double a) {
    switch (kind) {
    case 'N': return 0.0 - a;  // the negation of 0.0 is +0.0
    case 'C': return std::cos(a);
    case 'S': return std::sin(a);
    case 'h': return std::cosh(a);
    case 'i': return std::sinh(a);
    case 'T': return std::tan(a);
    case 'A': return std::atan(a);
    case 'E': return std::exp(a);
    case 'L': return std::log(a);
    case 'R': return std::sqrt(a);
    case '2': return a * a;
    default: return std::numeric_limits<double>::quiet_NaN();
    }
}

// Only the lower bound of a single-number whole exponent counts (an empty
// exponent, which holds the number 0, counts as 0); a proper or fractional
// exponent interval takes the real power.
inline interval intervalPower(const interval& A, const interval& B) {
    if (!B.proper && B.inf == std::trunc(B.inf)) return Power(A, toInt32(B.lower()));
    return RealPower(A, B);
}

// The rigorous counterpart. A single whole exponent takes the whole power
// (defined for a negative base); any other exponent the real power.
inline constexpr double largestWholeExponent = 4611686018427387904.0;  // 2^62

inline bool isWholeExponent(const rinterval& B) {
    return !B.empty && B.lo == B.hi && B.lo == std::trunc(B.lo) && std::fabs(B.lo) < largestWholeExponent;
}

inline rinterval rigorousPower(const rinterval& A, const rinterval& B) {
    if (isWholeExponent(B)) return Power(A, static_cast<std::int64_t>(B.lo));
    return RealPower(A, B);
}

// What the two arithmetics name differently: the power node, negation (the
// nearest one computes 0 - A), and the square.
inline interval powerOf(const interval& A, const interval& B) { return intervalPower(A, B); }
inline rinterval powerOf(const rinterval& A, const rinterval& B) { return rigorousPower(A, B); }
inline interval negationOf(const interval& A) { return interval(0.0, 0.0) - A; }
inline rinterval negationOf(const rinterval& A) { return -A; }
inline interval squareOf(const interval& A) { return Power(A, 2); }
inline rinterval squareOf(const rinterval& A) { return Sqr(A); }

// The value of a node from its operands' values, in the arithmetic of V
// (interval or rinterval).
template <class V>
V binaryValue(char kind, const V& A, const V& B) {
    switch (kind) {
    case '+': return A + B;
    case '-': return A - B;
    case '*': return A * B;
    case '/': return A / B;
    case 'P': return powerOf(A, B);
    default: return V::emptySet();
    }
}

template <class V>
V unaryValue(char kind, const V& A) {
    switch (kind) {
    case 'N': return negationOf(A);
    case 'C': return Cos(A);
    case 'S': return Sin(A);
    case 'h': return Cosh(A);
    case 'i': return Sinh(A);
    case 'T': return Tan(A);
    case 'A': return Atan(A);
    case 'E': return Exp(A);
    case 'L': return Log(A);
    case 'R': return Sqrt(A);
    case '2': return squareOf(A);
    default: return V::emptySet();
    }
}

inline interval intervalBinary(char kind, const interval& A, const interval& B) {
    return binaryValue(kind, A, B);
}
inline interval intervalUnary(char kind, const interval& A) { return unaryValue(kind, A); }
inline rinterval rigorousBinary(char kind, const rinterval& A, const rinterval& B) {
    return binaryValue(kind, A, B);
}
inline rinterval rigorousUnary(char kind, const rinterval& A) { return unaryValue(kind, A); }

// Whether an operation can meet arguments outside its domain: a quotient, a
// logarithm, a square root, a tangent, or a power whose exponent is not a
// fixed whole number from 0 up.
inline bool isPartialKind(char kind) { return kind == '/' || kind == 'L' || kind == 'R' || kind == 'T' || kind == 'P'; }

// Variables bind by their whole name: only "x" reads x, every other name y.
inline bool readsX(const Node& n) { return n.nameIs("x"); }

}  // namespace evalops

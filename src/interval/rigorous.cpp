// Rigorous interval arithmetic: see rigorous.h.
//
// Every function here runs with the processor rounding upward. An upper bound
// is then the operation itself, and a lower bound is the negation of the
// operation on negated operands: -((-a) * b) is a * b rounded down. The
// negated operand goes through opaque(), so that the compiler cannot rewrite
// (-a) * b as -(a * b), which would round the wrong way; this file is also
// compiled with -frounding-math, so that nothing inexact is folded at compile
// time in nearest rounding.
//
// Bounds are never NaN: a lower bound is never +inf and an upper bound never
// -inf (rounding upward, a finite result never becomes -inf, and its
// negation never +inf), so inf - inf cannot occur in sums and differences;
// the products 0 * inf are read as 0, the limit that the enclosure needs.
#include "interval/rigorous.h"

#include "interval/recent_bounds.h"

#include <bit>
#include <cfenv>
#include <cstdint>
#include <cmath>

#if defined(__x86_64__) && defined(__SSE2__)
#include <immintrin.h>
#define KORRIM_MXCSR 1
#endif

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double maxDouble = std::numeric_limits<double>::max();

// A value the compiler must treat as unknown, so that no algebra moves a
// negation across the operation it belongs to.
inline double opaque(double x) {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    asm("" : "+x"(x));
#elif defined(__GNUC__)
    asm("" : "+r"(x));
#endif
    return x;
}

// The next double above x (x not NaN); +inf stays +inf.
inline double nextUp(double x) {
    if (x == inf) return x;
    if (x == 0) return std::numeric_limits<double>::denorm_min();
    std::uint64_t b = std::bit_cast<std::uint64_t>(x);
    b = x > 0 ? b + 1 : b - 1;
    return std::bit_cast<double>(b);
}
inline double nextDown(double x) { return -nextUp(-x); }

// x moved k doubles outward: the widening of a library result by its error
// bound in units in the last place.
// Far from 0 and from overflow, k steps are one addition to the bits (the
// order of the doubles of one sign is the order of their bits).
inline double ulpsUp(double x, int k) {
    std::uint64_t b = std::bit_cast<std::uint64_t>(x);
    if (x > 1e-300 && x < 1e300) return std::bit_cast<double>(b + static_cast<std::uint64_t>(k));
    if (x < -1e-300 && x > -1e300) return std::bit_cast<double>(b - static_cast<std::uint64_t>(k));
    for (int i = 0; i < k; ++i) x = nextUp(x);
    return x;
}
inline double ulpsDown(double x, int k) { return -ulpsUp(-x, k); }

// Error bounds of the mathematics library's functions, in ulps, as they are
// called here (rounding upward). The tests check every one against MPFR.
constexpr int expUlps = 2, logUlps = 2, atanUlps = 2, trigUlps = 2, hyperbolicUlps = 4, powUlps = 2;

// Products and quotients rounded up and down. A product 0 * inf is 0.
inline double mulUp(double a, double b) {
    const double p = a * b;
    return p == p ? p : 0.0;
}
inline double mulDown(double a, double b) {
    const double p = -(opaque(-a) * b);
    return p == p ? p : 0.0;
}
inline double divUp(double a, double b) { return a / b; }
inline double divDown(double a, double b) { return -(opaque(-a) / b); }

inline rinterval make(double lo, double hi, bool defined) { return {lo, hi, false, defined}; }

inline bool isZero(const rinterval& A) { return A.lo == 0 && A.hi == 0; }

// x to the power m >= 1 for x >= 0, by repeated squaring over the bits of m,
// every product rounded the same way.
double powUp(double x, std::int64_t m) {
    double r = 1.0, y = x;
    for (;;) {
        if (m & 1) r = mulUp(r, y);
        m >>= 1;
        if (m == 0) return r;
        y = mulUp(y, y);
    }
}
double powDown(double x, std::int64_t m) {
    double r = 1.0, y = x;
    for (;;) {
        if (m & 1) r = mulDown(r, y);
        m >>= 1;
        if (m == 0) return r;
        y = mulDown(y, y);
    }
}

// The first 1280 bits of 2/pi after the binary point, most significant first.
constexpr std::uint64_t twoOverPiBits[20] = {
    0xa2f9836e4e441529ULL, 0xfc2757d1f534ddc0ULL, 0xdb6295993c439041ULL, 0xfe5163abdebbc561ULL,
    0xb7246e3a424dd2e0ULL, 0x06492eea09d1921cULL, 0xfe1deb1cb129a73eULL, 0xe88235f52ebb4484ULL,
    0xe99c7026b45f7e41ULL, 0x3991d639835339f4ULL, 0x9c845f8bbdf9283bULL, 0x1ff897ffde05980fULL,
    0xef2f118b5a0a6d1fULL, 0x6d367ecf27cb09b7ULL, 0x4f463f669e5fea2dULL, 0x7527bac7ebe5f17bULL,
    0x3d0739f78a5292eaULL, 0x6bfb5fb11f8d5d08ULL, 0x56033046fc7b6babULL, 0xf0cfbc209af4361dULL,
};

// The 64 bits of 2/pi from bit i on (bit 1 is the first after the point).
std::uint64_t twoOverPiFrom(int i) {
    const int k = i - 1;  // 0-based
    const int w = k / 64, s = k % 64;
    const std::uint64_t hi = twoOverPiBits[w];
    if (s == 0) return hi;
    return (hi << s) | (twoOverPiBits[w + 1] >> (64 - s));
}

// floor(x * 2/pi) mod 4 for x >= 1.5, in integers: x = m * 2^e with m a
// 53-bit whole number, and x * 2/pi = m * sum b_i 2^(e - i). The bits with
// e - i >= 2 add multiples of 4 and are left out; the next 192 bits of 2/pi
// give the rest to within m * 2^-190 < 2^-137. No double lies closer than
// about 2^-61 to a multiple of pi/2 (in units of pi/2), so the whole part of
// the truncated product is the whole part of the exact one.
int quadrantOfPositive(double x) {
    // Moderate arguments first, in floating point: q = x * (2/pi) rounded
    // (in any direction) is within |q| * 2^-51 of the exact product, so when
    // q lies further than that from every whole number, its whole part is
    // the exact one. The margin is taken eight times larger, which also
    // covers the rounding of q +- margin.
    if (x < 0x1p40) {
        // x >= 1.5, so q - margin > 0 and truncation is the whole part.
        const double q = x * 0.6366197723675814;
        const double margin = q * 0x1p-48;
        const auto below = static_cast<std::int64_t>(q - margin);
        if (below == static_cast<std::int64_t>(q + margin)) return static_cast<int>(below & 3);
    }
    int exponent;
    const double f = std::frexp(x, &exponent);  // x = f * 2^exponent, 0.5 <= f < 1
    const auto m = static_cast<std::uint64_t>(std::ldexp(f, 53));
    const int e = exponent - 53;
    const int i0 = e - 1 > 1 ? e - 1 : 1;
    const std::uint64_t w[3] = {twoOverPiFrom(i0), twoOverPiFrom(i0 + 64), twoOverPiFrom(i0 + 128)};
    // P = m * W, W = w[0] w[1] w[2] (192 bits), as four 64-bit words p[0]
    // (most significant) to p[3].
    std::uint64_t p[4] = {0, 0, 0, 0};
    unsigned __int128 carry = 0;
    for (int k = 2; k >= 0; --k) {
        const unsigned __int128 t = static_cast<unsigned __int128>(m) * w[k] + carry;
        p[k + 1] = static_cast<std::uint64_t>(t);
        carry = t >> 64;
    }
    p[0] = static_cast<std::uint64_t>(carry);
    // The product's point lies s bits above its least significant bit.
    const int s = i0 + 191 - e;
    auto bit = [&p](int j) { return (p[3 - j / 64] >> (j % 64)) & 1u; };
    return static_cast<int>(bit(s) | (bit(s + 1) << 1));
}

// Extremes and poles inside [lo, hi]: the multiples m * pi/2 with
// q(lo) < m <= q(hi), where q = floor(x / (pi/2)). Holds how many there
// are (4 standing for "four or more"), the residue of q(lo) mod 4, and the
// residues mod 4 of the multiples crossed, one bit each.
struct Crossings {
    int count;
    int first;  // q(lo) mod 4; the multiples crossed have residues first+1, ...
    unsigned residues = 0;

    Crossings(int count_, int first_) : count(count_), first(first_) {
        for (int k = 1; k <= count && k <= 4; ++k) residues |= 1u << ((first + k) & 3);
    }
};

// crossings() with the bounds' quadrants r0 = q(lo) mod 4, r1 = q(hi) mod 4.
Crossings crossingsFrom(double lo, double hi, int r0, int r1) {
    if (!(hi - lo < 1e300)) return {4, 0};
    // d = q(hi) - q(lo) satisfies (d - 1) pi/2 < hi - lo < (d + 1) pi/2, an
    // open range of length 2 that holds two whole numbers, told apart by
    // their residues. t is (hi - lo) / (pi/2) within much less than 0.25.
    const double t = (hi - lo) * 0.6366197723675814;
    if (t >= 6) return {4, r0};
    // The smallest d >= max(floor(t) - 1, 0) with d = r1 - r0 mod 4 (for
    // t > -1 the conversion's truncation is floor; below, d starts at 0
    // either way).
    const int base = static_cast<int>(t) - 1;
    int d = base < 0 ? 0 : base;
    d += ((r1 - r0 - d) % 4 + 4) % 4;
    return {d >= 4 ? 4 : d, r0};
}

Crossings crossings(double lo, double hi) {
    if (!(hi - lo < 1e300)) return {4, 0};
    return crossingsFrom(lo, hi, quadrantOf(lo), quadrantOf(hi));
}

bool crosses(const Crossings& c, int residue) { return c.residues >> residue & 1u; }

double clampUnit(double v) { return v > 1 ? 1.0 : (v < -1 ? -1.0 : v); }

// The sine, cosine and quadrant of one bound. A thread that keeps recent
// bounds (see recent_bounds.h) keeps them in a small direct-mapped table; the
// library's results do not depend on when they are asked for (always
// rounding upward here), so a value from the table is the value a call
// would give.
struct BoundTrig {
    std::uint64_t bits = 0;
    double sine = 0, cosine = 0;
    int quadrant = -1;  // -1: the slot is unused
};

const BoundTrig& boundTrig(double x) {
    constexpr int slotBits = 10;
    thread_local BoundTrig table[1 << slotBits];
    const auto bits = std::bit_cast<std::uint64_t>(x);
    // Fibonacci hashing: bounds on a dyadic grid differ in few mantissa bits.
    BoundTrig& t = table[recentBoundsKept ? (bits * 0x9E3779B97F4A7C15ull) >> (64 - slotBits) : 0];
    if (recentBoundsKept && t.quadrant >= 0 && t.bits == bits) return t;
    ::sincos(x, &t.sine, &t.cosine);
    t.quadrant = quadrantOf(x);
    t.bits = bits;
    return t;
}

// The sine and cosine of an argument's bounds, and the extremes it crosses.
// Formulas take both of the same argument (x cos y and x sin y; -sin x and
// cos x), so each thread also keeps the last argument's whole.
struct SineCosine {
    std::uint64_t lo = 0, hi = 0;  // the bounds' bits
    bool valid = false;
    Crossings crossed{0, 0};
    double sine[2] = {0, 0}, cosine[2] = {0, 0};  // at lo, at hi
};

const SineCosine& sineCosineOf(double lo, double hi) {
    thread_local SineCosine last;
    const auto l = std::bit_cast<std::uint64_t>(lo), h = std::bit_cast<std::uint64_t>(hi);
    if (last.valid && last.lo == l && last.hi == h) return last;
    const BoundTrig& a = boundTrig(lo);
    last.sine[0] = a.sine;
    last.cosine[0] = a.cosine;
    const int r0 = a.quadrant;
    const BoundTrig& b = boundTrig(hi);  // may be a's slot: a is read already
    last.sine[1] = b.sine;
    last.cosine[1] = b.cosine;
    last.crossed = crossingsFrom(lo, hi, r0, b.quadrant);
    last.lo = l;
    last.hi = h;
    last.valid = true;
    return last;
}

// sin (phase 0) or cos (phase 1) over [lo, hi]: the maximum sits on the
// multiples of pi/2 with residue 1 - phase, the minimum on 3 - phase.
rinterval sineLike(const rinterval& A, int phase) {
    if (A.empty) return rinterval::emptySet();
    if (A.lo == -inf || A.hi == inf) return make(-1.0, 1.0, A.defined);
    const SineCosine& v = sineCosineOf(A.lo, A.hi);
    const Crossings& c = v.crossed;
    const double* f = phase == 0 ? v.sine : v.cosine;
    const double a = f[0], b = f[1];
    const double hi = crosses(c, (5 - phase) % 4) ? 1.0 : clampUnit(ulpsUp(a > b ? a : b, trigUlps));
    const double lo = crosses(c, (7 - phase) % 4) ? -1.0 : clampUnit(ulpsDown(a < b ? a : b, trigUlps));
    return make(lo, hi, A.defined);
}

}  // namespace

#ifdef KORRIM_MXCSR
// Rounding control: bits 13 and 14 of MXCSR; 10 is upward.
UpwardRounding::UpwardRounding() : saved_(_mm_getcsr()) { _mm_setcsr((saved_ & ~0x6000u) | 0x4000u); }
UpwardRounding::~UpwardRounding() { _mm_setcsr(saved_); }
bool roundingIsUpward() { return (_mm_getcsr() & 0x6000u) == 0x4000u; }
#else
UpwardRounding::UpwardRounding() : saved_(static_cast<unsigned>(std::fegetround())) { std::fesetround(FE_UPWARD); }
UpwardRounding::~UpwardRounding() { std::fesetround(static_cast<int>(saved_)); }
bool roundingIsUpward() { return std::fegetround() == FE_UPWARD; }
#endif

rinterval toRigorous(const interval& X) {
    if (X.empty) return rinterval::emptySet();
    return rinterval::bounds(X.lower(), X.upper());
}

rinterval constantEnclosure(double value, bool inexact) {
    if (!inexact) return rinterval::point(value);
    return rinterval::bounds(nextDown(value), nextUp(value));
}

rinterval operator+(const rinterval& A, const rinterval& B) {
    if (A.empty || B.empty) return rinterval::emptySet();
    return make(-(opaque(-A.lo) - B.lo), A.hi + B.hi, A.defined && B.defined);
}

rinterval operator-(const rinterval& A, const rinterval& B) {
    if (A.empty || B.empty) return rinterval::emptySet();
    return make(-(opaque(B.hi) - A.lo), A.hi - B.lo, A.defined && B.defined);
}

rinterval operator-(const rinterval& A) {
    if (A.empty) return rinterval::emptySet();
    return make(-A.hi, -A.lo, A.defined);
}

rinterval operator*(const rinterval& A, const rinterval& B) {
    if (A.empty || B.empty) return rinterval::emptySet();
    const double a = A.lo, c = A.hi, b = B.lo, d = B.hi;
    const bool defined = A.defined && B.defined;
    if (a >= 0) {
        if (b >= 0) return make(mulDown(a, b), mulUp(c, d), defined);
        if (d <= 0) return make(mulDown(c, b), mulUp(a, d), defined);
        return make(mulDown(c, b), mulUp(c, d), defined);
    }
    if (c <= 0) {
        if (b >= 0) return make(mulDown(a, d), mulUp(c, b), defined);
        if (d <= 0) return make(mulDown(c, d), mulUp(a, b), defined);
        return make(mulDown(a, d), mulUp(a, b), defined);
    }
    if (b >= 0) return make(mulDown(a, d), mulUp(c, d), defined);
    if (d <= 0) return make(mulDown(c, b), mulUp(a, b), defined);
    const double l1 = mulDown(a, d), l2 = mulDown(c, b), h1 = mulUp(a, b), h2 = mulUp(c, d);
    return make(l1 < l2 ? l1 : l2, h1 > h2 ? h1 : h2, defined);
}

rinterval operator/(const rinterval& A, const rinterval& B) {
    if (A.empty || B.empty) return rinterval::emptySet();
    const double a = A.lo, c = A.hi, b = B.lo, d = B.hi;
    const bool defined = A.defined && B.defined;
    if (b > 0) {
        if (a >= 0) return make(divDown(a, d), divUp(c, b), defined);
        if (c <= 0) return make(divDown(a, b), divUp(c, d), defined);
        return make(divDown(a, b), divUp(c, b), defined);
    }
    if (d < 0) {
        if (a >= 0) return make(divDown(c, d), divUp(a, b), defined);
        if (c <= 0) return make(divDown(c, b), divUp(a, d), defined);
        return make(divDown(c, d), divUp(a, d), defined);
    }
    // The divisor holds 0: the quotients over the rest of it.
    if (isZero(B)) return rinterval::emptySet();
    if (isZero(A)) return make(0.0, 0.0, false);
    if (b < 0 && d > 0) return make(-inf, inf, false);
    if (b == 0) {  // (0, d]
        if (a >= 0) return make(divDown(a, d), inf, false);
        if (c <= 0) return make(-inf, divUp(c, d), false);
        return make(-inf, inf, false);
    }
    // [b, 0)
    if (a >= 0) return make(-inf, divUp(a, b), false);
    if (c <= 0) return make(divDown(c, b), inf, false);
    return make(-inf, inf, false);
}

rinterval Hull(const rinterval& A, const rinterval& B) {
    if (A.empty) return B;
    if (B.empty) return A;
    return make(A.lo < B.lo ? A.lo : B.lo, A.hi > B.hi ? A.hi : B.hi, A.defined && B.defined);
}

rinterval Sqr(const rinterval& A) {
    if (A.empty) return rinterval::emptySet();
    const double a = A.lo, c = A.hi;
    if (a >= 0) return make(mulDown(a, a), mulUp(c, c), A.defined);
    if (c <= 0) return make(mulDown(c, c), mulUp(a, a), A.defined);
    const double h1 = mulUp(a, a), h2 = mulUp(c, c);
    return make(0.0, h1 > h2 ? h1 : h2, A.defined);
}

rinterval Power(const rinterval& A, std::int64_t n) {
    if (A.empty) return rinterval::emptySet();
    if (n == 0) return make(1.0, 1.0, A.defined);
    const std::int64_t m = n < 0 ? -n : n;  // callers keep |n| below 2^62
    rinterval P;
    if (m & 1) {
        // Odd: increasing; a negative bound's power is minus the power of its
        // magnitude.
        const double lo = A.lo >= 0 ? powDown(A.lo, m) : -powUp(-A.lo, m);
        const double hi = A.hi >= 0 ? powUp(A.hi, m) : -powDown(-A.hi, m);
        P = make(lo, hi, A.defined);
    } else {
        // Even: a function of the magnitude.
        double lo, hi;
        if (A.lo >= 0) {
            lo = powDown(A.lo, m);
            hi = powUp(A.hi, m);
        } else if (A.hi <= 0) {
            lo = powDown(-A.hi, m);
            hi = powUp(-A.lo, m);
        } else {
            lo = 0.0;
            hi = powUp(-A.lo > A.hi ? -A.lo : A.hi, m);
        }
        P = make(lo, hi, A.defined);
    }
    if (n > 0) return P;
    // Defined where the base is not 0: P may reach 0 by underflow alone.
    rinterval R = rinterval::point(1.0) / P;
    if (!R.empty) R.defined = A.defined && !(A.lo <= 0 && A.hi >= 0);
    return R;
}

namespace {

// pow for a positive base and a finite exponent, widened; a base that is 0
// stands for the limit from above.
double powCornerUp(double base, double e) {
    if (base == 0) return e > 0 ? 0.0 : (e == 0 ? 1.0 : inf);
    if (base == inf) return e > 0 ? inf : (e == 0 ? 1.0 : 0.0);
    return ulpsUp(std::pow(base, e), powUlps);
}
double powCornerDown(double base, double e) {
    if (base == 0) return e > 0 ? 0.0 : (e == 0 ? 1.0 : inf);
    if (base == inf) return e > 0 ? inf : (e == 0 ? 1.0 : 0.0);
    const double r = ulpsDown(std::pow(base, e), powUlps);
    return r < 0 ? 0.0 : r;
}

// base^E over base in [b0, b1] (0 <= b0 <= b1) and E = [e0, e1]: for a fixed
// exponent the power is monotone in the base, for a fixed base monotone in
// the exponent, so the extremes sit at the corners.
rinterval positivePower(double b0, double b1, double e0, double e1) {
    const double bs[2] = {b0, b1}, es[2] = {e0, e1};
    double lo = inf, hi = -inf;
    for (double b : bs)
        for (double e : es) {
            const double l = powCornerDown(b, e), h = powCornerUp(b, e);
            lo = l < lo ? l : lo;
            hi = h > hi ? h : hi;
        }
    return make(lo, hi, true);
}

bool holdsWholeNumber(const rinterval& E) { return std::floor(E.hi) >= E.lo; }

}  // namespace

rinterval RealPower(const rinterval& A, const rinterval& E) {
    if (A.empty || E.empty) return rinterval::emptySet();
    const bool inputsDefined = A.defined && E.defined;
    const double e0 = E.lo == -inf ? -maxDouble : E.lo, e1 = E.hi == inf ? maxDouble : E.hi;
    // A single whole exponent too large for a machine integer: every such
    // double is even, so the power is the power of the base's magnitude.
    if (E.lo == E.hi && std::floor(E.lo) == E.lo) {
        const double m0 = A.lo >= 0 ? A.lo : (A.hi <= 0 ? -A.hi : 0.0);
        const double m1 = -A.lo > A.hi ? -A.lo : A.hi;
        // The base 0 alone: 0 for a positive exponent, undefined otherwise.
        if (m1 == 0) return E.lo > 0 ? make(0.0, 0.0, inputsDefined) : rinterval::emptySet();
        rinterval r = positivePower(m0, m1, e0, e1);
        r.defined = inputsDefined && !(m0 == 0 && E.lo < 0);
        return r;
    }
    rinterval r = rinterval::emptySet();
    // The part with a positive base (a zero base counts as the limit).
    if (A.hi > 0) r = positivePower(A.lo > 0 ? A.lo : 0.0, A.hi, e0, e1);
    // A zero base: 0 for positive exponents (0^0 is not defined here).
    if (A.lo <= 0 && A.hi >= 0 && e1 > 0) r = Hull(r, rinterval::point(0.0));
    // A negative base is defined for whole exponents only: (-|a|)^k is
    // +-|a|^k.
    if (A.lo < 0 && holdsWholeNumber(E)) {
        const double m0 = A.hi < 0 ? -A.hi : 0.0, m1 = -A.lo;
        const rinterval M = positivePower(m0, m1, e0, e1);
        r = Hull(r, make(-M.hi, M.hi, true));
    }
    if (r.empty) return r;
    r.defined = inputsDefined && A.lo > 0;
    if (A.lo == 0 && e0 > 0) r.defined = inputsDefined;
    return r;
}

rinterval Sqrt(const rinterval& A) {
    if (A.empty || A.hi < 0) return rinterval::emptySet();
    const double hi = std::sqrt(A.hi);  // correctly rounded, here upward
    double lo = 0.0;
    if (A.lo > 0) {
        const double r = std::sqrt(A.lo);
        lo = r * r == A.lo ? r : nextDown(r);
    }
    return make(lo, hi, A.defined && A.lo >= 0);
}

rinterval Exp(const rinterval& A) {
    if (A.empty) return rinterval::emptySet();
    const double lo = ulpsDown(std::exp(A.lo), expUlps);
    const double hi = ulpsUp(std::exp(A.hi), expUlps);
    return make(lo < 0 ? 0.0 : lo, hi, A.defined);
}

rinterval Log(const rinterval& A) {
    if (A.empty || A.hi <= 0) return rinterval::emptySet();
    const double lo = A.lo > 0 ? ulpsDown(std::log(A.lo), logUlps) : -inf;
    return make(lo, ulpsUp(std::log(A.hi), logUlps), A.defined && A.lo > 0);
}

rinterval Sin(const rinterval& A) { return sineLike(A, 0); }
rinterval Cos(const rinterval& A) { return sineLike(A, 1); }

bool SinCosSpanPeriod(const rinterval& A) {
    if (A.empty) return false;
    if (A.lo == -inf || A.hi == inf) return true;
    return crossings(A.lo, A.hi).residues == 15u;
}

rinterval Tan(const rinterval& A) {
    if (A.empty) return rinterval::emptySet();
    if (A.lo == -inf || A.hi == inf) return make(-inf, inf, false);
    // A pole (k + 1/2) pi is a multiple of pi/2 with an odd residue.
    const Crossings c = crossings(A.lo, A.hi);
    if (crosses(c, 1) || crosses(c, 3)) return make(-inf, inf, false);
    const double lo = ulpsDown(std::tan(A.lo), trigUlps);
    const double hi = ulpsUp(std::tan(A.hi), trigUlps);
    return make(lo, hi, A.defined);
}

rinterval Atan(const rinterval& A) {
    if (A.empty) return rinterval::emptySet();
    return make(ulpsDown(std::atan(A.lo), atanUlps), ulpsUp(std::atan(A.hi), atanUlps), A.defined);
}

rinterval Sinh(const rinterval& A) {
    if (A.empty) return rinterval::emptySet();
    return make(ulpsDown(std::sinh(A.lo), hyperbolicUlps), ulpsUp(std::sinh(A.hi), hyperbolicUlps), A.defined);
}

rinterval Cosh(const rinterval& A) {
    if (A.empty) return rinterval::emptySet();
    double lo, hi;
    if (A.lo >= 0) {
        lo = ulpsDown(std::cosh(A.lo), hyperbolicUlps);
        hi = ulpsUp(std::cosh(A.hi), hyperbolicUlps);
    } else if (A.hi <= 0) {
        lo = ulpsDown(std::cosh(A.hi), hyperbolicUlps);
        hi = ulpsUp(std::cosh(A.lo), hyperbolicUlps);
    } else {
        lo = 1.0;
        hi = ulpsUp(std::cosh(-A.lo > A.hi ? A.lo : A.hi), hyperbolicUlps);
    }
    return make(lo < 1 ? 1.0 : lo, hi, A.defined);
}

int quadrantOf(double x) {
    if (x == 0 || (x > 0 && x < 1.5)) return 0;
    if (x < 0 && x > -1.5) return 3;
    if (x > 0) return quadrantOfPositive(x);
    // x < 0: floor(x / (pi/2)) = -floor(|x| / (pi/2)) - 1, since no nonzero
    // double is a multiple of pi/2.
    return 3 - quadrantOfPositive(-x);
}

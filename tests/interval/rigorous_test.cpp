// The rigorous interval arithmetic checked against MPFI and MPFR.
//
// For every operation and argument the reference is the tightest pair of
// doubles around the exact range of the operation over the part of the
// arguments where it is defined (MPFI at 53 bits rounds each bound outward
// once, which gives exactly that pair), plus whether the operation is defined
// on all of the arguments. Each rigorous result must
//   - enclose the reference (containment),
//   - lie at most a stated number of doubles outside it (tightness),
//   - be empty exactly when the operation is defined nowhere on the arguments,
//   - carry `defined` = the arguments' flags and the operation's definedness.
// The rigorous operations run inside an UpwardRounding scope; the references
// are computed outside of it.
//
// Stated tightness, in doubles between a rigorous bound and the tight one:
//   0 for negation and Hull (toRigorous is checked for equality);
//   1 for constantEnclosure (the two doubles around an inexact decimal);
//   4 for + - * / Sqr Sqrt Exp Log Atan Sin Cos Tan, and RealPower with a
//     base >= 0;
//   8 for Sinh and Cosh (the library's own error in upward rounding plus the
//     widening that covers it);
//   Power(A, n): 4 for |n| <= 2, otherwise 2|n| (each product of the squaring
//     loop is rounded outward once, and squaring doubles the relative error);
//     for n < 0 a bound may also lie within 2^-1022 of a tight bound smaller
//     than that in magnitude (the reciprocal of a power that overflowed);
//   RealPower with a base reaching below 0: no tightness (the whole
//     exponents' part is enclosed by [-M, M], M the largest |x|^y), only
//     containment, emptiness and the flag.
#include <gmp.h>
#include <gtest/gtest.h>
#include <mpfi.h>
#include <mpfr.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "interval/interval.h"
#include "interval/rigorous.h"

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double maxD = std::numeric_limits<double>::max();
constexpr double tiny = std::numeric_limits<double>::denorm_min();
constexpr double minNormal = std::numeric_limits<double>::min();

double up(double x, int n = 1) {
    for (int i = 0; i < n; ++i) x = std::nextafter(x, inf);
    return x;
}
double down(double x, int n = 1) {
    for (int i = 0; i < n; ++i) x = std::nextafter(x, -inf);
    return x;
}

// Doubles in order as integers: the difference of two is the number of
// doubles between them (+0 and -0 count as one).
std::int64_t ord(double x) {
    const auto b = std::bit_cast<std::int64_t>(x);
    return b < 0 ? -(b & std::numeric_limits<std::int64_t>::max()) : b;
}
// Doubles from `from` up to `to` (saturated: -inf to +inf does not fit).
std::int64_t doublesBetween(double from, double to) {
    const __int128 d = static_cast<__int128>(ord(to)) - ord(from);
    return d > std::numeric_limits<std::int64_t>::max() ? std::numeric_limits<std::int64_t>::max()
                                                        : static_cast<std::int64_t>(d);
}
std::int64_t outsideBelow(double got, double want) { return got < want ? doublesBetween(got, want) : 0; }
std::int64_t outsideAbove(double got, double want) { return got > want ? doublesBetween(want, got) : 0; }

std::string hex(double x) {
    char b[64];
    std::snprintf(b, sizeof b, "%a", x);
    return b;
}
std::string show(double lo, double hi) {
    char b[160];
    std::snprintf(b, sizeof b, "[%a, %a] (%.17g, %.17g)", lo, hi, lo, hi);
    return b;
}
std::string show(const rinterval& X) {
    if (X.empty) return "empty";
    return show(X.lo, X.hi) + (X.defined ? "" : " undefined");
}

// ---------------------------------------------------------------------------
// Multiple precision helpers

struct Fr {
    mpfr_t v;
    explicit Fr(mpfr_prec_t prec = 53) { mpfr_init2(v, prec); }
    Fr(double x, mpfr_prec_t prec) {
        mpfr_init2(v, prec);
        mpfr_set_d(v, x, MPFR_RNDN);
    }
    ~Fr() { mpfr_clear(v); }
    Fr(const Fr&) = delete;
    Fr& operator=(const Fr&) = delete;
};

struct Fi {
    mpfi_t v;
    Fi() { mpfi_init2(v, 53); }
    Fi(double lo, double hi) {
        mpfi_init2(v, 53);
        mpfi_interv_d(v, lo, hi);
    }
    ~Fi() { mpfi_clear(v); }
    Fi(const Fi&) = delete;
    Fi& operator=(const Fi&) = delete;
    double lo() const { return mpfr_get_d(&v->left, MPFR_RNDD); }
    double hi() const { return mpfr_get_d(&v->right, MPFR_RNDU); }
};

// A double function value rounded down and up: f(x) for a 53-bit MPFR function.
using MpfrFn = int (*)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t);
std::pair<double, double> valueAt(MpfrFn f, double x) {
    Fr a(x, 53), r(53);
    f(r.v, a.v, MPFR_RNDD);
    const double lo = mpfr_get_d(r.v, MPFR_RNDD);
    f(r.v, a.v, MPFR_RNDU);
    return {lo, mpfr_get_d(r.v, MPFR_RNDU)};
}

// floor(x / (pi/2)) for a finite double, decided with enough bits of pi that
// the bracket of the computed quotient has one floor.
void halfPiIndex(mpz_t q, double x) {
    int e = 0;
    std::frexp(x, &e);
    for (mpfr_prec_t prec = std::max(e, 0) + 200;; prec *= 2) {
        Fr halfPi(prec), t(prec), lo(prec + 16), hi(prec + 16), err(prec);
        mpfr_const_pi(halfPi.v, MPFR_RNDN);
        mpfr_div_2ui(halfPi.v, halfPi.v, 1, MPFR_RNDN);
        mpfr_set_d(t.v, x, MPFR_RNDN);
        mpfr_div(t.v, t.v, halfPi.v, MPFR_RNDN);
        // Relative error of t: below 2^(2 - prec).
        mpfr_abs(err.v, t.v, MPFR_RNDN);
        mpfr_div_2ui(err.v, err.v, static_cast<unsigned long>(prec - 4), MPFR_RNDN);
        mpfr_sub(lo.v, t.v, err.v, MPFR_RNDD);
        mpfr_add(hi.v, t.v, err.v, MPFR_RNDU);
        mpz_t a, b;
        mpz_inits(a, b, nullptr);
        mpfr_get_z(a, lo.v, MPFR_RNDD);
        mpfr_get_z(b, hi.v, MPFR_RNDD);
        const bool decided = mpz_cmp(a, b) == 0;
        if (decided) mpz_set(q, a);
        mpz_clears(a, b, nullptr);
        if (decided) return;
    }
}

int quadrantReference(double x) {
    mpz_t q;
    mpz_init(q);
    halfPiIndex(q, x);
    const int r = static_cast<int>(mpz_fdiv_ui(q, 4));
    mpz_clear(q);
    return r;
}

// The doubles just below and just above k*pi/2 (k != 0).
std::pair<double, double> aroundMultiple(const mpz_t k) {
    const mpfr_prec_t prec = static_cast<mpfr_prec_t>(mpz_sizeinbase(k, 2)) + 200;
    Fr m(prec);
    mpfr_const_pi(m.v, MPFR_RNDN);
    mpfr_mul_z(m.v, m.v, k, MPFR_RNDN);
    mpfr_div_2ui(m.v, m.v, 1, MPFR_RNDN);
    return {mpfr_get_d(m.v, MPFR_RNDD), mpfr_get_d(m.v, MPFR_RNDU)};
}
std::pair<double, double> aroundMultiple(long k) {
    mpz_t z;
    mpz_init_set_si(z, k);
    auto r = aroundMultiple(z);
    mpz_clear(z);
    return r;
}

// Doubles q * 2^e that lie closer to a multiple of pi/2 than any double with
// a smaller significand: q runs over the continued fraction denominators of
// 2^e / (pi/2) up to 2^53.
std::vector<double> closeToMultiples(int e) {
    const mpfr_prec_t prec = std::max(e, 0) + 400;
    Fr f(prec), halfPi(prec), one(prec);
    mpfr_const_pi(halfPi.v, MPFR_RNDN);
    mpfr_div_2ui(halfPi.v, halfPi.v, 1, MPFR_RNDN);
    mpfr_set_ui_2exp(f.v, 1, e, MPFR_RNDN);
    mpfr_div(f.v, f.v, halfPi.v, MPFR_RNDN);
    mpfr_frac(f.v, f.v, MPFR_RNDN);
    std::vector<double> out;
    std::uint64_t qPrev = 0, q = 1;
    for (int i = 0; i < 80 && !mpfr_zero_p(f.v); ++i) {
        mpfr_ui_div(f.v, 1, f.v, MPFR_RNDN);
        const unsigned long a = mpfr_get_ui(f.v, MPFR_RNDD);
        mpfr_frac(f.v, f.v, MPFR_RNDN);
        const unsigned __int128 next = static_cast<unsigned __int128>(a) * q + qPrev;
        if (next >= (static_cast<unsigned __int128>(1) << 53)) break;
        qPrev = q;
        q = static_cast<std::uint64_t>(next);
        if (q >= (1u << 12)) out.push_back(std::ldexp(static_cast<double>(q), e));
    }
    return out;
}

// ---------------------------------------------------------------------------
// References

// The tight double enclosure of the exact range over the part of the
// arguments where the operation is defined (`empty` when that part is empty),
// and whether the operation is defined on all of the arguments.
struct Ref {
    bool empty = false;
    double lo = 0;
    double hi = 0;
    bool defined = true;
};
Ref nowhere() { return {true, 0, 0, false}; }
Ref fromMpfi(const Fi& r, bool defined = true) { return {false, r.lo(), r.hi(), defined}; }

// Collects the hull of pieces of a range.
struct Range {
    bool any = false;
    double lo = inf, hi = -inf;
    void add(double l, double h) {
        any = true;
        lo = std::min(lo, l);
        hi = std::max(hi, h);
    }
    Ref ref(bool defined) const { return any ? Ref{false, lo, hi, defined} : nowhere(); }
};

using MpfiFn = int (*)(mpfi_ptr, mpfi_srcptr);
Ref mpfiUnary(MpfiFn f, double a, double c) {
    Fi x(a, c), r;
    f(r.v, x.v);
    return fromMpfi(r);
}
using MpfiFn2 = int (*)(mpfi_ptr, mpfi_srcptr, mpfi_srcptr);
Ref mpfiBinary(MpfiFn2 f, double a, double c, double b, double d) {
    Fi x(a, c), y(b, d), r;
    f(r.v, x.v, y.v);
    return fromMpfi(r);
}

Ref refNeg(double a, double c) { return {false, -c, -a, true}; }
Ref refSqr(double a, double c) { return mpfiUnary(mpfi_sqr, a, c); }
Ref refExp(double a, double c) { return mpfiUnary(mpfi_exp, a, c); }
Ref refAtan(double a, double c) { return mpfiUnary(mpfi_atan, a, c); }
Ref refSin(double a, double c) { return mpfiUnary(mpfi_sin, a, c); }
Ref refCos(double a, double c) { return mpfiUnary(mpfi_cos, a, c); }
Ref refSinh(double a, double c) { return mpfiUnary(mpfi_sinh, a, c); }
Ref refCosh(double a, double c) { return mpfiUnary(mpfi_cosh, a, c); }

Ref refSqrt(double a, double c) {
    if (c < 0) return nowhere();
    Ref r = mpfiUnary(mpfi_sqrt, std::max(a, 0.0), c);
    r.defined = a >= 0;
    return r;
}

Ref refLog(double a, double c) {
    if (c <= 0) return nowhere();
    Range r;
    r.add(a > 0 ? valueAt(mpfr_log, a).first : -inf, valueAt(mpfr_log, c).second);
    return r.ref(a > 0);
}

// Whether [a, c] holds a pole (k + 1/2) pi of the tangent.
bool holdsPole(double a, double c) {
    if (std::isinf(a) || std::isinf(c)) return true;
    mpz_t qa, qc, gap;
    mpz_inits(qa, qc, gap, nullptr);
    halfPiIndex(qa, a);
    halfPiIndex(qc, c);
    // Poles j pi/2 (j odd) in (a, c] are those with qa < j <= qc.
    mpz_sub(gap, qc, qa);
    const bool pole = mpz_cmp_ui(gap, 2) >= 0 || (mpz_cmp_ui(gap, 1) == 0 && mpz_odd_p(qc));
    mpz_clears(qa, qc, gap, nullptr);
    return pole;
}

Ref refTan(double a, double c) {
    if (holdsPole(a, c)) return {false, -inf, inf, false};
    return {false, valueAt(mpfr_tan, a).first, valueAt(mpfr_tan, c).second, true};
}

// x^n over [p, q], where x^n is continuous and monotone (p and q of one sign;
// a zero bound carries the sign of the side it stands for, so that a negative
// n gives the infinite limit there).
// n is a whole number, possibly beyond the machine integers.
void powerPiece(Range& r, double p, double q, double n) {
    Fr x(53), y(n, 53), v(53);
    double lo = inf, hi = -inf;
    for (double b : {p, q}) {
        mpfr_set_d(x.v, b, MPFR_RNDN);
        mpfr_pow(v.v, x.v, y.v, MPFR_RNDD);
        lo = std::min(lo, mpfr_get_d(v.v, MPFR_RNDD));
        mpfr_pow(v.v, x.v, y.v, MPFR_RNDU);
        hi = std::max(hi, mpfr_get_d(v.v, MPFR_RNDU));
    }
    r.add(lo, hi);
}

void powerRange(Range& r, double a, double c, double n) {
    if (n == 0) {
        r.add(1, 1);
        return;
    }
    if (a < 0) powerPiece(r, a, c < 0 ? c : -0.0, n);
    if (c > 0) powerPiece(r, a > 0 ? a : 0.0, c, n);
    if (a == 0 && c == 0 && n > 0) r.add(0, 0);
}

Ref refPower(double a, double c, double n) {
    Range r;
    powerRange(r, a, c, n);
    return r.ref(!(n < 0 && a <= 0 && c >= 0));
}

// A^E: positive bases with every exponent (the range is spanned by the four
// corners, as x^y is monotone along every edge and has no interior extremum
// but the saddle at (1, 0)); the base 0 with exponents > 0; negative bases
// with whole exponents. Undefined are the points with a negative base and an
// exponent that is not whole, and the base 0 with an exponent <= 0.
Ref refRealPower(double a, double c, double e1, double e2) {
    Range r;
    if (c > 0) {
        Fr x(53), y(53), v(53);
        for (double base : {a > 0 ? a : 0.0, c}) {
            for (double ex : {e1, e2}) {
                mpfr_set_d(x.v, base, MPFR_RNDN);
                mpfr_set_d(y.v, ex, MPFR_RNDN);
                mpfr_pow(v.v, x.v, y.v, MPFR_RNDD);
                const double lo = mpfr_get_d(v.v, MPFR_RNDD);
                mpfr_pow(v.v, x.v, y.v, MPFR_RNDU);
                r.add(lo, mpfr_get_d(v.v, MPFR_RNDU));
            }
        }
    }
    if (a <= 0 && c >= 0 && e2 > 0) r.add(0, 0);
    if (a < 0) {
        const double first = std::ceil(e1), last = std::floor(e2);
        if (last - first > 4000) std::abort();  // cases are built to stay small
        for (double n = first; n <= last; ++n) {
            powerRange(r, a, c < 0 ? c : -0.0, n);
            if (n + 1 == n) break;  // beyond 2^53 one whole number stands alone
        }
    }
    const bool singleWhole = e1 == e2 && e1 == std::floor(e1);
    return r.ref(!(a < 0 && !singleWhole) && !(a <= 0 && c >= 0 && e1 <= 0));
}

Ref refAdd(double a, double c, double b, double d) { return mpfiBinary(mpfi_add, a, c, b, d); }
Ref refSub(double a, double c, double b, double d) { return mpfiBinary(mpfi_sub, a, c, b, d); }
Ref refMul(double a, double c, double b, double d) { return mpfiBinary(mpfi_mul, a, c, b, d); }

// {x / y : x in [a, c], 0 < y <= d}, closed.
void quotientOverPositive(Range& r, double a, double c, double d) {
    Fr x(53), y(d, 53), v(53);
    double lo = -inf, hi = inf;
    if (a >= 0) {
        mpfr_set_d(x.v, a, MPFR_RNDN);
        mpfr_div(v.v, x.v, y.v, MPFR_RNDD);
        lo = mpfr_get_d(v.v, MPFR_RNDD);
    }
    if (c <= 0) {
        mpfr_set_d(x.v, c, MPFR_RNDN);
        mpfr_div(v.v, x.v, y.v, MPFR_RNDU);
        hi = mpfr_get_d(v.v, MPFR_RNDU);
    }
    r.add(lo, hi);
}

Ref refDiv(double a, double c, double b, double d) {
    if (b == 0 && d == 0) return nowhere();
    if (b > 0 || d < 0) return mpfiBinary(mpfi_div, a, c, b, d);
    Range r;
    if (d > 0) quotientOverPositive(r, a, c, d);
    if (b < 0) {
        Range neg;  // A / [b, 0) = -(A / (0, -b])
        quotientOverPositive(neg, a, c, -b);
        r.add(-neg.hi, -neg.lo);
    }
    return r.ref(false);
}

Ref refHull(double a, double c, double b, double d) { return {false, std::min(a, b), std::max(c, d), true}; }

// ---------------------------------------------------------------------------
// Checking

template <class F>
rinterval upward(F f) {
    rinterval r;
    {
        UpwardRounding scope;
        r = f();
        if (!roundingIsUpward()) ADD_FAILURE() << "the operation left the upward rounding";
    }
    return r;
}

// Results of one operation over many rows: the worst distances outside the
// tight enclosure, and the first faults in full.
struct Tally {
    std::string name;
    std::int64_t allowed;  // doubles a bound may lie outside the tight enclosure
    // Also accepted: a bound within 2^-1022 of a tight bound below 2^-1022 in
    // magnitude (the reciprocal of an overflowed power is 1/DBL_MAX).
    bool subnormalSlack = false;
    // Only containment, emptiness and the flag are checked, not tightness.
    bool containmentOnly = false;
    long rows = 0;
    long faults = 0;
    long slackUsed = 0;
    std::int64_t worstBelow = 0, worstAbove = 0;
    std::string worstRow;

    Tally(std::string n, std::int64_t ulps, bool slack = false)
        : name(std::move(n)), allowed(ulps), subnormalSlack(slack) {}
    Tally(const Tally&) = delete;
    ~Tally() {
        std::printf("[ measured ] %-14s %7ld rows, %ld faults; bounds at most %lld / %lld doubles outside (%s %lld)",
                    name.c_str(), rows, faults, static_cast<long long>(worstBelow),
                    static_cast<long long>(worstAbove), containmentOnly ? "not checked, stated" : "allowed",
                    static_cast<long long>(allowed));
        if (slackUsed > 0) std::printf(", %ld bounds within 2^-1022 of a subnormal one", slackUsed);
        if (!worstRow.empty()) std::printf("; worst: %s", worstRow.c_str());
        std::printf("\n");
    }

    // Whether a bound `outside` doubles outside the tight bound `want` is
    // close enough; counts it into the measurements.
    bool closeEnough(double got, double want, std::int64_t outside) {
        if (outside <= allowed || containmentOnly) return true;
        if (subnormalSlack && std::fabs(want) < minNormal && std::fabs(got - want) <= minNormal) {
            ++slackUsed;
            return true;
        }
        return false;
    }

    // The arguments are described only when a row needs it: formatting every
    // row would cost more than checking it.
    using Describe = std::function<std::string()>;

    void fault(const std::string& what, const Describe& args, const rinterval& got, const Ref& want) {
        if (++faults > 12) return;
        ADD_FAILURE() << name << " " << what << "\n  arguments: " << args() << "\n  got:       " << show(got)
                      << "\n  reference: " << (want.empty ? "empty" : show(want.lo, want.hi))
                      << (want.defined ? "" : " undefined");
    }

    void check(const Describe& args, const rinterval& got, const Ref& want, bool argsDefined) {
        ++rows;
        if (want.empty || got.empty) {
            if (!want.empty) fault("is empty, but the operation is defined on part of the arguments", args, got, want);
            else if (!got.empty) fault("is not empty, but the operation is defined nowhere on the arguments", args, got, want);
            else if (got.defined) fault("is empty and yet marked defined", args, got, want);
            return;
        }
        if (std::isnan(got.lo) || std::isnan(got.hi) || got.lo > got.hi || got.lo == inf || got.hi == -inf) {
            fault("is malformed", args, got, want);
            return;
        }
        if (got.lo > want.lo || got.hi < want.hi) {
            fault("does not contain the range", args, got, want);
            return;
        }
        std::int64_t below = outsideBelow(got.lo, want.lo), above = outsideAbove(got.hi, want.hi);
        const bool close = closeEnough(got.lo, want.lo, below) && closeEnough(got.hi, want.hi, above);
        if (below > allowed && close && !containmentOnly) below = 0;  // accepted by the subnormal allowance
        if (above > allowed && close && !containmentOnly) above = 0;
        if (std::max(below, above) > std::max(worstBelow, worstAbove)) worstRow = args();
        worstBelow = std::max(worstBelow, below);
        worstAbove = std::max(worstAbove, above);
        if (!close) fault("is looser than allowed", args, got, want);
        if (got.defined != (argsDefined && want.defined)) fault("has the wrong `defined` flag", args, got, want);
    }
};

struct Unary {
    std::string name;
    std::function<rinterval(const rinterval&)> rig;
    std::function<Ref(double, double)> ref;
    std::int64_t ulps;
    bool subnormalSlack = false;
};

struct Binary {
    std::string name;
    std::function<rinterval(const rinterval&, const rinterval&)> rig;
    std::function<Ref(double, double, double, double)> ref;
    std::int64_t ulps;
};

bool wellFormed(double lo, double hi) { return lo <= hi && lo != inf && hi != -inf; }

// One argument under its identities: as given, mirrored, and flagged as not
// defined everywhere (which must change the flag and nothing else).
void checkUnary(Tally& t, const Unary& op, double a, double c) {
    if (!wellFormed(a, c)) return;
    for (const std::pair<double, double>& arg : {std::pair{a, c}, std::pair{-c, -a}}) {
        // Plain variables, not a structured binding: clang 14 cannot capture one.
        const double lo = arg.first, hi = arg.second;
        const rinterval X = rinterval::bounds(lo, hi);
        const rinterval got = upward([&] { return op.rig(X); });
        const auto args = [lo, hi] { return show(lo, hi); };
        t.check(args, got, op.ref(lo, hi), true);
        rinterval U = X;
        U.defined = false;
        const rinterval flagged = upward([&] { return op.rig(U); });
        if (flagged.defined || flagged.empty != got.empty ||
            (!got.empty && (flagged.lo != got.lo || flagged.hi != got.hi)))
            t.fault("changes more than the flag for an argument not defined everywhere",
                    [&] { return args() + " undefined"; }, flagged,
                    Ref{got.empty, got.lo, got.hi, false});
    }
}

// A pair of arguments under its identities: every combination of mirrored
// arguments, both orders, and each argument flagged as not defined everywhere.
void checkBinary(Tally& t, const Binary& op, double a, double c, double b, double d) {
    if (!wellFormed(a, c) || !wellFormed(b, d)) return;
    const std::pair<double, double> xs[] = {{a, c}, {-c, -a}};
    const std::pair<double, double> ys[] = {{b, d}, {-d, -b}};
    for (const auto& x : xs) {
        for (const auto& y : ys) {
            for (bool swap : {false, true}) {
                const double l1 = (swap ? y : x).first, h1 = (swap ? y : x).second;
                const double l2 = (swap ? x : y).first, h2 = (swap ? x : y).second;
                const rinterval A = rinterval::bounds(l1, h1), B = rinterval::bounds(l2, h2);
                const rinterval got = upward([&] { return op.rig(A, B); });
                const auto args = [&] { return show(l1, h1) + " and " + show(l2, h2); };
                const Ref want = op.ref(l1, h1, l2, h2);
                t.check(args, got, want, true);
                rinterval UA = A, UB = B;
                UA.defined = false;
                UB.defined = false;
                t.check([&] { return args() + ", the first not defined everywhere"; },
                        upward([&] { return op.rig(UA, B); }), want, false);
                t.check([&] { return args() + ", the second not defined everywhere"; },
                        upward([&] { return op.rig(A, UB); }), want, false);
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Arguments

// Deterministic random doubles and intervals (fixed seeds, no library
// distributions, so that a failure reproduces everywhere).
class Gen {
public:
    explicit Gen(std::uint64_t seed) : rng_(seed) {}
    std::uint64_t below(std::uint64_t n) { return rng_() % n; }
    int between(int lo, int hi) { return lo + static_cast<int>(below(static_cast<std::uint64_t>(hi - lo + 1))); }
    bool chance(int oneIn) { return below(static_cast<std::uint64_t>(oneIn)) == 0; }

    // |x| in [2^emin, 2^(emax+1)) with a random 53-bit significand (rounded
    // where that range reaches the subnormals).
    double magnitude(int emin, int emax) {
        const double m = static_cast<double>((rng_() >> 11) | (std::uint64_t{1} << 52));
        return std::ldexp(m, between(emin, emax) - 52);
    }
    double number(int emin, int emax, bool negatives = true) {
        const double x = magnitude(emin, emax);
        return negatives && chance(2) ? -x : x;
    }

    // An interval with bounds of magnitudes in [2^emin, 2^emax]: points, a few
    // ulps wide, relatively narrow, independent bounds, across 0, unbounded.
    std::pair<double, double> interval(int emin, int emax, bool negatives = true) {
        const double x = number(emin, emax, negatives);
        double y = x;
        switch (below(16)) {
        case 0:
        case 1: break;
        case 2:
        case 3: y = up(x, between(1, 4)); break;
        case 4:
        case 5:
        case 6:
        case 7: y = x + std::fabs(x) * std::ldexp(1.0, -between(1, 50)); break;
        case 14:
            if (negatives) return chance(2) ? std::pair{-inf, x} : std::pair{x, inf};
            return {x, inf};
        case 15:
            if (negatives) return {-std::fabs(x), magnitude(emin, emax)};
            y = magnitude(emin, emax);
            break;
        default: y = number(emin, emax, negatives); break;
        }
        return {std::min(x, y), std::max(x, y)};
    }

private:
    std::mt19937_64 rng_;
};

// Bounds that have caught interval arithmetic out before: zeros, subnormals,
// the edges of the normal range, ulps around 1, multiples of pi/2, the
// overflow thresholds of exp, sinh and cosh, integers beyond 2^53, huge and
// infinite values.
std::vector<double> specialBounds() {
    const double positive[] = {0.0,        tiny,   2 * tiny,     down(minNormal), minNormal,     1e-300,
                               1e-20,      0.5,    down(1.0),    1.0,             up(1.0),       1.5707963267948966,
                               2.0,        3.141592653589793,    4.71238898038469, 10.0,         20.0,
                               100.0,      709.782712893384,     709.7827128933841, 710.4758600739439,
                               710.475860073944,  1e10,          9007199254740992.0, 9007199254740994.0, 1e22,
                               1e100,      1e300,  down(maxD),   maxD,            inf};
    std::vector<double> v;
    for (double x : positive) {
        v.push_back(x);
        if (x != 0) v.push_back(-x);
    }
    std::sort(v.begin(), v.end());
    return v;
}

// All intervals with both bounds in `bounds`.
std::vector<std::pair<double, double>> allIntervals(const std::vector<double>& bounds) {
    std::vector<std::pair<double, double>> out;
    for (std::size_t i = 0; i < bounds.size(); ++i)
        for (std::size_t j = i; j < bounds.size(); ++j)
            if (wellFormed(bounds[i], bounds[j])) out.push_back({bounds[i], bounds[j]});
    return out;
}

// ---------------------------------------------------------------------------
// Scope and conversions

// The scope must round the processor's own double arithmetic upward (which
// is what the library functions called inside it see), nest, and restore.
TEST(RigorousRounding, ScopeSetsUpwardRoundingAndRestoresTheOuterMode) {
    volatile double step = 0x1p-60;  // volatile: computed at run time
    ASSERT_FALSE(roundingIsUpward());
    {
        UpwardRounding outer;
        EXPECT_TRUE(roundingIsUpward());
        EXPECT_EQ(1.0 + step, up(1.0));
        EXPECT_EQ(-1.0 - step, -1.0);
        {
            UpwardRounding inner;
            EXPECT_TRUE(roundingIsUpward());
        }
        EXPECT_TRUE(roundingIsUpward());
        EXPECT_EQ(1.0 + step, up(1.0));
    }
    EXPECT_FALSE(roundingIsUpward());
    EXPECT_EQ(1.0 + step, 1.0);
}

TEST(RigorousConversion, ToRigorousTakesTheBoundsThroughTheAccessors) {
    struct Row {
        interval X;
        bool empty;
        double lo, hi;
    };
    const Row rows[] = {
        {interval(1.0, 3.0), false, 1, 3},   {interval(2.0), false, 2, 2},  // sup holds -999 here
        {interval(-5.0, -5.0), false, -5, -5}, {interval(-bigBound, bigBound), false, -bigBound, bigBound},
        {interval::emptySet(), true, 0, 0},
    };
    for (const Row& r : rows) {
        const rinterval got = upward([&] { return toRigorous(r.X); });
        EXPECT_EQ(got.empty, r.empty);
        if (r.empty) continue;
        EXPECT_EQ(got.lo, r.lo);
        EXPECT_EQ(got.hi, r.hi);
        EXPECT_TRUE(got.defined);
    }
}

// Exact rational value of a decimal text.
void decimalValue(mpq_t q, const std::string& text) {
    std::string digits;
    long exponent = 0;
    bool negative = false, point = false;
    std::size_t i = 0;
    if (text[i] == '-' || text[i] == '+') negative = text[i++] == '-';
    for (; i < text.size() && text[i] != 'e' && text[i] != 'E'; ++i) {
        if (text[i] == '.') point = true;
        else {
            digits += text[i];
            if (point) --exponent;
        }
    }
    if (i < text.size()) exponent += std::stol(text.substr(i + 1));
    mpz_t num, pow;
    mpz_inits(num, pow, nullptr);
    mpz_set_str(num, digits.c_str(), 10);
    if (negative) mpz_neg(num, num);
    mpz_ui_pow_ui(pow, 10, static_cast<unsigned long>(std::labs(exponent)));
    mpq_set_z(q, num);
    if (exponent >= 0) mpz_mul(mpq_numref(q), mpq_numref(q), pow);
    else mpz_mul(mpq_denref(q), mpq_denref(q), pow);
    mpq_canonicalize(q);
    mpz_clears(num, pow, nullptr);
}

// Compares a double bound (possibly infinite) with a rational.
int compare(double x, const mpq_t q) {
    if (std::isinf(x)) return x > 0 ? 1 : -1;
    mpq_t d;
    mpq_init(d);
    mpq_set_d(d, x);
    const int c = mpq_cmp(d, q);
    mpq_clear(d);
    return c;
}

TEST(RigorousConversion, ConstantEnclosureHoldsTheDecimal) {
    std::vector<std::string> texts = {
        "0.1", "-0.1", "0.5", "3", "1e22", "1e23", "-1e23", "0.3", "2.5e-324", "2e-324", "-2e-324",
        "1e-320", "4.9406564584124654e-324", "2.2250738585072011e-308", "1.7976931348623157e308",
        "1.7976931348623158e308", "-1.7976931348623158e308", "9007199254740993", "9007199254740992",
        "123456789012345678901234567890", "3.14159265358979323846264338327950288", "1e-400", "0", "-0",
    };
    Gen g(0xdec1);
    for (int i = 0; i < 3000; ++i) {
        std::string s = g.chance(2) ? "-" : "";
        const int n = g.between(1, 25);
        for (int k = 0; k < n; ++k) s += static_cast<char>('0' + g.between(k == 0 ? 1 : 0, 9));
        s += 'e';
        s += std::to_string(g.between(-340, 308 - n));
        texts.push_back(s);
    }
    Tally t("constant", 1);
    mpq_t dec, val;
    mpq_inits(dec, val, nullptr);
    for (const std::string& text : texts) {
        const double v = std::strtod(text.c_str(), nullptr);
        if (std::isinf(v)) continue;  // such texts are refused before they become constants
        decimalValue(dec, text);
        mpq_set_d(val, v);
        const bool inexact = mpq_cmp(dec, val) != 0;
        const rinterval got = upward([&] { return constantEnclosure(v, inexact); });
        ++t.rows;
        const bool holds = !got.empty && got.defined && compare(got.lo, dec) <= 0 && compare(got.hi, dec) >= 0;
        const std::int64_t below = outsideBelow(got.lo, v), above = outsideAbove(got.hi, v);
        t.worstBelow = std::max(t.worstBelow, below);
        t.worstAbove = std::max(t.worstAbove, above);
        if (!holds || below > (inexact ? 1 : 0) || above > (inexact ? 1 : 0))
            t.fault(holds ? "is looser than the doubles around the decimal" : "does not hold the decimal",
                    [&] { return text + (inexact ? " (inexact)" : " (exact)"); }, got, {false, v, v, true});
    }
    mpq_clears(dec, val, nullptr);
}

// ---------------------------------------------------------------------------
// Unary functions

struct Scale {
    int emin, emax;
};

struct UnaryCase {
    Unary op;
    std::vector<Scale> scales;  // magnitudes of random arguments, chosen in turn
    bool negatives = true;      // random arguments below 0 as well
};

std::int64_t powerUlps(long n) { return std::labs(n) <= 2 ? 4 : 2 * std::labs(n); }

UnaryCase powerCase(long n) {
    const int e = 1023 / static_cast<int>(std::labs(n)) + 1;
    return {{"Power " + std::to_string(n), [n](const rinterval& A) { return Power(A, n); },
             [n](double a, double c) { return refPower(a, c, static_cast<double>(n)); }, powerUlps(n), n < 0},
            {{-e - 2, e + 1}, {-4, 4}, {-1074, 1023}}};
}

std::vector<UnaryCase> unaryCases() {
    const std::vector<Scale> wide = {{-30, 30}, {-1074, 1023}, {-4, 4}};
    const std::vector<Scale> trig = {{-4, 60}, {-30, 10}, {-1074, 1023}, {0, 24}};
    const std::vector<Scale> expLike = {{-8, 10}, {-30, 4}, {8, 9}, {-1074, 1023}};
    std::vector<UnaryCase> v = {
        {{"negation", [](const rinterval& A) { return -A; }, refNeg, 0}, wide},
        {{"Sqr", Sqr, refSqr, 4}, {{-530, 530}, {-4, 4}, {-1074, 1023}}},
        {{"Sqrt", Sqrt, refSqrt, 4}, wide},
        {{"Exp", Exp, refExp, 4}, expLike},
        {{"Log", Log, refLog, 4}, wide},
        {{"Atan", Atan, refAtan, 4}, wide},
        {{"Sinh", Sinh, refSinh, 8}, expLike},
        {{"Cosh", Cosh, refCosh, 8}, expLike},
        {{"Sin", Sin, refSin, 4}, trig},
        {{"Cos", Cos, refCos, 4}, trig},
        {{"Tan", Tan, refTan, 4}, trig},
    };
    // Sqrt and Log mostly see positive arguments, and sometimes a lower bound below 0.
    v[2].negatives = v[4].negatives = false;
    for (long n : {1L, 2L, 3L, 4L, 5L, 7L, 8L, 13L, 16L, 31L, 100L, 1001L, -1L, -2L, -3L, -4L, -7L, -16L, -101L})
        v.push_back(powerCase(n));
    return v;
}

void PrintTo(const UnaryCase& c, std::ostream* os) { *os << c.op.name; }

class UnaryFunctions : public testing::TestWithParam<UnaryCase> {};

TEST_P(UnaryFunctions, RandomArguments) {
    const UnaryCase& uc = GetParam();
    Tally t(uc.op.name, uc.op.ulps, uc.op.subnormalSlack);
    Gen g(std::hash<std::string>{}(uc.op.name) ^ 0x5eed);
    const int count = uc.op.name.rfind("Power", 0) == 0 ? 4000 : 12000;
    for (int i = 0; i < count; ++i) {
        const Scale s = uc.scales[static_cast<std::size_t>(i) % uc.scales.size()];
        auto [a, c] = g.interval(s.emin, s.emax, uc.negatives || g.chance(8));
        if (!uc.negatives && g.chance(10)) a = -g.magnitude(s.emin, s.emax);
        checkUnary(t, uc.op, a, c);
    }
}

TEST_P(UnaryFunctions, SpecialArguments) {
    const UnaryCase& uc = GetParam();
    Tally t(uc.op.name, uc.op.ulps, uc.op.subnormalSlack);
    for (const auto& [a, c] : allIntervals(specialBounds())) checkUnary(t, uc.op, a, c);
    // The empty argument gives the empty set.
    const rinterval got = upward([&] { return uc.op.rig(rinterval::emptySet()); });
    EXPECT_TRUE(got.empty) << uc.op.name << " of the empty set: " << show(got);
}

INSTANTIATE_TEST_SUITE_P(Rigorous, UnaryFunctions, testing::ValuesIn(unaryCases()),
                         [](const testing::TestParamInfo<UnaryCase>& info) {
                             std::string n = info.param.op.name;
                             for (char& ch : n)
                                 if (ch == ' ') ch = '_';
                                 else if (ch == '-') ch = 'm';
                             return n;
                         });

// Results whose exact value follows from the definitions alone.
TEST(RigorousFunctions, DefinednessAtTheEdgesOfTheDomains) {
    struct Row {
        const char* what;
        rinterval got;
        bool empty, defined;
    };
    const auto R = rinterval::bounds;
    const auto P = rinterval::point;
    UpwardRounding scope;
    const Row rows[] = {
        {"Sqrt [-4, 9]", Sqrt(R(-4, 9)), false, false},
        {"Sqrt [-9, -4]", Sqrt(R(-9, -4)), true, false},
        {"Sqrt [-tiny, 0]", Sqrt(R(-tiny, 0)), false, false},
        {"Sqrt [0, 0]", Sqrt(P(0)), false, true},
        {"Log [0, 0]", Log(P(0)), true, false},
        {"Log [0, 1]", Log(R(0, 1)), false, false},
        {"Log [-3, -2]", Log(R(-3, -2)), true, false},
        {"Log [tiny, 1]", Log(R(tiny, 1)), false, true},
        {"[1, 2] / 0", R(1, 2) / P(0), true, false},
        {"[1, 2] / [0, 1]", R(1, 2) / R(0, 1), false, false},
        {"0 / [-1, 1]", P(0) / R(-1, 1), false, false},
        {"[1, 2] / [tiny, 1]", R(1, 2) / R(tiny, 1), false, true},
        {"[0, 0]^-2", Power(P(0), -2), true, false},
        {"[0, 0]^0", Power(P(0), 0), false, true},
        {"[-1, 1]^-1", Power(R(-1, 1), -1), false, false},
        {"[-1, 1]^2", Power(R(-1, 1), 2), false, true},
        // The power underflows to 0, the base does not reach it.
        {"[1e-300, 1]^-16", Power(R(1e-300, 1), -16), false, true},
        {"[-inf, -1e-300]^-3", Power(R(-inf, -1e-300), -3), false, true},
        {"[0, 0]^0.5", RealPower(P(0), P(0.5)), false, true},
        {"[0, 0]^[-1, 0.5]", RealPower(P(0), R(-1, 0.5)), false, false},
        {"[0, 0]^[-1, 0]", RealPower(P(0), R(-1, 0)), true, false},
        {"[0, 0]^-1e300", RealPower(P(0), P(-1e300)), true, false},
        {"[0, 0]^1e300", RealPower(P(0), P(1e300)), false, true},
        {"[-2, -1]^1e300", RealPower(R(-2, -1), P(1e300)), false, true},
        {"[0, 2]^0.5", RealPower(R(0, 2), P(0.5)), false, true},
        {"[-2, -1]^0.5", RealPower(R(-2, -1), P(0.5)), true, false},
        {"[-2, -1]^[1.5, 2.5]", RealPower(R(-2, -1), R(1.5, 2.5)), false, false},
        {"[-2, 3]^2.5", RealPower(R(-2, 3), P(2.5)), false, false},
        {"Tan [1.5, 1.6]", Tan(R(1.5, 1.6)), false, false},
        {"Tan [-1.5, 1.5]", Tan(R(-1.5, 1.5)), false, true},
        {"Exp empty", Exp(rinterval::emptySet()), true, false},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(r.got.empty, r.empty) << r.what;
        EXPECT_EQ(r.got.defined, r.defined) << r.what;
    }
    // An unbounded result is infinite, not a large stand-in.
    EXPECT_EQ(Exp(R(710, 711)).hi, inf);
    EXPECT_EQ((R(1, 2) / R(0, 1)).hi, inf);
    EXPECT_EQ(Tan(R(1.5, 1.6)).lo, -inf);
}

// ---------------------------------------------------------------------------
// Binary operations

struct BinaryCase {
    Binary op;
};

std::vector<BinaryCase> binaryCases() {
    return {
        {{"+", [](const rinterval& A, const rinterval& B) { return A + B; }, refAdd, 4}},
        {{"-", [](const rinterval& A, const rinterval& B) { return A - B; }, refSub, 4}},
        {{"*", [](const rinterval& A, const rinterval& B) { return A * B; }, refMul, 4}},
        {{"/", [](const rinterval& A, const rinterval& B) { return A / B; }, refDiv, 4}},
        {{"Hull", [](const rinterval& A, const rinterval& B) { return Hull(A, B); }, refHull, 0}},
    };
}

void PrintTo(const BinaryCase& c, std::ostream* os) { *os << c.op.name; }

class BinaryOperations : public testing::TestWithParam<BinaryCase> {};

TEST_P(BinaryOperations, RandomOperands) {
    const Binary& op = GetParam().op;
    Tally t(op.name, op.ulps);
    Gen g(std::hash<std::string>{}(op.name) ^ 0xb1);
    const Scale scales[] = {{-20, 20}, {-4, 4}, {-1074, 1023}, {-600, 600}};
    for (int i = 0; i < 4000; ++i) {
        const Scale s = scales[i % 4];
        const auto [a, c] = g.interval(s.emin, s.emax);
        auto [b, d] = g.interval(s.emin, s.emax);
        switch (g.below(6)) {
        case 0:  // cancellation: the other argument close to -A or A
            b = -up(c, g.between(0, 3));
            d = -down(a, g.between(0, 3));
            if (b > d) std::swap(b, d);
            break;
        case 1:  // a small divisor around or at 0
            b = -g.magnitude(-1074, -900) * static_cast<double>(g.below(2));
            d = g.magnitude(-1074, -900) * static_cast<double>(g.below(2));
            break;
        default: break;
        }
        checkBinary(t, op, a, c, b, d);
    }
}

TEST_P(BinaryOperations, SpecialOperands) {
    const Binary& op = GetParam().op;
    Tally t(op.name, op.ulps);
    const std::vector<double> bounds = {-inf, -maxD, -1e300, -3.0, -1.0, -tiny, 0.0, tiny, minNormal, 1e-300,
                                        0.1,  1.0,   3.0,    1e150, 1e300, maxD, inf};
    const auto intervals = allIntervals(bounds);
    for (const auto& [a, c] : intervals)
        for (const auto& [b, d] : intervals)
            if (a <= b) checkBinary(t, op, a, c, b, d);  // the mirrored and swapped rows cover the rest
    // An empty operand gives the empty set; Hull treats it as neutral.
    const rinterval E = rinterval::emptySet(), X = rinterval::bounds(-1, 2);
    const rinterval left = upward([&] { return op.rig(E, X); }), right = upward([&] { return op.rig(X, E); });
    const rinterval both = upward([&] { return op.rig(E, E); });
    EXPECT_TRUE(both.empty) << op.name;
    if (op.name == "Hull") {
        for (const rinterval& r : {left, right}) {
            EXPECT_FALSE(r.empty);
            EXPECT_EQ(r.lo, -1);
            EXPECT_EQ(r.hi, 2);
        }
    } else {
        EXPECT_TRUE(left.empty) << op.name << " with the empty set first: " << show(left);
        EXPECT_TRUE(right.empty) << op.name << " with the empty set second: " << show(right);
    }
}

INSTANTIATE_TEST_SUITE_P(Rigorous, BinaryOperations, testing::ValuesIn(binaryCases()),
                         [](const testing::TestParamInfo<BinaryCase>& info) {
                             const std::string& n = info.param.op.name;
                             return n == "+" ? std::string("Add")
                                    : n == "-" ? std::string("Sub")
                                    : n == "*" ? std::string("Mul")
                                    : n == "/" ? std::string("Div")
                                               : n;
                         });

// A few exact cases that the references above would not show as plainly.
TEST(RigorousArithmetic, CancellationAndSignsOfProducts) {
    UpwardRounding scope;
    const auto P = rinterval::point;
    // (x + 2^53) - 2^53 - x must hold 0 for x = 1.
    const rinterval x = P(1), big = P(9007199254740992.0);
    const rinterval r = ((x + big) - big) - x;
    EXPECT_LE(r.lo, 0.0);
    EXPECT_GE(r.hi, 0.0);
    // (-a) * b with an inexact product: both bounds must differ.
    const rinterval p = (-P(0.1)) * P(3.0);
    EXPECT_LT(p.lo, p.hi);
    EXPECT_LE(p.lo, -0.30000000000000004);
    EXPECT_GE(p.hi, -0.29999999999999998);
}

// ---------------------------------------------------------------------------
// Real powers
//
// Bases >= 0 are held to 4 ulps. Where the base reaches below 0 the whole
// exponents' part is enclosed by [-M, M], M the largest |x|^y over the box,
// which is as loose as that sounds; there only containment, emptiness and the
// flag are checked.

struct RealPowerTallies {
    Tally nonNegative{"RealPower", 4};
    Tally negative{"RealPower<0", 4};
    RealPowerTallies() { negative.containmentOnly = true; }

    void check(double a, double c, double e1, double e2) {
        const rinterval A = rinterval::bounds(a, c), E = rinterval::bounds(e1, e2);
        const rinterval got = upward([&] { return RealPower(A, E); });
        const auto args = [&] { return "base " + show(a, c) + " exponent " + show(e1, e2); };
        const Ref want = refRealPower(a, c, e1, e2);
        Tally& t = a < 0 ? negative : nonNegative;
        t.check(args, got, want, true);
        rinterval UA = A, UE = E;
        UA.defined = UE.defined = false;
        t.check([&] { return args() + ", the base not defined everywhere"; },
                upward([&] { return RealPower(UA, E); }), want, false);
        t.check([&] { return args() + ", the exponent not defined everywhere"; },
                upward([&] { return RealPower(A, UE); }), want, false);
    }
};

TEST(RigorousRealPower, RandomBasesAndExponents) {
    RealPowerTallies t;
    Gen g(0x9e3);
    for (int i = 0; i < 6000; ++i) {
        auto [a, c] = g.interval(-12, 12, false);
        auto [e1, e2] = g.interval(-8, 6);
        if (std::isinf(e1) || std::isinf(e2)) e2 = e1 = std::isinf(e1) ? e2 : e1;
        switch (g.below(5)) {
        case 0:  // a base reaching below 0, an exponent over a few whole numbers
            a = -g.magnitude(-12, 3);
            e1 = g.number(-3, 3);
            e2 = e1 + g.magnitude(-4, 2);
            break;
        case 1: a = 0.0; break;  // the base 0 at an end
        case 2:                  // a negative base and an exponent with no whole number
            a = -g.magnitude(-3, 3);
            c = g.chance(2) ? a / 2 : -a;
            e1 = std::floor(g.number(-3, 3)) + 0.25;
            e2 = e1 + 0.5;
            break;
        default: break;
        }
        if (e1 == e2 && e1 == std::floor(e1)) e2 = up(e2);  // single whole exponents go to Power
        t.check(a, c, e1, e2);
    }
    const rinterval E = rinterval::emptySet(), X = rinterval::bounds(1, 2);
    const rinterval left = upward([&] { return RealPower(E, X); }), right = upward([&] { return RealPower(X, E); });
    EXPECT_TRUE(left.empty);
    EXPECT_TRUE(right.empty);
}

TEST(RigorousRealPower, SpecialBasesAndExponents) {
    RealPowerTallies t;
    const std::vector<double> bases = {-2.0, -1.0, -0.5, 0.0, tiny, 0.5, 1.0, up(1.0), 2.0, 1e300, inf};
    const std::vector<double> exponents = {-inf, -1e300, -1075.0, -2.5, -1.0, -0.5, -tiny, 0.0, tiny, 0.5,
                                           1.0,  1.5,    3.0,     1075.0, 1e19, 1e300, inf};
    for (const auto& [a, c] : allIntervals(bases)) {
        for (const auto& [e1, e2] : allIntervals(exponents)) {
            // Whole exponents that fit a machine integer go to Power.
            if (e1 == e2 && e1 == std::floor(e1) && std::fabs(e1) < 0x1p63) continue;
            if (a < 0 && std::floor(e2) - std::ceil(e1) > 200 && !(e1 == e2)) continue;
            t.check(a, c, e1, e2);
        }
    }
}

// ---------------------------------------------------------------------------
// Sine, cosine and tangent near multiples of pi/2

Unary trigOps[] = {
    {"Sin", Sin, refSin, 4},
    {"Cos", Cos, refCos, 4},
    {"Tan", Tan, refTan, 4},
};

// Intervals with bounds within a few ulps of lo and hi, two neighbouring
// doubles next to a multiple of pi/2, and a little wider.
void checkAroundMultiple(Tally (&t)[3], double lo, double hi, Gen& g) {
    const std::pair<double, double> rows[] = {
        {lo, lo},
        {hi, hi},
        {lo, hi},
        {down(lo, 3), lo},
        {hi, up(hi, 3)},
        {down(lo, g.between(1, 1000)), up(hi, g.between(1, 1000))},
        {lo - std::fabs(lo) * 0x1p-30, hi},
        {lo, hi + std::fabs(hi) * 0x1p-40},
    };
    for (int f = 0; f < 3; ++f)
        for (const auto& [a, c] : rows) checkUnary(t[f], trigOps[f], a, c);
}

TEST(RigorousTrig, NearModerateMultiplesOfHalfPi) {
    Tally t[3] = {{"Sin", 4}, {"Cos", 4}, {"Tan", 4}};
    Gen g(0x7a9);
    std::vector<long> ks;
    for (long k = 1; k <= 200; ++k) ks.push_back(k);
    for (int i = 0; i < 500; ++i) ks.push_back(static_cast<long>(g.below(100000)) + 1);
    for (long k : ks) {
        const auto [lo, hi] = aroundMultiple(k);
        checkAroundMultiple(t, lo, hi, g);
    }
    // Bounds one double inside or outside two multiples d apart: how many
    // extrema and poles lie between is decided at both ends.
    for (long k : {-3L, 1L, 2L, 7L, 50L, 99999L, 1000000000L}) {
        for (long d = 1; d <= 5; ++d) {
            const auto [lo1, hi1] = aroundMultiple(k);
            const auto [lo2, hi2] = k + d == 0 ? std::pair{0.0, 0.0} : aroundMultiple(k + d);
            for (int f = 0; f < 3; ++f) {
                checkUnary(t[f], trigOps[f], hi1, lo2);
                checkUnary(t[f], trigOps[f], lo1, hi2);
            }
        }
    }
}

TEST(RigorousTrig, NearHugeMultiplesOfHalfPi) {
    Tally t[3] = {{"Sin", 4}, {"Cos", 4}, {"Tan", 4}};
    Gen g(0x7aa);
    // k up to 2^1020, and the doubles next to k pi/2.
    mpz_t k;
    mpz_init(k);
    for (int bits : {60, 64, 100, 200, 500, 800, 1000, 1020}) {
        for (int i = 0; i < 8; ++i) {
            mpz_set_ui(k, 1);
            mpz_mul_2exp(k, k, static_cast<mp_bitcnt_t>(bits - 1));
            mpz_add_ui(k, k, g.below(1u << 30));
            const auto [lo, hi] = aroundMultiple(k);
            checkAroundMultiple(t, lo, hi, g);
        }
    }
    mpz_clear(k);
    // Per exponent, the three doubles closest to a multiple of pi/2 found from
    // the continued fraction.
    for (int e = -40; e <= 970; e += 11) {
        const std::vector<double> close = closeToMultiples(e);
        for (std::size_t i = close.size() > 3 ? close.size() - 3 : 0; i < close.size(); ++i)
            checkAroundMultiple(t, down(close[i]), up(close[i]), g);
    }
    // The double closest to a multiple of pi/2 over the whole range.
    const double hardest = std::ldexp(6381956970095103.0, 797);
    checkAroundMultiple(t, down(hardest), up(hardest), g);
}

// For every |k| <= 1e5: the interval from the double below the pole (k+1/2)pi
// to the double above it holds the pole, and the one around k pi/2 holds the
// extremum of sine or cosine there. Both follow from how the bounds were made.
TEST(RigorousTrig, EveryPoleAndExtremumUpToOneHundredThousand) {
    long misses = 0;
    for (long k = -100000; k <= 100000; ++k) {
        const auto [plo, phi] = aroundMultiple(2 * k + 1);
        const auto [elo, ehi] = aroundMultiple(k == 0 ? 4 : 2 * k);  // k pi (2 pi for k = 0)
        rinterval tan, tanBelow, cos, sin;
        {
            UpwardRounding scope;
            tan = Tan(rinterval::bounds(plo, phi));
            tanBelow = Tan(rinterval::bounds(down(plo, 2), plo));
            cos = Cos(rinterval::bounds(elo, ehi));
            sin = Sin(rinterval::bounds(plo, phi));  // (k+1/2) pi is an extremum of sine
        }
        const long m = (k == 0 ? 2 : k) % 2 == 0 ? 1 : -1;  // cos(k pi)
        const long s = ((k % 2) + 2) % 2 == 0 ? 1 : -1;     // sin((k+1/2) pi)
        const bool ok = !tan.empty && !tan.defined && tan.lo == -inf && tan.hi == inf && tanBelow.defined &&
                        tanBelow.hi < inf && (m > 0 ? cos.hi >= 1 : cos.lo <= -1) &&
                        (s > 0 ? sin.hi >= 1 : sin.lo <= -1);
        if (!ok && ++misses <= 10)
            ADD_FAILURE() << "k = " << k << ": Tan " << show(tan) << " below the pole " << show(tanBelow)
                          << ", Cos around k pi " << show(cos) << ", Sin around (k+1/2) pi " << show(sin);
    }
    EXPECT_EQ(misses, 0);
}

// ---------------------------------------------------------------------------
// Quadrants

TEST(RigorousTrig, QuadrantOfMatchesMpfr) {
    std::vector<double> xs = {0.0, -0.0, tiny, -tiny, minNormal, -minNormal, 1.0, -1.0, maxD, -maxD,
                              std::ldexp(6381956970095103.0, 797)};
    Gen g(0x9ad);
    for (int i = 0; i < 20000; ++i) {  // every exponent equally likely
        double x = g.number(-1074, 1023);
        if (g.chance(4)) x = g.number(-2, 40);
        xs.push_back(x);
    }
    for (long k = 1; k <= 100000; ++k) {
        const auto [lo, hi] = aroundMultiple(k);
        for (double x : {lo, hi}) {
            xs.push_back(x);
            xs.push_back(-x);
        }
        if (k <= 1000) xs.insert(xs.end(), {down(lo), up(hi), -down(lo), -up(hi)});
    }
    for (int e = -40; e <= 970; e += 3)
        for (double x : closeToMultiples(e))
            for (double y : {down(x), x, up(x)}) {
                xs.push_back(y);
                xs.push_back(-y);
            }
    std::vector<int> quadrants;
    {
        UpwardRounding scope;
        for (double x : xs) quadrants.push_back(quadrantOf(x));
    }
    long misses = 0;
    for (std::size_t i = 0; i < xs.size(); ++i) {
        const double x = xs[i];
        const int got = quadrants[i];
        const int want = quadrantReference(x);
        if (got != want && ++misses <= 10)
            ADD_FAILURE() << "quadrantOf(" << hex(x) << " = " << x << ") is " << got << ", not " << want;
    }
    EXPECT_EQ(misses, 0) << "of " << xs.size();
}

}  // namespace

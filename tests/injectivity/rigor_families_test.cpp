// Maps on which the nearest arithmetic paints red boxes that are not
// injective, one family of rounding faults each: a tangent pole that the
// argument reduction misses, a sine or cosine extremum that it misses, a
// cancellation, and the clamp of exp to a stand-in number. For every case the
// same paving runs in both arithmetics:
//
// - nearest: at least one red box is false, shown by a point p of the box and
//   a point q of the domain, p != q, whose images agree when the formula is
//   evaluated as the exact real map in 256-bit MPFR arithmetic;
// - rigorous: no red box holds a point whose partner lies in the domain, and
//   the run still proves a good part of the domain, so that it cannot pass by
//   proving nothing.
//
// The pairs are not searched for. Each map has a known list of "mirrors",
// affine maps m with f(m(p)) = f(p) for every p where f is defined, and these
// are all the ways two points of the domain can share an image (each case
// says why). A box B then holds a colliding pair exactly when some p in B,
// other than a fixed point of m, has m(p) in the domain.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <array>
#include <cstdio>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "support.h"

namespace {

constexpr mpfr_prec_t kBits = 256;

// A 256-bit MPFR number with value semantics; every operation rounds to
// nearest at 256 bits unless it says otherwise.
class Real {
public:
    Real() {
        mpfr_init2(v_, kBits);
        mpfr_set_zero(v_, 1);
    }
    Real(double d) : Real() { mpfr_set_d(v_, d, MPFR_RNDN); }  // exact
    Real(const Real& o) : Real() { mpfr_set(v_, o.v_, MPFR_RNDN); }
    Real& operator=(const Real& o) {
        mpfr_set(v_, o.v_, MPFR_RNDN);
        return *this;
    }
    ~Real() { mpfr_clear(v_); }
    mpfr_ptr get() { return v_; }
    mpfr_srcptr get() const { return v_; }
    double toDouble() const { return mpfr_get_d(v_, MPFR_RNDN); }
    std::string text() const {
        char buf[128];
        mpfr_snprintf(buf, sizeof buf, "%.40Rg", v_);
        return buf;
    }

private:
    mpfr_t v_;
};

using Binary = int (*)(mpfr_ptr, mpfr_srcptr, mpfr_srcptr, mpfr_rnd_t);
using Unary = int (*)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t);

Real apply(Binary op, const Real& a, const Real& b, mpfr_rnd_t rnd = MPFR_RNDN) {
    Real r;
    op(r.get(), a.get(), b.get(), rnd);
    return r;
}
Real apply(Unary op, const Real& a) {
    Real r;
    op(r.get(), a.get(), MPFR_RNDN);
    return r;
}
Real operator+(const Real& a, const Real& b) { return apply(mpfr_add, a, b); }
Real operator-(const Real& a, const Real& b) { return apply(mpfr_sub, a, b); }
Real operator*(const Real& a, const Real& b) { return apply(mpfr_mul, a, b); }
Real operator-(const Real& a) { return apply(mpfr_neg, a); }
bool operator<(const Real& a, const Real& b) { return mpfr_less_p(a.get(), b.get()); }
bool operator<=(const Real& a, const Real& b) { return mpfr_lessequal_p(a.get(), b.get()); }
bool operator==(const Real& a, const Real& b) { return mpfr_equal_p(a.get(), b.get()); }
Real sin(const Real& a) { return apply(mpfr_sin, a); }
Real cos(const Real& a) { return apply(mpfr_cos, a); }
Real tan(const Real& a) { return apply(mpfr_tan, a); }
Real exp(const Real& a) { return apply(mpfr_exp, a); }
Real abs(const Real& a) { return apply(mpfr_abs, a); }
Real max(const Real& a, const Real& b) { return b < a ? a : b; }
Real min(const Real& a, const Real& b) { return a < b ? a : b; }
Real pi() {
    Real r;
    mpfr_const_pi(r.get(), MPFR_RNDN);
    return r;
}
// n pi / 2, for the extremes of sine and cosine and the poles of the tangent.
Real halfPis(long n) {
    Real r = pi();
    mpfr_mul_si(r.get(), r.get(), n, MPFR_RNDN);
    mpfr_div_2ui(r.get(), r.get(), 1, MPFR_RNDN);
    return r;
}
// The double next to r on the given side (r itself is never a double here).
double doubleBelow(const Real& r) { return mpfr_get_d(r.get(), MPFR_RNDD); }
double doubleAbove(const Real& r) { return mpfr_get_d(r.get(), MPFR_RNDU); }

// A bound as the text a user would type: enough digits to read back as the
// same double.
std::string text(double v) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

// (x, y) -> (s x + t, y + u), with s = 1 or -1.
struct Mirror {
    int s;
    Real t;
    Real u;
};

using ExactMap = std::function<std::array<Real, 2>(const Real& x, const Real& y)>;

struct Family {
    TestInputs in;  // the arithmetic and the paving are set per run
    ExactMap f;
    std::vector<Mirror> mirrors;
    // The share of the domain's area that the rigorous run must prove.
    double minRigorousShare;
};

struct RealBox {
    Real x0, x1, y0, y1;
};

// The part of the box b = [bx0, bx1] x [by0, by1] whose points p have m(p) in
// the domain d, without the fixed points of m; nothing when that part is
// empty. The preimage of the domain is rounded outward, so that a part this
// finds empty is empty.
std::optional<RealBox> collidingPart(const double b[4], const double d[4], const Mirror& m) {
    Real lo, hi;
    if (m.s == 1) {
        lo = apply(mpfr_sub, Real(d[0]), m.t, MPFR_RNDD);
        hi = apply(mpfr_sub, Real(d[1]), m.t, MPFR_RNDU);
    } else {
        lo = apply(mpfr_sub, m.t, Real(d[1]), MPFR_RNDD);
        hi = apply(mpfr_sub, m.t, Real(d[0]), MPFR_RNDU);
    }
    RealBox r{max(Real(b[0]), lo), min(Real(b[1]), hi), max(Real(b[2]), apply(mpfr_sub, Real(d[2]), m.u, MPFR_RNDD)),
              min(Real(b[3]), apply(mpfr_sub, Real(d[3]), m.u, MPFR_RNDU))};
    if (r.x1 < r.x0 || r.y1 < r.y0) return std::nullopt;
    if (m.s == -1 && mpfr_zero_p(m.u.get())) {
        // A reflection x -> t - x fixes the line x = t/2: only the points off
        // it have a partner other than themselves.
        Real fixed = m.t;
        mpfr_div_2ui(fixed.get(), fixed.get(), 1, MPFR_RNDN);
        if (r.x0 == r.x1 && r.x0 == fixed) return std::nullopt;
    }
    return r;
}

bool inside(const Real& v, double lo, double hi) { return Real(lo) <= v && v <= Real(hi); }

// Shows that the box holds a colliding pair: takes p in the colliding part,
// q = m(p), and checks p in the box, q in the domain, p != q and f(p) = f(q)
// to 200 bits.
void expectCollision(const Family& fam, const double b[4], const double d[4], const Mirror& m,
                     const RealBox& part) {
    // Three quarters along the colliding part's x range: off the fixed line
    // of a reflection, which the irrational or mid-range centres here never
    // meet at that point.
    const Real px = part.x0 + (part.x1 - part.x0) * Real(0.75);
    const Real py = (part.y0 + part.y1) * Real(0.5);
    const Real qx = Real(m.s) * px + m.t;
    const Real qy = py + m.u;
    SCOPED_TRACE("p = (" + px.text() + ", " + py.text() + "), q = (" + qx.text() + ", " + qy.text() + ")");
    EXPECT_TRUE(inside(px, b[0], b[1]) && inside(py, b[2], b[3]));
    EXPECT_TRUE(inside(qx, d[0], d[1]) && inside(qy, d[2], d[3]));
    EXPECT_FALSE(px == qx && py == qy);
    const std::array<Real, 2> fp = fam.f(px, py), fq = fam.f(qx, qy);
    for (int k = 0; k < 2; ++k) {
        Real tolerance = abs(fp[k]) + Real(1.0);
        mpfr_div_2ui(tolerance.get(), tolerance.get(), 200, MPFR_RNDN);
        EXPECT_TRUE(abs(fp[k] - fq[k]) <= tolerance)
            << "f" << k + 1 << "(p) = " << fp[k].text() << ", f" << k + 1 << "(q) = " << fq[k].text();
    }
}

struct Paving {
    RunSummary summary;
    std::vector<Classified> boxes;
    double domain[4];
};

Paving pave(TestInputs in, Arithmetic arithmetic, PavingAlgorithm algorithm) {
    in.arithmetic = arithmetic;
    in.algorithm = algorithm;
    in.threads = 2;
    TestRun run(in);
    Paving p{};
    if (!run.prepare()) {
        p.summary.status = RunStatus::Refused;
        p.summary.message = run.refusal();
        return p;
    }
    const box D = run.domain();
    p.domain[0] = D.item(1).lower();
    p.domain[1] = D.item(1).upper();
    p.domain[2] = D.item(2).lower();
    p.domain[3] = D.item(2).upper();
    RecordingSink sink;
    p.summary = run.pave(sink);
    p.boxes = std::move(sink.boxes);
    return p;
}

std::string boxText(const double b[4]) {
    char buf[128];
    std::snprintf(buf, sizeof buf, "[%.17g, %.17g] x [%.17g, %.17g]", b[0], b[1], b[2], b[3]);
    return buf;
}

// --- The cases ---------------------------------------------------------------

// tan(x) on [c - 2, c + 2], where c is the double next to the pole
// (k + 1/2) pi on the given side; c - 2 and c + 2 are doubles too, so the
// first bisection cuts at c, and every box with c as a bound has the pole a
// fraction of an ulp from that bound. The nearest tangent reduces by k fl(pi)
// and, for these k, decides that the pole lies outside [c, c + w] (or
// [c - w, c]): the box's image is then the tangents' hull between its bounds,
// which leaves out one branch, and the candidates whose partners lie in that
// branch lose them from the search.
//
// tan x = tan x' where both are defined exactly when x' - x is a whole
// multiple of pi, and the domain is narrower than 2 pi.
Family tangent(long k, bool cBelowPole, const std::string& f2, int ySlope, double ySup, double eps,
               double minShare) {
    const Real pole = halfPis(2 * k + 1);
    const double c = cBelowPole ? doubleBelow(pole) : doubleAbove(pole);
    Family fam;
    fam.in = inputs("tan(x)", f2, text(c - 2), text(c + 2), "0", text(ySup), eps);
    // With f2 = x + s y a partner x +- pi needs y -+ pi / s; with f2 = y
    // (s = 0), the same y.
    Real dy = ySlope == 0 ? Real(0.0) : pi();
    if (ySlope != 0) mpfr_div_si(dy.get(), dy.get(), ySlope, MPFR_RNDN);
    fam.mirrors.push_back({1, pi(), -dy});
    fam.mirrors.push_back({1, -pi(), dy});
    fam.f = [ySlope](const Real& x, const Real& y) {
        return std::array<Real, 2>{tan(x), ySlope == 0 ? y : x + Real(ySlope) * y};
    };
    fam.minRigorousShare = minShare;
    return fam;
}

// sin or cos on a box 1e-4 wide that starts at c, the double next to an
// extremum x0 (of the given number of half pis) on the side that puts x0
// inside the domain, a fraction of an ulp from its edge. The nearest
// derivative cos(x) = sin(x + fl(pi/2)) (or -sin(x) after reducing by
// k fl(2 pi)) then gets, for the extrema below, the wrong sign at c, so the
// derivative interval over the whole domain has one sign and the domain is
// proven at once, with the fold at x0 inside it: p = x0 + t and q = x0 - t
// share their image for every t up to the distance from x0 to c.
//
// Over a domain this much narrower than pi, sin x = sin x' (or cos) with
// x != x' only for x' = 2 x0 - x.
Family extremum(const std::string& f1, const std::string& f2, long halfPiCount, bool domainAboveC, TestMode mode,
                double minShare) {
    const Real x0 = halfPis(halfPiCount);
    const double width = 1e-4;
    const double c = domainAboveC ? doubleBelow(x0) : doubleAbove(x0);
    Family fam;
    fam.in = domainAboveC ? inputs(f1, f2, text(c), text(c + width), "0", "0.0001", 1e-5, mode)
                          : inputs(f1, f2, text(c - width), text(c), "0", "0.0001", 1e-5, mode);
    fam.mirrors.push_back({-1, x0 + x0, Real(0.0)});
    const bool sine = f1 == "sin(x)";
    const bool curve = mode == TestMode::PlaneCurve;
    fam.f = [sine, curve](const Real& x, const Real& y) {
        const Real v = sine ? sin(x) : cos(x);
        return std::array<Real, 2>{v, curve ? v : y};
    };
    fam.minRigorousShare = minShare;
    return fam;
}

struct Row {
    const char* name;
    Family (*make)();
};
void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

const Row rows[] = {
    // tan(x), y, the map of the report: about 44% of the domain red in the
    // nearest arithmetic, all of it false. The rigorous run proves nothing
    // here, and cannot: the box over the pole has the whole line as its
    // image and the same y range as every candidate, so every search keeps
    // it and every hull holds the pole. The next cases show it proving.
    {"TangentPoleJustAboveABound", [] { return tangent(15, true, "y", 0, 0.1, 0.05, 0.0); }},
    // tan(x), x + 2y: the second component tells the pole's boxes apart from
    // the candidates below the line x + 2y = pole, so the rigorous run can
    // prove them; the partners (x + pi, y - pi/2) remain in two corners.
    {"TangentPoleJustAboveABoundSecondComponentInX",
     [] { return tangent(15, true, "x+2*y", 2, 2.0, 0.1, 0.15); }},
    {"TangentPoleJustBelowABoundNegativeArguments",
     [] { return tangent(-17, false, "x+2*y", 2, 2.0, 0.1, 0.15); }},
    // sin has its maximum at 153 pi/2 (about 240.3), cos its minimum at
    // 137 pi (about 430.4), sin its minimum at -561 pi/2 (about -881.2).
    {"SineMaximum", [] { return extremum("sin(x)", "y", 153, true, TestMode::PlaneMap, 0.7); }},
    {"CosineMinimum", [] { return extremum("cos(x)", "y", 274, false, TestMode::PlaneMap, 0.7); }},
    {"SineMinimumNegativeArgumentsCurve",
     [] { return extremum("sin(x)", "sin(x)", -561, false, TestMode::PlaneCurve, 0.7); }},
    // x^2 + 10((x + 2^53) - 2^53 - x) is x^2. Rounded to nearest, x + 2^53
    // is 2^53 for -0.5 < x < 1, so the nearest images are those of
    // x^2 - 10x, which is injective there, and the search never meets the
    // mirror -x of a candidate. The rigorous enclosure of the bracket is a
    // few units wide (the spacing of doubles at 2^53), so it proves only
    // where x^2 alone keeps the mirror boxes apart: x beyond about 6 on
    // [-0.5, 12], of the injective part x > 0.5. Partners: x' = -x.
    {"CancellationSymmetricDomain",
     [] {
         Family fam;
         fam.in = inputs("x^2+10*((x+9007199254740992)-9007199254740992-x)", "y", "-1", "1", "0", "0.1", 0.05);
         fam.mirrors.push_back({-1, Real(0.0), Real(0.0)});
         fam.f = [](const Real& x, const Real& y) {
             const Real big(9007199254740992.0);
             return std::array<Real, 2>{x * x + Real(10.0) * ((x + big) - big - x), y};
         };
         // Every point of a symmetric domain has its mirror in it.
         fam.minRigorousShare = 0.0;
         return fam;
     }},
    {"Cancellation",
     [] {
         Family fam;
         fam.in = inputs("x^2+10*((x+9007199254740992)-9007199254740992-x)", "y", "-0.5", "12", "0", "0.5", 0.1);
         fam.mirrors.push_back({-1, Real(0.0), Real(0.0)});
         fam.f = [](const Real& x, const Real& y) {
             const Real big(9007199254740992.0);
             return std::array<Real, 2>{x * x + Real(10.0) * ((x + big) - big - x), y};
         };
         fam.minRigorousShare = 0.35;
         return fam;
     }},
    // (x - 20)^2 exp(x) exp(-x) is (x - 20)^2. The nearest exp gives 1e60
    // for every bound above 20, so the images right of 20 are of the order
    // of 1e50 and never meet those of their mirrors 40 - x, and the
    // derivative, of the same order, is positive there. On [19, 20.5] the injective
    // part is [19, 19.5). Partners: x' = 40 - x.
    {"ExpClamp",
     [] {
         Family fam;
         fam.in = inputs("(x-20)^2*exp(x)*exp(-x)", "y", "19", "20.5", "0", "0.1", 0.02);
         fam.mirrors.push_back({-1, Real(40.0), Real(0.0)});
         fam.f = [](const Real& x, const Real& y) {
             const Real d = x - Real(20.0);
             return std::array<Real, 2>{d * d * exp(x) * exp(-x), y};
         };
         fam.minRigorousShare = 0.25;
         return fam;
     }},
};

class RigorFamilies : public ::testing::TestWithParam<Row> {};

TEST_P(RigorFamilies, NearestRedBoxesAreFalseRigorousOnesHoldNoCollision) {
    const Family fam = GetParam().make();
    for (PavingAlgorithm algorithm : {PavingAlgorithm::Fast, PavingAlgorithm::Straightforward}) {
        SCOPED_TRACE(algorithm == PavingAlgorithm::Fast ? "fast paving" : "straightforward paving");

        const Paving nearest = pave(fam.in, Arithmetic::Nearest, algorithm);
        ASSERT_EQ(nearest.summary.status, RunStatus::Completed) << nearest.summary.message;
        std::size_t falseBoxes = 0;
        for (const Classified& c : nearest.boxes) {
            if (c.cls != BoxClass::Proven) continue;
            for (const Mirror& m : fam.mirrors) {
                if (const std::optional<RealBox> part = collidingPart(c.b, nearest.domain, m)) {
                    SCOPED_TRACE("nearest red box " + boxText(c.b));
                    expectCollision(fam, c.b, nearest.domain, m, *part);
                    ++falseBoxes;
                    break;
                }
            }
        }
        EXPECT_GT(falseBoxes, 0u) << "the nearest arithmetic painted no false red box";

        const Paving rigorous = pave(fam.in, Arithmetic::Rigorous, algorithm);
        ASSERT_EQ(rigorous.summary.status, RunStatus::Completed) << rigorous.summary.message;
        double provenArea = 0;
        for (const Classified& c : rigorous.boxes) {
            if (c.cls != BoxClass::Proven) continue;
            provenArea += (c.b[1] - c.b[0]) * (c.b[3] - c.b[2]);
            for (const Mirror& m : fam.mirrors)
                EXPECT_FALSE(collidingPart(c.b, rigorous.domain, m).has_value())
                    << "rigorous red box " << boxText(c.b) << " holds a point whose partner lies in the domain";
        }
        const double* d = rigorous.domain;
        EXPECT_GE(provenArea / ((d[1] - d[0]) * (d[3] - d[2])), fam.minRigorousShare);
    }
}

INSTANTIATE_TEST_SUITE_P(Families, RigorFamilies, ::testing::ValuesIn(rows),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

}  // namespace

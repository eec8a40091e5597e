#include <cfenv>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/fp_faults.h"
#include "expression/program.h"
#include "support.h"

namespace {

// Formulas with every kind, shared and repeated subtrees, variable-free parts,
// other variable names, fractional and huge exponents, and faulting parts.
const char* const formulas[] = {
    "(1-y)*Cos(x)+1/2*x",
    "x-y*(x*cos(x)+sin(x))",
    "x*y*x/y",
    "sqrt(x^2+y^2)",
    "x^(29/10)+y^(1/2)",
    "(x^2+1)^(1/2)",
    "x^y",
    "x^sqrt(y)",
    "1/(x-y)",
    "ln(x)+ln(0)",
    "ln(x*x-1)",
    "cosh(1000)*x",
    "2^(10^10)+x",
    "x^(10^10)",
    "exp(x*y)*tan(x)-atan(y)",
    "sqr(sinh(x))/cosh(y)",
    "-x^2+--y",
    "sqrt(x)+sqrt(-y)",
    "x*0+1/0+y",
    "exp(20*x)*sinh(30*y)",
    "z+X*xx",
    "5",
    "",
    "sin(x)/(y+x^2)",
};

struct Box {
    interval X, Y;
};

std::vector<Box> boxes() {
    std::mt19937_64 rng(20240611);
    std::uniform_real_distribution<double> u(-3.0, 3.0);
    std::uniform_real_distribution<double> wide(-60.0, 60.0);
    std::vector<Box> out;
    for (int k = 0; k < 60; ++k) {
        const int shape = k % 6;
        auto pick = [&]() -> interval {
            switch (shape) {
            case 0: return interval(u(rng), u(rng));
            case 1: return interval(u(rng));  // a single number
            case 2: return interval(0.0, std::fabs(u(rng)));
            case 3: return interval(-std::fabs(u(rng)), 0.0);
            case 4: return interval(wide(rng), wide(rng));
            default: return interval(std::floor(u(rng)), std::floor(u(rng)) + 1.0);
            }
        };
        const interval X = pick();
        const interval Y = pick();
        out.push_back({X, Y});
    }
    return out;
}

// The expressions the differential test compares: the formulas, their
// partial derivatives (quotients give shared nodes) and simplified
// derivatives (unreachable nodes).
std::vector<expression> expressions() {
    std::vector<expression> out;
    EngineOutputCapture quiet;  // the empty formula reports a syntax error
    for (const char* f : formulas) {
        const expression e(f);
        out.push_back(e);
        for (int v : {120, 121}) {
            expression d = derive(e, v);
            out.push_back(d);
            d.simplify();
            d.simplify();
            out.push_back(d);
        }
    }
    return out;
}

TEST(EvalProgram, MatchesTheRecursiveWalkBitForBit) {
    const std::vector<expression> all = expressions();
    std::vector<const expression*> pointers;
    for (const expression& e : all) pointers.push_back(&e);
    const EvalProgram together(pointers);  // merges across all expressions
    std::vector<EvalProgram> alone;
    for (const expression& e : all) alone.emplace_back(std::vector<const expression*>{&e});

    std::vector<interval> out(all.size());
    std::vector<interval> scratch(together.scratchSize());
    std::vector<double> pointOut(all.size());
    for (const Box& b : boxes()) {
        int unionFlags = 0, unionPointFlags = 0;
        std::vector<interval> reference;
        std::vector<double> referencePoint;
        const double x = b.X.lower(), y = b.Y.upper();
        for (std::size_t k = 0; k < all.size(); ++k) {
            const expression& e = all[k];
            const int root = static_cast<int>(e.nodes.size()) - 1;

            clearFaults();
            reference.push_back(root >= 0 ? evalIntervalNode(e.nodes, root, b.X, b.Y) : interval::emptySet());
            const int flags = raisedFaults();
            unionFlags |= flags;

            clearFaults();
            EXPECT_TRUE(sameBits(evalInterval(e, b.X, b.Y), reference.back())) << e.text;
            EXPECT_EQ(raisedFaults(), flags) << e.text;

            clearFaults();
            interval single;
            alone[k].eval(b.X, b.Y, &single);
            EXPECT_TRUE(sameBits(single, reference.back())) << e.text;
            EXPECT_EQ(raisedFaults() | alone[k].constantFaults(), flags) << e.text;

            clearFaults();
            const double p = root >= 0 ? evalPointNode(e.nodes, root, x, y) : evalPoint(e, x, y);
            referencePoint.push_back(p);
            const int pointFlags = raisedFaults();
            unionPointFlags |= pointFlags;

            clearFaults();
            EXPECT_TRUE(sameBits(evalPoint(e, x, y), p)) << e.text;
            EXPECT_EQ(raisedFaults(), pointFlags) << e.text;

            clearFaults();
            double singlePoint;
            alone[k].evalPoint(x, y, &singlePoint);
            EXPECT_TRUE(sameBits(singlePoint, p)) << e.text;
            EXPECT_EQ(raisedFaults() | alone[k].constantPointFaults(), pointFlags) << e.text;
        }

        clearFaults();
        together.eval(b.X, b.Y, out.data(), scratch.data());
        EXPECT_EQ(raisedFaults() | together.constantFaults(), unionFlags);
        clearFaults();
        together.evalPoint(x, y, pointOut.data());
        EXPECT_EQ(raisedFaults() | together.constantPointFaults(), unionPointFlags);
        for (std::size_t k = 0; k < all.size(); ++k) {
            EXPECT_TRUE(sameBits(out[k], reference[k])) << all[k].text;
            EXPECT_TRUE(sameBits(pointOut[k], referencePoint[k])) << all[k].text;
        }
    }
    clearFaults();
}

TEST(EvalProgram, MergesRepeatedWorkAndFoldsConstants) {
    const expression f("sin(x*y)+sin(x*y)*2");
    const expression g("sin(y*x)+x*y");
    const EvalProgram one({&f});
    // V x, V y, x*y, sin, * by the constant 2, +.
    EXPECT_EQ(one.operationCount(), 6u);
    EXPECT_EQ(EvalProgram({&f, &f}).operationCount(), 6u);
    // g adds y*x, its sine and the sum; x*y is shared with f.
    EXPECT_EQ(EvalProgram({&f, &g}).operationCount(), 9u);
    const expression c("2*3+sqrt(16)/x");
    EXPECT_EQ(EvalProgram({&c}).operationCount(), 3u);  // V x, /, +
}

TEST(EvalProgram, ConstantFaultsAreKeptApartFromTheCallersFlags) {
    const expression e("cosh(1000)+x");
    clearFaults();
    std::feraiseexcept(FE_DIVBYZERO);
    const EvalProgram program({&e});
    EXPECT_EQ(raisedFaults(), FE_DIVBYZERO);  // building left the caller's flags alone
    EXPECT_TRUE(program.constantFaults() & FE_OVERFLOW);
    EXPECT_TRUE(program.constantPointFaults() & FE_OVERFLOW);

    clearFaults();
    interval out;
    program.eval(interval(1.0, 2.0), interval(0.0), &out);
    EXPECT_EQ(raisedFaults(), 0);
    clearFaults();
}

// Only sums, differences, products, negations, squares and powers by a
// whole constant from 1 up count as growing with their operands; whatever
// depends on a library function or a division does not.
TEST(EvalProgram, InclusionMonotonePrograms) {
    struct Case {
        const char* text;
        bool monotone;
    };
    const Case cases[] = {
        {"1-1,4*x^2+0,3*y", true}, {"x*y-(0-x)*3", true},   {"-x+y^3", true},      {"x^(2-1)*7", true},
        {"2", true},               {"x^y", false},          {"x^(0-1)", false},    {"x^0,5", false},
        {"1/x", false},            {"sin(x)+y", false},     {"cosh(y)*x", false},  {"sqrt(x)", false},
    };
    for (const Case& c : cases) {
        const expression e(c.text);
        EXPECT_EQ(EvalProgram({&e}).inclusionMonotone(), c.monotone) << c.text;
    }
    const expression empty, x("x");
    EXPECT_FALSE(EvalProgram({&x, &empty}).inclusionMonotone());

    // Away from zero, quotients by single numbers and of 0, 1 or -1 grow
    // too (a derivative of ln(x) by y is 0/x).
    const Case quotients[] = {
        {"1/x", true},  {"-1/x^2+y", true},    {"x/3+y/(1/7)", true}, {"(0-1)/(x*y)+0/y", true},
        {"2/x", false}, {"x/y", false},        {"(x+1)/(y+2)", false}, {"1/sin(x)", false},
    };
    for (const Case& c : quotients) {
        const expression e(c.text);
        EXPECT_FALSE(EvalProgram({&e}).inclusionMonotone()) << c.text;
        EXPECT_EQ(EvalProgram({&e}).inclusionMonotoneAwayFromZero(), c.monotone) << c.text;
    }
}

// What the early stop relies on: over boxes where no divisor holds 0, the
// interval of a sub-box lies inside the interval of the box, for programs
// with quotients that inclusionMonotoneAwayFromZero accepts. The sub-boxes
// include single numbers and boxes narrower than a rounding, whose
// divisors are single numbers while a wider box's are not.
TEST(EvalProgram, QuotientsAwayFromZeroGrowWithTheBox) {
    const char* texts[] = {"1/x", "-1/x^2+y", "x/3+y*(1/7)", "(0-1)/(x*y)+x", "1/(x+1e-17*y)", "0/x+x"};
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        const expression e(text);
        const EvalProgram program({&e});
        ASSERT_TRUE(program.inclusionMonotoneAwayFromZero());
        int outside = 0;
        for (int k = 0; k < 20000; ++k) {
            // A box in [0.5, 3] x [0.5, 3], and a sub-box of it.
            double b[2][2], sub[2][2];
            for (int i = 0; i < 2; ++i) {
                const double lo = 0.5 + 2.5 * unit(rng);
                const double w = (k % 4 == 0) ? 1e-15 * unit(rng) : unit(rng);
                b[i][0] = lo;
                b[i][1] = std::min(3.0, lo + w);
                const double a = b[i][0] + (b[i][1] - b[i][0]) * unit(rng);
                const double c = k % 3 == 0 ? a : a + (b[i][1] - a) * unit(rng);
                sub[i][0] = a;
                sub[i][1] = c;
            }
            interval big, small;
            program.eval(interval(b[0][0], b[0][1]), interval(b[1][0], b[1][1]), &big);
            program.eval(interval(sub[0][0], sub[0][1]), interval(sub[1][0], sub[1][1]), &small);
            outside += !(big.lower() <= small.lower() && small.upper() <= big.upper());
        }
        EXPECT_EQ(outside, 0);
    }
    clearFaults();
}

TEST(EvalProgram, ExpressionsWithoutNodes) {
    const expression empty;
    const expression x("x");
    const EvalProgram program({&empty, &x});
    interval out[2];
    program.eval(interval(1.0, 2.0), interval(3.0), out);
    EXPECT_TRUE(out[0].empty);
    EXPECT_TRUE(sameBits(out[1], interval(1.0, 2.0)));
    double point[2];
    program.evalPoint(1.5, 3.0, point);
    EXPECT_TRUE(std::isnan(point[0]));
    EXPECT_EQ(point[1], 1.5);
}

}  // namespace

// A program that reads x and y only through sines and cosines is fixed over
// the boxes on which each of them spans a whole period: there both
// evaluations give, bit for bit, the outputs the program computed once.
// The boxes straddle the edge: widths just under and over 2 pi, bounds far
// from 0 (where adding pi/2 rounds), huge and single-number components.
TEST(EvalProgram, PeriodicProgramsAreFixedOverWholePeriods) {
    struct Case {
        const char* text;
        bool periodic;
    };
    const Case cases[] = {
        {"cos(x)", true},
        {"-sin(x)*2+cos(y)*cos(x)", true},
        {"sin(x)*sin(x)-cos(y)^2+1/3", true},
        {"(1,000000)*((-(sin(x))))", true},
        {"x*cos(y)", false},
        {"sin(2*x)", false},
        {"sin(x)+x", false},
        {"x", false},
        {"5", false},
    };
    const double twoPi = 4 * 1.5707963267948966;
    const double widths[] = {0.0, 3.0, 4.5, 6.0, 6.1, 6.2, std::nextafter(twoPi, 0.0), twoPi, std::nextafter(twoPi, 10.0),
                             twoPi + 1e-9, 7.0, 9.5, 40.0, 1e60};
    std::vector<double> starts = {-20.0, 1e5, 4e16, -1e60};
    for (int k = 0; k <= 100; ++k) starts.push_back(-7.0 + 0.13 * k);
    std::vector<interval> components;
    for (double a : starts)
        for (double w : widths) components.push_back(interval(a, a + w));
    const interval others[] = {interval(0.0, 16.0), interval(0.5, 1.0), interval(2.0), interval(-3.0, 3.5)};
    const auto sameRigorous = [](const rinterval& a, const rinterval& b) {
        return sameBits(a.lo, b.lo) && sameBits(a.hi, b.hi) && a.empty == b.empty && a.defined == b.defined;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const expression e(c.text);
        const expression d = derive(e, 120);  // x only: periodic whenever e is
        for (const EvalProgram& program : {EvalProgram({&e}), EvalProgram({&e, &d})}) {
            ASSERT_EQ(program.periodic(), c.periodic);
            if (!c.periodic) continue;
            const std::size_t n = program.outputCount();
            ASSERT_EQ(program.periodOutputs().size(), n);
            EXPECT_TRUE(program.wholePeriods(interval(0.0, 10.0), interval(-5.0, 5.0)));
            EXPECT_FALSE(program.wholePeriods(interval(0.0, 6.0), interval(-5.0, 5.0)));
            // A search may stop once its hull so far spans whole periods:
            // every wider box must span them too.
            const auto wider = [](const interval& V, double d) {
                return interval(V.lower() - d, V.upper() + (d > 0 ? d : std::nextafter(V.upper(), HUGE_VAL) - V.upper()));
            };
            int whole = 0, rigorousWhole = 0, narrowerThanASubBox = 0;
            for (const interval& X : components)
                for (const interval& Y : others) {
                    interval out[2];
                    rinterval rout[2];
                    program.eval(X, Y, out);
                    program.evalRigorous(X, Y, rout);
                    const bool spans = program.wholePeriods(X, Y), rigorousSpans = program.rigorousWholePeriods(X, Y);
                    if (spans) {
                        ++whole;
                        for (std::size_t k = 0; k < n; ++k) EXPECT_TRUE(sameBits(out[k], program.periodOutputs()[k]));
                    }
                    if (rigorousSpans) {
                        ++rigorousWhole;
                        for (std::size_t k = 0; k < n; ++k)
                            EXPECT_TRUE(sameRigorous(rout[k], program.rigorousPeriodOutputs()[k]));
                    }
                    // A search takes any box wider than 2 pi in each variable
                    // read as spanning the periods in the rigorous arithmetic.
                    const bool wide = (!program.periodicReads(true) || X.upper() - X.lower() > 6.2832) &&
                                      (!program.periodicReads(false) || Y.upper() - Y.lower() > 6.2832);
                    narrowerThanASubBox += wide && !rigorousSpans;
                    for (double d : {0.0, 1e-12, 0.3, 5.0}) {
                        const interval X2 = wider(X, d), Y2 = wider(Y, d);
                        narrowerThanASubBox += (spans && !program.wholePeriods(X2, Y2)) +
                                               (rigorousSpans && !program.rigorousWholePeriods(X2, Y2));
                    }
                }
            EXPECT_GT(whole, 100);
            EXPECT_GT(rigorousWhole, 100);
            EXPECT_EQ(narrowerThanASubBox, 0);
        }
    }
    clearFaults();
}

// The derivatives as the proof reads them: compared with zero only. Over
// boxes where every value is finite (the fault-free certificate), the
// program for decisions gives the exact program's bounds and emptiness,
// with fewer operations; without that guarantee it drops only the
// products by 1, and keeps bits and flags.
TEST(EvalProgram, ProgramsForDecisionsKeepTheBounds) {
    struct Case {
        const char* f1;
        const char* f2;
        double x0, x1, y0, y1;  // a domain where every value is finite
        std::size_t finiteOps;  // operations left with finite values, at most
    };
    const Case cases[] = {
        {"x*cos(y)", "x*sin(y)", 0.5, 2, -3.2, 3.2, 7},
        {"x^3-3*x*y^2", "3*x^2*y-y^3", -1, 1, -1, 1, 21},
        {"x/(1+x^2+y^2)", "y/(1+x^2+y^2)", -1, 1, -1, 1, 23},
        {"y", "1-1,4*x^2+0,3*y", -1, 1, -1, 1, 5},
        {"ln(x)+y", "x*y", 0.1, 2, -1, 1, 5},
        {"exp(x)*cos(y)", "exp(x)*sin(y)", -1, 1, -3.2, 3.2, 10},
    };
    const auto same = [](const interval& a, const interval& b) {
        return a.empty == b.empty && (a.empty || (a.lower() == b.lower() && a.upper() == b.upper()));
    };
    const auto sameRigorous = [](const rinterval& a, const rinterval& b) {
        return a.empty == b.empty && a.defined == b.defined && (a.empty || (a.lo == b.lo && a.hi == b.hi));
    };
    std::mt19937_64 rng(7);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.f1);
        const expression f1(c.f1), f2(c.f2);
        const expression d[4] = {derive(f1, 120), derive(f1, 121), derive(f2, 120), derive(f2, 121)};
        const std::vector<const expression*> all = {&d[0], &d[1], &d[2], &d[3]};
        const EvalProgram exact(all);
        const EvalProgram decisions = EvalProgram::forDecisions(all, true);
        EXPECT_LE(decisions.operationCount(), c.finiteOps);
        EXPECT_LT(decisions.operationCount(), exact.operationCount());
        std::uniform_real_distribution<double> ux(c.x0, c.x1), uy(c.y0, c.y1);
        for (int k = 0; k < 2000; ++k) {
            const interval X = k % 7 == 0 ? interval(ux(rng)) : interval(ux(rng), ux(rng));
            const interval Y = k % 5 == 0 ? interval(uy(rng)) : interval(uy(rng), uy(rng));
            interval a[4], b[4];
            rinterval ra[4], rb[4];
            exact.eval(X, Y, a);
            decisions.eval(X, Y, b);
            exact.evalRigorous(X, Y, ra);
            decisions.evalRigorous(X, Y, rb);
            for (int i = 0; i < 4; ++i) {
                EXPECT_TRUE(same(a[i], b[i])) << i;
                EXPECT_TRUE(sameRigorous(ra[i], rb[i])) << i;
            }
        }
    }
    // Without the guarantee, a product by zero stays (0 * ln(x) faults for
    // x <= 0) and the products by 1 go; bits and flags are the exact ones.
    const expression e("0*ln(x)+1*x*(y*1)"), g("1*(1*sin(x))");
    const EvalProgram exact({&e, &g});
    const EvalProgram decisions = EvalProgram::forDecisions({&e, &g}, false);
    EXPECT_EQ(decisions.operationCount() + 4, exact.operationCount());
    for (const interval& X : {interval(-1.0, 2.0), interval(0.0), interval(1.0, 3.0), interval(-2.0)}) {
        interval a[2], b[2];
        clearFaults();
        exact.eval(X, interval(-0.5, 4.0), a);
        const int flags = raisedFaults();
        clearFaults();
        decisions.eval(X, interval(-0.5, 4.0), b);
        EXPECT_EQ(raisedFaults(), flags);
        for (int i = 0; i < 2; ++i) EXPECT_TRUE(sameBits(a[i], b[i])) << i;
    }
    clearFaults();
}

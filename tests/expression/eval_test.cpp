/*
 * Checks the evaluation of expressions at a point and over intervals. Most values pass through two
 * helpers that run the evaluator and a recursive reference on the same nodes and require identical
 * bits, after which the tests compare the result with a known value. Floating-point fault flags
 * are shared state that accumulates, so the tests that look at them clear them first. Derivatives
 * supply the larger trees and the nodes with more than one user.
 */
#include <cfenv>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/fp_faults.h"
#include "support.h"

namespace {

// The root is the last node, so the recursive reference starts there. An empty expression would
// give it index -1, which is why the empty cases call evalPoint directly. Both evaluations run, so
// fault flags seen after a call here may come from either.
double pointOf(const expression& e, double x, double y) {
    const double walked = evalPoint(e, x, y);
    EXPECT_TRUE(sameBits(walked, evalPointNode(e.nodes, static_cast<int>(e.nodes.size()) - 1, x, y)));
    return walked;
}

// The interval counterpart of pointOf, with the same need for at least one node. X and Y go by
// reference to both evaluators, so each sees the caller's interval as it was set up.
interval intervalOf(const expression& e, const interval& X, const interval& Y) {
    const interval walked = evalInterval(e, X, Y);
    EXPECT_TRUE(sameBits(walked, evalIntervalNode(e.nodes, static_cast<int>(e.nodes.size()) - 1, X, Y)));
    return walked;
}

struct PointCase {
    const char* formula;
    double x, y, expected;
};

TEST(EvalPoint, Values) {
    const PointCase cases[] = {
        {"3,5", 7, 8, 3.5},
        {"x", 7, 8, 7},
        {"y", 7, 8, 8},
        {"X", 7, 8, 8},  // every name other than "x" reads y
        {"xx", 7, 8, 8},
        {"z", 7, 8, 8},
        {"x-y", 5, 2, 3},
        {"x/y", 1, 4, 0.25},
        {"x^2", -3, 0, 9},
        {"x^3", -2, 0, -8},
        {"x^(-1)", 4, 0, 0.25},
        {"x^(2,0)", -3, 0, 9},
        {"x^(3-1)", -3, 0, 9},
        // Fractional exponents are real powers.
        {"x^(29/10)", 2, 0, std::pow(2.0, 2.9)},
        {"x^(1/2)", 9, 0, 3},
        {"(x^2+1)^(1/2)", 3, 0, std::pow(10.0, 0.5)},
        {"x^(-3/2)", 4, 0, 0.125},
        {"sqrt(x)", 9, 0, 3},
        {"sqr(x)", -3, 0, 9},
        {"tan(x)", 0.5, 0, std::tan(0.5)},
        {"atan(x)", 2, 0, std::atan(2.0)},
        {"cos(x)*sin(y)", 1, 2, std::cos(1.0) * std::sin(2.0)},
        {"cosh(x)-sinh(x)", 0.5, 0, std::cosh(0.5) - std::sinh(0.5)},
        {"exp(ln(x))", 2, 0, std::exp(std::log(2.0))},
    };
    for (const PointCase& c : cases) EXPECT_EQ(pointOf(expression(c.formula), c.x, c.y), c.expected) << c.formula;
}

TEST(EvalPoint, NegationOfZeroIsPositiveZero) {
    const double v = pointOf(expression("-(x-x)"), 1.5, 0);
    EXPECT_EQ(v, 0.0);
    // The comparison above cannot tell -0.0 from 0.0, since they are equal; the sign bit can.
    // Flipping the sign of x - x = 0.0 would give -0.0 and fail here.
    EXPECT_FALSE(std::signbit(v));
}

TEST(EvalPoint, HugeWholeExponentFlagsInvalidOperation) {
    // With x = 1 the true power is simply 1, so the flag comes from the size of the exponent,
    // 10000000000, and not from an overflowing result.
    const expression e("x^(10^10)");
    clearFaults();
    pointOf(e, 1, 0);
    EXPECT_TRUE(raisedFaults() & FE_INVALID);
    clearFaults();
}

TEST(EvalPoint, EmptyExpressionIsQuietNaN) { EXPECT_TRUE(std::isnan(evalPoint(expression(), 1, 2))); }

struct IntervalCase {
    const char* formula;
    interval X, Y;
    interval expected;
};

interval I(double a, double b) { return interval(a, b); }
interval N(double v) { return interval(v); }

TEST(EvalInterval, Values) {
    // Operands are treated as independent: x*x over [-1, 2] reaches -1 * 2 = -2, while x^2 knows
    // both factors are the same and starts at 0. sqrt yields both roots, so [4, 9] gives [-3, 3],
    // but x^(1/2) gives the positive one alone. A divisor interval around 0, or a tan interval
    // holding pi/2 such as [1, 2], gives the bounds -1e60 and 1e60.
    const IntervalCase cases[] = {
        {"x", I(1, 2), I(5, 6), I(1, 2)},
        {"y", I(1, 2), I(5, 6), I(5, 6)},
        {"z", I(1, 2), I(5, 6), I(5, 6)},
        {"3,5", I(1, 2), I(5, 6), N(3.5)},
        {"x*x", I(-1, 2), N(0), I(-2, 4)},
        {"x^2", I(-1, 2), N(0), I(0, 4)},
        {"sqr(x)", I(-1, 2), N(0), I(0, 4)},
        {"x^(-1)", I(2, 4), N(0), I(0.25, 0.5)},
        {"x^(2,0)", I(-3, -2), N(0), I(4, 9)},
        // Fractional or proper exponents take the real power.
        // 29/10 multiplies 29 by the reciprocal of 10.
        {"x^(29/10)", I(-1, 2), N(0), I(0, std::pow(2.0, (1.0 / 10.0) * 29.0))},
        {"x^(1/2)", I(1, 4), N(0), I(1, 2)},
        {"(x^2+1)^(1/2)", I(0, 1), N(0), I(1, std::pow(2.0, 0.5))},
        {"x^y", I(1, 2), I(1, 2), I(1, 4)},
        // An empty exponent holds the number 0.
        {"x^sqrt(y)", I(2, 3), I(-9, -4), N(1)},
        {"1/x", I(-1, 1), N(0), I(-1e60, 1e60)},
        {"1/x", I(1, 2), N(0), I(0.5, 1)},
        {"x-y", I(1, 2), I(0, 1), I(0, 2)},
        {"-x", I(1, 2), N(0), I(-2, -1)},
        {"sqrt(x)", I(4, 9), N(0), I(-3, 3)},
        {"exp(sqrt(x))", I(-9, -4), N(0), N(1)},
        {"sin(x)", I(0, 7), N(0), I(-1, 1)},
        {"exp(x)", I(0, 21), N(0), I(1, 1e60)},
        {"atan(x)", I(0, 1), N(0), I(0, std::atan(1.0))},
        {"tan(x)", I(0, 1), N(0), I(0, std::tan(1.0))},
        {"tan(x)", I(1, 2), N(0), I(-1e60, 1e60)},
    };
    for (const IntervalCase& c : cases) {
        const interval got = intervalOf(expression(c.formula), c.X, c.Y);
        EXPECT_FALSE(got.empty) << c.formula;
        // Bounds are compared exactly, without a tolerance, so an expected value has to be
        // computed with the same roundings as the evaluator.
        EXPECT_EQ(got.lower(), c.expected.lower()) << c.formula;
        EXPECT_EQ(got.upper(), c.expected.upper()) << c.formula;
        EXPECT_EQ(got.proper, c.expected.proper) << c.formula;
    }
}

TEST(EvalInterval, EmptyResults) {
    EXPECT_TRUE(intervalOf(expression("sqrt(x)"), I(-9, -4), N(0)).empty);
    EXPECT_TRUE(intervalOf(expression("sqrt(x)+1"), I(-9, -4), N(0)).empty);
    EXPECT_TRUE(intervalOf(expression("2*sqrt(x)"), I(-9, -4), N(0)).empty);
    EXPECT_TRUE(evalInterval(expression(), I(1, 2), I(3, 4)).empty);
}

TEST(EvalInterval, VariablesAreCopiesOfTheirInterval) {
    // A copy clears `proper` when both bounds are equal.
    interval X(3.0);
    // Setting the fields one by one avoids a copy, which leaves X with equal bounds and proper
    // still true. That state must reach the evaluator intact for its own copy to be what clears
    // the flag.
    X.sup = 3.0;
    X.proper = true;
    X.inf = 3.0;
    const interval got = intervalOf(expression("x"), X, N(0));
    EXPECT_FALSE(got.proper);
}

// A node that two users share (the divisor copy in a quotient's derivative) is
// worth the same to each; the walk computes it once, the reference twice.
TEST(Eval, SharedNodesAgreeWithTheRecursiveWalk) {
    const expression d = derive(expression("sin(x)/(y+x^2)"), 120);
    for (double x : {-1.5, 0.25, 2.0}) pointOf(d, x, 0.75);
    intervalOf(d, I(0.5, 1.5), I(-0.25, 2));
    intervalOf(d, N(1), N(2));
}

// Nodes the root does not reach (left behind by simplify) are never
// evaluated: a fault in one would show in the flags.
TEST(Eval, UnreachableNodesAreNotEvaluated) {
    // First shows that these operations do raise the flag when reached: at x = 1 both ln(0) and
    // 1/(x-x) divide by zero. Otherwise the clean flags expected further down would prove nothing.
    const expression reachable("ln(0)+1/(x-x)");
    clearFaults();
    evalPoint(reachable, 1, 0);
    EXPECT_TRUE(raisedFaults() & FE_DIVBYZERO);
    clearFaults();
    evalInterval(reachable, N(1), N(0));
    EXPECT_TRUE(raisedFaults() & FE_DIVBYZERO);

    expression e("x+(ln(0)+1/(x-x))*0");
    // Multiplying by 0 lets simplify replace the whole faulty product with the constant 0. The
    // text check confirms this before the flags are cleared, so what is counted afterwards comes
    // from the two evaluations alone.
    e.simplify();
    ASSERT_EQ(e.text, "(x)+(0.000000)");
    clearFaults();
    EXPECT_EQ(evalPoint(e, 1, 0), 1.0);
    EXPECT_EQ(evalInterval(e, N(1), N(0)).lower(), 1.0);
    EXPECT_EQ(raisedFaults(), 0);
}

TEST(Eval, LargeTreesUseTheSameRules) {
    const expression f("(x/y+sin(x*y))/(1+x^2+y^2)");
    const expression d = derive(derive(f, 120), 121);
    // Guards the point of the test: if the mixed second derivative came out small, the comparison
    // of the two evaluators on a large tree would be lost.
    ASSERT_GT(d.nodes.size(), 200u);
    pointOf(d, 0.3, -1.7);
    intervalOf(d, I(0.25, 0.5), I(1, 1.25));
}

TEST(FindUnknownVariable, OnlyReachableNamesOtherThanXAndY) {
    std::string name;
    EXPECT_FALSE(findUnknownVariable(expression("x*y+sin(x)"), &name));
    EXPECT_TRUE(findUnknownVariable(expression("x+z*t"), &name));
    EXPECT_EQ(name, "z");
    // The evaluator reads X as y, like every name other than x, but this search still reports it,
    // because the match with x and y is case-sensitive.
    EXPECT_TRUE(findUnknownVariable(expression("X"), &name));
    EXPECT_EQ(name, "X");
    expression e("x+z*0");
    e.simplify();  // z is left unreachable
    EXPECT_FALSE(findUnknownVariable(e, &name));
    EXPECT_FALSE(findUnknownVariable(expression(), nullptr));
}

}  // namespace

/*
 * Checks symbolic differentiation at the level of the node list it produces, not just by value, so
 * a changed order or an extra copy of a node fails. A formula is parsed into an expression, derive
 * builds a new expression from it, and the result is compared as described nodes, as text and by
 * size. derive also leaves its latest result in the shared derivativeNodes, which the next call
 * replaces, so a test must read that list before deriving again.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support.h"

namespace {

using Nodes = std::vector<std::string>;

struct DeriveCase {
    const char* formula;
    int variable;
    Nodes nodes;
    friend void PrintTo(const DeriveCase& c, std::ostream* os) {
        *os << '"' << c.formula << "\" by " << static_cast<char>(c.variable);
    }
};

class Derivative : public ::testing::TestWithParam<DeriveCase> {};

// Runs once for each entry of the Rules list below. The expected nodes are compared in order, so
// they fix the sequence in which derive appends nodes as well as the shape of the tree.
TEST_P(Derivative, NodeList) {
    const DeriveCase& c = GetParam();
    const expression source(c.formula);
    const expression d = derive(source, c.variable);
    EXPECT_EQ(describe(d.nodes), c.nodes) << c.formula << " by " << static_cast<char>(c.variable);
    EXPECT_TRUE(wellFormed(d.nodes));
    EXPECT_EQ(describe(derivativeNodes), describe(d.nodes));
    // derivativeSize sees just the source nodes and the variable, so it has to make the same
    // choice of rule as derive. For x^y that means 9 nodes by x but 18 by y, where the exponent
    // varies.
    EXPECT_EQ(derivativeSize(source.nodes, c.variable), d.nodes.size());
}

// The character codes of 'x' and 'y', the form in which derive takes its variable.
constexpr int X = 120;
constexpr int Y = 121;

// Each string is one node, and the numbers after an operator are the positions of its operands,
// counted from 0; operands come before their user and the root is last. For x^3, -(1,0) at
// position 2 is 3 - 1, P(3,2) raises x to that, *(5,4) multiplies by the inner derivative 1, and
// *(7,6) multiplies by the exponent 3.
INSTANTIATE_TEST_SUITE_P(
    Rules, Derivative,
    ::testing::Values(
        DeriveCase{"5", X, {"r(0)"}},
        DeriveCase{"x", X, {"r(1)"}},
        DeriveCase{"x", Y, {"r(0)"}},
        DeriveCase{"y", X, {"r(0)"}},
        DeriveCase{"y", Y, {"r(1)"}},
        // A variable is x only when named exactly "x"; every other name is y.
        DeriveCase{"xx", X, {"r(0)"}},
        DeriveCase{"xx", Y, {"r(1)"}},
        DeriveCase{"X", X, {"r(0)"}},
        DeriveCase{"X", Y, {"r(1)"}},
        DeriveCase{"x*y", X, {"r(1)", "V y", "*(0,1)", "V x", "r(0)", "*(3,4)", "+(2,5)"}},
        DeriveCase{"x/y", X,
                   {"r(1)", "V y", "*(0,1)", "V x", "r(0)", "*(3,4)", "-(2,5)", "r(2)", "P(1,7)", "/(6,8)"}},
        DeriveCase{"x-y", Y, {"r(0)", "r(1)", "-(0,1)"}},
        DeriveCase{"x^3", X,
                   {"r(1)", "r(3)", "-(1,0)", "V x", "P(3,2)", "r(1)", "*(5,4)", "r(3)", "*(7,6)"}},
        DeriveCase{"sin(x)", X, {"r(1)", "V x", "C(1)", "*(0,2)"}},
        DeriveCase{"cos(x)", X, {"r(1)", "V x", "S(1)", "N(2)", "*(0,3)"}},
        DeriveCase{"cosh(x)", X, {"r(1)", "V x", "i(1)", "*(0,2)"}},
        DeriveCase{"sinh(x)", X, {"r(1)", "V x", "h(1)", "*(0,2)"}},
        DeriveCase{"exp(x)", X, {"r(1)", "V x", "E(1)", "*(0,2)"}},
        DeriveCase{"ln(x)", X, {"r(1)", "V x", "/(0,1)"}},
        DeriveCase{"sqrt(x)", X, {"r(1)", "V x", "R(1)", "r(2)", "*(3,2)", "/(0,4)"}},
        DeriveCase{"-x", X, {"r(1)", "N(0)"}},
        DeriveCase{"tan(x)", X, {"r(1)", "V x", "C(1)", "r(2)", "P(2,3)", "/(0,4)"}},
        DeriveCase{"atan(x)", X, {"r(1)", "r(1)", "V x", "r(2)", "P(2,3)", "+(1,4)", "/(0,5)"}},
        DeriveCase{"sqr(x)", X, {"r(1)", "r(2)", "V x", "*(1,2)", "*(0,3)"}},
        // A constant exponent: the nine steps only.
        DeriveCase{"x^y", X, {"r(1)", "V y", "-(1,0)", "V x", "P(3,2)", "r(1)", "*(5,4)", "V y", "*(7,6)"}},
        // An exponent holding the variable adds u^v ln(u) v'.
        DeriveCase{"x^y", Y,
                   {"r(1)", "V y", "-(1,0)", "V x", "P(3,2)", "r(0)", "*(5,4)", "V y", "*(7,6)", "V x", "V y",
                    "P(9,10)", "V x", "L(12)", "*(11,13)", "r(1)", "*(14,15)", "+(8,16)"}},
        DeriveCase{"2^x", X,
                   {"r(1)", "V x", "-(1,0)", "r(2)", "P(3,2)", "r(0)", "*(5,4)", "V x", "*(7,6)", "r(2)", "V x",
                    "P(9,10)", "r(2)", "L(12)", "*(11,13)", "r(1)", "*(14,15)", "+(8,16)"}}));

TEST(Derive, TextIsTheUnsimplifiedInfixForm) {
    EXPECT_EQ(derive(expression("x*y"), X).text, "((1.000000)*(y))+((x)*(0.000000))");
    EXPECT_EQ(derive(expression("sin(x)"), X).text, "(1.000000)*(cos( x))");
    EXPECT_EQ(derive(expression("x^3"), X).text, "(3.000000)*((1.000000)*((x)^{((3.000000)-(1.000000))}))");
}

TEST(Derive, QuotientSharesOneCopyOfTheDivisor) {
    const expression d = derive(expression("x/y"), X);
    // Stops the test on a wrong size, because the next lines index the list directly. Node 2 is
    // the product u'v and node 8 the square of v; both must point at node 1, the one copy of y.
    ASSERT_EQ(d.nodes.size(), 10u);
    EXPECT_EQ(d.nodes[2].right, 1);
    EXPECT_EQ(d.nodes[8].left, 1);
}

TEST(Derive, SharedSourceNodesAreCopiedAndDerivedPerUser) {
    // Deriving a derivative walks a node list with a shared node (the divisor
    // copy of a quotient); every user gets its own copy.
    const expression first = derive(expression("x/y"), X);
    const expression second = derive(first, Y);
    EXPECT_TRUE(wellFormed(second.nodes));
    int yCopies = 0;
    for (const Node& n : second.nodes) yCopies += n.kind == 'V' && n.nameIs("y");
    EXPECT_GE(yCopies, 4);
}

TEST(Derive, LeavesTheSourceAloneAndRepeatsExactly) {
    const expression source("(1-y)*Cos(x)+1/2*x");
    // A full copy taken before deriving, so that a change to the source's nodes or text shows up
    // in the last two comparisons.
    const expression before = source;
    const expression a = derive(source, X);
    const expression b = derive(source, X);
    EXPECT_EQ(describe(a.nodes), describe(b.nodes));
    EXPECT_EQ(a.text, b.text);
    EXPECT_EQ(describe(source.nodes), describe(before.nodes));
    EXPECT_EQ(source.text, before.text);
}

TEST(Derive, EmptyExpressionGivesEmptyDerivative) {
    // Without this call the final check could pass on a list that was empty from the start; with
    // it, deriving an empty expression must clear what the previous call left.
    derive(expression("x*y"), X);  // leave something in derivativeNodes
    const expression d = derive(expression(), X);
    EXPECT_TRUE(d.nodes.empty());
    EXPECT_EQ(d.text, "");
    EXPECT_TRUE(derivativeNodes.empty());
}

TEST(Derive, CopiedLeavesKeepNameAndValue) {
    // The comma in 2,5 is a decimal comma, so the formula is abc times 2.5. By y, abc counts as
    // the variable and derives to 1, but its copied leaf must still be called abc.
    const expression d = derive(expression("abc*2,5"), Y);
    // 1 D(u)=r(1), 2 K(v)=r(2.5), 3 *, 4 K(u)=V abc, 5 D(v)=r(0), 6 *, 7 +
    EXPECT_EQ(describe(d.nodes), (Nodes{"r(1)", "r(2.5)", "*(0,1)", "V abc", "r(0)", "*(3,4)", "+(2,5)"}));
}

// The size a test checks before deriving is the size derive() builds, for
// every rule, with constant and varying exponents, and for chains whose
// derivatives grow with the square of their length.
TEST(Derive, SizeIsKnownBeforeBuilding) {
    const char* formulas[] = {
        "x",          "5",           "x+y-x",         "x*y",          "x/y",        "x^3",      "x^y",
        "y^x",        "(x*y)^(x+1)", "-x",            "cos(x*y)",     "sin(x)",     "cosh(x)",  "sinh(y)",
        "exp(x/y)",   "ln(x+2)",     "sqrt(x*x)",     "tan(x^2)",     "atan(y/x)",  "sqr(x-y)", "-(x^x^x)",
        "x*x*x*x*x*x", "x/x/x/x/x",  "sin(cos(tan(atan(x*y))))", "xx^x2",
    };
    for (const char* f : formulas)
        for (int v : {'x', 'y'}) {
            SCOPED_TRACE(std::string(f) + " by " + static_cast<char>(v));
            const expression e(f);
            // A formula that failed to parse could make both sizes agree on the wrong tree, so a
            // parse error ends the test here.
            ASSERT_TRUE(e.parseError.empty());
            EXPECT_EQ(derivativeSize(e.nodes, v), derive(e, v).nodes.size());
        }
    EXPECT_EQ(derivativeSize({}, 'x'), 0u);
    // A power tower of 2000 x's: about twelve million nodes, counted at once.
    std::string tower = "x";
    // Each added power joins a single x to the tower so far, and the rule for a varying exponent
    // copies base and exponent three times each. A tower of k x's has 2k - 1 nodes, so step k adds
    // about 6k nodes, and the sum up to 2000 is about 3 * 2000 * 2000 = 12 million. The derivative
    // itself is not built here, just counted.
    for (int k = 1; k < 2000; ++k) tower += "^x";
    EXPECT_GT(derivativeSize(expression(tower).nodes, 'x'), 10000000u);
}

}  // namespace

/*
 * Checks the expression engine's simplify() pass and the text infixText() gives for a node list. A
 * formula is parsed into nodes with the root last; simplify() then rewrites links and constants in
 * place and refreshes the text, so a test can look at either. Fixed cases pin the text after one
 * pass, while derivatives also go through a plainly written reference pass, whose node list must
 * match after each of three passes.
 */
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support.h"

namespace {

using Nodes = std::vector<std::string>;

std::string simplified(const std::string& formula, int passes = 1) {
    expression e(formula);
    for (int k = 0; k < passes; ++k) e.simplify();
    return e.text;
}

TEST(Simplify, ProductWithZeroNeedsASecondPassToReachTheRoot) {
    // The root is visited while x*0 is still a product, so the first pass overwrites only that
    // inner node. The second finds a constant 0 operand and overwrites the root.
    expression e("y*(x*0)");
    e.simplify();
    EXPECT_EQ(e.text, "(y)*(0.000000)");
    e.simplify();
    EXPECT_EQ(e.text, "0.000000");
    // Two passes reach a fixed point here: the third must leave both text and nodes alone.
    const Nodes after2 = describe(e.nodes);
    e.simplify();
    EXPECT_EQ(e.text, "0.000000");
    EXPECT_EQ(describe(e.nodes), after2);
    EXPECT_EQ(e.nodes.size(), 5u);  // nothing removed, orphans stay
    EXPECT_TRUE(wellFormed(e.nodes));
}

struct SimplifyCase {
    const char* formula;
    const char* text;  // after one pass
    // GoogleTest finds this through argument-dependent lookup and prints the formula for a
    // parameter instead of its raw bytes.
    friend void PrintTo(const SimplifyCase& c, std::ostream* os) { *os << '"' << c.formula << '"'; }
};

class OnePass : public ::testing::TestWithParam<SimplifyCase> {};

TEST_P(OnePass, Text) { EXPECT_EQ(simplified(GetParam().formula), GetParam().text) << GetParam().formula; }

// Wrapping a sum or product in ^2 gives it a user whose link can move, and no rule applies to the
// power itself.
INSTANTIATE_TEST_SUITE_P(
    Rules, OnePass,
    ::testing::Values(
        // A rule matching the root redirects nothing: no node uses the root.
        SimplifyCase{"x+0", "(x)+(0.000000)"},
        SimplifyCase{"0-x", "(0.000000)-(x)"},
        SimplifyCase{"(x*1)^2", "(x)^{(2.000000)}"},
        SimplifyCase{"(1*x)^2", "(x)^{(2.000000)}"},
        SimplifyCase{"(0+x)^2", "(x)^{(2.000000)}"},
        SimplifyCase{"(x-0)^2", "(x)^{(2.000000)}"},
        SimplifyCase{"(0/0)*x", "(0.000000)*(x)"},
        SimplifyCase{"x*(0/y)", "(x)*(0.000000)"},
        SimplifyCase{"x*0", "0.000000"},  // overwriting works at the root
        SimplifyCase{"0/x", "0.000000"},
        SimplifyCase{"-0*x", "((-(0.000000)))*(x)"},  // a negation is not a constant
        // The sum is visited before its operand turns into 0: a later pass's work.
        SimplifyCase{"(0*(-0))+y", "(0.000000)+(y)"},
        // Nested chains collapse in one pass: users move on along each redirect.
        SimplifyCase{"sin((x*1)+0)", "sin(x)"},
        SimplifyCase{"y*((1*(x*1))-0)", "(y)*(x)"},
        // 1*0: overwritten by 0, then its users move to the right operand, 0.
        SimplifyCase{"y+(1*0)", "(y)+(0.000000)"},
        SimplifyCase{"t+1", "()+(1.000000)"}));

TEST(Simplify, DerivativeOfXTimesX) {
    expression d = derive(expression("x*x"), 120);
    EXPECT_EQ(describe(d.nodes), (Nodes{"r(1)", "V x", "*(0,1)", "V x", "r(1)", "*(3,4)", "+(2,5)"}));
    d.simplify();
    EXPECT_EQ(d.text, "(x)+(x)");
    // Node 2 is 1*x, so its user moves to the right operand, node 1; node 5 is x*1, so its user
    // moves to the left operand, node 3.
    EXPECT_EQ(d.nodes[6].left, 1);
    EXPECT_EQ(d.nodes[6].right, 3);
    EXPECT_EQ(d.nodes.size(), 7u);
}

// The straightforward form of one pass: rules on snapshots, each redirect
// rewriting every other node's links at once.
void referencePass(std::vector<Node>& nodes) {
    const int n = static_cast<int>(nodes.size());
    auto isConst = [](const Node& m, double c) { return m.kind == 'r' && m.value == c; };
    auto redirect = [&](int i, int t) {
        for (int j = 0; j < n; ++j) {
            if (j == i) continue;
            if (nodes[j].left == i) nodes[j].left = t;
            if (nodes[j].right == i) nodes[j].right = t;
        }
    };
    // Replacing the whole node also drops its old operand links, as a leaf must have none.
    auto zero = [&](int i) {
        Node z;
        z.kind = 'r';
        z.index = i;
        nodes[i] = z;
    };
    // Users lie above their operands, so going down means a user's rules have already run when a
    // redirect changes its links; anything that newly matches waits for the next pass.
    for (int i = n - 1; i >= 0; --i) {
        // The copy keeps the old kind after zero(i) overwrites the node. For 1*0 the later test
        // for a left 1 therefore still fires and moves the users to the right operand.
        const Node cur = nodes[i];
        // Must precede the operand reads: leaves and unary nodes hold -1 where an operand is
        // absent.
        if (cur.kind != '+' && cur.kind != '-' && cur.kind != '*' && cur.kind != '/') continue;
        const Node L = nodes[cur.left], R = nodes[cur.right];
        if (cur.kind == '+' && isConst(L, 0)) redirect(i, cur.right);
        // For 0+0 both sum rules match, but the first has already moved every user to the right
        // operand, so this one finds no link to change.
        if (cur.kind == '+' && isConst(R, 0)) redirect(i, cur.left);
        if (cur.kind == '*' && (isConst(L, 0) || isConst(R, 0))) zero(i);
        if (cur.kind == '*' && isConst(L, 1)) redirect(i, cur.right);
        if (cur.kind == '*' && isConst(R, 1)) redirect(i, cur.left);
        if (cur.kind == '-' && isConst(R, 0)) redirect(i, cur.left);
        if (cur.kind == '/' && isConst(L, 0)) zero(i);
    }
}

// simplify() forwards links in one sweep after the decisions; it must agree
// with rewriting at every redirect, on trees full of 0s and 1s.
TEST(Simplify, AgreesWithRedirectingAtEveryStep) {
    const char* formulas[] = {"(1-y)*Cos(x)+1/2*x", "x*y*x/y", "sqrt(x^2+y^2)*exp(x*0+1)",
                              "(x*1+0)/(y*1-0)", "sin(x)*cos(y)/(1+x*x)", "x^y+y^x", "ln(x*y)*sinh(x)-cosh(y)"};
    for (const char* f : formulas)
        for (int variable : {120, 121}) {
            expression fast = derive(expression(f), variable);
            std::vector<Node> reference = fast.nodes;
            for (int pass = 0; pass < 3; ++pass) {
                fast.simplify();
                referencePass(reference);
                ASSERT_EQ(describe(fast.nodes), describe(reference)) << f << " pass " << pass;
                EXPECT_EQ(fast.text, infixText(reference, static_cast<int>(reference.size()) - 1));
            }
        }
}

TEST(Simplify, EmptyExpressionStaysEmpty) {
    expression e;
    // Stale text shows that simplify() resets it even when there are no nodes.
    e.text = "stale";
    e.simplify();
    EXPECT_EQ(e.text, "");
    EXPECT_TRUE(e.nodes.empty());
}

TEST(InfixText, Forms) {
    struct Case {
        const char* formula;
        const char* text;
    };
    // Negation binds tighter than the power in -x^2, a comma is the decimal separator, and
    // constants round to six decimals: 0,0000006 gives 0.000001.
    const Case cases[] = {
        {"x*y", "(x)*(y)"},
        {"(1-y)*Cos(x)+1/2*x", "(((1.000000)-(y))*(cos( x)))+(((1.000000)/(2.000000))*(x))"},
        {"-x^2", "((-(x)))^{(2.000000)}"},
        {"x/y-x+y", "(((x)/(y))-(x))+(y)"},
        {"sin(x)+cosh(x)+sinh(x)", "((sin(x))+(cosh(x)))+(sinh(x))"},
        {"exp(ln(sqrt(y)))", "exp(log(sqrt(y)))"},
        {"tan(x)*atan(y)", "(tan(x))*(arctan(y))"},
        {"sqr(x+1)", "((x)+(1.000000))^{2}"},
        {"v1*v2+X+xx", "(((v1)*(v2))+())+()"},
        {"-0,5", "(-(0.500000))"},
        {"1234567,125", "1234567.125000"},
        {"0,0000006", "0.000001"},
        {"0,0000004", "0.000000"},
    };
    for (const Case& c : cases) {
        const expression e(c.formula);
        EXPECT_EQ(infixText(e.nodes, static_cast<int>(e.nodes.size()) - 1), c.text) << c.formula;
    }
}

TEST(InfixText, NumbersMatchPrintfFixed) {
    const double values[] = {-0.0, 1.0, -0.5, 2.5e-7, 1e22, 1.7976931348623157e308, 123456.0000005,
                             0.1234565, std::nan(""), INFINITY, -INFINITY};
    for (double v : values) {
        std::vector<Node> nodes(1);
        nodes[0].kind = 'r';
        nodes[0].value = v;
        // The largest double takes 309 digits, a point and six decimals, 316 characters plus the
        // terminator, so nothing is cut off.
        char expected[400];
        std::snprintf(expected, sizeof expected, "%f", v);
        EXPECT_EQ(infixText(nodes, 0), expected);
    }
}

}  // namespace

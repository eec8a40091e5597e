/*
 * Checks how formulas become node lists: grouping, errors, stack limits, and independence between
 * copies and threads. Most tests go through parseCaptured, which hands back the parsed expression
 * together with what the engine wrote, and compare the nodes as short strings made by describe. A
 * node's numbers are the positions of its children, which stand before it in the list. ResultCodes
 * instead drives setInput and parseTokens directly, in that order.
 */
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "expression/lexer.h"
#include "support.h"

namespace {

using Nodes = std::vector<std::string>;

TEST(Parse, RibbonPresetNodesInReductionOrder) {
    const CapturedParse p = parseCaptured("(1-y)*Cos(x)+1/2*x");
    // A node is added when its operands are complete, so the root comes last: +(5,10) adds the
    // product at 5 and the product at 10. The two x are separate nodes, 3 and 9; parsing does not
    // merge them.
    EXPECT_EQ(describe(p.e.nodes), (Nodes{"r(1)", "V y", "-(0,1)", "V x", "C(3)", "*(2,4)", "r(1)", "r(2)",
                                          "/(6,7)", "V x", "*(8,9)", "+(5,10)"}));
    EXPECT_TRUE(wellFormed(p.e.nodes));
    EXPECT_EQ(p.e.parseError, "");
    EXPECT_EQ(p.output, "");
    EXPECT_EQ(p.e.text, "(1-y)*Cos(x)+1/2*x");
    EXPECT_EQ(describe(parsedNodes), describe(p.e.nodes));  // parsedNodes keeps the last parse
}

struct ParseCase {
    const char* formula;
    Nodes nodes;
    // GoogleTest finds this by argument lookup and prints the formula in its messages instead of
    // the raw bytes of the struct.
    friend void PrintTo(const ParseCase& c, std::ostream* os) { *os << '"' << c.formula << '"'; }
};

class Grouping : public ::testing::TestWithParam<ParseCase> {};

TEST_P(Grouping, NodeList) {
    const CapturedParse p = parseCaptured(GetParam().formula);
    EXPECT_EQ(describe(p.e.nodes), GetParam().nodes) << GetParam().formula;
    EXPECT_EQ(p.e.parseError, "") << GetParam().formula;
    EXPECT_EQ(p.output, "");
    EXPECT_TRUE(wellFormed(p.e.nodes));
}

// Operators of equal rank group to the left, the power included: a^b^c is (a^b)^c, so 2^3^2 would
// be 64, not 512. A leading minus binds tighter than the power, so -2^2 is (-2)^2, and a^-b*c is
// (a^(-b))*c. Parentheses leave no node of their own.
INSTANTIATE_TEST_SUITE_P(
    Precedence, Grouping,
    ::testing::Values(
        ParseCase{"x*y", {"V x", "V y", "*(0,1)"}},
        ParseCase{"a-b-c", {"V a", "V b", "-(0,1)", "V c", "-(2,3)"}},
        ParseCase{"a/b/c", {"V a", "V b", "/(0,1)", "V c", "/(2,3)"}},
        ParseCase{"a^b^c", {"V a", "V b", "P(0,1)", "V c", "P(2,3)"}},
        ParseCase{"a+b*c", {"V a", "V b", "V c", "*(1,2)", "+(0,3)"}},
        ParseCase{"a*b^c", {"V a", "V b", "V c", "P(1,2)", "*(0,3)"}},
        ParseCase{"-a^b", {"V a", "N(0)", "V b", "P(1,2)"}},
        ParseCase{"-2^2", {"r(2)", "N(0)", "r(2)", "P(1,2)"}},
        ParseCase{"-a*b", {"V a", "N(0)", "V b", "*(1,2)"}},
        ParseCase{"a^-b*c", {"V a", "V b", "N(1)", "P(0,2)", "V c", "*(3,4)"}},
        ParseCase{"-sin(x)^2", {"V x", "S(0)", "N(1)", "r(2)", "P(2,3)"}},
        ParseCase{"sin(x)^2", {"V x", "S(0)", "r(2)", "P(1,2)"}},
        ParseCase{"--a", {"V a", "N(0)", "N(1)"}},
        ParseCase{"a--b", {"V a", "V b", "N(1)", "-(0,2)"}},
        ParseCase{"(x)", {"V x"}},
        ParseCase{"((((x))))", {"V x"}},
        ParseCase{"sqrt(x)", {"V x", "R(0)"}},
        ParseCase{"sqr(x)", {"V x", "2(0)"}},
        ParseCase{"tan(atan(x))", {"V x", "A(0)", "T(1)"}},
        ParseCase{"ln(x)", {"V x", "L(0)"}},
        ParseCase{"x-y*(x*cos(x)+sin(x))",
                  {"V x", "V y", "V x", "V x", "C(3)", "*(2,4)", "V x", "S(6)", "+(5,7)", "*(1,8)", "-(0,9)"}}));

struct FailureCase {
    const char* formula;
    const char* output;  // everything written: the message line (skipped characters are not echoed)
    Nodes nodes;
    friend void PrintTo(const FailureCase& c, std::ostream* os) { *os << '"' << c.formula << '"'; }
};

class Failure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(Failure, OneMessageAndThePartialTree) {
    const FailureCase& c = GetParam();
    const CapturedParse p = parseCaptured(c.formula);
    EXPECT_EQ(p.output, c.output) << c.formula;
    EXPECT_EQ(describe(p.e.nodes), c.nodes) << c.formula;
    // The stored error is the bare message; the prefix and the newline belong to the output only.
    EXPECT_EQ(p.e.parseError, "syntax error");
    EXPECT_TRUE(wellFormed(p.e.nodes));
}

// What was reduced before the error stays in the list: x*y+ keeps the whole product, and 2x keeps
// the 2 but not the x. In 0.5 the point is skipped, which leaves two numbers in a row, and only
// the 0 becomes a node. A semicolon within an expression's text is an error too.
INSTANTIATE_TEST_SUITE_P(
    Table, Failure,
    ::testing::Values(FailureCase{"", "ERREUR: syntax error\n", {}},
                      FailureCase{"x+", "ERREUR: syntax error\n", {"V x"}},
                      FailureCase{"x*y+", "ERREUR: syntax error\n", {"V x", "V y", "*(0,1)"}},
                      FailureCase{"2x", "ERREUR: syntax error\n", {"r(2)"}},
                      FailureCase{"0.5", "ERREUR: syntax error\n", {"r(0)"}},
                      FailureCase{"x;", "ERREUR: syntax error\n", {"V x"}},
                      FailureCase{"sin x", "ERREUR: syntax error\n", {}},
                      FailureCase{"x(y)", "ERREUR: syntax error\n", {"V x"}},
                      FailureCase{"(x", "ERREUR: syntax error\n", {"V x"}},
                      FailureCase{"x)", "ERREUR: syntax error\n", {"V x"}}));

// For example, nested(2) gives ((x)).
std::string nested(int parentheses) {
    return std::string(parentheses, '(') + "x" + std::string(parentheses, ')');
}

// The parser's stacks hold 200 places; storing a state in the 200th fails.
TEST(Parse, StackDepthLimits) {
    struct Depth {
        std::string formula;
        const char* error;
        Nodes nodes;
    };
    // The starting state takes one place. With 196 parentheses, the opening ones, x and one
    // closing one reach place 199, which still fits; one more pair needs the 200th. With 197 minus
    // signs, x lands in place 199; with 198 it needs the 200th and fails before any node is made.
    const Depth cases[] = {
        {nested(196), "", {"V x"}},
        // x is reduced before the closing parenthesis overflows the stack.
        {nested(197), "parser stack overflow", {"V x"}},
        {std::string(197, '-') + "x", "", {}},
        {std::string(198, '-') + "x", "parser stack overflow", {}},
    };
    for (const Depth& d : cases) {
        const CapturedParse p = parseCaptured(d.formula);
        EXPECT_EQ(p.e.parseError, d.error) << d.formula.size();
        EXPECT_EQ(p.output, *d.error ? "ERREUR: " + std::string(d.error) + "\n" : "") << d.formula.size();
        // An empty list in the table means "not compared here"; the minus cases are checked after
        // the loop.
        if (!d.nodes.empty()) {
            EXPECT_EQ(describe(p.e.nodes), d.nodes);
        }
    }
    const CapturedParse minus197 = parseCaptured(std::string(197, '-') + "x");
    // One node for x and one for each of the 197 minus signs, the outermost last.
    ASSERT_EQ(minus197.e.nodes.size(), 198u);
    EXPECT_EQ(minus197.e.nodes.back().kind, 'N');
    EXPECT_TRUE(parseCaptured(std::string(198, '-') + "x").e.nodes.empty());
    // The stacks are per parse: a deep formula after an overflow is fine.
    EXPECT_EQ(parseCaptured(nested(196)).e.parseError, "");
}

TEST(Parse, ResultCodes) {
    EngineOutputCapture capture;
    parsedNodes.clear();
    setInput("x+1;");
    // Here the text carries its own closing semicolon. The codes are 0 for accepted, 1 for a
    // syntax error and 2 for a stack overflow.
    EXPECT_EQ(parseTokens(), 0);
    setInput("x+;");
    EXPECT_EQ(parseTokens(), 1);
    setInput(nested(197) + ";");
    EXPECT_EQ(parseTokens(), 2);
    // This differs from an expression with empty text, which reports a syntax error.
    setInput("");  // no token at all: the empty input is accepted
    EXPECT_EQ(parseTokens(), 0);
}

TEST(Parse, ReparseReplacesNodesAndClearsTheError) {
    EngineOutputCapture capture;
    expression e("x+");
    EXPECT_EQ(e.parseError, "syntax error");
    e.text = "x*y";
    e.parse();
    EXPECT_EQ(e.parseError, "");
    EXPECT_EQ(describe(e.nodes), (Nodes{"V x", "V y", "*(0,1)"}));
    // Only the constructor's failed parse left a message; the second parse added none.
    EXPECT_EQ(capture.text(), "ERREUR: syntax error\n");
}

TEST(Parse, CopiesAreIndependent) {
    const expression original("x*1+y");
    expression copy = original;
    // If the copy shared its node list, this would change the original's nodes as well.
    copy.simplify();
    EXPECT_EQ(original.text, "x*1+y");
    EXPECT_EQ(describe(original.nodes), (Nodes{"V x", "r(1)", "*(0,1)", "V y", "+(2,3)"}));
}

// Lexer state and node lists belong to the calling thread.
TEST(Parse, ThreadsParseIndependently) {
    const char* formulas[] = {"(1-y)*Cos(x)+1/2*x", "x-y*(x*cos(x)+sin(x))", "sqrt(x^2+y^2)", "a^b^c"};
    std::vector<Nodes> expected;
    // The expected lists are made on this thread before the others start, and are only read from
    // then on.
    for (const char* f : formulas) expected.push_back(describe(expression(f).nodes));
    // Each thread writes only its own element, and the results are read after the joins, so no
    // lock is needed.
    bool ok[4] = {};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            bool good = true;
            for (int k = 0; k < 500; ++k) good = good && describe(expression(formulas[t]).nodes) == expected[t];
            ok[t] = good;
        });
    for (std::thread& t : threads) t.join();
    for (bool b : ok) EXPECT_TRUE(b);
}

}  // namespace

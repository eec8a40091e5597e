#include <clocale>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "expression/lexer.h"
#include "support.h"

namespace {

// The token stream of a text, up to and including the end token:
// "F:C" (function kind), "V:name", "N:value" (%.17g), "(" etc., "END".
struct Lexed {
    std::vector<std::string> tokens;
    std::string output;  // what the lexer wrote to the engine's output: nothing
};

Lexed lex(const std::string& text) {
    EngineOutputCapture capture;
    setInput(text);
    Lexed out;
    for (;;) {
        Node value;
        const int t = nextToken(value);
        char buffer[64];
        if (t == lexEnd) {
            out.tokens.push_back("END");
            break;
        }
        if (t == lexNumber)
            std::snprintf(buffer, sizeof buffer, "N:%.17g", value.value);
        else if (t == lexFunction)
            std::snprintf(buffer, sizeof buffer, "F:%c", value.kind);
        else if (t == lexVariable)
            std::snprintf(buffer, sizeof buffer, "V:%s", value.name);
        else
            std::snprintf(buffer, sizeof buffer, "%c", static_cast<char>(t));
        out.tokens.push_back(buffer);
    }
    out.output = capture.text();
    return out;
}

using Tokens = std::vector<std::string>;

// skipped: the byte offset scanFormula gives for the first character that is
// no part of a formula and no blank, -1 for none.
struct LexCase {
    const char* text;
    Tokens tokens;
    int skipped;
    friend void PrintTo(const LexCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }
};

class LexerTable : public ::testing::TestWithParam<LexCase> {};

TEST_P(LexerTable, TokensAndSkippedCharacters) {
    const LexCase& c = GetParam();
    const Lexed got = lex(c.text);
    EXPECT_EQ(got.tokens, c.tokens) << "text: " << c.text;
    EXPECT_EQ(got.output, "") << "text: " << c.text;  // skipped characters are not echoed
    const FormulaScan scan = scanFormula(c.text);
    EXPECT_EQ(scan.skippedAt, c.skipped < 0 ? FormulaScan::none : static_cast<std::size_t>(c.skipped))
        << "text: " << c.text;
    // Every token but parentheses, ";" and the end may make a node.
    std::size_t nodeTokens = 0;
    for (const std::string& t : c.tokens) nodeTokens += t != "(" && t != ")" && t != ";" && t != "END";
    EXPECT_EQ(scan.nodeTokens, nodeTokens) << "text: " << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LexerTable,
    ::testing::Values(
        // Three spellings of a function name; any other mixture is a variable.
        LexCase{"cos(x)", {"F:C", "(", "V:x", ")", "END"}, -1},
        LexCase{"Cos(x)", {"F:C", "(", "V:x", ")", "END"}, -1},
        LexCase{"COS(x)", {"F:C", "(", "V:x", ")", "END"}, -1},
        LexCase{"cOs(x)", {"V:cOs", "(", "V:x", ")", "END"}, -1},
        LexCase{"SiN aTan", {"V:SiN", "V:aTan", "END"}, -1},
        // Longest match; a function name wins only an exact tie.
        LexCase{"sinh sinx cos2 cosh2 Sqrtx", {"F:i", "V:sinx", "V:cos2", "V:cosh2", "V:Sqrtx", "END"}, -1},
        LexCase{"sqrt sqr SQR Tan ATAN ln Exp cosh",
                {"F:R", "F:2", "F:2", "F:T", "F:A", "F:L", "F:E", "F:h", "END"}, -1},
        LexCase{"log pi e", {"V:log", "V:pi", "V:e", "END"}, -1},
        // Numbers: comma decimal separator, exponent, longest well-formed prefix.
        LexCase{"0,5", {"N:0.5", "END"}, -1},
        LexCase{"2,5e-1", {"N:0.25", "END"}, -1},
        LexCase{"1,25e+2", {"N:125", "END"}, -1},
        LexCase{"0005", {"N:5", "END"}, -1},
        LexCase{"2e", {"N:2", "V:e", "END"}, -1},
        LexCase{"1E", {"N:1", "V:E", "END"}, -1},
        LexCase{"2e+x", {"N:2", "V:e", "+", "V:x", "END"}, -1},
        LexCase{"3E2y", {"N:300", "V:y", "END"}, -1},
        LexCase{"1,x", {"N:1", "V:x", "END"}, 1},
        LexCase{"1,5,5", {"N:1.5", "N:5", "END"}, 3},
        LexCase{"0.5", {"N:0", "N:5", "END"}, 1},
        LexCase{"-7", {"-", "N:7", "END"}, -1},
        LexCase{"0,1", {"N:0.10000000000000001", "END"}, -1},
        LexCase{"1e400", {"N:inf", "END"}, -1},
        // Names and skipped characters.
        LexCase{"x y", {"V:x", "V:y", "END"}, -1},
        LexCase{"2x", {"N:2", "V:x", "END"}, -1},
        LexCase{"x_1", {"V:x", "N:1", "END"}, 1},
        LexCase{"a=\tb\n", {"V:a", "V:b", "END"}, 1},
        LexCase{"x\xC3\xA9y", {"V:x", "V:y", "END"}, 1},
        LexCase{"x +\r\n\ty", {"V:x", "+", "V:y", "END"}, -1},
        LexCase{"+-*/^();", {"+", "-", "*", "/", "^", "(", ")", ";", "END"}, -1},
        LexCase{"", {"END"}, -1},
        LexCase{";", {";", "END"}, -1}));

TEST(Lexer, KeepsReturningEndAndDropsUnreadInput) {
    setInput("x");
    Node v;
    EXPECT_EQ(nextToken(v), lexVariable);
    EXPECT_EQ(nextToken(v), lexEnd);
    EXPECT_EQ(nextToken(v), lexEnd);

    setInput("a b c");
    EXPECT_EQ(nextToken(v), lexVariable);
    setInput("7");  // the rest of "a b c" is dropped
    EXPECT_EQ(nextToken(v), lexNumber);
    EXPECT_EQ(v.value, 7.0);
    EXPECT_EQ(nextToken(v), lexEnd);
}

TEST(Lexer, LongNamesAreCutToNineteenCharacters) {
    const Lexed got = lex("abcdefghijklmnopqrstuvwxyz+x");
    EXPECT_EQ(got.tokens, (Tokens{"V:abcdefghijklmnopqrs", "+", "V:x", "END"}));
}

TEST(Lexer, InputStopsAtTheFirstZeroCharacter) {
    const Lexed got = lex(std::string("x\0y", 3));
    EXPECT_EQ(got.tokens, (Tokens{"V:x", "END"}));
    // A formula check sees the zero character as one that is no part of a
    // formula.
    EXPECT_EQ(scanFormula(std::string("x\0y", 3)).skippedAt, 1u);
}

TEST(Lexer, NumbersIgnoreTheProcessLocale) {
    const char* commaLocales[] = {"de_DE.UTF-8", "fr_FR.UTF-8", "de_DE", "fr_FR"};
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    const char* found = nullptr;
    for (const char* name : commaLocales)
        if (std::setlocale(LC_ALL, name) != nullptr) {
            found = name;
            break;
        }
    if (found == nullptr) GTEST_SKIP() << "no locale with a decimal comma installed";
    const Lexed got = lex("2,5e-1 1,5");
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_EQ(got.tokens, (Tokens{"N:0.25", "N:1.5", "END"}));
}

TEST(Lexer, TinyNumbersUnderflowInsteadOfFailing) {
    const char text[] = "1e-400";
    EXPECT_EQ(numberFromToken(text, text + 6), 0.0);
    const char subnormal[] = "5e-324";
    EXPECT_EQ(numberFromToken(subnormal, subnormal + 6), 4.9406564584124654e-324);
}

}  // namespace

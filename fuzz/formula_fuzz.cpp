// libFuzzer target: the formula pipeline. The input is a formula text, after
// two bytes that choose the box it is evaluated over.
//
// For a text a test would accept (no character outside formulas, no parse
// error, within the size limits), it checks that the derivative's size is
// known before it is built; derives, simplifies and writes the text and the
// LaTeX document of every expression; and checks that the compiled programs
// agree bit for bit (bounds and flags) with the recursive interval and point
// evaluations.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/fp_faults.h"
#include "expression/expression.h"
#include "expression/lexer.h"
#include "expression/program.h"
#include "injectivity/test_run.h"

namespace {

// Bounds with something to say: zeros of both signs, units, the edges of
// the double range, a huge power of ten.
constexpr double bounds[] = {0.0, -0.0, 1.0, -1.0, 0.5, -2.5, 3.0, 1e-300, -1e-300, 1e300, -1e300, 1e10, 7.25,
                             -0.1, 100.0, 4.9e-324};
constexpr std::size_t boundCount = sizeof bounds / sizeof bounds[0];

interval pick(std::uint8_t b) { return interval(bounds[b & 15], bounds[(b >> 4) % boundCount]); }

bool sameBits(const interval& a, const interval& b) {
    return std::memcmp(&a.inf, &b.inf, sizeof a.inf) == 0 && std::memcmp(&a.sup, &b.sup, sizeof a.sup) == 0 &&
           a.proper == b.proper && a.empty == b.empty;
}
bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

[[noreturn]] void fail(const char* what, const std::string& text) {
    std::fprintf(stderr, "formula fuzz: %s for \"%s\"\n", what, text.c_str());
    std::abort();
}

// The height of a tree, without recursion.
int height(const std::vector<Node>& nodes) {
    std::vector<int> h(nodes.size(), 1);
    int best = 0;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (nodes[i].left >= 0) h[i] = std::max(h[i], h[nodes[i].left] + 1);
        if (nodes[i].right >= 0) h[i] = std::max(h[i], h[nodes[i].right] + 1);
        best = std::max(best, h[i]);
    }
    return best;
}

void checkEvaluators(const std::vector<expression>& all, const interval& X, const interval& Y) {
    std::vector<const expression*> pointers;
    for (const expression& e : all) pointers.push_back(&e);
    const EvalProgram together(pointers);
    std::vector<interval> out(all.size());
    std::vector<double> pointOut(all.size());
    clearFaults();
    together.eval(X, Y, out.data());
    const int flags = raisedFaults() | together.constantFaults();
    const double x = X.lower(), y = Y.upper();
    clearFaults();
    together.evalPoint(x, y, pointOut.data());
    const int pointFlags = raisedFaults() | together.constantPointFaults();
    int referenceFlags = 0, referencePointFlags = 0;
    for (std::size_t k = 0; k < all.size(); ++k) {
        const expression& e = all[k];
        const int root = static_cast<int>(e.nodes.size()) - 1;
        clearFaults();
        const interval r = evalIntervalNode(e.nodes, root, X, Y);
        referenceFlags |= raisedFaults();
        if (!sameBits(r, out[k])) fail("compiled interval value differs", e.text);
        clearFaults();
        if (!sameBits(evalInterval(e, X, Y), r)) fail("walked interval value differs", e.text);
        clearFaults();
        const double p = evalPointNode(e.nodes, root, x, y);
        referencePointFlags |= raisedFaults();
        if (!sameBits(p, pointOut[k])) fail("compiled point value differs", e.text);
    }
    if (flags != referenceFlags) fail("compiled interval flags differ", all[0].text);
    if (pointFlags != referencePointFlags) fail("compiled point flags differ", all[0].text);
    clearFaults();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const interval X = pick(data[0]), Y = pick(data[1]);
    const std::string text(reinterpret_cast<const char*>(data) + 2, size - 2);
    static std::FILE* quiet = std::fopen("/dev/null", "w");
    setEngineOutput(quiet);

    // What a test refuses before parsing.
    const FormulaScan scan = scanFormula(text);
    if (scan.skippedAt != FormulaScan::none || scan.nodeTokens > maxFormulaNodes) return 0;
    const expression e(text);
    if (!e.parseError.empty() || e.nodes.empty()) return 0;
    if (e.nodes.size() > scan.nodeTokens) fail("more nodes than the scan counted", text);
    if (height(e.nodes) > maxFormulaDepth) return 0;

    std::vector<expression> all{e};
    for (int v : {'x', 'y'}) {
        const std::size_t predicted = derivativeSize(e.nodes, v);
        if (predicted > maxDerivativeNodes) continue;
        expression d = derive(e, v);
        if (d.nodes.size() != predicted) fail("derivative size not as predicted", text);
        all.push_back(d);
        for (int pass = 0; pass < 3; ++pass) d.simplify();
        all.push_back(d);
    }
    for (const expression& a : all) {
        // A derivative's text is its tree's infix text (the formula's own
        // text is what was typed).
        if (&a != &all[0] && a.text != infixText(a.nodes, static_cast<int>(a.nodes.size()) - 1))
            fail("text is not the tree's infix text", text);
        std::string why;
        if (!a.writeLatex("/dev/null", &why)) fail("LaTeX not written", text);
    }
    checkEvaluators(all, X, Y);
    return 0;
}

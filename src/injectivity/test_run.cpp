#include "injectivity/test_run.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <new>

#include "common/fp_faults.h"
#include "common/memory_budget.h"
#include "common/number_text.h"
#include "expression/lexer.h"

namespace {

int treeHeight(const std::vector<Node>& nodes) {
    if (nodes.empty()) return 0;
    std::vector<int> height(nodes.size(), 1);
    int best = 0;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const Node& n = nodes[i];
        int h = 1;
        if (n.left >= 0 && static_cast<std::size_t>(n.left) < i) h = std::max(h, height[n.left] + 1);
        if (n.right >= 0 && static_cast<std::size_t>(n.right) < i) h = std::max(h, height[n.right] + 1);
        height[i] = h;
        best = std::max(best, h);
    }
    return height.back() > best ? height.back() : best;
}

std::string joinPath(const std::string& dir, const std::string& file) {
    if (dir.empty() || dir == ".") return file;
    if (dir.back() == '/') return dir + file;
    return dir + "/" + file;
}

// Whether the formula reads y (any variable other than x binds to y).
bool readsY(const expression& e) {
    for (const Node& n : e.nodes)
        if (n.kind == 'V' && !n.nameIs("x")) return true;
    return false;
}

bool holdsHugeNumber(const expression& e) {
    for (const Node& n : e.nodes)
        if (n.kind == 'r' && !std::isfinite(n.value)) return true;
    return false;
}

std::string checkFormula(const char* label, const expression& e, TestMode mode) {
    const std::string name(label);
    bool blank = true;
    for (char c : e.text)
        if (!std::isspace(static_cast<unsigned char>(c))) blank = false;
    if (blank) return "Formula " + name + " is empty.";
    if (!e.parseError.empty()) return "Formula " + name + " was rejected: " + e.parseError + ".";
    if (e.nodes.empty()) return "Formula " + name + " has no expression.";
    std::string var;
    if (findUnknownVariable(e, &var))
        return "Formula " + name + " uses the variable \"" + var + "\"; only x and y are allowed.";
    // A curve is a function of x: its target and derivatives are taken at
    // y = 0 while the search would use each box's y, so a formula in y
    // would be tested as a different map than the one it writes.
    if (mode == TestMode::PlaneCurve && readsY(e))
        return "Formula " + name + " of a curve uses y; a curve is written in x alone.";
    if (holdsHugeNumber(e)) return "Formula " + name + " holds a number too large for a double.";
    if (treeHeight(e.nodes) > maxFormulaDepth)
        return "Formula " + name + " is nested more than " + std::to_string(maxFormulaDepth) + " levels deep.";
    return {};
}

// A bound must be a whole number text (see readWholeNumber) with a finite
// value; the message names the field.
std::string checkBound(const char* what, const std::string& text, double& value) {
    if (readWholeNumber(text, value)) {
        if (std::isfinite(value)) return {};
        return std::string("The ") + what + " \"" + text + "\" is not a finite number.";
    }
    bool blank = true;
    for (char c : text)
        if (!std::isspace(static_cast<unsigned char>(c))) blank = false;
    if (blank) return std::string("The ") + what + " is empty.";
    std::string message = std::string("The ") + what + " \"" + text + "\" is not a number.";
    // A decimal comma: suggest the point that bounds take.
    std::string pointed = text;
    std::replace(pointed.begin(), pointed.end(), ',', '.');
    double ignored;
    if (pointed != text && readWholeNumber(pointed, ignored))
        message += " Bounds write decimals with a point: " + pointed + ".";
    return message;
}

// The position of byte `at` of a UTF-8 text, counted in characters from 1.
std::size_t characterPosition(const std::string& text, std::size_t at) {
    std::size_t position = 1;
    for (std::size_t i = 0; i < at; ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++position;
    return position;
}

// The character at byte `at` of a UTF-8 text, as shown in a message, and its
// position.
std::string describeCharacter(const std::string& text, std::size_t at) {
    const std::size_t position = characterPosition(text, at);
    const unsigned char lead = static_cast<unsigned char>(text[at]);
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    std::uint32_t code = 0;
    bool valid = length > 0 && at + length <= text.size();
    if (valid) {
        code = length == 1 ? lead : lead & (0xFF >> (length + 1));
        for (std::size_t k = 1; k < length; ++k) {
            const unsigned char c = static_cast<unsigned char>(text[at + k]);
            if ((c & 0xC0) != 0x80) valid = false;
            code = (code << 6) | (c & 0x3F);
        }
    }
    char buf[64];
    if (!valid)
        std::snprintf(buf, sizeof buf, "the byte 0x%02X", lead);
    else if (code < 0x20 || code == 0x7F)
        std::snprintf(buf, sizeof buf, "the control character U+%04X", static_cast<unsigned>(code));
    else if (code < 0x80)
        std::snprintf(buf, sizeof buf, "the character \"%c\"", static_cast<char>(code));
    else
        std::snprintf(buf, sizeof buf, "the character \"%s\" (U+%04X)", text.substr(at, length).c_str(),
                      static_cast<unsigned>(code));
    return std::string(buf) + " at position " + std::to_string(position);
}

// What can be told of a formula from its text alone, before it is parsed: a
// character that is no part of a formula (the lexer would skip it), and a
// size past the limit.
std::string checkFormulaText(const char* label, const std::string& text) {
    const std::string name(label);
    const FormulaScan scan = scanFormula(text);
    if (scan.skippedAt != FormulaScan::none) {
        const std::size_t at = scan.skippedAt;
        auto digit = [&](std::size_t i) { return i < text.size() && text[i] >= '0' && text[i] <= '9'; };
        if (text[at] == '.' && ((at > 0 && digit(at - 1)) || digit(at + 1))) {
            // A number written with a decimal point.
            std::size_t first = at, last = at + 1;
            while (first > 0 && digit(first - 1)) --first;
            while (digit(last)) ++last;
            std::string number = text.substr(first, last - first);
            std::string message = "Formula " + name + " uses a decimal point (\"" + number + "\" at position " +
                                  std::to_string(characterPosition(text, at)) +
                                  "); formulas write decimals with a comma (0,5)";
            if (at > first && last > at + 1) {
                number[at - first] = ',';
                message += ": write " + number;
            }
            return message + ".";
        }
        return "Formula " + name + " has " + describeCharacter(text, at) +
               ", which is not part of a formula (numbers, x, y, + - * / ^, parentheses and the functions).";
    }
    if (scan.nodeTokens > maxFormulaNodes)
        return "Formula " + name + " is too long: it has more than " + std::to_string(maxFormulaNodes) +
               " numbers, names and operations.";
    return {};
}

std::string checkDerivativeSize(const char* label, const expression& e, int variable) {
    const std::size_t n = derivativeSize(e.nodes, variable);
    if (n <= maxDerivativeNodes) return {};
    return std::string("The derivative of ") + label + " by " + static_cast<char>(variable) + " would have " +
           (n >= maxDerivativeNodes * 1000 ? "over " + std::to_string(maxDerivativeNodes * 1000)
                                            : std::to_string(n)) +
           " nodes, more than the " + std::to_string(maxDerivativeNodes) +
           " a test allows: the formula is too long to derive.";
}

// Thrown by the counting sink when a level of a paving that keeps no budget
// of its own would pass it.
struct LevelOverBudget : std::bad_alloc {
    const char* what() const noexcept override { return "the memory budget is used up"; }
};

// Counts what the paving classifies, remembers how far it got, and keeps the
// budget for a paving that does not keep one itself.
class CountingSink : public BoxSink {
public:
    CountingSink(BoxSink& inner, RunSummary& s) : inner_(inner), s_(s) {}
    // A level whose queue would grow past `bytes` by its end (each candidate
    // leaves at most its two halves) ends the run.
    void limitQueue(std::size_t bytes) { queueBudget_ = bytes; }
    void classified(const box& b, BoxClass cls) override {
        if (cls == BoxClass::Proven) {
            ++s_.proven;
            s_.provenArea += Width(b.item(1)) * Width(b.item(2));
        } else {
            ++s_.undetermined;
        }
        inner_.classified(b, cls);
    }
    void classifiedMany(const BoxBounds* boxes, std::size_t n, BoxClass cls) override {
        if (cls == BoxClass::Proven) {
            for (std::size_t k = 0; k < n; ++k) {
                ++s_.proven;
                s_.provenArea += (boxes[k].hi[0] - boxes[k].lo[0]) * (boxes[k].hi[1] - boxes[k].lo[1]);
            }
        } else {
            s_.undetermined += n;
        }
        inner_.classifiedMany(boxes, n, cls);
    }
    void levelStarted(std::size_t level, std::size_t candidates, std::size_t memoryBytes) override {
        level_ = level;
        candidates_ = candidates;
        memory_ = memoryBytes;
        if (queueBudget_ != 0 && 2 * memoryBytes > queueBudget_) {
            needed_ = 2 * memoryBytes;
            throw LevelOverBudget();
        }
        inner_.levelStarted(level, candidates, memoryBytes);
    }
    std::size_t level() const { return level_; }
    std::size_t candidates() const { return candidates_; }
    std::size_t memory() const { return memory_; }
    std::size_t needed() const { return needed_; }

private:
    BoxSink& inner_;
    RunSummary& s_;
    std::size_t queueBudget_ = 0;
    std::size_t level_ = 0, candidates_ = 1, memory_ = 0, needed_ = 0;
};

// Where a run that ran out of memory got to, and what to do about it.
std::string memoryMessage(const PaveResult& r, std::size_t budget, std::size_t inUse) {
    const std::string where = "level " + std::to_string(r.level) + " (" + std::to_string(r.candidates) +
                              (r.candidates == 1 ? " candidate)" : " candidates)");
    const std::string advice = " Use a larger precision \u03b5 or a smaller domain.";
    if (r.memoryNeeded > 0)
        return "The test stopped before " + where + ": it would need about " + memoryText(r.memoryNeeded) +
               ", more than its memory budget of " + memoryText(budget) + "." + advice;
    return "The test ran out of memory at " + where + ", with about " + memoryText(inUse) + " in use." + advice;
}

}  // namespace

std::string provenShareText(const RunSummary& s) {
    if (!(s.domainArea > 0) || !std::isfinite(s.domainArea)) return "n/a";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f%%", 100.0 * s.provenArea / s.domainArea);
    std::string out(buf);
    for (char& c : out)
        if (c == ',') c = '.';
    return out;
}

const char* arithmeticName(Arithmetic a) { return a == Arithmetic::Rigorous ? "rigorous" : "nearest"; }

std::string summaryLine(const RunSummary& s) {
    char t[32];
    std::snprintf(t, sizeof t, "%.3f", s.seconds);
    std::string secs(t);
    for (char& c : secs)
        if (c == ',') c = '.';
    return std::to_string(s.proven) + " proven, " + std::to_string(s.undetermined) + " undetermined, " +
           provenShareText(s) + " of the area proven, " + secs + " s, " + arithmeticName(s.arithmetic) +
           " rounding";
}

TestRun::TestRun(TestInputs inputs) : inputs_(std::move(inputs)) {}

box TestRun::domain() const {
    box D(2);
    D.item(1) = interval(xInf, xSup);
    D.item(2) = interval(yInf, ySup);
    return D;
}

box TestRun::imageWindow() const {
    box I(2);
    I.item(1) = interval(imageXInf, imageXSup);
    I.item(2) = interval(imageYInf, imageYSup);
    return I;
}

bool TestRun::prepare() {
    functionList.clear();
    boxList.clear();
    warnings_.clear();
    refusal_.clear();
    prepared_ = false;
    outOfMemory_ = false;
    try {
        prepared_ = prepareInputs();
    } catch (const std::bad_alloc&) {
        // Any step may run out of memory on a huge formula: the test is not
        // run, and the caller says so.
        functionList.clear();
        functionList.shrink_to_fit();
        outOfMemory_ = true;
        refusal_ = "There is not enough memory to prepare the test (its formulas, derivatives and LaTeX files).";
    }
    return prepared_;
}

bool TestRun::prepareInputs() {
    for (const std::string& m : {checkBound("lower bound of x", inputs_.xInf, xInf),
                                 checkBound("upper bound of x", inputs_.xSup, xSup),
                                 checkBound("lower bound of y", inputs_.yInf, yInf),
                                 checkBound("upper bound of y", inputs_.ySup, ySup)}) {
        if (!m.empty()) {
            refusal_ = m;
            return false;
        }
    }
    const double eps = inputs_.precision;
    if (!(eps > 0) || !std::isfinite(eps)) {
        refusal_ = "The precision must be a positive finite number (it is " + showNumber(eps) + ").";
        return false;
    }

    const bool plane = inputs_.mode == TestMode::PlaneMap;
    if (plane) {
        imageXInf = -9;
        imageXSup = 9;
        imageYInf = -8;
        imageYSup = 8;
    } else {
        imageXInf = -1;
        imageXSup = 10;
        imageYInf = -2;
        imageYSup = 2;
    }

    // Checked before parsing, so that nothing of a refused text reaches the
    // engine's output.
    for (const std::string& m : {checkFormulaText("f1", inputs_.f1), checkFormulaText("f2", inputs_.f2)}) {
        if (!m.empty()) {
            refusal_ = m;
            return false;
        }
    }

    expression f1(inputs_.f1);
    expression f2(inputs_.f2);
    // Both formulas are checked, so that one refusal names every fault.
    for (const std::string& m : {checkFormula("f1", f1, inputs_.mode), checkFormula("f2", f2, inputs_.mode)})
        if (!m.empty()) refusal_ += (refusal_.empty() ? "" : " ") + m;
    if (!refusal_.empty()) return false;
    // Derivatives grow with the square of a formula's length at worst: their
    // size is known before they are built.
    for (const std::string& m :
         {checkDerivativeSize("f1", f1, 'x'), plane ? checkDerivativeSize("f1", f1, 'y') : std::string(),
          checkDerivativeSize("f2", f2, 'x'), plane ? checkDerivativeSize("f2", f2, 'y') : std::string()}) {
        if (!m.empty()) {
            refusal_ = m;
            return false;
        }
    }

    auto latex = [this](const expression& e, const char* file) {
        const std::string path = joinPath(inputs_.texDir, file);
        std::string why;
        if (!e.writeLatex(path, &why)) warnings_.push_back("Could not write \"" + path + "\": " + why);
    };
    latex(f1, "f1.tex");
    latex(f2, "f2.tex");
    if (plane) {
        expression d11 = derive(f1, 'x');
        expression d12 = derive(f1, 'y');
        expression d21 = derive(f2, 'x');
        expression d22 = derive(f2, 'y');
        latex(d11, "df1-dx1.tex");
        latex(d12, "df1-dx2.tex");
        latex(d21, "df2-dx1.tex");
        latex(d22, "df2-dx2.tex");
        functionList = {f1, f2, d11, d12, d21, d22};
    } else {
        expression d1 = derive(f1, 'x');
        expression d2 = derive(f2, 'x');
        for (int pass = 0; pass < 3; ++pass) {
            d1.simplify();
            d2.simplify();
        }
        latex(d1, "df1-dx.tex");
        latex(d2, "df2-dx.tex");
        functionList = {f1, f2, d1, d2};
    }
    return true;
}

RunSummary TestRun::pave(BoxSink& sink, const std::atomic<bool>* stop) {
    RunSummary s;
    if (!prepared_) {
        s.status = RunStatus::Refused;
        s.message = refusal_.empty() ? "The test was not prepared." : refusal_;
        return s;
    }
    boxList.clear();
    const box D = domain();
    s.domainArea = Width(D.item(1)) * Width(D.item(2));
    CountingSink counting(sink, s);
    PavingTask task;
    task.domain = D;
    task.precision = inputs_.precision;
    task.mode = inputs_.mode;
    task.arithmetic = inputs_.arithmetic;
    s.arithmetic = inputs_.arithmetic;
    task.functions = &functionList;
    task.boxList = &boxList;
    task.sink = &counting;
    task.stop = stop;
    task.memoryBudget = inputs_.memoryBudget != 0 ? inputs_.memoryBudget : defaultMemoryBudget();
    task.localNodesFrom = inputs_.localNodesFrom;
    task.hulls = inputs_.hulls;
    // The straightforward paving keeps no budget itself: its queue is what
    // grows, and the counting sink watches it level by level.
    if (inputs_.algorithm == PavingAlgorithm::Straightforward) counting.limitQueue(task.memoryBudget);
    const auto start = std::chrono::steady_clock::now();
    PaveResult r;
    try {
        r = inputs_.algorithm == PavingAlgorithm::Fast ? paveFast(task, inputs_.threads) : paveStraightforward(task);
    } catch (const std::bad_alloc&) {
        r = PaveResult{};
        r.outcome = PaveOutcome::OutOfMemory;
        r.level = counting.level();
        r.candidates = counting.candidates();
        r.memoryNeeded = counting.needed();
    }
    s.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
#ifdef __GLIBC__
    // What the paving freed goes back to the system, not only to the heap.
    malloc_trim(0);
#endif
    switch (r.outcome) {
    case PaveOutcome::Completed: s.status = RunStatus::Completed; break;
    case PaveOutcome::Stopped:
        s.status = RunStatus::Stopped;
        s.message = "The test was stopped.";
        break;
    case PaveOutcome::Fault:
        s.status = RunStatus::Fault;
        s.message = "The test ended on a floating-point fault (" + describeFaults(r.faultFlags) + ").";
        break;
    case PaveOutcome::OutOfMemory:
        s.status = RunStatus::OutOfMemory;
        s.message = memoryMessage(r, task.memoryBudget, counting.memory());
        break;
    }
    return s;
}

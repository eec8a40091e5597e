#include "injectivity/test_run.h"

#include <chrono>
#include <cmath>
#include <cctype>
#include <cstdio>

#include "common/fp_faults.h"
#include "common/number_text.h"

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

std::string checkFormula(const char* label, const expression& e) {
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
    if (treeHeight(e.nodes) > maxFormulaDepth)
        return "Formula " + name + " is nested more than " + std::to_string(maxFormulaDepth) + " levels deep.";
    return {};
}

std::string checkBound(const char* what, const std::string& text, double value) {
    if (std::isfinite(value)) return {};
    return std::string("The ") + what + " \"" + text + "\" is not a finite number.";
}

class CountingSink : public BoxSink {
public:
    CountingSink(BoxSink& inner, RunSummary& s) : inner_(inner), s_(s) {}
    void classified(const box& b, BoxClass cls) override {
        if (cls == BoxClass::Proven) {
            ++s_.proven;
            s_.provenArea += Width(b.item(1)) * Width(b.item(2));
        } else {
            ++s_.undetermined;
        }
        inner_.classified(b, cls);
    }
    void levelStarted(std::size_t level, std::size_t candidates, std::size_t memoryBytes) override {
        inner_.levelStarted(level, candidates, memoryBytes);
    }

private:
    BoxSink& inner_;
    RunSummary& s_;
};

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

    xInf = readNumber(inputs_.xInf);
    xSup = readNumber(inputs_.xSup);
    yInf = readNumber(inputs_.yInf);
    ySup = readNumber(inputs_.ySup);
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

    expression f1(inputs_.f1);
    expression f2(inputs_.f2);
    // Both formulas are checked, so that one refusal names every fault.
    for (const std::string& m : {checkFormula("f1", f1), checkFormula("f2", f2)})
        if (!m.empty()) refusal_ += (refusal_.empty() ? "" : " ") + m;
    if (!refusal_.empty()) return false;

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
    prepared_ = true;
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
    const auto start = std::chrono::steady_clock::now();
    const PaveResult r = inputs_.algorithm == PavingAlgorithm::Fast ? paveFast(task, inputs_.threads)
                                                                    : paveStraightforward(task);
    s.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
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
    }
    return s;
}

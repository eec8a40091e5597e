// One run of the injectivity test: from the user's texts to the classified
// boxes. The window and the command-line tool both drive a test through it.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "expression/expression.h"
#include "injectivity/paving.h"
#include "interval/box.h"

enum class PavingAlgorithm { Fast, Straightforward };

struct TestInputs {
    std::string f1, f2;                  // formula texts
    std::string xInf, xSup, yInf, ySup;  // bound texts: whole number texts (readWholeNumber)
    double precision = 0.01;             // epsilon
    TestMode mode = TestMode::PlaneMap;
    std::string texDir = ".";            // where the LaTeX files go
    PavingAlgorithm algorithm = PavingAlgorithm::Fast;
    unsigned threads = 0;                // 0: one per core
    Arithmetic arithmetic = Arithmetic::Rigorous;
    // The working memory the paving may hold, in bytes; 0: the default share
    // of the machine's memory (defaultMemoryBudget).
    std::size_t memoryBudget = 0;
    // See PavingTask::localNodesFrom.
    std::size_t localNodesFrom = defaultLocalNodesFrom;
    HullObserver* hulls = nullptr;  // see PavingTask::hulls (tests only)
};

// OutOfMemory: the next level of the paving would not fit in the memory
// budget, or memory ran out; the boxes classified before stand.
enum class RunStatus { Completed, Refused, Fault, Stopped, OutOfMemory };

struct RunSummary {
    RunStatus status = RunStatus::Completed;
    std::string message;        // why the run was refused or ended early
    std::size_t proven = 0;
    std::size_t undetermined = 0;
    double provenArea = 0;      // summed area of the proven boxes
    double domainArea = 0;
    double seconds = 0;         // time spent in the paving
    Arithmetic arithmetic = Arithmetic::Rigorous;  // the arithmetic that ran
};

// "rigorous" or "nearest".
const char* arithmeticName(Arithmetic a);

// The proven share of the domain's area as text: "37.5%", or "n/a" for a
// domain of zero area.
std::string provenShareText(const RunSummary& s);
// "123 proven, 456 undetermined, 37.5% of the area proven, 0.25 s, rigorous rounding"
std::string summaryLine(const RunSummary& s);

class TestRun {
public:
    explicit TestRun(TestInputs inputs);

    // Reads and checks the inputs, parses both formulas, derives them, writes
    // the LaTeX files and fills functionList. Returns false (see refusal())
    // when the inputs are refused; nothing is written then.
    // Running out of memory is not thrown: prepare() then returns false with
    // outOfMemory() set.
    bool prepare();
    const std::string& refusal() const { return refusal_; }
    // The last prepare() failed for want of memory, not for its inputs.
    bool outOfMemory() const { return outOfMemory_; }
    // LaTeX files that could not be written (file and reason), one per line.
    const std::vector<std::string>& warnings() const { return warnings_; }

    // Runs the paving; every classified box goes to `sink` in order. The run
    // ends early when `stop` is set, on a floating-point fault, or when its
    // next level would pass the memory budget (or memory runs out, which is
    // not thrown either).
    RunSummary pave(BoxSink& sink, const std::atomic<bool>* stop = nullptr);

    const TestInputs& inputs() const { return inputs_; }
    // The bounds as read, in the typed order.
    double xInf = 0, xSup = 0, yInf = 0, ySup = 0;
    // The fixed image window of the mode: -9, 9, -8, 8 or -1, 10, -2, 2.
    double imageXInf = 0, imageXSup = 0, imageYInf = 0, imageYSup = 0;
    box domain() const;
    box imageWindow() const;

    // f1, f2 and the derivatives: six entries for a map of the plane, four for
    // a curve.
    std::vector<expression> functionList;
    // The proven boxes, in the order proven.
    std::vector<box> boxList;

private:
    bool prepareInputs();

    TestInputs inputs_;
    std::string refusal_;
    bool outOfMemory_ = false;
    std::vector<std::string> warnings_;
    bool prepared_ = false;
};

// Formulas deeper than this are refused: the tree algorithms recurse once per
// level.
inline constexpr int maxFormulaDepth = 10000;
// Formulas with more numbers, names and operations than this are refused
// before they are parsed; derivatives with more nodes than this before they
// are built. Typed formulas stay far below (the examples' derivatives have
// under a hundred nodes); the limits keep a pasted formula from taking
// gigabytes of memory and LaTeX.
inline constexpr std::size_t maxFormulaNodes = 20000;
inline constexpr std::size_t maxDerivativeNodes = 200000;

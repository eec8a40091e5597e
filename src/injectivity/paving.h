// The pavings: classify sub-boxes of the domain as proven injective (red) or
// undetermined at the precision (blue).
#pragma once

#include <atomic>
#include <cstddef>
#include <vector>

#include "expression/expression.h"
#include "injectivity/proof.h"
#include "interval/box.h"

enum class TestMode { PlaneMap, PlaneCurve };
enum class BoxClass { Proven, Undetermined };

// How interval values are computed. Nearest: every bound rounded to nearest,
// never widened, faults end the run. Rigorous: every bound rounded outward,
// so that each value encloses the true range and a proven box is a theorem.
enum class Arithmetic { Nearest, Rigorous };

// A box handed to a sink in bulk: each component's lower() and upper()
// and its proper flag.
struct BoxBounds {
    double lo[2], hi[2];
    bool proper[2];
    // The box as classified() receives it.
    void put(box& b) const {
        for (int i = 0; i < 2; ++i) {
            interval& c = b.item(i + 1);
            c.inf = lo[i];
            c.sup = hi[i];
            c.proper = proper[i];
            c.empty = false;
        }
    }
};

// Receives every classified box, in the order the paving classifies them.
class BoxSink {
public:
    virtual ~BoxSink() = default;
    virtual void classified(const box& b, BoxClass cls) = 0;
    // Several boxes of one class, in order: the pavings hand over the
    // leaves, most of a paving's boxes, so. By default each goes to
    // classified().
    virtual void classifiedMany(const BoxBounds* boxes, std::size_t n, BoxClass cls) {
        box b(2);
        for (std::size_t k = 0; k < n; ++k) {
            boxes[k].put(b);
            classified(b, cls);
        }
    }
    // A new level of candidates (every box of one bisection depth) starts:
    // its number from 0, its candidates, and the paving's working memory in
    // bytes. Called on the paving's calling thread, before the level's first
    // box is classified.
    virtual void levelStarted(std::size_t level, std::size_t candidates, std::size_t memoryBytes) {
        (void)level;
        (void)candidates;
        (void)memoryBytes;
    }
};

// Told about the hull each proof decides on, for tests that hold the fast
// paving's searches to the straightforward ones: the candidate, and the hull
// of the boxes its search kept (complete), or of those it kept before it
// stopped early with its verdict settled (not complete). Called from the
// threads that make the proofs.
class HullObserver {
public:
    virtual ~HullObserver() = default;
    virtual void hull(const box& candidate, const box& H, bool complete) = 0;
};

// OutOfMemory: the next level would not fit in the memory budget (or memory
// ran out); the boxes classified so far stand.
enum class PaveOutcome { Completed, Fault, Stopped, OutOfMemory };

struct PaveResult {
    PaveOutcome outcome = PaveOutcome::Completed;
    int faultFlags = 0;  // FE_* flags that ended the run
    // OutOfMemory: the level that did not fit (numbered from 0), its
    // candidates, and the memory it would have needed (0 when not known).
    std::size_t level = 0, candidates = 0, memoryNeeded = 0;
};

// What a paving works on. For a map of the plane `functions` holds f1, f2,
// df1/dx, df1/dy, df2/dx, df2/dy; for a curve f1, f2, df1/dx, df2/dx.
// Below this, small pavings keep every node of the fast paving in its tree.
inline constexpr std::size_t defaultLocalNodesFrom = std::size_t{32} << 20;

struct PavingTask {
    box domain;
    double precision = 0.01;
    TestMode mode = TestMode::PlaneMap;
    Arithmetic arithmetic = Arithmetic::Rigorous;
    const std::vector<expression>* functions = nullptr;
    std::vector<box>* boxList = nullptr;  // receives the proven boxes, in order
    BoxSink* sink = nullptr;
    const std::atomic<bool>* stop = nullptr;  // set from another thread to stop promptly
    // The working memory the paving may hold, in bytes (0: none set, the
    // caller's default applies).
    std::size_t memoryBudget = 0;
    // The fast paving: the bytes of tree nodes the last two levels of proofs
    // would take from which it keeps their nodes local to each worker
    // instead (less memory, some boxes measured twice).
    std::size_t localNodesFrom = defaultLocalNodesFrom;
    HullObserver* hulls = nullptr;  // tests only
};

// The straightforward paving: a first-in first-out queue of candidates, and
// for each candidate a depth-first search of the whole domain, nothing cached,
// one thread. It is the reference the fast paving is checked against.
PaveResult paveStraightforward(const PavingTask& task);

// Same boxes, same classes, same order as paveStraightforward, computed with a
// cached bisection tree and the proofs of one level spread over `threads`
// threads (0: one per core).
PaveResult paveFast(const PavingTask& task, unsigned threads = 0);

// True when B's widest component can still be cut in two: its midpoint lies
// strictly between its bounds.
bool canHalve(const box& B);


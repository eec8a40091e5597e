#include "injectivity/paving.h"

#include <deque>
#include <list>
#include <stack>

#include "common/fp_faults.h"

bool canHalve(const box& B) {
    const interval& c = B.item(Widest(B));
    const double m = Mid(c);
    return m != c.lower() && m != c.upper();
}

namespace {

interval evalEntry(const std::vector<expression>& fl, std::size_t k, const interval& X, const interval& Y) {
    const auto& nodes = fl[k].nodes;
    if (nodes.empty()) return interval::emptySet();
    return evalIntervalNode(nodes, static_cast<int>(nodes.size()) - 1, X, Y);
}

// Entry k of functionList over X x Y in the task's arithmetic, as the search
// compares it (a rigorous enclosure without its definedness).
interval imageEntry(const PavingTask& task, std::size_t k, const interval& X, const interval& Y) {
    const auto& fl = *task.functions;
    if (task.arithmetic == Arithmetic::Rigorous) return asInterval(evalRigorous(fl[k], X, Y));
    return evalEntry(fl, k, X, Y);
}

// f1 first, then f2, with X and Y the box's components.
box imageOfBox(const PavingTask& task, const box& b) {
    box r(2);
    r.item(1) = imageEntry(task, 0, b.item(1), b.item(2));
    r.item(2) = imageEntry(task, 1, b.item(1), b.item(2));
    return r;
}

// The curve's image: Y is the single number 0.
box imageOfCurveBox(const PavingTask& task, const box& b) {
    box r(2);
    r.item(1) = imageEntry(task, 0, b.item(1), interval(0.0));
    r.item(2) = imageEntry(task, 1, b.item(1), interval(0.0));
    return r;
}

interval jacobianDeterminant(const std::vector<expression>& fl, const box& H) {
    const interval d11 = evalEntry(fl, 2, H.item(1), H.item(2));
    const interval d12 = evalEntry(fl, 3, H.item(1), H.item(2));
    const interval d21 = evalEntry(fl, 4, H.item(1), H.item(2));
    const interval d22 = evalEntry(fl, 5, H.item(1), H.item(2));
    const interval first = d12 * d21;
    const interval second = d11 * d22;
    return second - first;
}

// The decision over the hull H in rigorous arithmetic: the derivatives'
// enclosures over H, and whether f1 and f2 are defined on all of it.
bool rigorousProof(const PavingTask& task, const box& H) {
    const auto& fl = *task.functions;
    const bool plane = task.mode == TestMode::PlaneMap;
    const interval Y = plane ? H.item(2) : interval(0.0);
    const bool fDefined = evalRigorous(fl[0], H.item(1), Y).defined && evalRigorous(fl[1], H.item(1), Y).defined;
    if (plane) {
        const rinterval d[4] = {evalRigorous(fl[2], H.item(1), Y), evalRigorous(fl[3], H.item(1), Y),
                                evalRigorous(fl[4], H.item(1), Y), evalRigorous(fl[5], H.item(1), Y)};
        return rigorousPlaneProves(d, fDefined);
    }
    const rinterval e[2] = {evalRigorous(fl[2], H.item(1), Y), evalRigorous(fl[3], H.item(1), Y)};
    return rigorousCurveProves(e, fDefined);
}

bool stopRequested(const std::atomic<bool>* stop) { return stop && stop->load(std::memory_order_relaxed); }

// Floating-point faults end a run in the nearest arithmetic only; the
// rigorous one carries them as infinite bounds and empty sets.
int faultsOf(const PavingTask& task) { return task.arithmetic == Arithmetic::Rigorous ? 0 : raisedFaults(); }

enum class ProofEnd { Proven, NotProven, Fault, Stopped };

// Searches D for every box whose image meets `target`, refined down to width
// w, and decides on the hull of the kept boxes. A box that can no longer be
// halved is kept as it is. No kept box proves nothing.
ProofEnd prove(const PavingTask& task, const box& candidate, const box& target, double w) {
    const auto& fl = *task.functions;
    std::stack<box, std::deque<box>> searchStack;
    std::vector<box> keptBoxes;
    searchStack.push(task.domain);
    box L, R;
    while (!searchStack.empty()) {
        if (faultsOf(task)) return ProofEnd::Fault;
        if (stopRequested(task.stop)) return ProofEnd::Stopped;
        box b = std::move(searchStack.top());
        searchStack.pop();
        const box m = Inter(imageOfBox(task, b), target);
        if (m.empty) continue;
        if (MaxWidth(b) > w && canHalve(b)) {
            Bisect(b, L, R);
            searchStack.push(L);
            searchStack.push(R);
        } else {
            keptBoxes.push_back(std::move(b));
        }
    }
    if (keptBoxes.empty()) return ProofEnd::NotProven;
    box H = keptBoxes.front();
    for (std::size_t k = 1; k < keptBoxes.size(); ++k) H = Hull(H, keptBoxes[k]);
    if (task.hulls) task.hulls->hull(candidate, H, true);
    bool proven;
    if (task.arithmetic == Arithmetic::Rigorous) {
        proven = rigorousProof(task, H);
    } else if (task.mode == TestMode::PlaneMap) {
        proven = determinantProves(jacobianDeterminant(fl, H));
    } else {
        const interval e1 = evalEntry(fl, 2, H.item(1), interval(0.0));
        const interval e2 = evalEntry(fl, 3, H.item(1), interval(0.0));
        proven = !(curveContainsZero(e1) && curveContainsZero(e2));
    }
    return proven ? ProofEnd::Proven : ProofEnd::NotProven;
}

}  // namespace

PaveResult paveStraightforward(const PavingTask& task) {
    std::list<box> workQueue;
    workQueue.push_back(task.domain);
    box L, R;
    // The queue holds one level after the other: when the candidates of a
    // level are used up, the queue holds exactly the next level.
    std::size_t level = 0, leftInLevel = 0;
    while (!workQueue.empty()) {
        if (leftInLevel == 0) {
            leftInLevel = workQueue.size();
            task.sink->levelStarted(level++, leftInLevel, leftInLevel * (sizeof(box) + 4 * sizeof(interval)));
        }
        --leftInLevel;
        if (stopRequested(task.stop)) return {PaveOutcome::Stopped, 0};
        clearFaults();
        box c = std::move(workQueue.front());
        workQueue.pop_front();
        const double w = MaxWidth(c);
        if (!(w > task.precision)) {
            if (int f = faultsOf(task)) return {PaveOutcome::Fault, f};
            task.sink->classified(c, BoxClass::Undetermined);
            continue;
        }
        const box target = task.mode == TestMode::PlaneMap ? imageOfBox(task, c) : imageOfCurveBox(task, c);
        const ProofEnd end = prove(task, c, target, w);
        if (end == ProofEnd::Stopped) return {PaveOutcome::Stopped, 0};
        if (int f = faultsOf(task)) return {PaveOutcome::Fault, f};
        if (end == ProofEnd::Proven) {
            task.sink->classified(c, BoxClass::Proven);
            task.boxList->push_back(c);
            continue;
        }
        const bool halvable = canHalve(c);
        if (halvable) Bisect(c, L, R);
        if (int f = faultsOf(task)) return {PaveOutcome::Fault, f};
        if (!halvable) {
            task.sink->classified(c, BoxClass::Undetermined);
            continue;
        }
        workQueue.push_back(L);
        workQueue.push_back(R);
    }
    return {};
}

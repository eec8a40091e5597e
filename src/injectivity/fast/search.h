// The search of one candidate: which boxes of the bisection tree meet its
// target at its width, and the hull of those it keeps. Search holds one
// search's state; the small steps on one box are inline here. The walks
// themselves are in search.cpp: from the root (searchCached), or from the
// nodes the parent candidate's search kept (searchBelow).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "injectivity/fast/context.h"
#include "injectivity/fast/kept_log.h"
#include "injectivity/fast/node_store.h"

namespace fastpaving {

inline bool meets(const interval img[2], const interval target[2]) {
    for (int i = 0; i < 2; ++i) {
        const interval& A = img[i];
        const interval& B = target[i];
        if (A.empty || B.empty || B.upper() < A.lower() || A.upper() < B.lower()) return false;
    }
    return true;
}

// Whether node n's image meets target t (no empty component on either side).
inline bool meets(const TreeNode& n, const interval* t) {
    if (n.imageEmpty() || t[0].empty || t[1].empty) return false;
    for (int i = 0; i < 2; ++i)
        if (t[i].upper() < n.lo[i] || n.hi[i] < t[i].lower()) return false;
    return true;
}

// What a search does with one box: drop it, split it, keep it, or end.
enum class Step { Drop, Split, Keep, End };

struct Search {
    const interval* target;
    double w;
    bool haveHull = false;
    interval H[2];  // the hull of the kept boxes, component by component
    // A search that may skip boxes inside its hull (no fault can occur) keeps
    // the hull as bounds only: the order in which it is folded then cannot
    // matter, and H is made from them at the end (finishHull).
    double hullLo[2] = {HUGE_VAL, HUGE_VAL}, hullHi[2] = {-HUGE_VAL, -HUGE_VAL};
    // The kept boxes as tree nodes, in order; invalid once a kept box came
    // from an uncached search.
    KeptLog* keptNodes = nullptr;  // null: nothing is handed on (the halves need no search)
    bool keptValid = true;
    int faults = 0;
    // When the search ended on a fault: what the straightforward search does
    // with the faulting box, and whether that box is the last it examines
    // (then it goes on to the Jacobian, whose flags join the box's; see
    // endOnFault).
    Step faultStep = Step::End;
    bool faultIsLast = false;
    bool stopped = false;
    bool failedEarly = false;  // stopped once the hull so far failed the proof
    // The period stop (Shared::periodStop): the search ends once the hull so
    // far spans whole periods; its verdict is then Shared::periodVerdict
    // (periodDecided). The seed: a box bound to lie inside the final hull,
    // which a free search starts from (see seedWithCandidate); empty bounds
    // when there is none.
    bool periodStop = false;
    bool periodDecided = false;
    double seedLo[2] = {HUGE_VAL, HUGE_VAL}, seedHi[2] = {-HUGE_VAL, -HUGE_VAL};
    // The early stop (Shared::stopEarly): the search ends once the proof
    // fails over its hull so far (failedEarly). The proof is tried at the
    // keeps numbered nextCheck: the 1st, 2nd, 4th, 8th...
    bool monotoneStop = false;
    unsigned keepCount = 0, nextCheck = 1;
    std::size_t pops = 0;
};

// Box Hull component by component: no kept box is empty, so the box rules
// reduce to the interval ones, and the first box is taken as it is.
inline void keep(Search& q, const box& b) {
    for (int i = 0; i < 2; ++i) {
        q.hullLo[i] = std::min(q.hullLo[i], b.item(i + 1).lower());
        q.hullHi[i] = std::max(q.hullHi[i], b.item(i + 1).upper());
    }
    if (!q.haveHull) {
        q.H[0] = b.item(1);
        q.H[1] = b.item(2);
        q.haveHull = true;
    } else {
        q.H[0] = Hull(q.H[0], b.item(1));
        q.H[1] = Hull(q.H[1], b.item(2));
    }
}

inline void keep(Search& q, const TreeNode& n) {
    interval x, y;
    n.component(0, x);
    n.component(1, y);
    if (!q.haveHull) {
        q.H[0] = x;
        q.H[1] = y;
        q.haveHull = true;
    } else {
        q.H[0] = Hull(q.H[0], x);
        q.H[1] = Hull(q.H[1], y);
    }
}

// What the straightforward search does with one popped box, and every flag
// its work on the box raises before it looks at the flags again: the image
// always; the width when the image meets the target; the midpoint (canHalve,
// then Bisect) when the box is also wider than the candidate.
inline Step straightforwardStep(const NodeData& n, const interval* target, double w, int& faults) {
    faults = n.imageFaults;
    if (!meets(n.img, target)) return Step::Drop;
    faults |= n.widthFaults;
    if (!(n.maxWidth > w)) return Step::Keep;
    faults |= n.midFaults;
    return n.halvable ? Step::Split : Step::Keep;
}

// Returns Step::End when the search must end (fault or stop); on a fault,
// q.faults and q.faultStep tell what the straightforward search saw.
inline Step examine(Search& q, const NodeData& n, const PavingTask& task) {
    if ((++q.pops & 255) == 0 && stopRequested(task)) {
        q.stopped = true;
        return Step::End;
    }
    int faults;
    const Step step = straightforwardStep(n, q.target, q.w, faults);
    if (faults) {
        q.faults = faults;
        q.faultStep = step;
        return Step::End;
    }
    return step;
}

// A search ends on a fault at box b. The straightforward search looks at the
// flags again only when it pops its next box; when b was its last box, it
// evaluates the Jacobian over the boxes it kept (b included when kept) first,
// and reports the flags of both. b is its last box exactly when b is not
// split and lies on the path of lower halves from the domain (`lowest`): the
// search pushes the lower half first, so every step into an upper half
// leaves a lower half still to pop.
template <class B>
inline void endOnFault(Search& q, const B& b, bool lowest) {
    q.faultIsLast = lowest && q.faultStep != Step::Split;
    if (q.faultIsLast && q.faultStep == Step::Keep) keep(q, b);
}


// examine() on the hot fields of a node that raised no fault.
inline Step examineHot(Search& q, const TreeNode& n, const PavingTask& task) {
    if ((++q.pops & 255) == 0 && stopRequested(task)) {
        q.stopped = true;
        return Step::End;
    }
    const interval* t = q.target;
    if (n.imageEmpty() || t[0].empty || t[1].empty || t[0].upper() < n.lo[0] || n.hi[0] < t[0].lower() ||
        t[1].upper() < n.lo[1] || n.hi[1] < t[1].lower())
        return Step::Drop;
    if (n.halvable() && n.maxWidth() > q.w) return Step::Split;
    return Step::Keep;
}

// A box inside the current hull cannot change it: Hull keeps every bound
// except a lower bound that ties with the opposite zero sign.
inline bool insideHull(const TreeNode& n, const Search& q) {
    for (int i = 0; i < 2; ++i) {
        const double lo = n.inf[i];
        const double hi = n.sup[i];
        const double hlo = q.H[i].lower(), hhi = q.H[i].upper();
        if (!(lo >= hlo && hi <= hhi)) return false;
        if (lo == hlo && std::signbit(lo) != std::signbit(hlo)) return false;
    }
    return true;
}

// A free search keeps a box with these bounds.
inline void widenHull(Search& q, double lo0, double hi0, double lo1, double hi1) {
    q.hullLo[0] = std::min(q.hullLo[0], lo0);
    q.hullHi[0] = std::max(q.hullHi[0], hi0);
    q.hullLo[1] = std::min(q.hullLo[1], lo1);
    q.hullHi[1] = std::max(q.hullHi[1], hi1);
    q.haveHull = true;
}

// Whether every hull the search can still end with spans whole periods: the
// hull so far does (a larger hull spans them too, since the checks compare
// rounded differences or count crossings). The widths are tested first:
// neither check holds on an argument narrower than 3 pi / 2, however it
// rounds, except where the rigorous one counts crossings loosely (bounds
// beyond 2^52), where skipping the stop changes nothing but time.
inline bool spansPeriods(const Shared& s, const Search& q) {
    const double* lo = q.hullLo;
    const double* hi = q.hullHi;
    if ((s.periodX && !(hi[0] - lo[0] > 4.7)) || (s.periodY && !(hi[1] - lo[1] > 4.7))) return false;
    // Wider than 2 pi (by more than the difference's rounding): every
    // multiple of pi/2 that the rigorous check looks for lies inside, and
    // that check, like the rigorous sine it mirrors, never misses one.
    if (s.rigorous && (!s.periodX || hi[0] - lo[0] > 6.2832) && (!s.periodY || hi[1] - lo[1] > 6.2832)) return true;
    const interval X(lo[0], hi[0]);
    const interval Y = s.task->mode == TestMode::PlaneMap ? interval(lo[1], hi[1]) : interval(0.0);
    return s.rigorous ? s.jacobian.rigorousWholePeriods(X, Y) : s.jacobian.wholePeriods(X, Y);
}

// Whether every box on the path from the domain to node c meets target t, c
// included: every ancestor of a nested node holds its image, which meets t
// when c's does; another node checks the ancestors its climb names (each of
// the others holds the image of one of those, as in entryPasses).
inline bool pathMeets(const Shared& s, const TreeNode& c, const interval* t) {
    if (!meets(c, t)) return false;
    if (c.nested()) return true;
    for (std::uint32_t p = c.parent; p != noNode; p = s.space.node(p)->climb)
        if (!meets(*s.space.node(p), t)) return false;
    return true;
}

// The seed of a candidate's search: its own box, when the search is bound to
// keep it or one of its ancestors. Its target is its image, which every box
// on its path from the domain meets (pathMeets; for most candidates their
// image lies inside every ancestor's), so the search splits each of those
// boxes down to the candidate's width, or keeps it on the way, unless the
// box lies inside the hull already. In the nearest arithmetic the image of a
// sine often sticks out of its parent's by a rounding: the path is then
// checked. A free search starts with the seed as its hull: every box inside
// it is skipped, and the stops see the candidate's own box at once.
inline void seedWithCandidate(const Shared& s, Search& q, const TreeNode& c) {
    q.periodStop = s.periodStop;
    q.monotoneStop = s.stopEarly;
    if (!s.prune || !s.targetIsImage || !pathMeets(s, c, q.target)) return;
    for (int i = 0; i < 2; ++i) {
        q.seedLo[i] = q.hullLo[i] = c.inf[i];
        q.seedHi[i] = q.hullHi[i] = c.upper(i);
    }
    q.haveHull = true;
}

// A search that may stop early and has a seed looks at the boxes farthest
// from its seed first: its hull grows soonest.
inline bool farFirst(const Search& q) { return (q.periodStop | q.monotoneStop) && q.seedLo[0] <= q.seedHi[0]; }

// How far a box lies from the seed: along the variables the sines and
// cosines read for the period stop, along both otherwise.
inline double seedDistance(const Shared& s, const Search& q, const TreeNode& n) {
    const bool x = !q.periodStop || s.periodX, y = !q.periodStop || s.periodY;
    const double dx = std::fabs((n.inf[0] + n.upper(0)) - (q.seedLo[0] + q.seedHi[0]));
    const double dy = std::fabs((n.inf[1] + n.upper(1)) - (q.seedLo[1] + q.seedHi[1]));
    return (x ? dx : 0.0) + (y ? dy : 0.0);
}

// Which of a node's halves lies farther from the seed: the lower one when
// the node's middle lies below the seed's along the side it is cut across
// (its widest, the first on a tie).
inline int fartherHalf(const Search& q, const TreeNode& n) {
    const int k = n.upper(1) - n.inf[1] > n.upper(0) - n.inf[0] ? 1 : 0;
    return n.inf[k] + n.upper(k) < q.seedLo[k] + q.seedHi[k] ? 0 : 1;
}

// H from the bounds a free search kept.
inline void finishHull(Search& q) {
    if (!q.haveHull) return;
    for (int i = 0; i < 2; ++i) q.H[i] = interval(q.hullLo[i], q.hullHi[i]);
}

// The whole search from `root`, in the order the certificate allows.
bool searchCached(Shared& s, Worker& w, Search& q, TreeNode* root);

// Whether the proof already fails over the hull found so far (see search.cpp).
bool hullFailsProof(const Shared& s, Worker& w, const Search& q);

// The searches of two sibling candidates whose halves are leaves (they keep
// no list), both from the nodes their parent's search kept, in one walk.
// Returns false, having decided nothing, where the walk cannot stand for
// the two searches (a fault, a node the cache has no room for): the caller
// then runs them one after the other. Needs the free order (s.prune).
bool searchBelowPair(Shared& s, Worker& w, Search q[2], const std::uint32_t* parentKept, std::size_t count,
                     const TreeNode* root);

// The search for a target inside the parent candidate's target, from the
// nodes the parent's search kept (see search.cpp).
bool searchBelow(Shared& s, Worker& w, Search& q, const std::uint32_t* parentKept, std::size_t count,
                 const TreeNode* root);

}  // namespace fastpaving

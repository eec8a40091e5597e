// The classification of one candidate, from its node to its verdict:
// prepare (its target, and whether its halves will be leaves), the search,
// and finish (the Jacobian over the hull, then the split). When the search
// ends on a fault, jacobianFaults adds the flags the straightforward search
// would report with it.
#include "injectivity/fast/candidate.h"

#include "common/fp_faults.h"
#include "injectivity/fast/search.h"
#include "injectivity/fast/tree.h"

namespace fastpaving {

namespace {

// Makes local nodes while it lives (see LocalNodes).
struct UseLocal {
    Worker& w;
    bool was;
    UseLocal(Shared& s, Worker& worker) : w(worker), was(worker.useLocal) {
        if (s.localNodes) w.local.init(s.space, w.index);
        w.useLocal = true;
    }
    ~UseLocal() { w.useLocal = was; }
};

bool inside(const interval* inner, const interval* outer) {
    for (int i = 0; i < 2; ++i) {
        if (inner[i].empty || outer[i].empty) return false;
        if (!(outer[i].lower() <= inner[i].lower() && inner[i].upper() <= outer[i].upper())) return false;
    }
    return true;
}

// A candidate up to its search: its target, its width, and whether its
// halves would be leaves; or its verdict when it needs no search.
struct Candidate {
    TreeNode* node = nullptr;
    interval target[2];
    double maxWidth = 0;
    bool leaves = true;
    Bounds half[2];  // its halves
    double precision = 0;
    // Whether its halves' halves (last) or their halves (beforeLast) are
    // leaves: -1 until first asked (see halvesLast, halvesBeforeLast).
    int last = -1, beforeLast = -1;
    // Whether flags can be read later (no fault-free certificate): the
    // estimates' flags are then cleared.
    bool clearFlags = true;
    CandidateResult early;  // when prepare() returns false
};

// Its halves' halves are leaves: its halves are the last level of proofs.
// Asked only where it matters (most candidates far above the leaves are
// settled by their first bisection).
bool halvesLast(Candidate& k) {
    if (k.last < 0) {
        k.last = !k.leaves && leavesBelow(k.half[0], 1, k.precision) && leavesBelow(k.half[1], 1, k.precision);
        if (k.clearFlags) clearFaults();  // an estimate: its flags belong to no box
    }
    return k.last;
}

// Its halves' halves' halves are leaves: it heads a family (classifyFamily).
bool halvesBeforeLast(Candidate& k) {
    if (k.beforeLast < 0) {
        k.beforeLast = !k.leaves && !halvesLast(k) && leavesBelow(k.half[0], 2, k.precision) &&
                       leavesBelow(k.half[1], 2, k.precision);
        if (k.clearFlags) clearFaults();
    }
    return k.beforeLast;
}

bool prepare(Shared& s, Worker& w, TreeNode* c, Candidate& k) {
    const PavingTask& task = *s.task;
    const TreeNode& n = *c;
    k.node = c;
    k.clearFlags = !s.prune;
    k.maxWidth = n.maxWidth();
    if (!(k.maxWidth > task.precision)) {
        k.early = {n.widthFaults() ? Verdict::Fault : Verdict::Undetermined, n.widthFaults()};
        return false;
    }
    int faults = n.widthFaults();
    if (s.targetIsImage) {
        for (int i = 0; i < 2; ++i) {
            k.target[i] = interval(n.lo[i], n.hi[i]);
            k.target[i].empty = n.bits & (TreeNode::empty0 << i);
        }
        faults |= n.imageFaults();
    } else {
        interval x;
        n.component(0, x);
        int f = 0;
        evalImage(s, w, x, interval(0.0), k.target, f);
        faults |= f;
    }
    if (faults) {
        k.early = {Verdict::Fault, faults};
        return false;
    }
    // The halves become the next level's candidates if the proof fails;
    // halves no wider than the precision are painted without a proof and
    // need neither tree nodes nor the nodes this search would hand on. The
    // halves' widths as MaxWidth gives them (the next level measures their
    // flags again). Halves whose own halves are leaves are the last level
    // of proofs, and halves whose halves are, the level before: both are
    // classified at once, in local nodes (see classifyFamily).
    const Bounds b = n.bounds();
    k.half[0] = b.half(0);
    k.half[1] = b.half(1);
    const double p = task.precision;
    k.precision = p;
    // Not wider than the precision, as MaxWidth measures it.
    k.leaves = !(maxWidth(k.half[0]) > p) && !(maxWidth(k.half[1]) > p);
    if (!s.prune) clearFaults();  // estimates: their flags belong to no box
    return true;
}

void startSearch(const Shared& s, Search& q, const Candidate& k, KeptLog* out) {
    q.target = k.target;
    q.w = k.maxWidth;
    q.keptNodes = k.leaves ? nullptr : out;
    seedWithCandidate(s, q, *k.node);
}

// The verdict once the search is over: the Jacobian over the hull, then the
// split.
CandidateResult finish(Shared& s, Worker& w, Candidate& k, Search& q, bool complete) {
    const TreeNode& n = *k.node;
    if (s.prune) finishHull(q);
    ++w.stats.proofs;
    w.stats.pops += q.pops;
    if (q.stopped) return {Verdict::Stopped, 0};
    if (!complete) return {Verdict::Fault, q.faults};
    if (s.task->hulls && q.haveHull) {
        box c(2), H(2);
        n.component(0, c.item(1));
        n.component(1, c.item(2));
        H.item(1) = q.H[0];
        H.item(2) = q.H[1];
        s.task->hulls->hull(c, H, !q.failedEarly && !q.periodDecided);
    }

    bool proven = false;
    if (q.periodDecided) {
        // Every hull the search could end with spans whole periods (and
        // nothing can fault).
        proven = s.periodVerdict;
    } else if (q.haveHull && !q.failedEarly) {
        int faults;
        proven = decide(s, w, q.H, faults);
        if (!s.rigorous) faults |= s.jacobian.constantFaults();
        if (faults) return {Verdict::Fault, faults};
    }
    if (proven) return {Verdict::Proven, 0};
    if (n.midFaults()) return {Verdict::Fault, n.midFaults()};
    if (!n.halvable()) return {Verdict::Undetermined, 0};
    if (k.leaves) return {Verdict::SplitLeaves, 0};
    if (halvesLast(k)) return {Verdict::SplitLast, 0};
    if (halvesBeforeLast(k)) return {Verdict::SplitFamily, 0};
    children(s, w, k.node, true);
    return {Verdict::Split, 0};
}

// The flags that evaluating the Jacobian over the hull of the kept boxes
// raises, as finish() evaluates it.
int jacobianFaults(const Shared& s, Worker& w, const Search& q) {
    interval out[4];
    clearFaults();
    if (s.task->mode == TestMode::PlaneMap) {
        s.jacobian.evalPrepared(q.H[0], q.H[1], out, w.scratchJacobian.data());
        const interval first = out[1] * out[2];
        const interval second = out[0] * out[3];
        const bool proven = determinantProves(second - first);
        asm volatile("" : : "r"(proven));  // computed, for its flags
    } else {
        s.jacobian.evalPrepared(q.H[0], interval(0.0), out, w.scratchJacobian.data());
    }
    const int f = raisedFaults() | s.jacobian.constantFaults();
    clearFaults();
    return f;
}

// The search of a prepared candidate and its verdict.
CandidateResult searchAndDecide(Shared& s, Worker& w, Candidate& k, TreeNode* root, const ParentSearch* parent,
                                KeptLog* keptOut, bool& keptValid) {
    Search q;
    startSearch(s, q, k, keptOut);
    const bool complete = parent && inside(k.target, parent->target)
                              ? searchBelow(s, w, q, parent->kept, parent->count, root)
                              : searchCached(s, w, q, root);
    keptValid = q.keptValid;
    if (!complete && !q.stopped && q.faultIsLast && q.haveHull) q.faults |= jacobianFaults(s, w, q);
    return finish(s, w, k, q, complete);
}

}  // namespace

CandidateResult classify(Shared& s, Worker& w, TreeNode* c, TreeNode* root, const ParentSearch* parent,
                         KeptLog& keptOut, bool& keptValid) {
    Candidate k;
    if (!prepare(s, w, c, k)) return k.early;
    if (!halvesLast(k) && !halvesBeforeLast(k)) return searchAndDecide(s, w, k, root, parent, &keptOut, keptValid);
    // Its halves are classified right after it, in local nodes, and its
    // kept list lives only meanwhile: its search may reach local nodes too
    // (the boxes of one depth differ in width by a rounding, so a search
    // may split a box of its own depth).
    UseLocal local(s, w);
    return searchAndDecide(s, w, k, root, parent, &keptOut, keptValid);
}

bool classifyIfLast(Shared& s, Worker& w, TreeNode* c, TreeNode* root, const ParentSearch& parent,
                    CandidateResult& out) {
    Candidate k;
    if (!prepare(s, w, c, k)) {
        out = k.early;
        return true;
    }
    if (!k.leaves) return false;
    bool keptValid;
    out = searchAndDecide(s, w, k, root, &parent, nullptr, keptValid);
    return true;
}

namespace {

// The halves of `parent` as local nodes, or when the local nodes are full,
// measured into `spare`.
TreeNode* localHalvesOf(Shared& s, Worker& w, TreeNode* parent, TreeNode spare[2]) {
    if (TreeNode* c = children(s, w, parent, false)) return c;
    measureHalves(s, w, *parent, spare);
    return spare;
}

void lastHalves(Shared& s, Worker& w, TreeNode* parent, TreeNode* root, const ParentSearch* search,
                CandidateResult out[2]) {
    TreeNode spare[2];
    TreeNode* halves = localHalvesOf(s, w, parent, spare);
    Candidate k[2];
    bool ready[2];
    for (int h = 0; h < 2; ++h) {
        ready[h] = prepare(s, w, &halves[h], k[h]);
        if (!ready[h]) out[h] = k[h].early;
    }
    // Both search below the same nodes and keep no list: in the free order
    // one walk serves both, and each may stop early on its own.
    if (ready[0] && ready[1] && search && s.prune && k[0].leaves && k[1].leaves &&
        inside(k[0].target, search->target) && inside(k[1].target, search->target)) {
        Search q[2];
        for (int h = 0; h < 2; ++h) startSearch(s, q[h], k[h], nullptr);
        if (searchBelowPair(s, w, q, search->kept, search->count, root)) {
            for (int h = 0; h < 2; ++h) out[h] = finish(s, w, k[h], q[h], !q[h].stopped);
            return;
        }
    }
    for (int h = 0; h < 2; ++h) {
        if (!ready[h]) continue;
        // Its halves are leaves (its parent split as SplitLast): its verdict
        // is never Split, and nothing asks for its node's children.
        bool keptValid;
        out[h] = searchAndDecide(s, w, k[h], root, search, nullptr, keptValid);
    }
}

}  // namespace

void classifyLastHalves(Shared& s, Worker& w, TreeNode* parent, TreeNode* root, const ParentSearch* search,
                        CandidateResult out[2]) {
    UseLocal local(s, w);
    lastHalves(s, w, parent, root, search, out);
}

void classifyFamily(Shared& s, Worker& w, TreeNode* parent, TreeNode* root, const ParentSearch* search,
                    CandidateResult half[2], CandidateResult quarter[2][2]) {
    UseLocal local(s, w);
    TreeNode spare[2];
    TreeNode* halves = localHalvesOf(s, w, parent, spare);
    KeptLog& log = w.innerKept;
    for (int h = 0; h < 2; ++h) {
        Candidate k;
        if (!prepare(s, w, &halves[h], k)) {
            half[h] = k.early;
            continue;
        }
        // Its halves' halves are leaves: its verdict is never Split.
        log.clear();
        log.start();
        bool keptValid = false;
        half[h] = searchAndDecide(s, w, k, root, search, &log, keptValid);
        if (half[h].verdict != Verdict::SplitLast) continue;
        ParentSearch mine;
        if (keptValid) {
            mine.target[0] = k.target[0];
            mine.target[1] = k.target[1];
            mine.kept = log.list();
            mine.count = log.size();
        }
        lastHalves(s, w, &halves[h], root, keptValid ? &mine : nullptr, quarter[h]);
    }
    log.clear();
}

}  // namespace fastpaving

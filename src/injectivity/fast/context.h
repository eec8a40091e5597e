// What the searches of a run share (Shared: the task, the node space, the
// compiled programs, what the certificate allows) and what each worker keeps
// to itself (Worker: its arena, scratch space, stacks, kept lists and
// counters), with the evaluations every part of the fast paving makes: a
// node's image and flags, and the proof over a hull. They are inline: the
// searches call them in their innermost loops.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

#include "common/fp_faults.h"
#include "expression/program.h"
#include "injectivity/fast/kept_log.h"
#include "injectivity/fast/local_nodes.h"
#include "injectivity/fast/node_store.h"
#include "injectivity/paving.h"

namespace fastpaving {

struct Shared {
    const PavingTask* task = nullptr;
    NodeSpace space;
    EvalProgram image;     // f1, f2
    EvalProgram jacobian;  // the derivatives
    // The arithmetic of the run. In the rigorous one nothing faults: every
    // node's fault flags stay clear.
    bool rigorous = false;
    // Rigorous only: f1 and f2 are defined wherever they can be evaluated,
    // so a proof need not check that they are defined on its hull.
    bool imageTotal = false;
    // A map of the plane, or a curve whose f1 and f2 do not read y: a
    // candidate's target (f over its box; for a curve, over its x interval
    // with y = 0) is its node's image, bit for bit and flag for flag.
    bool targetIsImage = true;
    // Written now and then by every worker: kept on a cache line of its own,
    // away from the fields the searches read all the time.
    alignas(128) std::atomic<std::size_t> nodeCount{0};
    char nodeCountPadding[128 - sizeof(std::atomic<std::size_t>)];
    std::size_t maxCachedNodes = 0;
    // No evaluation over any sub-box of the domain can fault, so a search may
    // skip a box that lies inside the hull it has already found.
    bool prune = false;
    // Besides, the derivatives' intervals can only grow with the box: once
    // the hull found so far fails the proof, the whole hull fails it too, and
    // a search may stop there (see endsHere in search.cpp).
    bool stopEarly = false;
    // The proof's verdict over every hull on which each sine and cosine of
    // the derivatives spans a whole period, when the derivatives read x and
    // y only so (EvalProgram::periodic) and the verdict depends on them
    // alone; -1 otherwise. See periodVerdict in levels.cpp.
    int periodVerdict = -1;
    // A search may end as soon as every hull it can still end with spans
    // whole periods (periodVerdict applies, and both are decided over the
    // same arguments): periodX and periodY say which variables the sines and
    // cosines read. See spansPeriods in search.h.
    bool periodStop = false;
    bool periodX = false, periodY = false;
    // The last two levels of proofs keep their nodes in each worker's local
    // nodes instead of the tree (set for large pavings, see levels.cpp).
    bool localNodes = false;
};

// What a run did, for tuning (printed when KORRIM_PAVING_STATS is set).
struct Stats {
    std::size_t proofs = 0, pops = 0, keeps = 0, pruned = 0, entries = 0, rejected = 0, expansions = 0,
                climbs = 0, drops = 0, splits = 0, earlyStops = 0, localExpansions = 0;
    void add(const Stats& o) {
        localExpansions += o.localExpansions;
        drops += o.drops;
        earlyStops += o.earlyStops;
        splits += o.splits;
        proofs += o.proofs;
        pops += o.pops;
        keeps += o.keeps;
        pruned += o.pruned;
        entries += o.entries;
        rejected += o.rejected;
        expansions += o.expansions;
        climbs += o.climbs;
    }
};

// Blocks aligned to, and padded to, whole pairs of cache lines (the unit the
// hardware prefetcher fetches together).
template <class T>
struct LineAllocator {
    using value_type = T;
    static constexpr std::size_t line = 128;
    LineAllocator() noexcept = default;
    template <class U>
    LineAllocator(const LineAllocator<U>&) noexcept {}
    static std::size_t padded(std::size_t n) { return (n * sizeof(T) + line - 1) / line * line; }
    T* allocate(std::size_t n) { return static_cast<T*>(::operator new(padded(n), std::align_val_t{line})); }
    void deallocate(T* p, std::size_t n) noexcept { ::operator delete(p, padded(n), std::align_val_t{line}); }
    template <class U>
    bool operator==(const LineAllocator<U>&) const noexcept {
        return true;
    }
};

// One worker's private state: its arena, scratch space, search stacks and
// lists. Aligned, since each worker writes its own fields constantly.
struct alignas(128) Worker {
    Stats stats;
    unsigned index = 0;  // among the run's workers
    std::size_t uncountedNodes = 0;  // expanded nodes not yet added to the shared count
    Arena arena;
    // The nodes each search kept, candidate after candidate, for two levels
    // in turn: the current level writes one while its parents' stay readable.
    KeptLog kept[2];
    // The last two levels of proofs: their nodes (made only while useLocal
    // is set, as those candidates are classified), and the nodes a
    // candidate's search keeps for its halves, classified right after it.
    LocalNodes local;
    bool useLocal = false;
    KeptLog innerKept;
    // The workers write these all the time: each lives on cache lines of its
    // own, so that no two workers' buffers share a line.
    std::vector<interval, LineAllocator<interval>> scratchImage, scratchJacobian;
    std::vector<rinterval, LineAllocator<rinterval>> rigorousImage, rigorousJacobian;
    std::vector<TreeNode*, LineAllocator<TreeNode*>> stack;
    std::vector<TreeNode*, LineAllocator<TreeNode*>> passing;  // the entries of a search that it reaches
    // Entries with their distance from a seed, for sorting them far first.
    std::vector<std::pair<double, TreeNode*>, LineAllocator<std::pair<double, TreeNode*>>> byDistance;
    std::vector<NodeData, LineAllocator<NodeData>> uncachedStack;
    // The walk of two sibling searches at once: each node with the searches
    // (bit 0, bit 1) that still examine it.
    std::vector<std::pair<TreeNode*, unsigned>, LineAllocator<std::pair<TreeNode*, unsigned>>> pairStack;
};

inline bool stopRequested(const PavingTask& t) { return t.stop && t.stop->load(std::memory_order_relaxed); }

// f1 and f2 over X x Y in the run's arithmetic, as the searches compare
// them; in the nearest arithmetic, with the faults the evaluation raised.
inline void evalImage(const Shared& s, Worker& w, const interval& X, const interval& Y, interval out[2], int& faults) {
    if (s.rigorous) {
        rinterval r[2];
        s.image.evalRigorous(X, Y, r, w.rigorousImage.data());
        out[0] = asInterval(r[0]);
        out[1] = asInterval(r[1]);
        faults = 0;
        return;
    }
    // Under the fault-free certificate nothing over a sub-box of the domain
    // can raise a fault: the flags are neither cleared nor read (each access
    // to the floating-point status costs about as much as an operation).
    if (s.prune) {
        s.image.evalPrepared(X, Y, out, w.scratchImage.data());
        faults = s.image.constantFaults();
        return;
    }
    clearFaults();
    s.image.evalPrepared(X, Y, out, w.scratchImage.data());
    faults = raisedFaults() | s.image.constantFaults();
}

// The faults an operation raised, where they count: in the nearest
// arithmetic, and only without the fault-free certificate (always set in the
// rigorous arithmetic).
inline int faultsOf(const Shared& s) { return s.rigorous || s.prune ? 0 : raisedFaults(); }

inline void initNode(const Shared& s, Worker& w, NodeData& n) {
    evalImage(s, w, n.b.item(1), n.b.item(2), n.img, n.imageFaults);
    clearFaults();
    n.maxWidth = MaxWidth(n.b);
    n.widthFaults = faultsOf(s);
    clearFaults();
    n.halvable = canHalve(n.b);
    n.midFaults = faultsOf(s);
}

// The proof over the hull H (f1 and f2 defined on it, and the Jacobian's
// determinant, or for a curve a derivative, away from 0). `faults` receives
// what the nearest arithmetic raised computing it.
inline bool decide(const Shared& s, Worker& w, const interval H[2], int& faults) {
    const bool plane = s.task->mode == TestMode::PlaneMap;
    const interval Y = plane ? H[1] : interval(0.0);
    faults = 0;
    if (s.periodVerdict >= 0 && (s.rigorous ? s.jacobian.rigorousWholePeriods(H[0], Y)
                                            : s.jacobian.wholePeriods(H[0], Y)))
        return s.periodVerdict;
    if (s.rigorous) {
        rinterval d[4];
        s.jacobian.evalRigorous(H[0], Y, d, w.rigorousJacobian.data());
        bool fDefined = true;
        if (!s.imageTotal) {
            rinterval f[2];
            s.image.evalRigorous(H[0], Y, f, w.rigorousImage.data());
            fDefined = f[0].defined && f[1].defined;
        }
        return plane ? rigorousPlaneProves(d, fDefined) : rigorousCurveProves(d, fDefined);
    }
    interval out[4];
    bool proven;
    if (!s.prune) clearFaults();
    if (plane) {
        s.jacobian.evalPrepared(H[0], H[1], out, w.scratchJacobian.data());
        const interval first = out[1] * out[2];
        const interval second = out[0] * out[3];
        proven = determinantProves(second - first);
    } else {
        s.jacobian.evalPrepared(H[0], Y, out, w.scratchJacobian.data());
        proven = !(curveContainsZero(out[0]) && curveContainsZero(out[1]));
    }
    faults = s.prune ? 0 : raisedFaults();
    return proven;
}

// initNode for a box given by its components, stored straight into a tree
// node: the same operations, so the same values and the same flags. The
// flags are cleared again only when an operation raised one.
inline void measure(const Shared& s, Worker& w, const interval* comp, TreeNode& out) {
    interval img[2];
    int imageFaults;
    evalImage(s, w, comp[0], comp[1], img, imageFaults);
    if (imageFaults) clearFaults();
    // MaxWidth: the width of each component (the value itself is recomputed
    // when needed; only its flags are kept here).
    const double w0 = Width(comp[0]), w1 = Width(comp[1]);
    asm volatile("" : : "x"(w0), "x"(w1));
    const int widthFaults = faultsOf(s);
    if (widthFaults) clearFaults();
    // canHalve: the first widest component's midpoint strictly inside it. Its
    // widths raise what they raised above.
    const interval& c = w1 > w0 ? comp[1] : comp[0];
    const double m = Mid(c);
    const bool halvable = m != c.lower() && m != c.upper();
    const int midFaults = faultsOf(s) | widthFaults;
    out.store(comp, img, imageFaults, widthFaults, midFaults, halvable);
}

// n's halves measured into out[0] and out[1] and linked to n.
inline void measureHalves(const Shared& s, Worker& w, const TreeNode& n, TreeNode out[2]) {
    interval half[2][2];
    n.halves(half);
    for (int h = 0; h < 2; ++h) {
        measure(s, w, half[h], out[h]);
        out[h].linkTo(n, s.space.id(&n));
        // Its climb: n, then the nodes of n's climb up to the first whose
        // image does not hold this half's.
        const TreeNode* a = &n;
        std::uint32_t id = s.space.id(&n);
        while (out[h].insideImageOf(*a)) {
            id = a->climb;
            if (id == noNode) break;
            a = s.space.node(id);
        }
        out[h].climb = id;
    }
}

}  // namespace fastpaving

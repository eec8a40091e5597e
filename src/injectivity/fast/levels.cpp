// The fast paving. It classifies exactly the boxes of the straightforward
// paving, with the same classes, in the same order, but it does much less
// work:
//
// - Bisect is deterministic, so every candidate and every box that any proof
//   visits is a node of one bisection tree of the domain. The tree is built
//   lazily and kept: each node's interval image (and whether computing it
//   raised a floating-point fault) is computed once, not once per proof.
// - A candidate's search starts from the boxes its parent's search kept, not
//   from the whole domain (searchBelow), whenever its target lies inside its
//   parent's. A node whose image lies inside the images of all its ancestors
//   (nested) is tested by its own image; other nodes climb, through the
//   ancestors that no nearer one stands for (TreeNode::climb).
// - When no evaluation over any sub-box can fault (fault_free.h), a search
//   skips the boxes inside the hull it has found so far, examining first the
//   boxes that reach furthest (continueFree). When, besides, the derivatives
//   can only grow with the box, a search whose halves will be leaves stops as
//   soon as the hull of its extreme boxes fails the proof.
// - f1 and f2, and the four partial derivatives, are evaluated by compiled
//   programs that compute shared and variable-free subtrees once.
// - The proofs of one level of candidates are independent: they run on
//   several threads, in runs of neighbouring candidates, and their results are
//   committed in the sequential order.
// - The last two levels of proofs (candidates whose halves, or whose halves'
//   halves, are leaves) hold most of the boxes. A candidate of the level
//   before them is classified together with its halves and their halves, by
//   one worker, each below the search of the candidate it halves
//   (classifyFamily); their verdicts travel in the next levels' entries and
//   are committed in order there. Their searches' lists never outlive the
//   family, and in large pavings their nodes are local to the worker
//   (local_nodes.h), so the tree itself stops two levels above the leaves.
//   Where the order of a search is free, the two quarters of a family's
//   half search in one walk (searchBelowPair): siblings meet mostly the same
//   nodes, which are then read once.
//
// Without the fault-free certificate, each proof walks the tree in the same
// depth-first order as the straightforward search, so the hull of the kept
// boxes is folded in the same order and a floating-point fault is reported for
// the same candidate. With it, no fault can occur, and the order in which the
// hull is formed can only change the sign of a zero bound, which no decision
// depends on.
//
// The cache is bounded: once it holds `maxCachedNodes` nodes, a proof that
// reaches an unexpanded node searches below it without caching.
//
// KORRIM_PAVING_STATS=1 prints what a run did (nodes, proofs, visits, memory);
// KORRIM_LEVEL_STATS=1 adds a line per level.
//
// The files of the fast paving, in src/injectivity/fast/:
// - node_store.h/.cpp: the tree's nodes (TreeNode, NodeData), the reserved
//   range they live in (NodeSpace), the workers' arenas and the memory
//   budget (MemoryLedger);
// - kept_log.h: the node lists one level's searches hand to the next;
// - local_nodes.h: each worker's nodes for the last two levels of proofs;
// - context.h: what a run shares (Shared) and what each worker holds
//   (Worker), with the evaluation of a node and of the proof;
// - tree.h: the lazy expansion of the tree (children) and the tests of a
//   node against its ancestors' images;
// - search.h/.cpp: the search of one candidate;
// - certificate.h/.cpp: the fault-free certificate (faultFree);
// - candidate.h/.cpp: one candidate, from its node to its verdict, and the
//   families of the last levels;
// - pool.h: the threads;
// - levels.cpp (this file): the levels, classified in parallel and
//   committed in order.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cfenv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <new>
#include <thread>
#include <vector>

#include "common/big_memory.h"
#include "common/fp_faults.h"
#include "common/memory_budget.h"
#include "expression/program.h"
#include "injectivity/fast/block_list.h"
#include "injectivity/fast/candidate.h"
#include "injectivity/fast/certificate.h"
#include "injectivity/fast/context.h"
#include "injectivity/fast/kept_log.h"
#include "injectivity/fast/node_store.h"
#include "injectivity/fast/pool.h"
#include "injectivity/paving.h"
#include "interval/recent_bounds.h"

using namespace fastpaving;

namespace {

// How far a paving got, for the message when memory runs out.
struct LevelProgress {
    std::size_t level = 0, candidates = 1;
};

}  // namespace

static PaveResult paveLevels(const PavingTask& task, unsigned threads, MemoryLedger& ledger, LevelProgress& progress);

// The paving proper runs in paveLevels; running out of memory anywhere in it
// (the budget, or the system refusing memory) ends the run here, after every
// thread has let go of its data, with the level it reached.
PaveResult paveFast(const PavingTask& task, unsigned threads) {
    MemoryLedger ledger(task.memoryBudget ? task.memoryBudget : defaultMemoryBudget());
    LevelProgress progress;
    // The blocks kept for reuse go back to the system at the end: a window
    // that runs tests one after the other holds nothing between them.
    struct ReleaseCache {
        ~ReleaseCache() { releaseBigCache(); }
    } release;
    try {
        return paveLevels(task, threads, ledger, progress);
    } catch (const std::bad_alloc&) {
        PaveResult r;
        r.outcome = PaveOutcome::OutOfMemory;
        r.level = progress.level;
        r.candidates = progress.candidates;
        return r;
    }
}

// The proof's verdict over the hulls on which the derivatives are fixed
// (EvalProgram::periodic): decided once from their outputs there, as decide()
// would decide it from them. Only where nothing else enters the verdict: in
// the nearest arithmetic, no flag (no evaluation can fault, s.prune); in the
// rigorous one, no definedness of f1 and f2 (s.imageTotal). -1: none.
static int periodVerdict(const Shared& s) {
    if (!s.jacobian.periodic() || !(s.rigorous ? s.imageTotal : s.prune)) return -1;
    const bool plane = s.task->mode == TestMode::PlaneMap;
    if (s.rigorous) {
        const std::vector<rinterval>& d = s.jacobian.rigorousPeriodOutputs();
        return plane ? rigorousPlaneProves(d.data(), true) : rigorousCurveProves(d.data(), true);
    }
    const std::vector<interval>& out = s.jacobian.periodOutputs();
    if (!plane) return !(curveContainsZero(out[0]) && curveContainsZero(out[1]));
    // Its flags belong to no box: the caller's stay as they were.
    std::fexcept_t flags;
    std::fegetexceptflag(&flags, FE_ALL_EXCEPT);
    const interval first = out[1] * out[2];
    const interval second = out[0] * out[3];
    const bool proven = determinantProves(second - first);
    std::fesetexceptflag(&flags, FE_ALL_EXCEPT);
    return proven;
}

static PaveResult paveLevels(const PavingTask& task, unsigned threads, MemoryLedger& ledger, LevelProgress& progress) {
    Shared s;
    s.task = &task;
    const auto& fl = *task.functions;
    s.image = EvalProgram({&fl[0], &fl[1]});
    // The derivatives are only compared with zero; under the certificate,
    // the chain rule's products by zero leave with the sums they join.
    const bool finite = faultFree(task);
    if (task.mode == TestMode::PlaneMap)
        s.jacobian = EvalProgram::forDecisions({&fl[2], &fl[3], &fl[4], &fl[5]}, finite);
    else
        s.jacobian = EvalProgram::forDecisions({&fl[2], &fl[3]}, finite);
    s.rigorous = task.arithmetic == Arithmetic::Rigorous;
    s.imageTotal = s.image.total();
    s.targetIsImage = task.mode == TestMode::PlaneMap || !s.image.readsY();
    // In the rigorous arithmetic nothing faults.
    s.prune = s.rigorous || finite;
    // In the rigorous arithmetic a hull also fails where f1 or f2 is not
    // defined; with f1 and f2 defined everywhere, only the derivatives
    // decide, as in the nearest arithmetic. In the nearest one the
    // certificate keeps every divisor away from 0.
    s.stopEarly = s.prune && (s.rigorous ? s.jacobian.rigorousInclusionMonotone() && s.imageTotal
                                         : s.jacobian.inclusionMonotoneAwayFromZero());
    s.periodVerdict = periodVerdict(s);
    s.periodX = s.jacobian.periodicReads(true);
    s.periodY = s.jacobian.periodicReads(false);
    // A curve's derivatives are evaluated with y = 0, which spans nothing.
    s.periodStop = s.periodVerdict >= 0 && (task.mode == TestMode::PlaneMap || !s.periodY);
    // About 2 GiB of cached nodes.
    s.maxCachedNodes = (std::size_t{2} << 30) / sizeof(TreeNode);

    if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
    std::vector<Worker> workers(threads);
    for (unsigned t = 0; t < threads; ++t) workers[t].index = t;
    for (Worker& w : workers) {
        w.scratchImage.resize(s.image.scratchSize());
        w.scratchJacobian.resize(s.jacobian.scratchSize());
        s.image.prepareScratch(w.scratchImage.data());
        s.jacobian.prepareScratch(w.scratchJacobian.data());
        w.rigorousImage.resize(s.image.scratchSize());
        w.rigorousJacobian.resize(s.jacobian.scratchSize());
        s.image.prepareRigorousScratch(w.rigorousImage.data());
        s.jacobian.prepareRigorousScratch(w.rigorousJacobian.data());
    }

    // A whole chunk of nodes per worker beyond its estimate (see MemoryLedger).
    ledger.allowOver(threads * NodeSpace::chunkBytes);
    // The nodes' addresses are reserved within the hard limit, and each
    // worker's local nodes besides.
    s.space.reserve(ledger, ledger.budget() + ledger.budget() / 8 + 2 * threads * NodeSpace::chunkBytes);
    for (Worker& w : workers) {
        for (KeptLog& log : w.kept) log.setLedger(&ledger);
        w.innerKept.setLedger(&ledger);
    }
    const std::size_t cacheCap = s.maxCachedNodes;

    // The root lives in the node space too; its twin slot stays unused.
    TreeNode& root = *workers[0].arena.allocatePair(s.space);
    NodeData rootData;
    rootData.b = task.domain;
    initNode(s, workers[0], rootData);
    root.store(rootData);
    s.nodeCount = 1;

    // A candidate of the current level, with the search its parent left.
    struct Entry {
        // The candidate, or the node it lies below (see part); for leaves,
        // the node they lie below.
        std::uint32_t node;
        // An index into `parents`; noParent for a tree node without one;
        // below that, a code -2 - tag:
        // - bit 0: 0 for both halves of a part of `node`, leaves one after
        //   the other; 1 for a candidate (that part of `node`) that the
        //   worker of its parent or grandparent classified already;
        // - bits 1-3: the part: 0 the node itself, 1 and 2 its lower and
        //   upper half, 3 to 6 the lower and upper halves of those;
        // - for a candidate classified already, its verdict and faults
        //   (bits 4-10) and, when it split as SplitLast, its halves'
        //   (bits 11-17 and 18-24): each the verdict, then 8 times the faults.
        std::int32_t tag;
        enum : std::int32_t { noParent = -1 };
        std::uint32_t code() const { return static_cast<std::uint32_t>(-2 - tag); }
        bool hasParent() const { return tag >= 0; }
        bool isLeafPair() const { return tag <= -2 && !(code() & 1); }
        bool isDecided() const { return tag <= -2 && (code() & 1); }
        int part() const { return tag <= -2 ? static_cast<int>(code() >> 1 & 7) : 0; }
        static std::uint32_t pack(const CandidateResult& r) {
            return static_cast<std::uint32_t>(r.verdict) | static_cast<std::uint32_t>(r.faults) << 3;
        }
        static CandidateResult unpack(std::uint32_t v) {
            return {static_cast<Verdict>(v & 7), static_cast<int>(v >> 3 & 15)};
        }
        static std::int32_t leaves(int part) { return -2 - static_cast<std::int32_t>(part << 1); }
        static std::int32_t decided(int part, const CandidateResult& r, const CandidateResult* halves = nullptr) {
            std::uint32_t c = 1 | static_cast<std::uint32_t>(part) << 1 | pack(r) << 4;
            if (halves != nullptr && r.verdict == Verdict::SplitLast) c |= pack(halves[0]) << 11 | pack(halves[1]) << 18;
            return -2 - static_cast<std::int32_t>(c);
        }
        CandidateResult result() const { return unpack(code() >> 4 & 127); }
        CandidateResult halfResult(int h) const { return unpack(code() >> (11 + 7 * h) & 127); }
        // The part that is half h of part p.
        static int halfPart(int p, int h) { return 2 * p + 1 + h; }
    };
    static_assert(faultMask < 16, "a candidate's faults are packed into four bits");
    static_assert(sizeof(Entry) == 8);
    // What a worker's classification of a searching candidate hands to the
    // commit.
    struct Outcome {
        CandidateResult r;
        bool keptValid = false;
        // A split whose halves were classified at once: which halves (bit
        // h), and their verdicts; for SplitFamily, the verdicts of the
        // halves of each half that split as SplitLast.
        std::uint8_t decided = 0;
        CandidateResult half[2];
        CandidateResult quarter[2][2];
        std::uint32_t count = 0;
        const std::uint32_t* kept = nullptr;  // the search's nodes, in a worker's log
    };
    // What a split candidate hands to its halves: itself (its image is its
    // target) and the nodes its search left.
    struct ParentRecord {
        std::uint32_t node = 0;
        std::uint32_t count = 0;
        const std::uint32_t* kept = nullptr;
    };
    // The target of a parent's search: its image, or for a curve that reads
    // y, f over its x interval with y = 0, evaluated again (the same values;
    // its flags were checked when the parent was classified).
    auto parentTarget = [&s](Worker& w, const TreeNode& p, interval target[2]) {
        if (s.targetIsImage) {
            for (int i = 0; i < 2; ++i) {
                target[i] = interval(p.lo[i], p.hi[i]);
                target[i].empty = p.bits & (TreeNode::empty0 << i);
            }
            return;
        }
        interval x;
        p.component(0, x);
        int faults = 0;
        evalImage(s, w, x, interval(0.0), target, faults);
        clearFaults();
    };

    // Each of the pool's threads takes its first piece of nodes while this
    // thread works through the first levels alone.
    // Every thread of the paving keeps the trigonometric values of recent
    // bounds (boxes share their bounds); the pool's threads live only as
    // long as the paving.
    KeepRecentBounds keepBounds;
    Pool pool(threads, [&workers, &s](unsigned t) {
        keepRecentBounds(true);
        workers[t].arena.warm(s.space);
    });
    threads = pool.size();
    constexpr std::size_t smallLevel = 256;
    BlockList<Entry> level, next;
    level.push_back({s.space.id(&root), Entry::noParent});
    std::size_t levelNodes = 1;  // entries of the current level that are tree nodes
    std::size_t levelPairs = 0;  // entries of the current level that are pairs of leaves
    std::size_t levelDecided = 0;  // tree-node entries classified already (they search nothing)
    // The bounds of a part of a node's box (see Entry).
    auto partBounds = [&s](const Entry& e) {
        Bounds b = s.space.node(e.node)->bounds();
        const int part = e.part();
        if (part >= 1) b = b.half(part >= 3 ? (part - 3) >> 1 : part - 1);
        if (part >= 3) b = b.half((part - 3) & 1);
        return b;
    };
    // A candidate's box.
    auto entryBox = [&](const Entry& e) {
        box b(2);
        partBounds(e).put(b);
        return b;
    };
    BlockList<ParentRecord> parents, nextParents;
    constexpr std::size_t chunk = 4096;
    // Candidates a worker takes at a time: neighbours share most of their
    // searches, so long runs of them keep those nodes in one core's caches
    // (measured: runs of 512 are 5 to 10% faster than runs of 32 on two
    // cores); four runs per worker and chunk still even out the load.
    const std::size_t block = std::clamp<std::size_t>(chunk / (4 * threads), 32, 1024);
    int cur = 0;  // which kept buffer this level writes
    std::vector<std::size_t> levelSizes;
    double commitSeconds = 0, waitSeconds = 0;
    const auto paveStart = std::chrono::steady_clock::now();
    struct Report {
        const std::vector<Worker>& workers;
        const Shared& s;
        const std::vector<std::size_t>& levels;
        const double& commitSeconds;
        const double& waitSeconds;
        std::chrono::steady_clock::time_point start;
        ~Report() {
            if (!std::getenv("KORRIM_PAVING_STATS")) return;
            Stats t;
            std::size_t uncounted = 0;
            for (const Worker& w : workers) {
                t.add(w.stats);
                uncounted += w.uncountedNodes;
            }
            std::fprintf(stderr, "memory: %zu MB of nodes, %zu MB of other blocks, %zu climbs to the root, %zu local expansions\n",
                         (s.nodeCount.load() + uncounted) * sizeof(TreeNode) >> 20, bigBytesMapped() >> 20, t.climbs,
                         t.localExpansions);
            std::fprintf(stderr,
                         "paving: %zu nodes, %zu proofs (%zu stopped early), %zu pops, %zu kept, %zu pruned, %zu entries "
                         "(%zu rejected by their ancestors), %zu expansions, pruning %s, %zu levels, %.3f s committing, %.3f s waiting, "
                         "%.3f s in all\n",
                         s.nodeCount.load() + uncounted, t.proofs, t.earlyStops, t.pops, t.keeps, t.pruned, t.entries, t.rejected,
                         t.expansions, s.prune ? "on" : "off", levels.size(), commitSeconds, waitSeconds,
                         std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
    } report{workers, s, levelSizes, commitSeconds, waitSeconds, paveStart};

    using Outcomes = std::vector<Outcome, BigAllocator<Outcome>>;
    Outcomes results[2];
    struct alignas(128) Cursor {
        std::atomic<std::size_t> next{0};
    };
    Cursor cursors[2];
    std::function<void(unsigned)> jobs[2];

    auto classifyEntry = [&](Worker& w, const Entry& e, Outcome& o) {
        // Pairs of leaves and candidates classified already are committed
        // from their entries alone (see commit): nothing to hand over.
        if (e.isLeafPair() || e.isDecided()) return;
        ParentSearch ps;
        const ParentSearch* parent = nullptr;
        if (e.hasParent()) {
            const ParentRecord& pr = parents[static_cast<std::size_t>(e.tag)];
            parentTarget(w, *s.space.node(pr.node), ps.target);
            ps.kept = pr.kept;
            ps.count = pr.count;
            parent = &ps;
        }
        // No list names a local node between two candidates.
        w.local.tidy();
        KeptLog& log = w.kept[cur];
        log.start();
        o.keptValid = false;
        TreeNode* c = s.space.node(e.node);
        o.r = classify(s, w, c, &root, parent, log, o.keptValid);
        o.decided = 0;
        if (o.r.verdict == Verdict::SplitLast || o.r.verdict == Verdict::SplitFamily) {
            // Its halves are of the last two levels of proofs: classified
            // now, below this search's nodes, in local nodes.
            ParentSearch mine;
            if (o.keptValid) {
                parentTarget(w, *c, mine.target);
                mine.kept = log.list();
                mine.count = log.size();
            }
            if (o.r.verdict == Verdict::SplitLast)
                classifyLastHalves(s, w, c, &root, o.keptValid ? &mine : nullptr, o.half);
            else
                classifyFamily(s, w, c, &root, o.keptValid ? &mine : nullptr, o.half, o.quarter);
            o.decided = 3;
        } else if (o.r.verdict == Verdict::Split && o.keptValid) {
            // Halves whose own halves will be leaves search below this
            // search's nodes and hand nothing on: they are classified now,
            // while those nodes are at hand, and their verdicts wait for
            // their level's commit. The nodes then need not be kept for a
            // whole level.
            ParentSearch mine;
            parentTarget(w, *c, mine.target);
            mine.kept = log.list();
            mine.count = log.size();
            TreeNode* halves = s.space.node(c->children);
            for (int h = 0; h < 2; ++h)
                if (classifyIfLast(s, w, &halves[h], &root, mine, o.half[h]))
                    o.decided |= static_cast<std::uint8_t>(1u << h);
        }
        // Only a split with a half still to search hands its search on.
        if (o.r.verdict != Verdict::Split || o.decided == 3) log.rollback();
        o.kept = log.list();
        o.count = static_cast<std::uint32_t>(log.size());
    };
    // Paints and queues, in order, what one chunk's classifications decided.
    // Pairs of leaves and candidates classified already need nothing from
    // the workers: their boxes and verdicts come from their entries (reading
    // an outcome another core wrote costs more than making it here).
    // `res` holds the outcomes of the chunk's searching entries; null for a
    // level where none searches.
    auto commit = [&](std::size_t begin, std::size_t count, const Outcome* res) -> PaveResult {
        const Outcome none;
        box b(2);  // each leaf in turn: most boxes are leaves
        // The nodes of a level lie scattered among the searches' nodes: each
        // read would miss the caches. The nodes of the entries that paint a
        // box are fetched a few entries ahead (a split classified already
        // only passes its node on).
        constexpr std::size_t ahead = 12;
        const auto fetch = [&](const Entry& e) {
            if (!e.isDecided() || e.result().verdict == Verdict::Undetermined || e.result().verdict == Verdict::Proven)
                __builtin_prefetch(s.space.node(e.node));
        };
        for (std::size_t k = 0; k < std::min(ahead, count); ++k) fetch(level[begin + k]);
        // Leaves go to the sink in runs: one call for many boxes. The run is
        // handed over before any other box, so the order stays.
        constexpr std::size_t runLength = 256;
        BoxBounds run[runLength];
        std::size_t inRun = 0;
        const auto handOver = [&] {
            if (inRun > 0) task.sink->classifiedMany(run, inRun, BoxClass::Undetermined);
            inRun = 0;
        };
        for (std::size_t k = 0; k < count; ++k) {
            if (k + ahead < count) fetch(level[begin + k + ahead]);
            const Entry& e = level[begin + k];
            if (e.isLeafPair()) {
                // Each half measured exactly as a candidate, flags included;
                // its width was found no greater than the precision.
                const Bounds pair = partBounds(e);
                for (int h = 0; h < 2; ++h) {
                    const Bounds leaf = pair.half(h);
                    // Under the certificate no width can fault (nor anything
                    // in the rigorous arithmetic).
                    if (!s.prune) {
                        leaf.put(b);
                        clearFaults();
                        (void)MaxWidth(b);
                        if (const int f = faultsOf(s)) {
                            handOver();
                            return {PaveOutcome::Fault, f};
                        }
                    }
                    run[inRun++] = {{leaf.inf0, leaf.inf1}, {leaf.sup0, leaf.sup1}, {leaf.proper0, leaf.proper1}};
                    if (inRun == runLength) handOver();
                }
                continue;
            }
            handOver();
            // A candidate classified already carries its verdict, and its
            // halves' when it split as SplitLast.
            const bool decided = e.isDecided();
            const Outcome& o = decided ? none : res[k];
            const CandidateResult r = decided ? e.result() : o.r;
            CandidateResult carried[2];
            const CandidateResult* halves = o.half;
            if (decided) {
                carried[0] = e.halfResult(0);
                carried[1] = e.halfResult(1);
                halves = carried;
            }
            const int part = e.part();
            switch (r.verdict) {
            case Verdict::Stopped: return {PaveOutcome::Stopped, 0};
            case Verdict::Fault: return {PaveOutcome::Fault, r.faults};
            case Verdict::Undetermined:
                task.sink->classified(entryBox(e), BoxClass::Undetermined);
                break;
            case Verdict::SplitLeaves:
                next.push_back({e.node, Entry::leaves(part)});
                ++levelPairs;
                break;
            case Verdict::Proven: {
                const box red = entryBox(e);
                task.sink->classified(red, BoxClass::Proven);
                task.boxList->push_back(red);
                break;
            }
            case Verdict::SplitLast:
            case Verdict::SplitFamily:
                for (int h = 0; h < 2; ++h)
                    next.push_back({e.node, Entry::decided(Entry::halfPart(part, h), halves[h],
                                                           r.verdict == Verdict::SplitFamily ? o.quarter[h] : nullptr)});
                levelNodes += 2;
                levelDecided += 2;
                break;
            case Verdict::Split: {
                const TreeNode* c = s.space.node(e.node);
                std::int32_t parentIndex = Entry::noParent;
                if (o.keptValid && o.decided != 3) {
                    parentIndex = static_cast<std::int32_t>(nextParents.size());
                    ParentRecord& pr = nextParents.emplace_back();
                    pr.node = e.node;
                    pr.kept = o.kept;
                    pr.count = static_cast<std::uint32_t>(o.count);
                }
                for (std::uint32_t h = 0; h < 2; ++h)
                    next.push_back({c->children + h,
                                    (o.decided >> h) & 1u ? Entry::decided(0, o.half[h]) : parentIndex});
                levelNodes += 2;
                levelDecided += std::popcount(o.decided);
                break;
            }
            }
        }
        handOver();
        return {};
    };

    // Whatever leaves this loop (a result or an exception such as running out
    // of memory), the pool's threads must be done with its locals first.
    struct Quiesce {
        Pool& pool;
        ~Quiesce() { pool.waitQuietly(); }
    } quiesce{pool};
    const bool levelStats = std::getenv("KORRIM_LEVEL_STATS");
    std::size_t lastKeptBytes = 0;  // what the last level's searches kept
    while (!level.empty()) {
        progress.level = levelSizes.size();
        progress.candidates = level.size() + levelPairs;
        // Only tree nodes can be halved into the next level: reserving for
        // them alone keeps the level of leaves from mapping memory it never uses.
        // Candidates classified already are halved into leaves at most,
        // which need no nodes.
        const std::size_t searchingEntries = levelNodes - levelDecided;
        // The level before the last two of proofs hands its lists on to
        // nobody, and its candidates' halves take no tree nodes: they are
        // classified at once, in local nodes (the level's candidates are all
        // about as wide as its first).
        bool listsHandedOn = true;
        if (!level[0].isLeafPair() && !level[0].isDecided()) {
            listsHandedOn = !s.space.node(level[0].node)->leavesBelow(3, task.precision);
            clearFaults();  // an estimate: its flags belong to no box
        }
        // What this level may need beyond what is held: the halves of every
        // candidate that is a tree node, the lists of the next level, and
        // the lists its searches keep (about twice the last level's, less
        // what the logs it reuses already hold). A level that would pass
        // the budget is not started.
        const std::size_t needNodes = listsHandedOn ? 2 * searchingEntries * sizeof(TreeNode) : 0;
        const std::size_t needLists =
            next.moreBytes(2 * searchingEntries + levelDecided) + nextParents.moreBytes(searchingEntries);
        // The last two levels of proofs take about three tree nodes per
        // candidate of this level for each of its own. Small pavings keep
        // them in the tree, where each is made once; large ones keep them
        // in each worker's local nodes, emptied as the workers move on, at
        // the cost of making some twice (a box that neighbours of distant
        // candidates reach, such as a second preimage).
        if (!listsHandedOn) s.localNodes = 6 * searchingEntries * sizeof(TreeNode) >= task.localNodesFrom;
        std::size_t keptHeld = 0;
        for (const Worker& w : workers) keptHeld += w.kept[cur].capacityBytes();
        const std::size_t needKept =
            listsHandedOn && 2 * lastKeptBytes > keptHeld ? 2 * lastKeptBytes - keptHeld : 0;
        const std::size_t need = needNodes + needLists + needKept;
        if (!ledger.fits(need)) {
            PaveResult r;
            r.outcome = PaveOutcome::OutOfMemory;
            r.level = progress.level;
            r.candidates = progress.candidates;
            r.memoryNeeded = ledger.used() + need;
            return r;
        }
        const std::size_t held = ledger.used();
        task.sink->levelStarted(progress.level, progress.candidates, held);
        // Searches cache the nodes they expand while the budget leaves room
        // for them besides what the level needs.
        // Nodes are taken from the budget a chunk at a time (the chunk the
        // workers cut their pieces from, and each worker's local nodes), so
        // the halves may need up to one chunk per worker more than their own
        // bytes: searches leave that room too.
        const std::size_t keep = need + threads * NodeSpace::chunkBytes;
        const std::size_t spare = held + keep < ledger.budget() ? ledger.budget() - held - keep : 0;
        s.maxCachedNodes = std::min(cacheCap, s.nodeCount.load() + spare / sizeof(TreeNode));

        const auto levelStart = std::chrono::steady_clock::now();
        const double commitBefore = commitSeconds, waitBefore = waitSeconds;
        Stats before;
        for (const Worker& w : workers) before.add(w.stats);
        next.clear();
        nextParents.clear();
        levelNodes = 0;
        levelPairs = 0;
        levelDecided = 0;
        for (Worker& w : workers) {
            w.kept[cur].clear();
            // Lists that live only while their candidate is classified need
            // little room; the lists of the level before are needed no more
            // once no candidate searches.
            if (!listsHandedOn || searchingEntries == 0) w.kept[cur].release();
            if (searchingEntries == 0) w.kept[1 - cur].release();
        }
        // Chunk k is committed (painted, in order) on this thread while the
        // pool's other threads classify chunk k + 1; this thread then joins
        // them. Two slots of results and cursors alternate.
        const std::size_t chunks = (level.size() + chunk - 1) / chunk;
        auto makeJob = [&](std::size_t ci) {
            const std::size_t begin = ci * chunk;
            const std::size_t count = std::min(level.size(), begin + chunk) - begin;
            Outcomes& res = results[ci % 2];
            std::atomic<std::size_t>& cursor = cursors[ci % 2].next;
            res.resize(count);
            cursor.store(0);
            jobs[ci % 2] = [&, begin, count](unsigned t) {
                Worker& w = workers[t];
                for (;;) {
                    // Long runs while much is left, short ones towards the
                    // end, so that the workers finish the chunk together.
                    std::size_t i = cursor.load(std::memory_order_relaxed), n;
                    do {
                        if (i >= count) return;
                        n = std::clamp<std::size_t>((count - i) / (2 * threads), 16, block);
                    } while (!cursor.compare_exchange_weak(i, i + n, std::memory_order_relaxed));
                    for (std::size_t k = i; k < std::min(count, i + n); ++k)
                        classifyEntry(w, level[begin + k], res[k]);
                }
            };
        };
        // A level where no entry searches (pairs of leaves, candidates
        // classified already) is only committed: the pool's threads sleep on.
        pool.spinWhenIdle(searchingEntries != 0);
        if (searchingEntries == 0) {
            for (std::size_t begin = 0; begin < level.size(); begin += chunk) {
                const auto t0 = std::chrono::steady_clock::now();
                const PaveResult end = commit(begin, std::min(level.size() - begin, chunk), nullptr);
                commitSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
                if (end.outcome != PaveOutcome::Completed || stopRequested(task))
                    return end.outcome != PaveOutcome::Completed ? end : PaveResult{PaveOutcome::Stopped, 0};
            }
        } else {
            // A level too small to share is classified by this thread alone:
            // the pool's threads would cost more to wake than they save.
            const bool alone = level.size() < smallLevel;
            makeJob(0);
            if (!alone) pool.start(jobs[0]);
            jobs[0](0);
            if (!alone) pool.wait();
            for (std::size_t ci = 0; ci < chunks; ++ci) {
                const bool more = ci + 1 < chunks;
                if (more) {
                    makeJob(ci + 1);
                    pool.start(jobs[(ci + 1) % 2]);
                }
                const std::size_t begin = ci * chunk;
                const auto t0 = std::chrono::steady_clock::now();
                const PaveResult end = commit(begin, results[ci % 2].size(), results[ci % 2].data());
                commitSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
                if (end.outcome != PaveOutcome::Completed || stopRequested(task))
                    return end.outcome != PaveOutcome::Completed ? end : PaveResult{PaveOutcome::Stopped, 0};
                if (more) {
                    jobs[(ci + 1) % 2](0);
                    const auto w0 = std::chrono::steady_clock::now();
                    pool.wait();
                    waitSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
                }
            }
        }
        level.swap(next);
        if (levelStats) {
            Stats after;
            for (const Worker& w : workers) after.add(w.stats);
            std::fprintf(stderr,
                         "level %zu: %zu entries, %.4f s, %.4f committing, %.4f waiting; %zu proofs, %zu pops, %zu "
                         "entries, %zu pruned, %zu kept, %zu expansions, %zu drops, %zu splits; %zu MB held, %zu MB of blocks\n",
                         levelSizes.size(), next.size(),
                         std::chrono::duration<double>(std::chrono::steady_clock::now() - levelStart).count(),
                         commitSeconds - commitBefore, waitSeconds - waitBefore, after.proofs - before.proofs,
                         after.pops - before.pops, after.entries - before.entries, after.pruned - before.pruned,
                         after.keeps - before.keeps, after.expansions - before.expansions, after.drops - before.drops,
                         after.splits - before.splits, ledger.used() >> 20, bigBytesMapped() >> 20);
        }
        levelSizes.push_back(level.size());
        parents.swap(nextParents);
        lastKeptBytes = 0;
        for (const Worker& w : workers) lastKeptBytes += w.kept[cur].usedBytes();
        cur = 1 - cur;
    }
    return {};
}

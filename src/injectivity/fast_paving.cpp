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
//   (nested) is tested by its own image; other nodes climb to the root.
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
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "common/big_memory.h"
#include "common/fp_faults.h"
#include "common/memory_budget.h"
#include "expression/program.h"
#include "injectivity/fault_free.h"
#include "injectivity/paving.h"

namespace {

// What a proof needs to know of one box of the bisection tree.
struct NodeData {
    box b;
    interval img[2];      // f1 and f2 over b
    double maxWidth = 0;  // MaxWidth(b)
    int imageFaults = 0;  // faults raised computing img
    int widthFaults = 0;  // faults raised computing maxWidth
    int midFaults = 0;    // faults raised computing the midpoint (canHalve, Bisect)
    bool halvable = false;
};

constexpr std::uint32_t noNode = 0xffffffffu;

// A node of the cached bisection tree, kept small: on virtual machines the
// first touch of fresh memory dominates a paving's cost, and the smaller the
// nodes, the more of a search stays in the caches.
struct TreeNode {
    double lo[2], hi[2];  // lower() and upper() of the image components
    // The box: each component's raw bounds and its proper flag (bits).
    double inf[2], sup[2];
    std::uint32_t children;            // the first of two nodes: lower half, upper half
    std::uint32_t parent;              // noNode for the root
    std::atomic<std::uint8_t> state;   // see the constants below
    std::uint8_t bits;                 // the flags below
    std::uint8_t imageFaults, widthFaults, midFaults;  // FE_* flags raised computing them

    // contained: the image lies inside the image of every strict ancestor, by
    // the comparisons a search makes (each link checked when the node is made).
    enum : std::uint8_t {
        empty0 = 1, empty1 = 2, anyFaultBit = 4, halvableBit = 8, containedBit = 16, proper0 = 32, proper1 = 64
    };

    TreeNode()
        : children(noNode), parent(noNode), state(0), bits(0), imageFaults(0), widthFaults(0), midFaults(0) {}

    bool imageEmpty() const { return bits & (empty0 | empty1); }
    bool anyFault() const { return bits & anyFaultBit; }
    bool halvable() const { return bits & halvableBit; }
    // A node whose image meets a target only if every strict ancestor's does,
    // and whose examination cannot fault.
    bool nested() const { return (bits & (containedBit | anyFaultBit)) == containedBit; }

    double upper(int i) const { return (bits & (proper0 << i)) ? sup[i] : inf[i]; }
    // MaxWidth of the box, computed as MaxWidth computes it.
    double maxWidth() const {
        const double w0 = upper(0) - inf[0];
        const double w1 = upper(1) - inf[1];
        return w1 > w0 ? w1 : w0;
    }

    // Component i of the box, exactly as stored (as box assignment copies it).
    void component(int i, interval& out) const {
        out.inf = inf[i];
        out.sup = sup[i];
        out.proper = bits & (proper0 << i);
        out.empty = false;
    }
    box toBox() const {
        box b(2);
        component(0, b.item(1));
        component(1, b.item(2));
        return b;
    }
    // The components of the two halves as Bisect makes them (copied by
    // assignment, the first widest component cut at its midpoint): out[0] is
    // the lower half, out[1] the upper.
    void halves(interval out[2][2]) const {
        interval comp[2];
        component(0, comp[0]);
        component(1, comp[1]);
        const int k = Width(comp[1]) > Width(comp[0]) ? 1 : 0;
        const double m = Mid(comp[k]);
        for (int h = 0; h < 2; ++h) {
            out[h][0] = comp[0];
            out[h][1] = comp[1];
        }
        out[0][k].setUpperIfProper(m);
        out[1][k].setLower(m);
    }

    void store(const NodeData& d) {
        std::uint8_t b = bits & containedBit;
        for (int i = 0; i < 2; ++i) {
            lo[i] = d.img[i].lower();
            hi[i] = d.img[i].upper();
            if (d.img[i].empty) b |= static_cast<std::uint8_t>(empty0 << i);
            const interval& c = d.b.item(i + 1);
            inf[i] = c.inf;
            sup[i] = c.sup;
            if (c.proper) b |= static_cast<std::uint8_t>(proper0 << i);
        }
        imageFaults = static_cast<std::uint8_t>(d.imageFaults);
        widthFaults = static_cast<std::uint8_t>(d.widthFaults);
        midFaults = static_cast<std::uint8_t>(d.midFaults);
        if (d.imageFaults || d.widthFaults || d.midFaults) b |= anyFaultBit;
        if (d.halvable) b |= halvableBit;
        bits = b;
    }

    void store(const interval* comp, const interval* img, int imageFaults_, int widthFaults_, int midFaults_,
               bool halvable_) {
        std::uint8_t b = bits & containedBit;
        for (int i = 0; i < 2; ++i) {
            lo[i] = img[i].lower();
            hi[i] = img[i].upper();
            if (img[i].empty) b |= static_cast<std::uint8_t>(empty0 << i);
            inf[i] = comp[i].inf;
            sup[i] = comp[i].sup;
            if (comp[i].proper) b |= static_cast<std::uint8_t>(proper0 << i);
        }
        imageFaults = static_cast<std::uint8_t>(imageFaults_);
        widthFaults = static_cast<std::uint8_t>(widthFaults_);
        midFaults = static_cast<std::uint8_t>(midFaults_);
        if (imageFaults_ || widthFaults_ || midFaults_) b |= anyFaultBit;
        if (halvable_) b |= halvableBit;
        bits = b;
    }

    NodeData load() const {
        NodeData d;
        d.b = toBox();
        for (int i = 0; i < 2; ++i) {
            d.img[i] = interval(lo[i], hi[i]);
            d.img[i].empty = bits & (empty0 << i);
        }
        d.maxWidth = maxWidth();
        d.imageFaults = imageFaults;
        d.widthFaults = widthFaults;
        d.midFaults = midFaults;
        d.halvable = halvable();
        return d;
    }

    // Sets `contained` for a node just stored, from its parent.
    void linkTo(const TreeNode& p, std::uint32_t parentId) {
        parent = parentId;
        bool in = (p.parent == noNode || (p.bits & containedBit)) && !p.imageEmpty() && !imageEmpty();
        for (int i = 0; in && i < 2; ++i) in = p.lo[i] <= lo[i] && hi[i] <= p.hi[i];
        if (in) bits |= containedBit;
    }
};

constexpr std::uint8_t unexpanded = 0, expanding = 1, expanded = 2, noRoom = 3;

static_assert(sizeof(TreeNode) == 80);

// Thrown when a paving's working memory would pass its budget.
struct OutOfBudget : std::bad_alloc {
    const char* what() const noexcept override { return "the memory budget is used up"; }
};

// A paving's working memory against its budget: the chunks of tree nodes,
// counted here, and the large blocks of the whole process (the searches' kept
// lists, the level lists, a caller's CSV rows), counted by big_memory.
class MemoryLedger {
public:
    explicit MemoryLedger(std::size_t budget) : budget_(budget) {}
    MemoryLedger(const MemoryLedger&) = delete;
    MemoryLedger& operator=(const MemoryLedger&) = delete;

    std::size_t budget() const { return budget_; }
    std::size_t used() const { return nodeBytes_.load(std::memory_order_relaxed) + bigBytesHeld(); }
    // Whether `bytes` more fit; the blocks kept for reuse are given back
    // first when they stand in the way.
    bool fits(std::size_t bytes) const {
        if (used() + bytes <= budget_) return true;
        releaseBigCache();
        return used() + bytes <= budget_;
    }
    // Before a large block is taken: throws OutOfBudget when it does not fit.
    void check(std::size_t bytes) const {
        if (!fits(bytes)) throw OutOfBudget();
    }
    void takeNodes(std::size_t bytes) {
        check(bytes);
        nodeBytes_.fetch_add(bytes, std::memory_order_relaxed);
    }
    void giveNodes(std::size_t bytes) { nodeBytes_.fetch_sub(bytes, std::memory_order_relaxed); }

private:
    const std::size_t budget_;
    std::atomic<std::size_t> nodeBytes_{0};
};

// All tree nodes of a paving live in one reserved range of addresses, so that
// lists that hold many of them can name each by a 32-bit number. The range is
// only reserved, no larger than the budget (so that runs work under an
// address-space limit); chunks of it are mapped as the tree grows, in huge
// pages, each against the budget, and each worker populates its chunk 2 MiB
// at a time, one call for each.
class NodeSpace {
public:
    // Five huge pages: a whole number of nodes.
    static constexpr std::size_t pageBytes = std::size_t{2} << 20;
    static constexpr std::size_t chunkBytes = 5 * pageBytes;
    static constexpr std::size_t nodesPerChunk = chunkBytes / sizeof(TreeNode);
    static_assert(chunkBytes % sizeof(TreeNode) == 0 && nodesPerChunk % 2 == 0);

    NodeSpace() = default;
    ~NodeSpace() {
        if (raw_ != nullptr) munmap(raw_, reserved_ + pageBytes);
        if (ledger_ != nullptr) ledger_->giveNodes(next_.load() * chunkBytes);
    }
    NodeSpace(const NodeSpace&) = delete;
    NodeSpace& operator=(const NodeSpace&) = delete;

    // Reserves room for `bytes` of nodes (and one chunk more, which stays
    // unused); less when the system refuses that much address space.
    void reserve(MemoryLedger& ledger, std::size_t bytes) {
        ledger_ = &ledger;
        std::size_t want = (bytes + chunkBytes - 1) / chunkBytes * chunkBytes + chunkBytes;
        want = std::min(want, maxReserved);
        for (;;) {
            raw_ = mmap(nullptr, want + pageBytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
            if (raw_ != MAP_FAILED) break;
            raw_ = nullptr;
            if (want <= 2 * chunkBytes) throw std::bad_alloc();
            want = std::max(2 * chunkBytes, want / 2 / chunkBytes * chunkBytes);
        }
        reserved_ = want;
        const auto a = (reinterpret_cast<std::uintptr_t>(raw_) + pageBytes - 1) & ~(pageBytes - 1);
        base_ = reinterpret_cast<TreeNode*>(a);
    }

    // A fresh chunk of nodesPerChunk nodes (not yet constructed nor
    // populated). Throws OutOfBudget when the budget or the reserved range
    // has no room for it.
    TreeNode* newChunk() {
        ledger_->takeNodes(chunkBytes);
        std::size_t k = next_.load(std::memory_order_relaxed);
        do {
            // The last chunk stays unused, so that no node is numbered noNode.
            if (k + 1 >= reserved_ / chunkBytes) {
                ledger_->giveNodes(chunkBytes);
                throw OutOfBudget();
            }
        } while (!next_.compare_exchange_weak(k, k + 1, std::memory_order_relaxed));
        void* at = reinterpret_cast<char*>(base_) + k * chunkBytes;
        if (mmap(at, chunkBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) == MAP_FAILED)
            throw std::bad_alloc();  // its budget stays taken: the run ends
#ifdef MADV_HUGEPAGE
        madvise(at, chunkBytes, MADV_HUGEPAGE);
#endif
        return static_cast<TreeNode*>(at);
    }
    // Faults in one huge page of a chunk.
    static void populate(void* page) {
#ifdef MADV_POPULATE_WRITE
        madvise(page, pageBytes, MADV_POPULATE_WRITE);  // best effort: else it is faulted in on use
#else
        (void)page;
#endif
    }
    std::uint32_t id(const TreeNode* n) const { return static_cast<std::uint32_t>(n - base_); }
    TreeNode* node(std::uint32_t id) const { return base_ + id; }

private:
    // 2^32 node numbers at most.
    static constexpr std::size_t maxReserved = (std::size_t{1} << 32) * sizeof(TreeNode);
    MemoryLedger* ledger_ = nullptr;
    void* raw_ = nullptr;
    std::size_t reserved_ = 0;
    TreeNode* base_ = nullptr;
    std::atomic<std::size_t> next_{0};
};

// A worker's current chunk of the node space.
class Arena {
public:
    TreeNode* allocatePair(NodeSpace& space) {
        if (chunk_ == nullptr || used_ + 2 > NodeSpace::nodesPerChunk) {
            chunk_ = space.newChunk();
            used_ = 0;
            populated_ = 0;
        }
        const std::size_t end = (used_ + 2) * sizeof(TreeNode);
        while (populated_ < end) {
            NodeSpace::populate(reinterpret_cast<char*>(chunk_) + populated_);
            populated_ += NodeSpace::pageBytes;
        }
        TreeNode* p = chunk_ + used_;
        new (p) TreeNode;
        new (p + 1) TreeNode;
        used_ += 2;
        return p;
    }
    // Maps the first chunk and faults in its first huge page ahead of use.
    void warm(NodeSpace& space) {
        if (chunk_ != nullptr) return;
        chunk_ = space.newChunk();
        used_ = 0;
        NodeSpace::populate(chunk_);
        populated_ = NodeSpace::pageBytes;
    }
    std::size_t populatedBytes() const { return populated_; }

private:
    TreeNode* chunk_ = nullptr;
    std::size_t used_ = 0;
    std::size_t populated_ = 0;  // bytes of the chunk faulted in
};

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
    // a search may stop there (see searchBelow).
    bool stopEarly = false;
};

// The node lists that searches leave to the next level, appended one after
// the other into 2 MiB blocks that never move; a list that outgrows its block
// moves, whole, to the next one. Cleared every other level, the blocks are
// reused.
class KeptLog {
public:
    KeptLog() = default;
    KeptLog(const KeptLog&) = delete;
    KeptLog& operator=(const KeptLog&) = delete;
    ~KeptLog() {
        for (const Block& b : blocks_) release(b);
    }
    // Blocks are taken against this budget.
    void setLedger(const MemoryLedger* ledger) { ledger_ = ledger; }
    // Bytes of the blocks this log holds, and of those the current level's
    // lists fill so far.
    std::size_t capacityBytes() const {
        std::size_t n = 0;
        for (const Block& b : blocks_) n += b.capacity;
        return n * sizeof(std::uint32_t);
    }
    std::size_t usedBytes() const {
        std::size_t n = pos_;
        for (std::size_t i = 0; i < block_ && i < blocks_.size(); ++i) n += blocks_[i].capacity;
        return n * sizeof(std::uint32_t);
    }

    void clear() {
        block_ = 0;
        pos_ = 0;
        start_ = 0;
    }
    void start() {
        if (blocks_.empty()) {
            blocks_.reserve(8);
            blocks_.push_back(acquire(firstCapacity));
        }
        start_ = pos_;
    }
    void push(std::uint32_t n) {
        if (pos_ == blocks_[block_].capacity) moveToNextBlock();
        blocks_[block_].data[pos_++] = n;
    }
    void rollback() { pos_ = start_; }
    const std::uint32_t* list() const { return blocks_[block_].data + start_; }
    std::size_t size() const { return pos_ - start_; }

private:
    struct Block {
        std::uint32_t* data;
        std::size_t capacity;  // entries
    };
    // Small runs keep small blocks (malloc, faulted in as used); long runs
    // grow them up to 2 MiB huge pages.
    static constexpr std::size_t firstCapacity = std::size_t{1} << 15;
    static constexpr std::size_t largestCapacity = (std::size_t{2} << 20) / sizeof(std::uint32_t);
    Block acquire(std::size_t capacity) const {
        if (ledger_ != nullptr) ledger_->check(capacity * sizeof(std::uint32_t));
        return {static_cast<std::uint32_t*>(BigAllocator<std::uint32_t>().allocate(capacity)), capacity};
    }
    static void release(const Block& b) { BigAllocator<std::uint32_t>().deallocate(b.data, b.capacity); }

    void moveToNextBlock() {
        const std::size_t n = pos_ - start_;
        if (block_ + 1 == blocks_.size()) {
            std::size_t capacity = std::min(largestCapacity, blocks_.back().capacity * 2);
            if (capacity < 2 * (n + 1)) capacity = 2 * (n + 1);
            blocks_.reserve(blocks_.size() + 1);
            blocks_.push_back(acquire(capacity));
        } else if (blocks_[block_ + 1].capacity <= n) {
            // A list longer than the next block: give that block a size that fits.
            const Block bigger = acquire(2 * (n + 1));
            release(blocks_[block_ + 1]);
            blocks_[block_ + 1] = bigger;
        }
        std::copy(blocks_[block_].data + start_, blocks_[block_].data + pos_, blocks_[block_ + 1].data);
        ++block_;
        start_ = 0;
        pos_ = n;
    }
    std::vector<Block> blocks_;
    std::size_t block_ = 0, pos_ = 0, start_ = 0;
    const MemoryLedger* ledger_ = nullptr;
};

// What a run did, for tuning (printed when KORRIM_PAVING_STATS is set).
struct Stats {
    std::size_t proofs = 0, pops = 0, keeps = 0, pruned = 0, entries = 0, rejected = 0, expansions = 0,
                climbs = 0, drops = 0, splits = 0, earlyStops = 0;
    void add(const Stats& o) {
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
    std::size_t uncountedNodes = 0;  // expanded nodes not yet added to the shared count
    Arena arena;
    // The nodes each search kept, candidate after candidate, for two levels
    // in turn: the current level writes one while its parents' stay readable.
    KeptLog kept[2];
    // The workers write these all the time: each lives on cache lines of its
    // own, so that no two workers' buffers share a line.
    std::vector<interval, LineAllocator<interval>> scratchImage, scratchJacobian;
    std::vector<rinterval, LineAllocator<rinterval>> rigorousImage, rigorousJacobian;
    std::vector<TreeNode*, LineAllocator<TreeNode*>> stack;
    std::vector<TreeNode*, LineAllocator<TreeNode*>> passing;  // the entries of a search that it reaches
    std::vector<NodeData, LineAllocator<NodeData>> uncachedStack;
};

// SplitLeaves: split into two halves no wider than the precision, which the
// next level paints without a proof; they need no tree nodes of their own.
enum class Verdict : std::uint8_t { Undetermined, Proven, Split, SplitLeaves, Fault, Stopped };

struct CandidateResult {
    Verdict verdict = Verdict::Undetermined;
    int faults = 0;
};

bool stopRequested(const PavingTask& t) { return t.stop && t.stop->load(std::memory_order_relaxed); }

// f1 and f2 over X x Y in the run's arithmetic, as the searches compare
// them; in the nearest arithmetic, with the faults the evaluation raised.
void evalImage(const Shared& s, Worker& w, const interval& X, const interval& Y, interval out[2], int& faults) {
    if (s.rigorous) {
        rinterval r[2];
        s.image.evalRigorous(X, Y, r, w.rigorousImage.data());
        out[0] = asInterval(r[0]);
        out[1] = asInterval(r[1]);
        faults = 0;
        return;
    }
    clearFaults();
    s.image.evalPrepared(X, Y, out, w.scratchImage.data());
    faults = raisedFaults() | s.image.constantFaults();
}

// The faults an operation raised, where they count: in the nearest
// arithmetic only.
int faultsOf(const Shared& s) { return s.rigorous ? 0 : raisedFaults(); }

void initNode(const Shared& s, Worker& w, NodeData& n) {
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
bool decide(const Shared& s, Worker& w, const interval H[2], int& faults) {
    const bool plane = s.task->mode == TestMode::PlaneMap;
    const interval Y = plane ? H[1] : interval(0.0);
    faults = 0;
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
    clearFaults();
    if (plane) {
        s.jacobian.evalPrepared(H[0], H[1], out, w.scratchJacobian.data());
        const interval first = out[1] * out[2];
        const interval second = out[0] * out[3];
        proven = determinantProves(second - first);
    } else {
        s.jacobian.evalPrepared(H[0], Y, out, w.scratchJacobian.data());
        proven = !(curveContainsZero(out[0]) && curveContainsZero(out[1]));
    }
    faults = raisedFaults();
    return proven;
}

// initNode for a box given by its components, stored straight into a tree
// node: the same operations, so the same values and the same flags. The
// flags are cleared again only when an operation raised one.
void measure(const Shared& s, Worker& w, const interval* comp, TreeNode& out) {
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

// The children of a node, computing them on first use. Null when the cache
// is full and the node was never expanded (or `force` is false and there is
// no room); candidates always get their children.
TreeNode* children(Shared& s, Worker& w, TreeNode* n, bool force) {
    std::uint8_t st = n->state.load(std::memory_order_acquire);
    if (st == expanded) [[likely]] return s.space.node(n->children);
    if (st == noRoom && !force) return nullptr;
    for (;;) {
        st = n->state.load(std::memory_order_acquire);
        if (st == expanded) return s.space.node(n->children);
        if (st == expanding) {
            std::this_thread::yield();
            continue;
        }
        if (st == noRoom && !force) return nullptr;
        if (st == unexpanded && !force && s.nodeCount.load(std::memory_order_relaxed) + 2 > s.maxCachedNodes) {
            std::uint8_t expect = unexpanded;
            n->state.compare_exchange_strong(expect, noRoom, std::memory_order_acq_rel);
            continue;
        }
        if (n->state.compare_exchange_strong(st, expanding, std::memory_order_acq_rel)) break;
    }
    ++w.stats.expansions;
    TreeNode* c;
    try {
        c = w.arena.allocatePair(s.space);
    } catch (const std::bad_alloc&) {
        // No memory for the halves: a search goes on below the node without
        // caching; a candidate's halves are needed, and the run ends. Either
        // way no thread may be left waiting on `expanding`.
        n->state.store(force ? unexpanded : noRoom, std::memory_order_release);
        if (force) throw;
        return nullptr;
    }
    interval half[2][2];
    n->halves(half);
    for (int h = 0; h < 2; ++h) {
        measure(s, w, half[h], c[h]);
        c[h].linkTo(*n, s.space.id(n));
    }
    // Counted in batches, so that workers rarely write the shared counter.
    w.uncountedNodes += 2;
    if (w.uncountedNodes >= 1024) {
        s.nodeCount.fetch_add(w.uncountedNodes, std::memory_order_relaxed);
        w.uncountedNodes = 0;
    }
    n->children = s.space.id(c);
    n->state.store(expanded, std::memory_order_release);
    return c;
}

bool meets(const interval img[2], const interval target[2]) {
    for (int i = 0; i < 2; ++i) {
        const interval& A = img[i];
        const interval& B = target[i];
        if (A.empty || B.empty || B.upper() < A.lower() || A.upper() < B.lower()) return false;
    }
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
    std::size_t pops = 0;
};

// Box Hull component by component: no kept box is empty, so the box rules
// reduce to the interval ones, and the first box is taken as it is.
void keep(Search& q, const box& b) {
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

void keep(Search& q, const TreeNode& n) {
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
Step straightforwardStep(const NodeData& n, const interval* target, double w, int& faults) {
    faults = n.imageFaults;
    if (!meets(n.img, target)) return Step::Drop;
    faults |= n.widthFaults;
    if (!(n.maxWidth > w)) return Step::Keep;
    faults |= n.midFaults;
    return n.halvable ? Step::Split : Step::Keep;
}

// Returns Step::End when the search must end (fault or stop); on a fault,
// q.faults and q.faultStep tell what the straightforward search saw.
Step examine(Search& q, const NodeData& n, const PavingTask& task) {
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
void endOnFault(Search& q, const B& b, bool lowest) {
    q.faultIsLast = lowest && q.faultStep != Step::Split;
    if (q.faultIsLast && q.faultStep == Step::Keep) keep(q, b);
}

// The search below a node that the cache has no room for: the same walk, with
// the boxes computed on the way and dropped afterwards. `lowest`: start lies
// on the path of lower halves from the domain.
bool searchUncached(Shared& s, Worker& w, Search& q, const box& start, bool lowest) {
    auto& st = w.uncachedStack;
    const std::size_t base = st.size();
    st.emplace_back();
    st.back().b = start;
    initNode(s, w, st.back());
    while (st.size() > base) {
        NodeData n = std::move(st.back());
        st.pop_back();
        switch (examine(q, n, *s.task)) {
        case Step::End:
            // Nothing left on this walk's stack: n was reached by lower
            // halves from start.
            if (!q.stopped) endOnFault(q, n.b, lowest && st.size() == base);
            st.resize(base);
            return false;
        case Step::Drop: break;
        case Step::Keep:
            keep(q, n.b);
            q.keptValid = false;
            break;
        case Step::Split: {
            st.emplace_back();
            st.emplace_back();
            NodeData& L = st[st.size() - 2];
            NodeData& R = st[st.size() - 1];
            Bisect(n.b, L.b, R.b);
            initNode(s, w, L);
            initNode(s, w, R);
            break;
        }
        }
    }
    return true;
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

bool continueSearch(Shared& s, Worker& w, Search& q);

// Whether a tree node lies on the path of lower halves from the root.
bool onLowestPath(const Shared& s, const TreeNode* n) {
    std::uint32_t id = s.space.id(n);
    for (;;) {
        const TreeNode& t = *s.space.node(id);
        if (t.parent == noNode) return true;
        if (s.space.node(t.parent)->children != id) return false;
        id = t.parent;
    }
}

// A box inside the current hull cannot change it: Hull keeps every bound
// except a lower bound that ties with the opposite zero sign.
bool insideHull(const TreeNode& n, const Search& q) {
    for (int i = 0; i < 2; ++i) {
        const double lo = n.inf[i];
        const double hi = (n.bits & (TreeNode::proper0 << i)) ? n.sup[i] : lo;
        const double hlo = q.H[i].lower(), hhi = q.H[i].upper();
        if (!(lo >= hlo && hi <= hhi)) return false;
        if (lo == hlo && std::signbit(lo) != std::signbit(hlo)) return false;
    }
    return true;
}

bool continueFree(Shared& s, Worker& w, Search& q);

bool searchCached(Shared& s, Worker& w, Search& q, TreeNode* root) {
    auto& st = w.stack;
    st.clear();
    st.push_back(root);
    return s.prune ? continueFree(s, w, q) : continueSearch(s, w, q);
}

// The search when no evaluation can fault and the order of a search is free:
// the nodes on the stack, and everything below them that the depth-first
// walk would visit, with the boxes inside the hull found so far handed on
// unexamined. Its hull is kept as bounds (hullLo, hullHi).
bool continueFree(Shared& s, Worker& w, Search& q) {
    const interval* t = q.target;
    auto& st = w.stack;
    if (t[0].empty || t[1].empty) {  // nothing meets an empty target
        st.clear();
        return true;
    }
    const double tlo0 = t[0].lower(), thi0 = t[0].upper(), tlo1 = t[1].lower(), thi1 = t[1].upper();
    const PavingTask& task = *s.task;
    while (!st.empty()) {
        TreeNode* n = st.back();
        st.pop_back();
        // The node after this one is asked for now, so that it arrives while
        // this one is examined.
        if (!st.empty()) {
            __builtin_prefetch(st.back());
            __builtin_prefetch(reinterpret_cast<const char*>(st.back()) + 64);
        }
        const double lo0 = n->inf[0], lo1 = n->inf[1], hi0 = n->upper(0), hi1 = n->upper(1);
        if ((lo0 >= q.hullLo[0]) & (hi0 <= q.hullHi[0]) & (lo1 >= q.hullLo[1]) & (hi1 <= q.hullHi[1])) {
            // Inside the hull: left for the halves' searches, which may need
            // what lies below.
            if (q.keptNodes) q.keptNodes->push(s.space.id(n));
            ++w.stats.pruned;
            continue;
        }
        if ((++q.pops & 255) == 0 && stopRequested(task)) {
            q.stopped = true;
            return false;
        }
        if (n->anyFault()) [[unlikely]] {
            // A width or midpoint fault the certificate does not cover: the
            // run ends on it with the flags the straightforward search sees.
            int faults;
            q.faultStep = straightforwardStep(n->load(), t, q.w, faults);
            if (faults) {
                q.faults = faults;
                return false;
            }
        }
        if (n->imageEmpty() | (thi0 < n->lo[0]) | (n->hi[0] < tlo0) | (thi1 < n->lo[1]) | (n->hi[1] < tlo1)) {
            ++w.stats.drops;
            continue;
        }
        if (n->halvable() && n->maxWidth() > q.w) {
            ++w.stats.splits;
            TreeNode* c = children(s, w, n, false);
            if (c == nullptr) {
                box L, R;
                Bisect(n->toBox(), L, R);
                if (!searchUncached(s, w, q, R, false) || !searchUncached(s, w, q, L, false)) return false;
                continue;
            }
            __builtin_prefetch(c, 0, 3);
            __builtin_prefetch(reinterpret_cast<const char*>(c) + 64, 0, 3);
            __builtin_prefetch(reinterpret_cast<const char*>(c) + 128, 0, 3);
            st.push_back(&c[0]);
            st.push_back(&c[1]);
            continue;
        }
        q.hullLo[0] = std::min(q.hullLo[0], lo0);
        q.hullHi[0] = std::max(q.hullHi[0], hi0);
        q.hullLo[1] = std::min(q.hullLo[1], lo1);
        q.hullHi[1] = std::max(q.hullHi[1], hi1);
        q.haveHull = true;
        if (q.keptNodes) q.keptNodes->push(s.space.id(n));
        ++w.stats.keeps;
    }
    return true;
}

// H from the bounds a free search kept.
void finishHull(Search& q) {
    if (!q.haveHull) return;
    for (int i = 0; i < 2; ++i) q.H[i] = interval(q.hullLo[i], q.hullHi[i]);
}

bool continueSearch(Shared& s, Worker& w, Search& q) {
    auto& st = w.stack;
    while (!st.empty()) {
        TreeNode* n = st.back();
        st.pop_back();
        if (s.prune && q.haveHull && insideHull(*n, q)) {
            // Left for the halves' searches, which may need what lies below.
            if (q.keptNodes) q.keptNodes->push(s.space.id(n));
            ++w.stats.pruned;
            continue;
        }
        const Step step = n->anyFault() ? examine(q, n->load(), *s.task) : examineHot(q, *n, *s.task);
        switch (step) {
        case Step::End:
            if (!q.stopped) endOnFault(q, *n, onLowestPath(s, n));
            return false;
        case Step::Drop: ++w.stats.drops; break;
        case Step::Keep:
            keep(q, *n);
            if (q.keptNodes) q.keptNodes->push(s.space.id(n));
            ++w.stats.keeps;
            break;
        case Step::Split: {
            ++w.stats.splits;
            TreeNode* c = children(s, w, n, false);
            if (c == nullptr) {
                // Its whole subtree comes next in depth-first order anyway.
                // The upper half was pushed last, so it is examined first.
                box L, R;
                Bisect(n->toBox(), L, R);
                if (!searchUncached(s, w, q, R, false)) return false;
                if (!searchUncached(s, w, q, L, onLowestPath(s, n))) return false;
                break;
            }
            __builtin_prefetch(c, 0, 3);
            __builtin_prefetch(reinterpret_cast<const char*>(c) + 128, 0, 3);
            st.push_back(&c[0]);
            st.push_back(&c[1]);
            break;
        }
        }
    }
    return true;
}

// Whether the search for target t reaches entry n at all: every strict
// ancestor of n must meet t, as the straightforward search tests each box on
// its way down. A nested node meets t only if all its ancestors do, and
// cannot fault, so it is tested by its own image: when that misses t, the
// search would drop it at once anyway. Only other nodes climb to the root.
bool entryPasses(const Shared& s, const TreeNode& n, const interval* t, Stats& stats) {
    if (t[0].empty || t[1].empty) return false;
    if (n.nested()) {
        for (int i = 0; i < 2; ++i)
            if (t[i].upper() < n.lo[i] || n.hi[i] < t[i].lower()) return false;
        return true;
    }
    ++stats.climbs;
    for (std::uint32_t p = n.parent; p != noNode; p = s.space.node(p)->parent) {
        const TreeNode& a = *s.space.node(p);
        if (a.imageEmpty()) return false;
        for (int i = 0; i < 2; ++i)
            if (t[i].upper() < a.lo[i] || a.hi[i] < t[i].lower()) return false;
    }
    return true;
}

// Whether the proof fails over the hull a search has found so far. When the
// derivatives' intervals can only grow with the box, it then fails over every
// larger hull as well.
bool hullFailsProof(const Shared& s, Worker& w, const Search& q) {
    if (!q.haveHull) return false;
    const interval H[2] = {interval(q.hullLo[0], q.hullHi[0]), interval(q.hullLo[1], q.hullHi[1])};
    int faults;
    const bool proven = decide(s, w, H, faults);
    return !proven && !faults;
}

// The search for a target T' that lies inside the target T of the parent
// candidate, whose search kept `parentKept` at the parent's width. Every box
// the search for T' visits above the parent's width meets T, so the search
// for T visited it too, and split it or kept it: the search for T' is the
// search below each box kept for T whose strict ancestors all meet T', in the
// same depth-first order. Those ancestors' faults were checked by the
// parent's search already.
bool searchBelow(Shared& s, Worker& w, Search& q, const std::uint32_t* parentKept, std::size_t count,
                 const TreeNode* root) {
    auto& st = w.stack;
    auto& passing = w.passing;
    passing.clear();
    const interval* t = q.target;
    if (t[0].empty || t[1].empty) return true;  // nothing meets an empty target
    const double tlo0 = t[0].lower(), thi0 = t[0].upper(), tlo1 = t[1].lower(), thi1 = t[1].upper();
    // The entries are scattered over the tree: ask for them a few ahead.
    constexpr std::size_t ahead = 16;
    auto prefetch = [&](std::size_t k) {
        const char* a = reinterpret_cast<const char*>(s.space.node(parentKept[k]));
        __builtin_prefetch(a);
        __builtin_prefetch(a + 64);
    };
    for (std::size_t k = 0; k < std::min(ahead, count); ++k) prefetch(k);
    // Under pruning the order is free (no fault can occur): the entries that
    // reach furthest in each direction go first, so that the hull grows early
    // and more of the rest lies inside it and is skipped. They are found
    // while the entries are read.
    std::size_t ext[4] = {0, 0, 0, 0};
    double extValue[4] = {HUGE_VAL, -HUGE_VAL, HUGE_VAL, -HUGE_VAL};
    passing.resize(count);
    std::size_t passed = 0;
    for (std::size_t k = 0; k < count; ++k) {
        if (k + ahead < count) prefetch(k + ahead);
        TreeNode* a = s.space.node(parentKept[k]);
        bool pass;
        if (a->nested()) [[likely]]
            pass = !a->imageEmpty() & !(thi0 < a->lo[0]) & !(a->hi[0] < tlo0) & !(thi1 < a->lo[1]) &
                   !(a->hi[1] < tlo1);
        else
            pass = a == root || entryPasses(s, *a, t, w.stats);
        passing[passed] = a;
        // An entry the search will split goes to its halves next: ask for
        // them now. Another worker may be expanding it: its halves' number
        // is read only after the state says so (acquire, against the
        // release that publishes them).
        if (pass && a->state.load(std::memory_order_acquire) == expanded) {
            const char* c = reinterpret_cast<const char*>(s.space.node(a->children));
            __builtin_prefetch(c);
            __builtin_prefetch(c + 64);
            __builtin_prefetch(c + 128);
        }
        const double v[4] = {a->inf[0], a->sup[0], a->inf[1], a->sup[1]};
        for (int i = 0; i < 4; ++i) {
            const bool further = pass & ((i & 1) ? v[i] > extValue[i] : v[i] < extValue[i]);
            extValue[i] = further ? v[i] : extValue[i];
            ext[i] = further ? passed : ext[i];
        }
        passed += pass;
    }
    passing.resize(passed);
    w.stats.entries += count;
    w.stats.rejected += count - passed;
    if (s.prune && passing.size() > 4) {
        std::size_t front = 0;
        for (int i = 0; i < 4; ++i) {
            const std::size_t e = ext[i];
            if (e < front) continue;  // already moved to the front
            std::swap(passing[front], passing[e]);
            for (int j = i + 1; j < 4; ++j) {
                if (ext[j] == e)
                    ext[j] = front;
                else if (ext[j] == front)
                    ext[j] = e;
            }
            ++front;
        }
    }
    if (s.prune) {
        // One walk: the first entry on top of the stack. When the proof can
        // fail early, the extremes go first, alone: if the hull they give
        // already fails the proof, the candidate is not proven, and the
        // other entries are handed on unexamined, as skipped boxes are.
        std::size_t first = 0;
        if (s.stopEarly && q.keptNodes == nullptr && passing.size() > 4) {
            st.assign(passing.rend() - 4, passing.rend());
            if (!continueFree(s, w, q)) return false;
            if (hullFailsProof(s, w, q)) {
                if (q.keptNodes)
                    for (std::size_t k = 4; k < passing.size(); ++k) q.keptNodes->push(s.space.id(passing[k]));
                q.failedEarly = true;
                ++w.stats.earlyStops;
                return true;
            }
            first = 4;
        }
        st.assign(passing.rbegin(), passing.rend() - static_cast<std::ptrdiff_t>(first));
        return continueFree(s, w, q);
    }
    for (TreeNode* a : passing) {
        __builtin_prefetch(a);
        st.clear();
        st.push_back(a);
        if (!continueSearch(s, w, q)) return false;
    }
    return true;
}

bool inside(const interval* inner, const interval* outer) {
    for (int i = 0; i < 2; ++i) {
        if (inner[i].empty || outer[i].empty) return false;
        if (!(outer[i].lower() <= inner[i].lower() && inner[i].upper() <= outer[i].upper())) return false;
    }
    return true;
}

// What a candidate leaves to its halves: its target and the nodes its search
// kept.
struct ParentSearch {
    interval target[2];
    const std::uint32_t* kept = nullptr;
    std::size_t count = 0;
};

// A candidate up to its search: its target, its width, and whether its
// halves would be leaves; or its verdict when it needs no search.
struct Candidate {
    TreeNode* node = nullptr;
    interval target[2];
    double maxWidth = 0;
    bool leaves = true;
    CandidateResult early;  // when prepare() returns false
};

bool prepare(Shared& s, Worker& w, TreeNode* c, Candidate& k) {
    const PavingTask& task = *s.task;
    const TreeNode& n = *c;
    k.node = c;
    k.maxWidth = n.maxWidth();
    if (!(k.maxWidth > task.precision)) {
        k.early = {n.widthFaults ? Verdict::Fault : Verdict::Undetermined, n.widthFaults};
        return false;
    }
    int faults = n.widthFaults;
    if (task.mode == TestMode::PlaneMap) {
        for (int i = 0; i < 2; ++i) {
            k.target[i] = interval(n.lo[i], n.hi[i]);
            k.target[i].empty = n.bits & (TreeNode::empty0 << i);
        }
        faults |= n.imageFaults;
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
    // flags again).
    interval half[2][2];
    n.halves(half);
    k.leaves = true;
    for (int h = 0; h < 2; ++h) {
        const double w0 = Width(half[h][0]), w1 = Width(half[h][1]);
        if ((w1 > w0 ? w1 : w0) > task.precision) k.leaves = false;
    }
    return true;
}

void startSearch(Search& q, const Candidate& k, KeptLog* out) {
    q.target = k.target;
    q.w = k.maxWidth;
    q.keptNodes = k.leaves ? nullptr : out;
}

// The verdict once the search is over: the Jacobian over the hull, then the
// split.
CandidateResult finish(Shared& s, Worker& w, const Candidate& k, Search& q, bool complete) {
    const TreeNode& n = *k.node;
    if (s.prune) finishHull(q);
    ++w.stats.proofs;
    w.stats.pops += q.pops;
    if (q.stopped) return {Verdict::Stopped, 0};
    if (!complete) return {Verdict::Fault, q.faults};

    bool proven = false;
    if (q.haveHull && !q.failedEarly) {
        int faults;
        proven = decide(s, w, q.H, faults);
        if (!s.rigorous) faults |= s.jacobian.constantFaults();
        if (faults) return {Verdict::Fault, faults};
    }
    if (proven) return {Verdict::Proven, 0};
    if (n.midFaults) return {Verdict::Fault, n.midFaults};
    if (!n.halvable()) return {Verdict::Undetermined, 0};
    if (k.leaves) return {Verdict::SplitLeaves, 0};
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

// Classifies candidate c. Its search's kept nodes are appended to keptOut;
// keptValid says whether they are all tree nodes.
CandidateResult classify(Shared& s, Worker& w, TreeNode* c, TreeNode* root, const ParentSearch* parent,
                         KeptLog& keptOut, bool& keptValid) {
    Candidate k;
    if (!prepare(s, w, c, k)) return k.early;
    Search q;
    startSearch(q, k, &keptOut);
    const bool complete = parent && inside(k.target, parent->target)
                              ? searchBelow(s, w, q, parent->kept, parent->count, root)
                              : searchCached(s, w, q, root);
    keptValid = q.keptValid;
    if (!complete && !q.stopped && q.faultIsLast && q.haveHull) q.faults |= jacobianFaults(s, w, q);
    return finish(s, w, k, q, complete);
}

// Whether no evaluation the paving can make may fault: f1 and f2 over every
// sub-box (and, for a curve, with y = 0), the derivatives and the Jacobian's
// determinant over every hull of sub-boxes.
bool pruningIsSafe(const PavingTask& task) {
    // In the rigorous arithmetic nothing faults.
    if (task.arithmetic == Arithmetic::Rigorous) return true;
    const auto& fl = *task.functions;
    const interval X = task.domain.item(1), Y = task.domain.item(2);
    // Bounds this far from overflow keep every sub-box's width and midpoint
    // finite and exact of faults.
    if (!(Mag(X) < 1e300 && Mag(Y) < 1e300)) return false;
    if (!faultFreeOver({&fl[0], &fl[1]}, X, Y)) return false;
    std::vector<interval> d;
    if (task.mode == TestMode::PlaneCurve)
        return faultFreeOver({&fl[0], &fl[1]}, X, interval(0.0)) &&
               faultFreeOver({&fl[2], &fl[3]}, X, interval(0.0));
    if (!faultFreeOver({&fl[2], &fl[3], &fl[4], &fl[5]}, X, Y, &d)) return false;
    clearFaults();
    const interval J = d[0] * d[3] - d[1] * d[2];
    const bool ok = !raisedFaults() && Mag(J) < 1e300;
    clearFaults();
    return ok;
}

// Threads that run one job at a time, each with its own worker number; the
// calling thread takes part as worker 0.
class Pool {
public:
    // Each thread first runs warmUp(its number), then waits for jobs. When
    // the system refuses a thread (near a memory or process limit), the pool
    // makes do with the ones it has: size() tells.
    Pool(unsigned n, const std::function<void(unsigned)>& warmUp) {
        threads_.reserve(n);
        for (unsigned t = 1; t < n; ++t) {
            try {
                threads_.emplace_back([this, t, warmUp] {
                    try {
                        warmUp(t);
                    } catch (...) {
                        // Nothing lost: the worker faults in its memory when it
                        // first needs it.
                    }
                    loop(t);
                });
            } catch (const std::exception&) {
                break;
            }
        }
    }
    ~Pool() {
        {
            std::lock_guard<std::mutex> l(m_);
            quit_ = true;
        }
        wake_.notify_all();
        for (auto& t : threads_) t.join();
    }
    unsigned size() const { return static_cast<unsigned>(threads_.size()) + 1; }

    // Hands `job` to the pool's own threads and returns at once; the caller
    // may then run job(0) itself, and must wait() before the job goes away.
    void start(const std::function<void(unsigned)>& job) {
        {
            std::lock_guard<std::mutex> l(m_);
            job_ = &job;
            pending_ = static_cast<unsigned>(threads_.size());
            ++generation_;
        }
        wake_.notify_all();
    }
    // Waits for the pool's threads; rethrows what one of them threw.
    void wait() {
        std::exception_ptr error;
        {
            std::unique_lock<std::mutex> l(m_);
            done_.wait(l, [this] { return pending_ == 0; });
            std::swap(error, error_);
        }
        if (error) std::rethrow_exception(error);
    }
    void waitQuietly() noexcept {
        std::unique_lock<std::mutex> l(m_);
        done_.wait(l, [this] { return pending_ == 0; });
        error_ = nullptr;
    }

private:
    void loop(unsigned t) {
        unsigned seen = 0;
        for (;;) {
            const std::function<void(unsigned)>* job;
            {
                std::unique_lock<std::mutex> l(m_);
                wake_.wait(l, [&] { return quit_ || generation_ != seen; });
                if (quit_) return;
                seen = generation_;
                job = job_;
            }
            std::exception_ptr error;
            try {
                (*job)(t);
            } catch (...) {
                error = std::current_exception();
            }
            std::lock_guard<std::mutex> l(m_);
            if (error && !error_) error_ = error;
            if (--pending_ == 0) done_.notify_one();
        }
    }

    std::vector<std::thread> threads_;
    std::mutex m_;
    std::condition_variable wake_, done_;
    const std::function<void(unsigned)>* job_ = nullptr;
    unsigned generation_ = 0;
    unsigned pending_ = 0;
    bool quit_ = false;
    std::exception_ptr error_;
};

}  // namespace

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

static PaveResult paveLevels(const PavingTask& task, unsigned threads, MemoryLedger& ledger, LevelProgress& progress) {
    Shared s;
    s.task = &task;
    const auto& fl = *task.functions;
    s.image = EvalProgram({&fl[0], &fl[1]});
    if (task.mode == TestMode::PlaneMap)
        s.jacobian = EvalProgram({&fl[2], &fl[3], &fl[4], &fl[5]});
    else
        s.jacobian = EvalProgram({&fl[2], &fl[3]});
    s.rigorous = task.arithmetic == Arithmetic::Rigorous;
    s.imageTotal = s.image.total();
    s.prune = pruningIsSafe(task);
    // In the rigorous arithmetic a hull also fails where f1 or f2 is not
    // defined; with f1 and f2 defined everywhere, only the derivatives
    // decide, as in the nearest arithmetic.
    s.stopEarly = s.prune && (s.rigorous ? s.jacobian.rigorousInclusionMonotone() && s.imageTotal
                                         : s.jacobian.inclusionMonotone());
    // About 2 GiB of cached nodes.
    s.maxCachedNodes = (std::size_t{2} << 30) / sizeof(TreeNode);

    if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
    std::vector<Worker> workers(threads);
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

    // The nodes' addresses are reserved within the budget.
    s.space.reserve(ledger, ledger.budget());
    for (Worker& w : workers)
        for (KeptLog& log : w.kept) log.setLedger(&ledger);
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
        std::uint32_t node;  // the candidate, or for a leaf the candidate it halves
        // An index into `parents`; noParent for a tree node without one;
        // lowerLeaf or upperLeaf for the lower or upper half of `node`.
        std::int32_t tag;
        enum : std::int32_t { noParent = -1, lowerLeaf = -2, upperLeaf = -3 };
        bool isLeaf() const { return tag <= lowerLeaf; }
        int half() const { return tag == lowerLeaf ? 0 : 1; }
        bool hasParent() const { return tag >= 0; }
    };
    static_assert(sizeof(Entry) == 8);
    struct Outcome {
        CandidateResult r;
        // A leaf's box, bisected by the worker: each component's raw bounds
        // and proper flag (bit i), as the box holds them.
        double leafInf[2], leafSup[2];
        std::uint8_t leafProper = 0;
        bool keptValid = false;
        std::uint32_t count = 0;
        const std::uint32_t* kept = nullptr;  // the search's nodes, in a worker's log

        box leaf() const {
            box b(2);
            for (int i = 0; i < 2; ++i) {
                interval& c = b.item(i + 1);
                c.inf = leafInf[i];
                c.sup = leafSup[i];
                c.proper = leafProper & (1u << i);
                c.empty = false;
            }
            return b;
        }
    };
    // What a split candidate hands to its halves: itself (its image is its
    // target) and the nodes its search left.
    struct ParentRecord {
        std::uint32_t node = 0;
        std::uint32_t count = 0;
        const std::uint32_t* kept = nullptr;
    };
    // The target of a parent's search: its image for a map of the plane; for
    // a curve, f over its x interval with y = 0, evaluated again (the same
    // values; its flags were checked when the parent was classified).
    auto parentTarget = [&s](Worker& w, const TreeNode& p, interval target[2]) {
        if (s.task->mode == TestMode::PlaneMap) {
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

    // Each of the pool's threads maps and faults in the first part of its
    // node arena while this thread works through the first levels alone.
    Pool pool(threads, [&workers, &s](unsigned t) { workers[t].arena.warm(s.space); });
    threads = pool.size();
    constexpr std::size_t smallLevel = 256;
    std::vector<Entry, BigAllocator<Entry>> level{{s.space.id(&root), Entry::noParent}}, next;
    std::size_t levelNodes = 1;  // entries of the current level that are tree nodes
    // A leaf's box: the half of its parent's box, bisected again when needed.
    auto leafBox = [&s](const Entry& e) {
        interval half[2][2];
        s.space.node(e.node)->halves(half);
        box b(2);
        b.item(1) = half[e.half()][0];
        b.item(2) = half[e.half()][1];
        return b;
    };
    std::vector<ParentRecord, BigAllocator<ParentRecord>> parents, nextParents;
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
            std::fprintf(stderr, "memory: %zu MB of nodes, %zu MB of other blocks, %zu climbs to the root\n",
                         (s.nodeCount.load() + uncounted) * sizeof(TreeNode) >> 20, bigBytesMapped() >> 20, t.climbs);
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
        if (e.isLeaf()) {
            // Measured exactly as a candidate, flags included; its width was
            // found no greater than the precision.
            clearFaults();
            const box b = leafBox(e);
            clearFaults();
            (void)MaxWidth(b);
            const int f = faultsOf(s);
            o.leafProper = 0;
            for (int i = 0; i < 2; ++i) {
                const interval& c = b.item(i + 1);
                o.leafInf[i] = c.inf;
                o.leafSup[i] = c.sup;
                if (c.proper) o.leafProper |= static_cast<std::uint8_t>(1u << i);
            }
            o.r = {f ? Verdict::Fault : Verdict::Undetermined, f};
            o.count = 0;
            return;
        }
        ParentSearch ps;
        const ParentSearch* parent = nullptr;
        if (e.hasParent()) {
            const ParentRecord& pr = parents[static_cast<std::size_t>(e.tag)];
            parentTarget(w, *s.space.node(pr.node), ps.target);
            ps.kept = pr.kept;
            ps.count = pr.count;
            parent = &ps;
        }
        KeptLog& log = w.kept[cur];
        log.start();
        o.keptValid = false;
        o.r = classify(s, w, s.space.node(e.node), &root, parent, log, o.keptValid);
        // Only a split into proper candidates hands its search on.
        if (o.r.verdict != Verdict::Split) log.rollback();
        o.kept = log.list();
        o.count = static_cast<std::uint32_t>(log.size());
    };
    // Paints and queues, in order, what one chunk's classifications decided.
    auto commit = [&](std::size_t begin, const Outcomes& res) -> PaveResult {
        for (std::size_t k = 0; k < res.size(); ++k) {
            const Entry& e = level[begin + k];
            TreeNode* c = s.space.node(e.node);
            const Outcome& o = res[k];
            switch (o.r.verdict) {
            case Verdict::Stopped: return {PaveOutcome::Stopped, 0};
            case Verdict::Fault: return {PaveOutcome::Fault, o.r.faults};
            case Verdict::Undetermined:
                if (e.isLeaf())
                    task.sink->classified(o.leaf(), BoxClass::Undetermined);
                else
                    task.sink->classified(c->toBox(), BoxClass::Undetermined);
                break;
            case Verdict::SplitLeaves:
                next.push_back({e.node, Entry::lowerLeaf});
                next.push_back({e.node, Entry::upperLeaf});
                break;
            case Verdict::Proven:
                task.sink->classified(c->toBox(), BoxClass::Proven);
                task.boxList->push_back(c->toBox());
                break;
            case Verdict::Split: {
                std::int32_t parentIndex = Entry::noParent;
                if (o.keptValid) {
                    parentIndex = static_cast<std::int32_t>(nextParents.size());
                    ParentRecord& pr = nextParents.emplace_back();
                    pr.node = e.node;
                    pr.kept = o.kept;
                    pr.count = static_cast<std::uint32_t>(o.count);
                }
                next.push_back({c->children, parentIndex});
                next.push_back({c->children + 1, parentIndex});
                levelNodes += 2;
                break;
            }
            }
        }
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
        progress.candidates = level.size();
        // Only tree nodes can be halved into the next level: reserving for
        // them alone keeps the level of leaves from mapping memory it never uses.
        const std::size_t nodeEntries = levelNodes;
        // What this level may need beyond what is held: the halves of every
        // candidate that is a tree node, the lists of the next level, and
        // the lists its searches keep (about twice the last level's, less
        // what the logs it reuses already hold). A level that would pass
        // the budget is not started.
        const std::size_t needNodes = 2 * nodeEntries * sizeof(TreeNode);
        const std::size_t needLists =
            (2 * nodeEntries > next.capacity() ? (2 * nodeEntries - next.capacity()) * sizeof(Entry) : 0) +
            (nodeEntries > nextParents.capacity() ? (nodeEntries - nextParents.capacity()) * sizeof(ParentRecord)
                                                   : 0);
        std::size_t keptHeld = 0;
        for (const Worker& w : workers) keptHeld += w.kept[cur].capacityBytes();
        const std::size_t needKept = 2 * lastKeptBytes > keptHeld ? 2 * lastKeptBytes - keptHeld : 0;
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
        const std::size_t spare = held + need < ledger.budget() ? ledger.budget() - held - need : 0;
        s.maxCachedNodes = std::min(cacheCap, s.nodeCount.load() + spare / sizeof(TreeNode));

        const auto levelStart = std::chrono::steady_clock::now();
        const double commitBefore = commitSeconds, waitBefore = waitSeconds;
        Stats before;
        for (const Worker& w : workers) before.add(w.stats);
        next.clear();
        nextParents.clear();
        next.reserve(2 * nodeEntries);
        nextParents.reserve(nodeEntries);
        levelNodes = 0;
        for (Worker& w : workers) w.kept[cur].clear();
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
        // A level too small to share is classified by this thread alone: the
        // pool's threads would cost more to wake than they save.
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
            const PaveResult end = commit(begin, results[ci % 2]);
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
        level.swap(next);
        if (levelStats) {
            Stats after;
            for (const Worker& w : workers) after.add(w.stats);
            std::fprintf(stderr,
                         "level %zu: %zu entries, %.4f s, %.4f committing, %.4f waiting; %zu proofs, %zu pops, %zu "
                         "entries, %zu pruned, %zu kept, %zu expansions, %zu drops, %zu splits\n",
                         levelSizes.size(), next.size(),
                         std::chrono::duration<double>(std::chrono::steady_clock::now() - levelStart).count(),
                         commitSeconds - commitBefore, waitSeconds - waitBefore, after.proofs - before.proofs,
                         after.pops - before.pops, after.entries - before.entries, after.pruned - before.pruned,
                         after.keeps - before.keeps, after.expansions - before.expansions, after.drops - before.drops,
                         after.splits - before.splits);
        }
        levelSizes.push_back(level.size());
        parents.swap(nextParents);
        lastKeptBytes = 0;
        for (const Worker& w : workers) lastKeptBytes += w.kept[cur].usedBytes();
        cur = 1 - cur;
    }
    return {};
}

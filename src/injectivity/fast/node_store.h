// The node store: the bisection tree's nodes and the memory they live in.
// A node (TreeNode) holds one box of the tree with its image and the fault
// flags computed with it, packed into 80 bytes; NodeData is the same box
// unpacked, as a proof reads it. The nodes of a paving live in one reserved
// range of addresses (NodeSpace), handed out chunk by chunk to the workers'
// arenas, so that lists can name a node by a 32-bit number; every chunk is
// taken against the paving's memory budget (MemoryLedger).
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>

#include "common/big_memory.h"
#include "common/fp_faults.h"
#include "injectivity/paving.h"

namespace fastpaving {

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

// The components of the two halves of the box with components `comp`, as
// Bisect makes them (copied by assignment, the first widest component cut at
// its midpoint): out[0] is the lower half, out[1] the upper.
inline void bisectComponents(const interval comp[2], interval out[2][2]) {
    const int k = Width(comp[1]) > Width(comp[0]) ? 1 : 0;
    const double m = Mid(comp[k]);
    for (int h = 0; h < 2; ++h) {
        out[h][0] = comp[0];
        out[h][1] = comp[1];
    }
    out[0][k].setUpperIfProper(m);
    out[1][k].setLower(m);
}

// A box as its bounds and proper flags, halved as Bisect halves it (see
// bisectComponents). The values are named, not indexed, so that they stay in
// registers: halving boxes in memory stalls, as each copy reads whole what
// was just written in pieces.
struct Bounds {
    // The upper bounds are upper() (see TreeNode::sup): a single number's
    // is its lower bound.
    double inf0, sup0, inf1, sup1;
    bool proper0, proper1;
    // The upper bound of component i, as interval::upper gives it.
    double upper(int i) const { return i == 0 ? sup0 : sup1; }
    // Half h: 0 the lower, 1 the upper.
    Bounds half(int h) const {
        const double u0 = upper(0), u1 = upper(1);
        Bounds b = *this;
        if (u1 - inf1 > u0 - inf0) {
            const double m = proper1 ? (inf1 + u1) * 0.5 : inf1;
            if (h == 1)
                b.inf1 = m;
            else if (proper1)
                b.sup1 = m;
        } else {
            const double m = proper0 ? (inf0 + u0) * 0.5 : inf0;
            if (h == 1)
                b.inf0 = m;
            else if (proper0)
                b.sup0 = m;
        }
        return b;
    }
    // Component i as an interval, as the box holds it.
    interval component(int i) const {
        interval c;
        c.inf = i == 0 ? inf0 : inf1;
        c.sup = i == 0 ? sup0 : sup1;
        c.proper = i == 0 ? proper0 : proper1;
        c.empty = false;
        return c;
    }
    // Into a box of two components, as assignment would copy them.
    void put(box& b) const {
        interval& x = b.item(1);
        interval& y = b.item(2);
        x.inf = inf0;
        x.sup = sup0;
        x.proper = proper0;
        x.empty = false;
        y.inf = inf1;
        y.sup = sup1;
        y.proper = proper1;
        y.empty = false;
    }
};

// MaxWidth of the box.
inline double maxWidth(const Bounds& b) {
    const double w0 = b.upper(0) - b.inf0, w1 = b.upper(1) - b.inf1;
    return w1 > w0 ? w1 : w0;
}

// Whether every box `depth` (at least 1) halvings below box b is no wider
// than `precision` (painted without a proof when it splits).
inline bool leavesBelow(const Bounds& b, int depth, double precision) {
    const Bounds lower = b.half(0), upper = b.half(1);
    if (depth == 1) return !(maxWidth(lower) > precision) && !(maxWidth(upper) > precision);
    return leavesBelow(lower, depth - 1, precision) && leavesBelow(upper, depth - 1, precision);
}

// A node of the cached bisection tree, kept small: on virtual machines the
// first touch of fresh memory dominates a paving's cost, and the smaller the
// nodes, the more of a search stays in the caches.
struct TreeNode {
    double lo[2], hi[2];  // lower() and upper() of the image components
    // The box: each component's lower() and upper() and its proper flag
    // (bits). A single number's upper bound is its lower one, whatever the
    // interval held there (nothing reads it), so that upper() is a load.
    double inf[2], sup[2];
    std::uint32_t children;            // the first of two nodes: lower half, upper half
    std::uint32_t parent;              // noNode for the root
    // The ancestors a climb from this node's halves checks after this node:
    // the nearest one whose image does not hold this node's, then its own
    // `climb`, and so on (noNode: none). Every ancestor left out holds the
    // image of a node on the way, so a target that meets the nodes on the
    // way meets it too.
    std::uint32_t climb;
    std::atomic<std::uint8_t> state;   // see the constants below
    std::uint8_t bits;                 // the flags below
    // FE_* flags raised computing the image and the width (low and high four
    // bits), and the midpoint.
    std::uint8_t imageWidthFaults, midFaults_;

    // contained: the image lies inside the image of every strict ancestor, by
    // the comparisons a search makes (each link checked when the node is made).
    enum : std::uint8_t {
        empty0 = 1, empty1 = 2, anyFaultBit = 4, halvableBit = 8, containedBit = 16, proper0 = 32, proper1 = 64
    };

    TreeNode()
        : children(noNode), parent(noNode), climb(noNode), state(0), bits(0), imageWidthFaults(0), midFaults_(0) {}
    static_assert(faultMask < 16, "two sets of fault flags share a byte");

    int imageFaults() const { return imageWidthFaults & 15; }
    int widthFaults() const { return imageWidthFaults >> 4; }
    int midFaults() const { return midFaults_; }

    bool imageEmpty() const { return bits & (empty0 | empty1); }
    bool anyFault() const { return bits & anyFaultBit; }
    bool halvable() const { return bits & halvableBit; }
    // A node whose image meets a target only if every strict ancestor's does,
    // and whose examination cannot fault.
    bool nested() const { return (bits & (containedBit | anyFaultBit)) == containedBit; }

    double upper(int i) const { return sup[i]; }
    // MaxWidth of the box, computed as MaxWidth computes it.
    double maxWidth() const {
        const double w0 = upper(0) - inf[0];
        const double w1 = upper(1) - inf[1];
        return w1 > w0 ? w1 : w0;
    }

    // Component i of the box, as stored (as box assignment copies it, but for
    // the meaningless upper bound of a single number).
    void component(int i, interval& out) const {
        out.inf = inf[i];
        out.sup = sup[i];
        // Both flags in one store: a copy of the interval reads them as one
        // word, which two separate byte stores would stall.
        const std::uint16_t flags = (bits & (proper0 << i)) ? 1 : 0;
        static_assert(offsetof(interval, empty) == offsetof(interval, proper) + 1);
        std::memcpy(&out.proper, &flags, sizeof flags);
    }
    Bounds bounds() const {
        return {inf[0], sup[0], inf[1], sup[1], (bits & proper0) != 0, (bits & proper1) != 0};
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
        bisectComponents(comp, out);
    }

    // leavesBelow for the node's box.
    bool leavesBelow(int depth, double precision) const { return fastpaving::leavesBelow(bounds(), depth, precision); }

    void store(const NodeData& d) {
        std::uint8_t b = bits & containedBit;
        for (int i = 0; i < 2; ++i) {
            lo[i] = d.img[i].lower();
            hi[i] = d.img[i].upper();
            if (d.img[i].empty) b |= static_cast<std::uint8_t>(empty0 << i);
            const interval& c = d.b.item(i + 1);
            inf[i] = c.inf;
            sup[i] = c.upper();
            if (c.proper) b |= static_cast<std::uint8_t>(proper0 << i);
        }
        imageWidthFaults = static_cast<std::uint8_t>(d.imageFaults | d.widthFaults << 4);
        midFaults_ = static_cast<std::uint8_t>(d.midFaults);
        if (d.imageFaults || d.widthFaults || d.midFaults) b |= anyFaultBit;
        if (d.halvable) b |= halvableBit;
        bits = b;
    }

    void store(const interval* comp, const interval* img, int imageFaults_, int widthFaults_, int midFaults__,
               bool halvable_) {
        std::uint8_t b = bits & containedBit;
        for (int i = 0; i < 2; ++i) {
            lo[i] = img[i].lower();
            hi[i] = img[i].upper();
            if (img[i].empty) b |= static_cast<std::uint8_t>(empty0 << i);
            inf[i] = comp[i].inf;
            sup[i] = comp[i].upper();
            if (comp[i].proper) b |= static_cast<std::uint8_t>(proper0 << i);
        }
        imageWidthFaults = static_cast<std::uint8_t>(imageFaults_ | widthFaults_ << 4);
        midFaults_ = static_cast<std::uint8_t>(midFaults__);
        if (imageFaults_ || widthFaults_ || midFaults__) b |= anyFaultBit;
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
        d.imageFaults = imageFaults();
        d.widthFaults = widthFaults();
        d.midFaults = midFaults();
        d.halvable = halvable();
        return d;
    }

    // Whether this node's image lies inside a's, by the comparisons a search
    // makes.
    bool insideImageOf(const TreeNode& a) const {
        if (a.imageEmpty() || imageEmpty()) return false;
        for (int i = 0; i < 2; ++i)
            if (!(a.lo[i] <= lo[i] && hi[i] <= a.hi[i])) return false;
        return true;
    }

    // Sets `contained` for a node just stored, from its parent.
    void linkTo(const TreeNode& p, std::uint32_t parentId) {
        parent = parentId;
        bool in = (p.parent == noNode || (p.bits & containedBit)) && !p.imageEmpty() && !imageEmpty();
        for (int i = 0; in && i < 2; ++i) in = p.lo[i] <= lo[i] && hi[i] <= p.hi[i];
        if (in) bits |= containedBit;
    }
};

// localParent: a node whose halves are of the last two levels of proofs;
// they are made in each worker's local nodes (LocalNodes), not in the tree.
constexpr std::uint8_t unexpanded = 0, expanding = 1, expanded = 2, noRoom = 3, localParent = 4;

static_assert(sizeof(TreeNode) == 80);

// Thrown when a paving's working memory would pass its budget.
struct OutOfBudget : std::bad_alloc {
    const char* what() const noexcept override { return "the memory budget is used up"; }
};

// A paving's working memory against its budget: the chunks of tree nodes,
// counted here, and the large blocks of the whole process (the searches' kept
// lists, the level lists, a caller's CSV rows), counted by big_memory.
//
// A level starts only when what it needs fits in the budget, and searches
// cache nodes only while the budget has room. What a started level must
// have (its candidates' halves, the lists its searches hand on) is held to
// a hard limit a little above the budget instead: those needs are estimated
// before the level, and a whole chunk of nodes, or a list's next block, may
// pass the estimate by a few megabytes.
class MemoryLedger {
public:
    explicit MemoryLedger(std::size_t budget) : budget_(budget), limit_(budget + budget / 8) {}
    // The hard limit: the budget and `bytes` more.
    void allowOver(std::size_t bytes) { limit_ = budget_ + budget_ / 8 + bytes; }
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
    // Before a large block is taken: throws OutOfBudget when it does not fit
    // in the budget, or for what a level must have (`needed`), in the hard
    // limit.
    void check(std::size_t bytes, bool needed = false) const {
        if (needed ? !fitsLimit(bytes) : !fits(bytes)) throw OutOfBudget();
    }
    void takeNodes(std::size_t bytes, bool needed = false) {
        check(bytes, needed);
        nodeBytes_.fetch_add(bytes, std::memory_order_relaxed);
    }
    void giveNodes(std::size_t bytes) { nodeBytes_.fetch_sub(bytes, std::memory_order_relaxed); }

private:
    bool fitsLimit(std::size_t bytes) const {
        if (used() + bytes <= limit_) return true;
        releaseBigCache();
        return used() + bytes <= limit_;
    }
    const std::size_t budget_;
    std::size_t limit_;
    std::atomic<std::size_t> nodeBytes_{0};
};

// All tree nodes of a paving live in one reserved range of addresses, so that
// lists that hold many of them can name each by a 32-bit number. The range is
// only reserved, no larger than the budget (so that runs work under an
// address-space limit); chunks of it are mapped as the tree grows, in huge
// pages, each against the budget. The workers take pieces of one shared chunk
// at a time, and the first to reach a huge page populates it, in one call.
class NodeSpace {
public:
    // Five huge pages: a whole number of nodes.
    static constexpr std::size_t pageBytes = std::size_t{2} << 20;
    static constexpr std::size_t chunkBytes = 5 * pageBytes;
    static constexpr std::size_t nodesPerChunk = chunkBytes / sizeof(TreeNode);
    static_assert(chunkBytes % sizeof(TreeNode) == 0 && nodesPerChunk % 2 == 0);

    NodeSpace() = default;
    ~NodeSpace();
    NodeSpace(const NodeSpace&) = delete;
    NodeSpace& operator=(const NodeSpace&) = delete;

    // Reserves room for `bytes` of nodes (and one chunk more, which stays
    // unused); less when the system refuses that much address space.
    void reserve(MemoryLedger& ledger, std::size_t bytes);

    // A fresh chunk of nodesPerChunk nodes (not yet constructed nor
    // populated). Throws OutOfBudget when the budget (the hard limit for
    // `needed` nodes) or the reserved range has no room for it.
    TreeNode* newChunk(bool needed = false);
    // A fresh piece of nodesPerPiece nodes (not yet constructed), cut from
    // the chunk the workers share, its huge pages faulted in: the workers'
    // nodes fill the same pages, so that a paving populates no page per
    // worker that it does not fill (each fresh page costs milliseconds on
    // some virtual machines). Throws as newChunk does.
    static constexpr std::size_t nodesPerPiece = 1024;
    static constexpr std::size_t pieceBytes = nodesPerPiece * sizeof(TreeNode);
    static_assert(chunkBytes % pieceBytes == 0 && nodesPerPiece % 2 == 0);
    TreeNode* newPiece(bool needed = false);
    // Faults in one huge page of a chunk.
    static void populate(void* page);
    // The next pair of a chunk of which `used` nodes are taken and
    // `populated` bytes faulted in, faulting in what it needs.
    static TreeNode* takePair(TreeNode* chunk, std::size_t& used, std::size_t& populated) {
        const std::size_t end = (used + 2) * sizeof(TreeNode);
        while (populated < end) {
            populate(reinterpret_cast<char*>(chunk) + populated);
            populated += pageBytes;
        }
        TreeNode* p = chunk + used;
        new (p) TreeNode;
        new (p + 1) TreeNode;
        used += 2;
        return p;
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
    // The shared chunk that pieces are cut from: its bytes handed out and
    // faulted in.
    std::mutex pieceLock_;
    char* shared_ = nullptr;
    std::size_t sharedUsed_ = 0, sharedPopulated_ = 0;
};

// A worker's current piece of the node space.
class Arena {
public:
    // `needed`: the pair is a candidate's halves, which the level's check
    // of the budget admitted already (held to the hard limit).
    TreeNode* allocatePair(NodeSpace& space, bool needed = false) {
        if (piece_ == nullptr || used_ + 2 > NodeSpace::nodesPerPiece) {
            piece_ = space.newPiece(needed);
            used_ = 0;
        }
        TreeNode* p = piece_ + used_;
        new (p) TreeNode;
        new (p + 1) TreeNode;
        used_ += 2;
        return p;
    }
    // Takes a first piece ahead of use.
    void warm(NodeSpace& space) {
        if (piece_ != nullptr) return;
        piece_ = space.newPiece();
        used_ = 0;
    }

private:
    TreeNode* piece_ = nullptr;
    std::size_t used_ = 0;
};

}  // namespace fastpaving

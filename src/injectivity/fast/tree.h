// The bisection tree and its images. A node's halves are made, measured and
// linked to it the first time a search or a candidate needs them (children),
// and stay cached, except the halves of the last two levels of proofs, which
// each worker makes in its local nodes; a node whose image lies inside its
// ancestors' (see TreeNode::linkTo) can stand for them, while the others
// climb to the root (entryPasses). Inline: the searches expand and test
// nodes in their innermost loops.
#pragma once

#include <atomic>
#include <cstdint>
#include <new>
#include <thread>

#include "injectivity/fast/context.h"

namespace fastpaving {

// Whether n's halves are of the last two levels of proofs (every box three
// halvings below n is a leaf): they are made as local nodes.
inline bool localHalves(const Shared& s, const TreeNode& n) {
    const bool local = n.leavesBelow(3, s.task->precision);
    if (!s.prune) clearFaults();  // an estimate: its flags belong to no box
    return local;
}

// n's halves made in the worker's local nodes: measured, and linked to n as
// tree nodes are. Null when the local nodes are full.
inline TreeNode* makeLocalHalves(Shared& s, Worker& w, TreeNode* n) {
    TreeNode* c = w.local.allocatePair();
    if (c == nullptr) return nullptr;
    ++w.stats.localExpansions;
    measureHalves(s, w, *n, c);
    return c;
}

// The local halves of n: a local node holds them itself, a tree node marked
// localParent points to them (see LocalNodes::find).
inline TreeNode* localChildren(Shared& s, Worker& w, TreeNode* n) {
    if (w.local.owns(n)) {
        // Only this worker sees its local nodes: no other thread reads state.
        TreeNode* c = makeLocalHalves(s, w, n);
        if (c == nullptr) return nullptr;
        n->children = s.space.id(c);
        n->state.store(expanded, std::memory_order_relaxed);
        return c;
    }
    if (TreeNode* c = w.local.find(*n, s.space.id(n))) return c;
    TreeNode* c = makeLocalHalves(s, w, n);
    if (c != nullptr) w.local.record(*n, c);
    return c;
}

// The children of a node, computing them on first use. Null when the cache
// is full and the node was never expanded (or `force` is false and there is
// no room); candidates always get their children. With localNodes, the
// halves of the last two levels of proofs are local nodes, made only for the
// searches of those levels (useLocal); other searches go below them
// uncached.
inline TreeNode* children(Shared& s, Worker& w, TreeNode* n, bool force) {
    std::uint8_t st = n->state.load(std::memory_order_acquire);
    if (st == expanded) [[likely]] return s.space.node(n->children);
    if (st == localParent && !force) return w.useLocal ? localChildren(s, w, n) : nullptr;
    if (w.local.owns(n)) return localChildren(s, w, n);
    if (st == noRoom && !force) return nullptr;
    for (;;) {
        st = n->state.load(std::memory_order_acquire);
        if (st == expanded) return s.space.node(n->children);
        if (st == expanding) {
            std::this_thread::yield();
            continue;
        }
        if (st == localParent && !force) return w.useLocal ? localChildren(s, w, n) : nullptr;
        if (st == noRoom && !force) return nullptr;
        if (st == unexpanded && !force) {
            std::uint8_t mark = 0;
            if (s.localNodes && localHalves(s, *n))
                mark = localParent;
            else if (s.nodeCount.load(std::memory_order_relaxed) + 2 > s.maxCachedNodes)
                mark = noRoom;
            if (mark != 0) {
                std::uint8_t expect = unexpanded;
                n->state.compare_exchange_strong(expect, mark, std::memory_order_acq_rel);
                continue;
            }
        }
        if (n->state.compare_exchange_strong(st, expanding, std::memory_order_acq_rel)) break;
    }
    ++w.stats.expansions;
    TreeNode* c;
    try {
        c = w.arena.allocatePair(s.space, force);
    } catch (const std::bad_alloc&) {
        // No memory for the halves: a search goes on below the node without
        // caching; a candidate's halves are needed, and the run ends. Either
        // way no thread may be left waiting on `expanding`.
        n->state.store(force ? unexpanded : noRoom, std::memory_order_release);
        if (force) throw;
        return nullptr;
    }
    measureHalves(s, w, *n, c);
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

// Whether a tree node lies on the path of lower halves from the root. Pairs
// of halves are made at even numbers, the lower half first, in the tree and
// in the local nodes alike.
inline bool onLowestPath(const Shared& s, const TreeNode* n) {
    std::uint32_t id = s.space.id(n);
    for (;;) {
        const TreeNode& t = *s.space.node(id);
        if (t.parent == noNode) return true;
        if (id & 1) return false;
        id = t.parent;
    }
}

// Whether the search for target t reaches entry n at all: every strict
// ancestor of n must meet t, as the straightforward search tests each box on
// its way down. A nested node meets t only if all its ancestors do, and
// cannot fault, so it is tested by its own image: when that misses t, the
// search would drop it at once anyway. Other nodes climb, checking only the
// ancestors that no nearer one stands for (TreeNode::climb).
inline bool entryPasses(const Shared& s, const TreeNode& n, const interval* t, Stats& stats) {
    if (t[0].empty || t[1].empty) return false;
    if (n.nested()) {
        for (int i = 0; i < 2; ++i)
            if (t[i].upper() < n.lo[i] || n.hi[i] < t[i].lower()) return false;
        return true;
    }
    ++stats.climbs;
    // The parent, then the ancestors its climb names: the others hold the
    // image of one of these, so t meets them when it meets these.
    for (std::uint32_t p = n.parent; p != noNode; p = s.space.node(p)->climb) {
        const TreeNode& a = *s.space.node(p);
        if (a.imageEmpty()) return false;
        for (int i = 0; i < 2; ++i)
            if (t[i].upper() < a.lo[i] || a.hi[i] < t[i].lower()) return false;
    }
    return true;
}

}  // namespace fastpaving

// A worker's local nodes: the nodes of the last two levels of proofs. Those
// levels hold most of a fine paving's boxes, and each of their nodes is
// needed only by the searches of a few neighbouring candidates, which one
// worker classifies one after the other: in the shared tree they would be
// most of its memory and outlive their use. Each worker makes them instead in
// one chunk of the node space of its own, numbered like tree nodes (pairs at
// even numbers, as in the tree), and empties it between two candidates once
// it is half full. The tree nodes
// whose halves are made here (marked localParent) find them through a small
// table; local nodes hold their own halves as tree nodes do.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>

#include "injectivity/fast/node_store.h"

namespace fastpaving {

class LocalNodes {
public:
    LocalNodes() = default;
    LocalNodes(const LocalNodes&) = delete;
    LocalNodes& operator=(const LocalNodes&) = delete;

    // Takes its chunk, once, before the first use; `worker` numbers this
    // worker among the run's. Without room for it in the budget there are
    // no local nodes: the searches of the last levels then go below their
    // nodes uncached.
    void init(NodeSpace& space, unsigned worker) {
        if (tried_) return;
        tried_ = true;
        if (worker >= (noNode >> pairBits)) return;  // its links could not be told from noNode
        try {
            base_ = space.newChunk();
        } catch (const OutOfBudget&) {
            return;
        }
        worker_ = worker;
    }
    bool owns(const TreeNode* n) const { return base_ != nullptr && n >= base_ && n < base_ + capacity; }

    // Between two candidates, when no list names a local node any more.
    void tidy() {
        if (used_ >= tidyAt) used_ = 0;
    }

    // A fresh pair of nodes, lower half first (at an even number); null
    // when the chunk is full.
    TreeNode* allocatePair() {
        if (base_ == nullptr || used_ + 2 > capacity) return nullptr;
        return NodeSpace::takePair(base_, used_, populated_);
    }

    // The local halves of tree node `parent` (number `id`), or null. A tree
    // node marked localParent holds in its `children` the worker that last
    // made its halves and where; they are still this worker's when the pair
    // there, made since the last tidy(), names `parent` as its parent.
    // Workers write that field in turn, as a whole (atomically).
    TreeNode* find(const TreeNode& parent, std::uint32_t id) const {
        const std::uint32_t v = link(parent).load(std::memory_order_relaxed);
        if (v >> pairBits != worker_) return nullptr;
        const std::size_t at = 2 * static_cast<std::size_t>(v & pairMask);
        if (at + 2 > used_) return nullptr;
        TreeNode* c = base_ + at;
        return c->parent == id ? c : nullptr;
    }
    void record(const TreeNode& parent, const TreeNode* pair) {
        const auto at = static_cast<std::uint32_t>((pair - base_) / 2);
        link(parent).store(worker_ << pairBits | at, std::memory_order_relaxed);
    }
    // Hints that the halves of `parent` will be asked for soon.
    void prefetch(const TreeNode& parent) const {
        const std::uint32_t v = link(parent).load(std::memory_order_relaxed);
        if (v >> pairBits == worker_) __builtin_prefetch(base_ + 2 * static_cast<std::size_t>(v & pairMask));
    }

private:
    // One chunk of the node space, for the rare candidate whose searches
    // need many; emptied once a part of it is used, so that the nodes in use
    // stay near the processor.
    static constexpr std::size_t capacity = NodeSpace::nodesPerChunk;
    static constexpr std::size_t tidyAt = capacity / 4;
    static constexpr int pairBits = 16;
    static constexpr std::uint32_t pairMask = (std::uint32_t{1} << pairBits) - 1;
    static_assert(capacity / 2 <= pairMask + 1 && capacity % 2 == 0);
    static std::atomic_ref<std::uint32_t> link(const TreeNode& n) {
        return std::atomic_ref<std::uint32_t>(const_cast<std::uint32_t&>(n.children));
    }
    TreeNode* base_ = nullptr;
    std::uint32_t worker_ = 0;
    std::size_t used_ = 0, populated_ = 0;
    bool tried_ = false;
};

}  // namespace fastpaving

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

#include <bit>
#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include "injectivity/fast/node_store.h"

namespace fastpaving {

class LocalNodes {
public:
    LocalNodes() = default;
    LocalNodes(const LocalNodes&) = delete;
    LocalNodes& operator=(const LocalNodes&) = delete;

    // Takes its chunk, once, before the first use. Without room for it in
    // the budget there are no local nodes: the searches of the last levels
    // then go below their nodes uncached.
    void init(NodeSpace& space) {
        if (tried_) return;
        tried_ = true;
        try {
            base_ = space.newChunk();
        } catch (const OutOfBudget&) {
            return;
        }
        baseId_ = space.id(base_);
        table_.assign(tableSize, Slot{noNode, noNode});
    }
    bool owns(const TreeNode* n) const { return base_ != nullptr && n >= base_ && n < base_ + capacity; }

    // Between two candidates, when no list names a local node any more.
    void tidy() {
        if (used_ < tidyAt) return;
        used_ = 0;
        if (stored_ > 0) table_.assign(tableSize, Slot{noNode, noNode});
        stored_ = 0;
    }

    // A fresh pair of nodes, lower half first (at an even number); null
    // when the chunk is full.
    TreeNode* allocatePair() {
        if (base_ == nullptr || used_ + 2 > capacity) return nullptr;
        const std::size_t end = (used_ + 2) * sizeof(TreeNode);
        while (populated_ < end) {
            NodeSpace::populate(reinterpret_cast<char*>(base_) + populated_);
            populated_ += NodeSpace::pageBytes;
        }
        TreeNode* p = base_ + used_;
        new (p) TreeNode;
        new (p + 1) TreeNode;
        used_ += 2;
        return p;
    }

    // The local halves of tree node `parent`, or null.
    TreeNode* find(std::uint32_t parent) const {
        if (stored_ == 0) return nullptr;
        for (std::size_t i = hash(parent);; i = (i + 1) & (tableSize - 1)) {
            const Slot& e = table_[i];
            if (e.parent == parent) return base_ + (e.pair - baseId_);
            if (e.parent == noNode) return nullptr;
        }
    }
    // A full table records nothing more: those halves are made again when
    // asked for again.
    void insert(std::uint32_t parent, std::uint32_t pair) {
        if (stored_ >= tableSize / 2) return;
        std::size_t i = hash(parent);
        while (table_[i].parent != noNode) i = (i + 1) & (tableSize - 1);
        table_[i] = {parent, pair};
        ++stored_;
    }
    // Hints that the halves of `parent` will be asked for soon.
    void prefetch(std::uint32_t parent) const {
        if (stored_ > 0) __builtin_prefetch(&table_[hash(parent)]);
    }

private:
    // One chunk of the node space, for the rare candidate whose searches
    // need many; emptied once a small part of it is used, so that the
    // table and the nodes in use stay in the processor's caches.
    static constexpr std::size_t capacity = NodeSpace::nodesPerChunk;
    static constexpr std::size_t tidyAt = 16384;
    // At most half full.
    static constexpr std::size_t tableSize = 2 * tidyAt;
    static constexpr int tableBits = std::bit_width(tableSize) - 1;
    static_assert(tableSize == std::size_t{1} << tableBits && capacity % 2 == 0);
    static std::size_t hash(std::uint32_t id) { return static_cast<std::uint32_t>(id * 2654435761u) >> (32 - tableBits); }
    struct Slot {
        std::uint32_t parent, pair;
    };
    TreeNode* base_ = nullptr;
    std::uint32_t baseId_ = 0;
    std::size_t used_ = 0, populated_ = 0, stored_ = 0;
    bool tried_ = false;
    std::vector<Slot> table_;
};

}  // namespace fastpaving

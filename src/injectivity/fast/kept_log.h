// The lists of nodes a level's searches hand to the next level: for each
// split candidate, the nodes its search kept, from which its halves' searches
// start. They are many and short-lived, so they are appended into large
// blocks reused every other level rather than allocated one by one.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/big_memory.h"
#include "injectivity/fast/node_store.h"

namespace fastpaving {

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
    // Gives its blocks back (to the block cache, where the level lists take
    // them again).
    void release() {
        for (const Block& b : blocks_) release(b);
        blocks_.clear();
        clear();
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
    static constexpr std::size_t firstCapacity = std::size_t{1} << 13;
    static constexpr std::size_t largestCapacity = (std::size_t{2} << 20) / sizeof(std::uint32_t);
    Block acquire(std::size_t capacity) const {
        // The lists a level hands on are what the level must have.
        if (ledger_ != nullptr) ledger_->check(capacity * sizeof(std::uint32_t), true);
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

}  // namespace fastpaving

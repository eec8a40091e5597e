// The lists of a level (its candidates, the records its splits leave to the
// next) held in blocks that never move: appending never copies what is
// there, and the list takes what it holds and one block more, instead of a
// vector's doubled reserve. Blocks grow from 4 KiB up to 2 MiB, so a small
// run stays small; the 2 MiB ones go back to the block cache on clear() and
// come back already faulted in for the next level.
#pragma once

#include <bit>
#include <cstddef>
#include <utility>
#include <vector>

#include "common/big_memory.h"

namespace fastpaving {

template <class T>
class BlockList {
public:
    BlockList() = default;
    BlockList(const BlockList&) = delete;
    BlockList& operator=(const BlockList&) = delete;
    ~BlockList() { clear(); }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // Bytes of the blocks held.
    std::size_t capacityBytes() const { return capacity_ * sizeof(T); }
    // Bytes `n` entries would take beyond what is held.
    std::size_t moreBytes(std::size_t n) const { return n > capacity_ ? (n - capacity_) * sizeof(T) : 0; }

    T& operator[](std::size_t i) {
        const auto [k, j] = locate(i);
        return blocks_[k][j];
    }
    const T& operator[](std::size_t i) const {
        const auto [k, j] = locate(i);
        return blocks_[k][j];
    }

    void push_back(const T& v) { new (slot()) T(v); }
    T& emplace_back() { return *new (slot()) T(); }

    void clear() {
        for (std::size_t k = 0; k < blocks_.size(); ++k)
            BigAllocator<T>().deallocate(blocks_[k], blockCapacity(k));
        blocks_.clear();
        size_ = capacity_ = 0;
        next_ = end_ = nullptr;
    }
    void swap(BlockList& o) noexcept {
        blocks_.swap(o.blocks_);
        std::swap(size_, o.size_);
        std::swap(capacity_, o.capacity_);
        std::swap(next_, o.next_);
        std::swap(end_, o.end_);
    }

private:
    // Block k holds first << k entries up to block `steps`, then first <<
    // steps each.
    static constexpr std::size_t first = (std::size_t{4} << 10) / sizeof(T) ? (std::size_t{4} << 10) / sizeof(T) : 1;
    static constexpr std::size_t largest = (std::size_t{2} << 20) / sizeof(T);
    static constexpr int steps = std::bit_width(largest / first) - 1;
    static constexpr std::size_t growing = first * ((std::size_t{1} << steps) - 1);  // entries before block `steps`
    static_assert(std::has_single_bit(first) && (first << steps) == largest);

    static std::size_t blockCapacity(std::size_t k) {
        return first << (k < static_cast<std::size_t>(steps) ? k : static_cast<std::size_t>(steps));
    }
    static std::pair<std::size_t, std::size_t> locate(std::size_t i) {
        if (i < growing) {
            const std::size_t k = static_cast<std::size_t>(std::bit_width(i / first + 1)) - 1;
            return {k, i - first * ((std::size_t{1} << k) - 1)};
        }
        const std::size_t r = i - growing;
        return {static_cast<std::size_t>(steps) + r / largest, r % largest};
    }
    // Appending goes on in the last block, which only the full ones precede.
    T* slot() {
        if (next_ == end_) {
            const std::size_t c = blockCapacity(blocks_.size());
            blocks_.reserve(blocks_.size() + 1);
            T* block = BigAllocator<T>().allocate(c);
            blocks_.push_back(block);
            capacity_ += c;
            next_ = block;
            end_ = block + c;
        }
        ++size_;
        return next_++;
    }

    std::vector<T*> blocks_;
    std::size_t size_ = 0, capacity_ = 0;
    T* next_ = nullptr;  // where the next entry goes in the last block
    T* end_ = nullptr;   // the last block's end
};

}  // namespace fastpaving

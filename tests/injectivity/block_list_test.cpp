#include <gtest/gtest.h>

#include <cstdint>

#include "injectivity/fast/block_list.h"

using fastpaving::BlockList;

// A list of 8-byte entries grows through blocks of 4 KiB doubling up to
// 2 MiB, then 2 MiB blocks: every entry must stay where it was put across
// those boundaries, after a swap, and after a clear and a refill.
TEST(BlockList, KeepsEveryEntryAcrossItsBlocks) {
    constexpr std::size_t perLargest = (std::size_t{2} << 20) / sizeof(std::uint64_t);
    constexpr std::size_t n = 3 * perLargest + 1234;  // past the growing blocks and several 2 MiB ones
    BlockList<std::uint64_t> list;
    for (std::size_t i = 0; i < n; ++i) list.push_back(i * 2654435761u);
    ASSERT_EQ(list.size(), n);
    EXPECT_GE(list.capacityBytes(), n * sizeof(std::uint64_t));
    EXPECT_LT(list.capacityBytes(), n * sizeof(std::uint64_t) + (std::size_t{2} << 20));
    EXPECT_EQ(list.moreBytes(list.capacityBytes() / sizeof(std::uint64_t)), 0u);
    for (std::size_t i = 0; i < n; ++i)
        if (list[i] != i * 2654435761u) FAIL() << "entry " << i << " moved";

    BlockList<std::uint64_t> other;
    other.swap(list);
    EXPECT_TRUE(list.empty());
    ASSERT_EQ(other.size(), n);
    EXPECT_EQ(other[n - 1], (n - 1) * 2654435761u);

    other.clear();
    EXPECT_EQ(other.capacityBytes(), 0u);
    for (std::uint64_t i = 0; i < 1000; ++i) other.emplace_back() = i;
    for (std::uint64_t i = 0; i < 1000; ++i) ASSERT_EQ(other[i], i);
}

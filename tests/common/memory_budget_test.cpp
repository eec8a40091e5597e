#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <utility>
#include <vector>

#include "common/big_memory.h"
#include "common/memory_budget.h"

namespace {

TEST(MemoryBudget, ReadsSizes) {
    struct Case {
        const char* text;
        bool ok;
        std::size_t bytes;
    };
    const std::size_t K = 1024, M = K * K, G = M * K;
    const Case cases[] = {
        {"2G", true, 2 * G},         {"512M", true, 512 * M},     {"512m", true, 512 * M},
        {"1.5GiB", true, 3 * G / 2}, {"64KB", true, 64 * K},      {"100000000", true, 100000000},
        {"1T", true, G * K},         {" 3G ", true, 3 * G},       {"0", false, 0},
        {"-1G", false, 0},           {"+1G", false, 0},          {"lots", false, 0},
        {"2X", false, 0},            {"G", false, 0},            {"", false, 0},
        {"2 B", false, 0},           {"1e30G", false, 0},        {"2iB", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::size_t bytes = 7;
        EXPECT_EQ(parseMemorySize(c.text, bytes), c.ok);
        EXPECT_EQ(bytes, c.ok ? c.bytes : 7u);
    }
}

TEST(MemoryBudget, ShowsSizes) {
    EXPECT_EQ(memoryText(512), "512 bytes");
    EXPECT_EQ(memoryText(512 * 1024), "512 KiB");
    EXPECT_EQ(memoryText(std::size_t{3} << 29), "1.50 GiB");
    EXPECT_EQ(memoryText(std::size_t{39} << 20), "39.0 MiB");
}

// The default is a quarter of the machine's memory at most, and fits under
// an address-space limit with room to spare.
TEST(MemoryBudget, DefaultFitsTheMachineAndTheAddressSpace) {
    const std::size_t machine = static_cast<std::size_t>(sysconf(_SC_PHYS_PAGES)) * sysconf(_SC_PAGESIZE);
    const std::size_t budget = defaultMemoryBudget();
    EXPECT_GE(budget, std::size_t{16} << 20);
    EXPECT_LE(budget, std::max(machine / 4, std::size_t{16} << 20));

    // Under a limit 1 GiB above what the process uses now (in a child, so
    // that the test's own memory is not limited).
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::ifstream statm("/proc/self/statm");
        std::size_t pages = 0;
        statm >> pages;
        const std::size_t used = pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        rlimit r{};
        r.rlim_cur = r.rlim_max = used + (std::size_t{1} << 30);
        std::size_t got = 0;
        if (setrlimit(RLIMIT_AS, &r) == 0) got = defaultMemoryBudget();
        (void)!write(fds[1], &got, sizeof got);
        _exit(0);
    }
    std::size_t limited = 0;
    ASSERT_EQ(read(fds[0], &limited, sizeof limited), static_cast<ssize_t>(sizeof limited));
    waitpid(child, nullptr, 0);
    close(fds[0]);
    close(fds[1]);
    EXPECT_LE(limited, std::size_t{512} << 20);
    EXPECT_GE(limited, std::size_t{16} << 20);
}

// Blocks kept for reuse count as held until they are given back.
TEST(MemoryBudget, CachedBlocksAreHeldUntilReleased) {
    releaseBigCache();
    const std::size_t before = bigBytesHeld();
    void* p = mapBig(std::size_t{4} << 20);
    EXPECT_EQ(bigBytesHeld(), before + (std::size_t{4} << 20));
    unmapBig(p, std::size_t{4} << 20);
    EXPECT_EQ(bigBytesHeld(), before + (std::size_t{4} << 20));
    releaseBigCache();
    EXPECT_EQ(bigBytesHeld(), before);
}

// Blocks under 2 MiB are cut from shared huge pages: each must be page
// aligned, apart from every other, keep what is written into it, and be
// given back alone, to the cache and then to the system.
TEST(MemoryBudget, SmallBlocksAreDisjointAndGivenBackAlone) {
    releaseBigCache();
    const std::size_t before = bigBytesHeld();
    const std::size_t sizes[] = {1, 4096, 65536, 81920, 327680, 700000, (std::size_t{2} << 20) - 4096, 12345};
    std::vector<std::pair<unsigned char*, std::size_t>> blocks;
    std::size_t held = 0;
    for (int round = 0; round < 3; ++round)
        for (std::size_t n : sizes) {
            auto* p = static_cast<unsigned char*>(mapBig(n));
            ASSERT_EQ(reinterpret_cast<std::uintptr_t>(p) % 4096, 0u);
            std::memset(p, static_cast<int>(blocks.size() & 0xff), n);
            blocks.emplace_back(p, n);
            held += (n + 4095) & ~std::size_t{4095};
        }
    EXPECT_EQ(bigBytesHeld(), before + held);
    for (std::size_t k = 0; k < blocks.size(); ++k) {
        const auto [p, n] = blocks[k];
        const auto mark = static_cast<unsigned char>(k & 0xff);
        EXPECT_EQ(p[0], mark);
        EXPECT_EQ(p[n - 1], mark);
    }
    // Give back every other block; the rest must be untouched by the
    // system taking the others' pages.
    for (std::size_t k = 0; k < blocks.size(); k += 2) unmapBig(blocks[k].first, blocks[k].second);
    releaseBigCache();
    for (std::size_t k = 1; k < blocks.size(); k += 2) {
        const auto [p, n] = blocks[k];
        const auto mark = static_cast<unsigned char>(k & 0xff);
        EXPECT_EQ(p[0], mark);
        EXPECT_EQ(p[n / 2], mark);
        EXPECT_EQ(p[n - 1], mark);
        unmapBig(p, n);
    }
    releaseBigCache();
    EXPECT_EQ(bigBytesHeld(), before);
}

// Small blocks given back side by side are merged: a block as long as
// several of them reuses their memory instead of fresh memory, and what is
// left of a merged piece serves a smaller block.
TEST(MemoryBudget, SmallBlocksGivenBackAreMergedForLargerOnes) {
    releaseBigCache();
    const std::size_t page = 4096;
    // Fill what is left of the current huge page, so that the blocks below
    // come from a fresh one, one after the other.
    std::vector<std::pair<void*, std::size_t>> filler;
    for (std::size_t fresh = bigBytesMapped(); bigBytesMapped() == fresh;)
        filler.emplace_back(mapBig(page), page);
    unmapBig(filler.back().first, page);
    filler.pop_back();
    auto* a = static_cast<char*>(mapBig(3 * page));
    auto* b = static_cast<char*>(mapBig(5 * page));
    auto* c = static_cast<char*>(mapBig(2 * page));
    auto* guard = static_cast<char*>(mapBig(page));  // keeps c from the rest of the huge page
    ASSERT_EQ(b, a + 3 * page);
    ASSERT_EQ(c, b + 5 * page);
    const std::size_t fresh = bigBytesMapped(), held = bigBytesHeld();
    unmapBig(b, 5 * page);
    unmapBig(a, 3 * page);
    unmapBig(c, 2 * page);
    EXPECT_EQ(bigBytesHeld(), held);
    char* merged = static_cast<char*>(mapBig(9 * page));
    EXPECT_EQ(merged, a);
    std::memset(merged, 7, 9 * page);
    char* rest = static_cast<char*>(mapBig(page));
    EXPECT_EQ(rest, a + 9 * page);
    EXPECT_EQ(bigBytesMapped(), fresh);
    unmapBig(merged, 9 * page);
    unmapBig(rest, page);
    unmapBig(guard, page);
    for (const auto& [p, n] : filler) unmapBig(p, n);
    releaseBigCache();
}

}  // namespace

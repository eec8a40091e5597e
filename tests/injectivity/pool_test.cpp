#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "injectivity/fast/node_store.h"
#include "injectivity/fast/pool.h"

using fastpaving::Arena;
using fastpaving::MemoryLedger;
using fastpaving::NodeSpace;
using fastpaving::Pool;
using fastpaving::TreeNode;

// Jobs handed over back to back, with idle threads spinning or sleeping in
// between (and with more threads than cores, where they never spin): every
// thread must run every job exactly once, and wait() must return only once
// all have.
TEST(Pool, RunsEveryJobOnceOnEveryThread) {
    for (const unsigned n : {2u, 3u, 2 * std::thread::hardware_concurrency() + 1}) {
        std::vector<std::atomic<unsigned>> runs(n);
        Pool pool(n, [](unsigned) {});
        ASSERT_EQ(pool.size(), n);
        const std::function<void(unsigned)> job = [&](unsigned t) { runs[t].fetch_add(1); };
        for (unsigned k = 1; k <= 3000; ++k) {
            pool.spinWhenIdle(k % 500 < 250);
            pool.start(job);
            job(0);
            pool.wait();
            for (unsigned t = 0; t < n; ++t)
                if (runs[t].load() != k) FAIL() << "thread " << t << " ran " << runs[t].load() << " of " << k << " jobs";
        }
    }
}

// What a thread throws comes back from wait(), once; the pool goes on.
TEST(Pool, HandsBackWhatAThreadThrew) {
    Pool pool(3, [](unsigned) {});
    const std::function<void(unsigned)> throwing = [](unsigned t) {
        if (t == 2) throw std::runtime_error("job");
    };
    pool.start(throwing);
    EXPECT_THROW(pool.wait(), std::runtime_error);
    std::atomic<unsigned> ran{0};
    const std::function<void(unsigned)> counting = [&](unsigned) { ran.fetch_add(1); };
    pool.start(counting);
    EXPECT_NO_THROW(pool.wait());
    EXPECT_EQ(ran.load(), 2u);
}

// Workers taking pairs of nodes at once from the shared chunk, through many
// pieces and across chunks: every pair must be new, at an even number,
// inside the reserved range, and hold what its worker wrote.
TEST(NodeSpace, WorkersTakeDisjointPairsFromSharedPieces) {
    MemoryLedger ledger(std::size_t{256} << 20);
    NodeSpace space;
    space.reserve(ledger, std::size_t{128} << 20);
    constexpr unsigned workers = 4;
    constexpr std::size_t pairsEach = 3 * NodeSpace::nodesPerChunk / 2 / workers + 777;  // past a chunk
    std::vector<std::vector<std::uint32_t>> taken(workers);
    std::vector<std::thread> threads;
    for (unsigned w = 0; w < workers; ++w)
        threads.emplace_back([&, w] {
            Arena arena;
            arena.warm(space);
            for (std::size_t k = 0; k < pairsEach; ++k) {
                TreeNode* p = arena.allocatePair(space);
                p[0].parent = w;
                p[1].parent = static_cast<std::uint32_t>(k);
                taken[w].push_back(space.id(p));
            }
        });
    for (std::thread& t : threads) t.join();
    std::set<std::uint32_t> seen;
    for (unsigned w = 0; w < workers; ++w)
        for (std::size_t k = 0; k < pairsEach; ++k) {
            const std::uint32_t id = taken[w][k];
            ASSERT_EQ(id % 2, 0u);
            ASSERT_TRUE(seen.insert(id).second) << "pair " << id << " taken twice";
            const TreeNode* p = space.node(id);
            ASSERT_EQ(p[0].parent, w);
            ASSERT_EQ(p[1].parent, k);
        }
}

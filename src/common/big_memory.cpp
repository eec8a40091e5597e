#include "common/big_memory.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <iterator>
#include <map>
#include <mutex>

namespace {
constexpr std::size_t hugePage = std::size_t{2} << 20;
constexpr std::size_t smallPage = 4096;
// Blocks under 2 MiB take whole small pages; larger ones whole huge pages.
std::size_t blockSize(std::size_t bytes) {
    const std::size_t small = (bytes + smallPage - 1) & ~(smallPage - 1);
    return small < hugePage ? small : (bytes + hugePage - 1) & ~(hugePage - 1);
}

constexpr std::size_t cacheLimit = std::size_t{1} << 30;
// Only blocks a run takes again and again, of the same size (the lists'
// blocks, the results of a chunk), are worth keeping; a level's list grows
// from level to level, so its old block would only sit in memory.
constexpr std::size_t largestCached = std::size_t{8} << 20;

struct Cache {
    std::mutex m;
    std::multimap<std::size_t, void*> blocks;  // blocks from 2 MiB up: size -> block
    // Blocks under 2 MiB given back: start -> length, neighbours merged, so
    // that a larger block can reuse the memory of smaller ones (a run's lists
    // grow level after level; without merging, each new size took fresh
    // memory).
    std::map<char*, std::size_t> pieces;
    std::size_t total = 0;  // bytes in both
};
Cache& cache() {
    static Cache* c = new Cache;  // lives to the end of the process
    return *c;
}
}  // namespace

namespace {
std::atomic<std::size_t> freshBytes{0};
std::atomic<std::size_t> heldBytes{0};
}  // namespace

std::size_t bigBytesMapped() { return freshBytes.load(std::memory_order_relaxed); }
std::size_t bigBytesHeld() { return heldBytes.load(std::memory_order_relaxed); }

void releaseBigCache() {
    std::multimap<std::size_t, void*> blocks;
    std::map<char*, std::size_t> pieces;
    {
        Cache& c = cache();
        std::lock_guard<std::mutex> l(c.m);
        blocks.swap(c.blocks);
        pieces.swap(c.pieces);
        c.total = 0;
    }
    for (const auto& [size, p] : blocks) {
        munmap(p, size);
        heldBytes.fetch_sub(size, std::memory_order_relaxed);
    }
    for (const auto& [p, size] : pieces) {
        munmap(p, size);
        heldBytes.fetch_sub(size, std::memory_order_relaxed);
    }
}

namespace {
// A fresh range of `size` bytes (a multiple of 2 MiB) in huge pages where the
// system allows it, 2 MiB aligned and populated.
void* mapHuge(std::size_t size) {
    // Over-map by one huge page, then trim to a 2 MiB aligned range.
    void* raw = mmap(nullptr, size + hugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) {
        releaseBigCache();
        raw = mmap(nullptr, size + hugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (raw == MAP_FAILED) throw std::bad_alloc();
    }
    freshBytes.fetch_add(size, std::memory_order_relaxed);
    const auto base = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (base + hugePage - 1) & ~(hugePage - 1);
    if (aligned > base) munmap(raw, aligned - base);
    const std::uintptr_t end = aligned + size, rawEnd = base + size + hugePage;
    if (rawEnd > end) munmap(reinterpret_cast<void*>(end), rawEnd - end);
    void* p = reinterpret_cast<void*>(aligned);
#ifdef MADV_HUGEPAGE
    madvise(p, size, MADV_HUGEPAGE);
#endif
#ifdef MADV_POPULATE_WRITE
    madvise(p, size, MADV_POPULATE_WRITE);  // best effort: older kernels fault page by page
#endif
    return p;
}

// The huge page that smaller blocks are cut from, and how much of it is left.
struct Slab {
    char* next = nullptr;
    std::size_t left = 0;
};
Slab slab;  // guarded by the cache's mutex

// A block under 2 MiB cut from the current huge page, or null when it does
// not fit there. The caller holds the cache's mutex.
void* cut(std::size_t size) {
    if (slab.left < size) return nullptr;
    void* p = slab.next;
    slab.next += size;
    slab.left -= size;
    return p;
}

// A block under 2 MiB from the pieces given back: the first, by address, that
// is long enough (the oldest memory, most likely still in the caches), or
// null. The caller holds the cache's mutex.
void* reuse(Cache& c, std::size_t size) {
    for (auto it = c.pieces.begin(); it != c.pieces.end(); ++it) {
        if (it->second < size) continue;
        char* p = it->first;
        const std::size_t rest = it->second - size;
        c.pieces.erase(it);
        if (rest > 0) c.pieces.emplace(p + size, rest);
        c.total -= size;
        return p;
    }
    return nullptr;
}

// Keeps a block under 2 MiB for reuse, merged with the pieces right before
// and after it. The caller holds the cache's mutex.
void keepPiece(Cache& c, char* p, std::size_t size) {
    c.total += size;
    auto next = c.pieces.lower_bound(p);
    if (next != c.pieces.end() && next->first == p + size) {
        size += next->second;
        next = c.pieces.erase(next);
    }
    if (next != c.pieces.begin()) {
        auto prev = std::prev(next);
        if (prev->first + prev->second == p) {
            p = prev->first;
            size += prev->second;
            c.pieces.erase(prev);
        }
    }
    if (p + size == slab.next) {
        // Right before the rest of the current huge page: back into it.
        slab.next = p;
        slab.left += size;
        c.total -= size;
        heldBytes.fetch_sub(size, std::memory_order_relaxed);
        return;
    }
    c.pieces.emplace_hint(next, p, size);
}
}  // namespace

void* mapBig(std::size_t bytes) {
    const std::size_t size = blockSize(bytes);
    Cache& c = cache();
    {
        std::lock_guard<std::mutex> l(c.m);
        if (size < hugePage) {
            if (void* p = reuse(c, size)) return p;
            if (void* p = cut(size)) {
                heldBytes.fetch_add(size, std::memory_order_relaxed);
                return p;
            }
        } else {
            auto it = c.blocks.find(size);
            if (it != c.blocks.end()) {
                void* p = it->second;
                c.total -= size;
                c.blocks.erase(it);
                return p;
            }
        }
    }
    if (size < hugePage) {
        // Smaller blocks are cut from huge pages, one after the other: small
        // pages cost over a millisecond per megabyte on their first write on
        // virtual machines (measured here: 1.3 ms, against 0.1 ms for huge
        // pages). A block given back to the system is unmapped alone; the
        // system splits its huge page.
        char* fresh = static_cast<char*>(mapHuge(hugePage));
        std::lock_guard<std::mutex> l(c.m);
        slab.next = fresh;  // what was left of the previous one stays unused
        slab.left = hugePage;
        heldBytes.fetch_add(size, std::memory_order_relaxed);
        return cut(size);
    }
    void* p = mapHuge(size);
    heldBytes.fetch_add(size, std::memory_order_relaxed);
    return p;
}

void unmapBig(void* p, std::size_t bytes) {
    if (!p) return;
    const std::size_t size = blockSize(bytes);
    {
        Cache& c = cache();
        std::lock_guard<std::mutex> l(c.m);
        if (size <= largestCached && c.total + size <= cacheLimit) {
            if (size < hugePage) {
                keepPiece(c, static_cast<char*>(p), size);
            } else {
                c.blocks.emplace(size, p);
                c.total += size;
            }
            return;
        }
    }
    munmap(p, size);
    heldBytes.fetch_sub(size, std::memory_order_relaxed);
}

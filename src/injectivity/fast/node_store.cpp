// The node space's dealings with the system: reserving the range of
// addresses, mapping a chunk of it in huge pages, and faulting a page in
// ahead of use. Each happens once per chunk or page, never per node.
#include "injectivity/fast/node_store.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <new>

namespace fastpaving {

NodeSpace::~NodeSpace() {
    if (raw_ != nullptr) munmap(raw_, reserved_ + pageBytes);
    if (ledger_ != nullptr) ledger_->giveNodes(next_.load() * chunkBytes);
}

void NodeSpace::reserve(MemoryLedger& ledger, std::size_t bytes) {
    ledger_ = &ledger;
    std::size_t want = (bytes + chunkBytes - 1) / chunkBytes * chunkBytes + chunkBytes;
    want = std::min(want, maxReserved);
    for (;;) {
        raw_ = mmap(nullptr, want + pageBytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (raw_ != MAP_FAILED) break;
        raw_ = nullptr;
        if (want <= 2 * chunkBytes) throw std::bad_alloc();
        want = std::max(2 * chunkBytes, want / 2 / chunkBytes * chunkBytes);
    }
    reserved_ = want;
    const auto a = (reinterpret_cast<std::uintptr_t>(raw_) + pageBytes - 1) & ~(pageBytes - 1);
    base_ = reinterpret_cast<TreeNode*>(a);
}

TreeNode* NodeSpace::newChunk(bool needed) {
    ledger_->takeNodes(chunkBytes, needed);
    std::size_t k = next_.load(std::memory_order_relaxed);
    do {
        // The last chunk stays unused, so that no node is numbered noNode.
        if (k + 1 >= reserved_ / chunkBytes) {
            ledger_->giveNodes(chunkBytes);
            throw OutOfBudget();
        }
    } while (!next_.compare_exchange_weak(k, k + 1, std::memory_order_relaxed));
    void* at = reinterpret_cast<char*>(base_) + k * chunkBytes;
    if (mmap(at, chunkBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) == MAP_FAILED)
        throw std::bad_alloc();  // its budget stays taken: the run ends
#ifdef MADV_HUGEPAGE
    madvise(at, chunkBytes, MADV_HUGEPAGE);
#endif
    return static_cast<TreeNode*>(at);
}

void NodeSpace::populate(void* page) {
#ifdef MADV_POPULATE_WRITE
    madvise(page, pageBytes, MADV_POPULATE_WRITE);  // best effort: else it is faulted in on use
#else
    (void)page;
#endif
}

TreeNode* NodeSpace::newPiece(bool needed) {
    char* piece;
    char* from = nullptr;
    char* to = nullptr;
    {
        std::lock_guard<std::mutex> l(pieceLock_);
        if (shared_ == nullptr || sharedUsed_ + pieceBytes > chunkBytes) {
            shared_ = reinterpret_cast<char*>(newChunk(needed));
            sharedUsed_ = 0;
            sharedPopulated_ = 0;
        }
        piece = shared_ + sharedUsed_;
        sharedUsed_ += pieceBytes;
        if (sharedPopulated_ < sharedUsed_) {
            from = shared_ + sharedPopulated_;
            sharedPopulated_ = (sharedUsed_ + pageBytes - 1) / pageBytes * pageBytes;
            to = shared_ + sharedPopulated_;
        }
    }
    // Outside the lock: another worker may meanwhile take a piece of these
    // pages and write to it, which faults the page in just the same.
    for (char* p = from; p != to; p += pageBytes) populate(p);
    return reinterpret_cast<TreeNode*>(piece);
}

}  // namespace fastpaving

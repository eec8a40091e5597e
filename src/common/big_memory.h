// Large working memory for long runs.
//
// A paving touches tens or hundreds of megabytes of fresh memory. Taken page
// by page, each first touch is a page fault, and on virtual machines faults
// are slow enough to dominate a run (measured here: over 3 ms per megabyte).
// Blocks are therefore populated in one call, in huge pages where the system
// allows it: blocks from 2 MiB up take whole huge pages, smaller ones are cut
// one after the other from shared huge pages. Small pages are dear on virtual
// machines even populated at once (measured here: 1.3 ms per megabyte with
// their first write, against about 0.1 ms for huge pages), and huge pages
// make the random walks of a search cheaper too.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>

// At least `bytes` bytes, page aligned (2 MiB aligned from 2 MiB up),
// contents unspecified; given back with unmapBig(p, bytes). Blocks given back
// of up to 8 MiB are kept (up to 1 GiB in all) and handed out again, already
// faulted in; larger ones go back to the system. Kept blocks under 2 MiB are
// merged with their kept neighbours, and a smaller block may be cut from one.
void* mapBig(std::size_t bytes);
void unmapBig(void* p, std::size_t bytes);

// Bytes mapped afresh so far (blocks handed out again are not counted).
std::size_t bigBytesMapped();
// Bytes mapped now: blocks handed out and blocks kept for reuse.
std::size_t bigBytesHeld();
// Gives the blocks kept for reuse back to the system (after a run, or when
// memory is short).
void releaseBigCache();

// Blocks of at least this size come from mapBig: from a few pages up, a
// block cut from a huge page costs less than the faults of fresh small pages.
inline constexpr std::size_t bigThreshold = std::size_t{16} << 10;

// A standard allocator that takes large blocks from mapBig and small ones
// from malloc.
template <class T>
struct BigAllocator {
    using value_type = T;
    BigAllocator() noexcept = default;
    template <class U>
    BigAllocator(const BigAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) {
        const std::size_t bytes = n * sizeof(T);
        if (bytes >= bigThreshold) return static_cast<T*>(mapBig(bytes));
        void* p = std::malloc(bytes ? bytes : 1);
        if (p == nullptr) throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, std::size_t n) noexcept {
        const std::size_t bytes = n * sizeof(T);
        if (bytes >= bigThreshold)
            unmapBig(p, bytes);
        else
            std::free(p);
    }
    template <class U>
    bool operator==(const BigAllocator<U>&) const noexcept {
        return true;
    }
};

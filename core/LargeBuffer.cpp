#include "core/LargeBuffer.h"

#include <cstdint>
#include <malloc.h>
#include <sys/mman.h>

void adviseHugePages (void* data, size_t bytes) noexcept
{
#ifdef MADV_HUGEPAGE
    constexpr std::uintptr_t hugePage = 2u << 20;
    const auto start = (reinterpret_cast<std::uintptr_t> (data) + hugePage - 1) & ~(hugePage - 1);
    const auto end = (reinterpret_cast<std::uintptr_t> (data) + bytes) & ~(hugePage - 1);
    if (end > start)
        ::madvise (reinterpret_cast<void*> (start), end - start, MADV_HUGEPAGE);
#else
    (void) data;
    (void) bytes;
#endif
}

namespace
{
// Up to 128 MiB a block comes from the heap, and up to 256 MiB of free heap is kept.
constexpr int heapBlockBytes = 128 << 20, keptFreeBytes = 256 << 20;
// The allocator's own default: free memory past this at the top of a heap goes back.
constexpr int releasedFreeBytes = 128 << 10;
// Whether keepLargeFreedMemory was called: without it the allocator's own thresholds hold
// and are left alone.
bool keeping = false;
} // namespace

void keepLargeFreedMemory() noexcept
{
#if defined (M_MMAP_THRESHOLD) && defined (M_TRIM_THRESHOLD)
    ::mallopt (M_MMAP_THRESHOLD, heapBlockBytes);
    ::mallopt (M_TRIM_THRESHOLD, keptFreeBytes);
    keeping = true;
#endif
}

// The free top of a thread's arena (where a file job's memory ends up) shrinks only when a
// block freed into it finds the trim threshold passed, and malloc_trim does not shrink it:
// the threshold is lowered while the job's result is dropped.
FreedMemoryRelease::FreedMemoryRelease() noexcept
{
#ifdef M_TRIM_THRESHOLD
    if (keeping)
        ::mallopt (M_TRIM_THRESHOLD, releasedFreeBytes);
#endif
}

FreedMemoryRelease::~FreedMemoryRelease()
{
#ifdef __GLIBC__
    ::malloc_trim (0);
#endif
#ifdef M_TRIM_THRESHOLD
    if (keeping)
        ::mallopt (M_TRIM_THRESHOLD, keptFreeBytes);
#endif
}

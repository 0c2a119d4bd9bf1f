#include "core/LargeBuffer.h"

#include <atomic>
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
// A block freed of at least 64 KiB makes the allocator look at its arena's top; one of this size
// comes from a thread's arena rather than from a mapping of its own.
constexpr size_t probeBytes = 96 << 10;
// Whether keepLargeFreedMemory was called: without it the allocator's own thresholds hold
// and are left alone.
bool keeping = false;
std::atomic<int> threadReleases { 0 };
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

// Freeing a large block trims the top of the freeing thread's arena past the trim threshold
// (malloc_trim trims only the main arena's top): one is taken and freed while the threshold is low.
void releaseThreadFreedMemory() noexcept
{
    ++threadReleases;
#ifdef M_TRIM_THRESHOLD
    if (keeping) // else the allocator's own threshold has trimmed already
    {
        ::mallopt (M_TRIM_THRESHOLD, releasedFreeBytes);
        if (auto* probe = static_cast<volatile char*> (::malloc (probeBytes)))
        {
            probe[0] = 0; // a block written is a block the compiler keeps
            ::free (const_cast<char*> (probe));
        }
        ::mallopt (M_TRIM_THRESHOLD, keptFreeBytes);
    }
#endif
#ifdef __GLIBC__
    ::malloc_trim (0);
#endif
}

int threadFreedMemoryReleases() noexcept
{
    return threadReleases.load();
}

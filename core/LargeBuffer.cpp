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

void keepLargeFreedMemory() noexcept
{
#if defined (M_MMAP_THRESHOLD) && defined (M_TRIM_THRESHOLD)
    // Up to 128 MiB a block comes from the heap, and up to 256 MiB of free heap is kept.
    ::mallopt (M_MMAP_THRESHOLD, 128 << 20);
    ::mallopt (M_TRIM_THRESHOLD, 256 << 20);
#endif
}

/*
 * Counts the heap allocations made on the current thread while a ScopedAllocationCounter lives, by
 * replacing the global operator new and delete. Each new form goes through allocate or
 * allocateAligned, which bump whichever counter this thread's innermost live
 * ScopedAllocationCounter points at, then take memory from malloc or posix_memalign; each delete
 * form shown releases with free. Counters nest: construction saves the previous pointer and
 * destruction restores it, so they must end in reverse order on the thread that made them.
 */
#include "support/AllocationCounter.h"

#include <algorithm>
#include <cstdlib>
#include <new>

// Every form of global operator new and delete is replaced, so that all of them pair
// with malloc and free (a partial set would mix with the sanitizer's own versions).
namespace
{
// Per thread, so allocations on other threads never reach this counter; null means no counter is
// live here.
thread_local long* activeCounter = nullptr;

void* allocate (std::size_t size)
{
    if (activeCounter != nullptr)
        ++*activeCounter;
    // A zero-size request asks malloc for one byte, so new still returns a distinct non-null
    // pointer.
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    if (activeCounter != nullptr)
        ++*activeCounter;
    // posix_memalign needs an alignment that is a multiple of sizeof (void*); for example, 4
    // becomes 8 where pointers are 8 bytes.
    const auto a = std::max<std::size_t> ((std::size_t) alignment, sizeof (void*));
    void* p = nullptr;
    if (posix_memalign (&p, a, size == 0 ? 1 : size) == 0)
        return p;
    throw std::bad_alloc();
}
} // namespace

ScopedAllocationCounter::ScopedAllocationCounter() : previous (activeCounter) { activeCounter = &allocations; }
ScopedAllocationCounter::~ScopedAllocationCounter() { activeCounter = previous; }

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    // The counter is bumped before malloc, so a failed nothrow request still counts, then yields
    // null.
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    try { return allocateAligned (size, a); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    try { return allocateAligned (size, a); } catch (...) { return nullptr; }
}

void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { std::free (p); }
// Memory from posix_memalign is released by free, so the aligned forms need nothing else.
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free (p); }

#pragma once

/** Counts calls of operator new made on the calling thread while an instance is alive,
    for checking audio paths (std containers, strings, functions; not JUCE's HeapBlock,
    which calls malloc directly). */
class ScopedAllocationCounter
{
public:
    ScopedAllocationCounter();
    ~ScopedAllocationCounter();

    /** Allocations on this thread since construction. */
    long count() const noexcept { return allocations; }

private:
    long allocations = 0;
    long* previous = nullptr;
};

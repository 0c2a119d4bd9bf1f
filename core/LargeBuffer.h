#pragma once

#include <cstddef>

/** Asks the system to back the whole 2 MiB pages inside a freshly allocated,
    not yet written buffer with huge pages. Writing fresh memory costs a page
    fault per 4 KiB page, which on a virtual machine is most of the time it
    takes to fill a buffer of tens of megabytes (a session file's text); huge
    pages take 512 times fewer. Only a hint: does nothing for small buffers or
    where the system does not offer huge pages. */
void adviseHugePages (void* data, size_t bytes) noexcept;

/** Lets the allocator keep freed memory of tens of megabytes for the next use
    instead of handing it back to the system at once: a buffer made again from
    memory written before needs no page faults, which on a virtual machine cost
    more than the work (a 50 MB session loads 5 to 10 times faster). Called once
    at start by the program and by the benchmarks, which measure the program. */
void keepLargeFreedMemory() noexcept;

/** While it lives, memory freed in any thread goes back to the system rather than being
    kept (see keepLargeFreedMemory); when it ends, the free memory still kept in every
    thread's arena goes back too, and large freed memory is kept again from then on. Made
    around the end of a large job (dropping a loaded file's result), so that an idle
    program does not hold the peak of its last job. Message thread only. */
class FreedMemoryRelease
{
public:
    FreedMemoryRelease() noexcept;
    ~FreedMemoryRelease();

    FreedMemoryRelease (const FreedMemoryRelease&) = delete;
    FreedMemoryRelease& operator= (const FreedMemoryRelease&) = delete;
};

/** The free memory the calling thread's arena holds goes back to the system (with
    keepLargeFreedMemory it is otherwise kept until the thread's next large job). Called by a
    thread that did a large job, as its last step: a job that ends without a result, such as
    a refused load, then holds nothing either, as a finished one holds nothing once its result
    is dropped (FreedMemoryRelease). Not while a FreedMemoryRelease lives. */
void releaseThreadFreedMemory() noexcept;
/** How many times releaseThreadFreedMemory has run in this process. */
int threadFreedMemoryReleases() noexcept;

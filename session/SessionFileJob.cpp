#include "session/SessionFileJob.h"

#include "core/LargeBuffer.h"

#include <chrono>

namespace Session
{

FileJob::~FileJob()
{
    if (thread.joinable())
        thread.join();
}

bool FileJob::start (Work work)
{
    if (busy.load() || work == nullptr)
        return false;
    if (thread.joinable())
        thread.join();
    busy = true;
    done = false;
    progress = 0.0f;
    thread = std::thread ([this, work = std::move (work)]
    {
        try
        {
            work ([this] (float f) { progress = juce::jlimit (0.0f, 1.0f, f); });
        }
        catch (...) // out of memory, say: the work's result stays a failure
        {
        }
        // What the work built and dropped here goes back now: a refused load, whose memory
        // is all freed before it returns, holds nothing afterwards, as a finished one holds
        // nothing once its result is dropped.
        releaseThreadFreedMemory();
        {
            const std::lock_guard<std::mutex> l (lock);
            done = true;
        }
        finished.notify_all();
    });
    return true;
}

bool FileJob::waitUntilDone (int milliseconds)
{
    std::unique_lock<std::mutex> l (lock);
    return finished.wait_for (l, std::chrono::milliseconds (milliseconds), [this] { return done.load(); });
}

void FileJob::collect()
{
    if (! done.load())
        return;
    if (thread.joinable())
        thread.join();
    busy = false;
}

} // namespace Session

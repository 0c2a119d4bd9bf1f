#pragma once

#include "session/SessionFile.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace Session
{

/** Runs one session save or load at a time on a thread of its own, so that the
    window keeps drawing and answering while tens of megabytes are written or read.
    The screen starts it and polls it from the message thread; the work hands its
    result over through its own captures, which the screen reads after collect(). */
class FileJob
{
public:
    using Work = std::function<void (const Progress&)>;

    FileJob() = default;
    /** Waits for a running job: a save is never cut off, so its file is either
        written whole or left as it was. */
    ~FileJob();

    /** Starts the work; false, starting nothing, while an earlier job is running or not yet
        collected. When the work has returned (or thrown), the memory it freed on the job's
        thread goes back to the system (releaseThreadFreedMemory) before the job is done. */
    bool start (Work work);

    /** A job was started and has not been collected yet. */
    bool isBusy() const noexcept { return busy.load(); }
    /** The work has returned. */
    bool isDone() const noexcept { return done.load(); }
    /** What the work last reported, 0 to 1. */
    float getProgress() const noexcept { return progress.load(); }

    /** Waits at most that long for the work to return; true when it has. */
    bool waitUntilDone (int milliseconds);

    /** Once the work has returned: ends its thread and frees the job for the next one. */
    void collect();

private:
    std::thread thread;
    std::atomic<bool> busy { false }, done { false };
    std::atomic<float> progress { 0.0f };
    std::mutex lock;
    std::condition_variable finished;

    JUCE_DECLARE_NON_COPYABLE (FileJob)
};

} // namespace Session

#pragma once

#include <chrono>
#include <thread>

namespace velq::test
{
/** How long a test waits for work on another thread (or another process) before it takes the
    work for hung and fails. A passing test goes on as soon as the work is done, so the bound
    costs it nothing; it is generous because the suite runs in parallel under the sanitizers on
    machines busy with other work. */
constexpr double hungAfterSeconds = 120.0;
/** hungAfterSeconds in ms, for waits that take ms. */
constexpr int hungAfterMs = (int) (hungAfterSeconds * 1000.0);

/** Runs step() and checks condition() until the condition holds or `seconds` have passed;
    returns whether it holds. */
template <typename Condition, typename Step>
bool pollUntil (Condition condition, double seconds, Step step)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double> (seconds);
    while (! condition())
    {
        if (std::chrono::steady_clock::now() >= end)
            return condition();
        step();
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    return true;
}

/** pollUntil with nothing to do between checks. */
template <typename Condition>
bool pollUntil (Condition condition, double seconds)
{
    return pollUntil (condition, seconds, [] {});
}

/** Waits for work on another thread: runs step() and checks condition() until the condition
    holds or the work counts as hung; returns whether it holds. */
template <typename Condition, typename Step>
bool waitUntil (Condition condition, Step step)
{
    return pollUntil (condition, hungAfterSeconds, step);
}

/** waitUntil with nothing to do between checks. */
template <typename Condition>
bool waitUntil (Condition condition)
{
    return pollUntil (condition, hungAfterSeconds);
}
}

#pragma once

#include <chrono>
#include <thread>

namespace velq::test
{
/** Runs step() and checks condition() until the condition holds or `seconds` have passed;
    returns whether it holds. For work on another thread: the bound only limits how long a
    failing test hangs, a passing one returns as soon as the work is done. */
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
}

#pragma once

#include <ctime>

namespace velq::bench
{
/** CPU seconds the calling thread has used: the benchmarks' own ratios and budgets are of
    work done, which a machine busy with other jobs does not stretch as it stretches wall time. */
inline double threadSeconds() noexcept
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + 1.0e-9 * (double) t.tv_nsec;
}
} // namespace velq::bench

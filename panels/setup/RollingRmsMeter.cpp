/*
 * Keeps the last N samples of one channel in a ring together with a running sum of their squares,
 * so each new sample updates the RMS in constant time. reset sizes the ring and may allocate,
 * while restart empties it in place. updateRollingRms slides samples in and publishes the level in
 * dBFS through the atomic levelDb.
 */
#include "panels/setup/RollingRmsMeter.h"

#include <algorithm>
#include <cmath>

void RollingRmsMeter::reset (int windowSamples)
{
    ring.assign ((size_t) std::max (1, windowSamples), 0.0f);
    writeIndex = 0;
    count = 0;
    sumOfSquares = 0.0;
    levelDb.store (-120.0f);
}

void RollingRmsMeter::restart() noexcept
{
    std::fill (ring.begin(), ring.end(), 0.0f);
    writeIndex = 0;
    count = 0;
    sumOfSquares = 0.0;
    levelDb.store (-120.0f);
}

void updateRollingRms (RollingRmsMeter& meter, const float* samples, int n) noexcept
{
    // An unsized ring has no slot to write, so the call returns before touching any state.
    if (meter.ring.empty() || samples == nullptr || n <= 0)
        return;

    const int size = (int) meter.ring.size();
    for (int i = 0; i < n; ++i)
    {
        const double s = samples[i];
        const double old = meter.ring[(size_t) meter.writeIndex];
        // Adds the new square and takes away the square of the sample it overwrites, so the sum
        // always covers exactly the ring.
        meter.sumOfSquares += s * s - old * old;
        meter.ring[(size_t) meter.writeIndex] = samples[i];
        if (++meter.writeIndex == size)
        {
            meter.writeIndex = 0;
            // Once per window the sum is taken afresh, so rounding never builds up over a
            // long run (silence after a loud signal must read as silence).
            double exact = 0.0;
            for (const float r : meter.ring)
                exact += (double) r * r;
            meter.sumOfSquares = exact;
        }
    }

    // The count is capped at the ring size, so until the window fills the mean divides by the
    // samples seen so far. For example, 100 samples into a 4800-sample window divide by 100, not
    // by 4800.
    meter.count = (int) std::min ((long long) meter.count + n, (long long) size);
    // The sum is clamped at zero in case rounding drives it slightly negative. The 1e-10 floor
    // keeps log10 finite, so digital silence reads -200 dBFS.
    const double mean = std::max (meter.sumOfSquares, 0.0) / std::max (meter.count, 1);
    meter.levelDb.exchange ((float) (20.0 * std::log10 (std::sqrt (mean) + 1.0e-10)));
}

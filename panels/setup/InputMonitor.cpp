#include "panels/setup/InputMonitor.h"

#include <algorithm>
#include <cmath>

void InputMonitor::prepare (double sampleRate)
{
    // Keeps what was published: a device restart does not blank the read-out.
    const float level = meter.levelDb.load();
    meter.reset (std::max (1, (int) (0.5 * sampleRate)));
    meter.levelDb.store (level);
}

void InputMonitor::reset()
{
    if (! meter.ring.empty())
        meter.reset ((int) meter.ring.size());
    meter.levelDb.store (-120.0f);
    peak.store (-120.0f);
    clipped.store (false);
    spectrum.reset();
}

void InputMonitor::process (const float* samples, int n) noexcept
{
    if (samples == nullptr || n <= 0 || meter.ring.empty())
        return;

    updateRollingRms (meter, samples, n);
    spectrum.pushSamples (samples, n);

    float p = 0.0f;
    for (int i = 0; i < n; ++i)
        p = std::max (p, std::abs (samples[i]));

    if (p >= clipLevel)
        clipped.store (true);

    const float blockDb = 20.0f * std::log10 (p + 1.0e-10f);
    // The hold falls 0.5 dB per block but never below this block's own peak; floored at the
    // level of digital silence, so a long quiet run cannot run it away.
    peak.store (std::max ({ blockDb, peak.load() - 0.5f, -200.0f }));
}

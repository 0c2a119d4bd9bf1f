#include "panels/response/SpectrumAverage.h"

#include <algorithm>
#include <cmath>

namespace
{
double powerOf (float db) noexcept { return std::exp2 ((double) db * 0.33219280948873623); }   // 10^(dB / 10)
} // namespace

void SpectrumAverage::setMaxFrames (int newMaxFrames)
{
    maxFrames = std::max (1, newMaxFrames);
    if (isContinuous())
        ring.clear();
    else if (ring.size() > (size_t) maxFrames)
        ring.resize ((size_t) maxFrames);
    ring.shrink_to_fit();
    reset();
}

void SpectrumAverage::reset() noexcept
{
    frameCount = 0;
    oldest = 0;
    std::fill (sums.begin(), sums.end(), 0.0);
}

void SpectrumAverage::add (const std::vector<float>& spectrumDb)
{
    if (spectrumDb.size() != bins)
    {
        bins = spectrumDb.size();
        sums.assign (bins, 0.0);
        meanDb.assign (bins, 0.0f);
        ring.clear();
        reset();
    }

    bool sumAnew = false;
    std::vector<float>* slot = nullptr;   // the frame's place in the ring, windowed only
    if (! isContinuous())
    {
        // Frames are written in ring order; once the ring is full, the oldest is replaced.
        const size_t held = (size_t) frameCount;
        if (held < (size_t) maxFrames)
        {
            if (ring.size() <= held)
                ring.emplace_back();
            slot = &ring[held];
            ++frameCount;
        }
        else
        {
            slot = &ring[oldest];
            for (size_t k = 0; k < bins; ++k)
            {
                const double before = sums[k];
                sums[k] -= (double) (*slot)[k];
                // What is left of a sum a loud frame dominated is mostly its rounding.
                if (! (sums[k] > before * 1.0e-6))
                    sums[k] = -1.0;
            }
            oldest = (oldest + 1) % (size_t) maxFrames;
            sumAnew = oldest == 0;
        }
        slot->resize (bins);
    }
    else
    {
        ++frameCount;
    }

    const double scale = 1.0 / frameCount;
    for (size_t k = 0; k < bins; ++k)
    {
        // A held frame adds exactly what it will take away when it leaves.
        double power = powerOf (spectrumDb[k]);
        if (slot != nullptr)
            power = (double) ((*slot)[k] = (float) power);
        sums[k] = sumAnew || sums[k] < 0.0 ? ringPower (k) : sums[k] + power;
        meanDb[k] = (float) (10.0 * std::log10 (sums[k] * scale + 1.0e-30));
    }
}

double SpectrumAverage::ringPower (size_t k) const noexcept
{
    double sum = 0.0;
    for (int i = 0; i < frameCount; ++i)
        sum += (double) ring[(size_t) i][k];
    return sum;
}

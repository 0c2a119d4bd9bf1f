#include "panels/response/SpectrumAverage.h"

#include <algorithm>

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

    if (! isContinuous())
    {
        // Frames are written in ring order; once the ring is full, the oldest is replaced.
        const size_t held = (size_t) frameCount;
        std::vector<float>* slot;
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
                sums[k] -= (*slot)[k];
            oldest = (oldest + 1) % (size_t) maxFrames;
        }
        slot->assign (spectrumDb.begin(), spectrumDb.end());
    }
    else
    {
        ++frameCount;
    }

    const double scale = 1.0 / frameCount;
    for (size_t k = 0; k < bins; ++k)
    {
        sums[k] += spectrumDb[k];
        meanDb[k] = (float) (sums[k] * scale);
    }
}

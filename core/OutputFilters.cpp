#include "core/OutputFilters.h"

#include <algorithm>
#include <cmath>

namespace OutputFilters
{
void designPeaking (Biquad& s, float freqHz, float gainDb, float q, double sampleRate) noexcept
{
    if (std::abs (gainDb) < 0.05f)
    {
        s.b0 = 1.0f;
        s.b1 = s.b2 = s.a1 = s.a2 = 0.0f;
        return;
    }

    const float w0 = freqHz * 6.2831855f / (float) sampleRate;
    const float c = std::cos (w0), sn = std::sin (w0);
    const float A = std::pow (10.0f, gainDb / 40.0f);
    const float alpha = sn / (2.0f * q);
    const float a0 = 1.0f + alpha / A;
    s.b0 = (1.0f + alpha * A) / a0;
    s.b1 = -2.0f * c / a0;
    s.b2 = (1.0f - alpha * A) / a0;
    s.a1 = -2.0f * c / a0;
    s.a2 = (1.0f - alpha / A) / a0;
}

void designHighLowPass (Biquad& s, float freqHz, float q, double sampleRate, bool highPass) noexcept
{
    const float w0 = freqHz * 6.2831855f / (float) sampleRate;
    const float c = std::cos (w0), sn = std::sin (w0);
    const float alpha = sn / (2.0f * q);
    const float a0 = 1.0f + alpha;
    s.b0 = (highPass ? (1.0f + c) : (1.0f - c)) * 0.5f / a0;
    s.b1 = (highPass ? -(1.0f + c) : (1.0f - c)) / a0;
    s.b2 = s.b0;
    s.a1 = -2.0f * c / a0;
    s.a2 = (1.0f - alpha) / a0;
    s.resetState();
}

int sectionCount (int slopeDbPerOctave) noexcept
{
    return std::clamp (slopeDbPerOctave / 12, 1, maxCrossoverSections);
}

float sectionQ (CrossoverFilterType type, int i, int n) noexcept
{
    n = std::clamp (n, 1, maxCrossoverSections);
    i = std::clamp (i, 0, n - 1);

    if (type == 1)   // Butterworth of order 2n
        return 1.0f / (2.0f * std::cos ((float) (2 * i + 1) * 3.14159265f / (float) (4 * n)));

    if (type == 0)
    {
        // Linkwitz-Riley of n sections = Butterworth of order n, squared: -6.02 dB at
        // the corner for every slope (a flat Q of 0.7071 gives that only for n = 2).
        static const float lr[4][4] = { { 0.5f },
                                        { 0.70710677f, 0.70710677f },
                                        { 0.5f, 1.0f, 1.0f },
                                        { 0.5411961f, 1.306563f, 0.5411961f, 1.306563f } };
        return lr[n - 1][i];
    }

    static const float bessel[4][4] = { { 0.5774f },
                                        { 0.5219f, 0.8055f },
                                        { 0.506f, 0.5596f, 0.7109f },
                                        { 0.506f, 0.5596f, 0.7109f, 1.2258f } };
    return bessel[n - 1][i];
}
} // namespace OutputFilters

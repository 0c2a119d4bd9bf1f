#include "core/OutputFilters.h"

#include <algorithm>
#include <cmath>

namespace OutputFilters
{
namespace
{
void makeIdentity (Biquad& s) noexcept
{
    s.b0 = 1.0f;
    s.b1 = s.b2 = s.a1 = s.a2 = 0.0f;
}

// False for NaN and infinities too.
bool designable (float freqHz, float q, double sampleRate) noexcept
{
    return sampleRate > 0.0 && freqHz > 0.0f && q > 0.0f && std::isfinite (q) && std::isfinite (freqHz);
}

double highestCorner (double sampleRate) noexcept { return maxDesignRatio * sampleRate; }

// A corner of a few hertz puts the poles within a float rounding step of z = 1, where the
// rounded coefficients can land on or outside the unit circle. Both poles lie inside
// exactly when |a2| < 1 and |a1| < 1 + a2: move a1 and a2 inwards by whole steps.
void keepPolesInside (Biquad& s) noexcept
{
    if (s.a2 >= 1.0f)
        s.a2 = std::nextafter (1.0f, 0.0f);
    while (std::abs (s.a1) >= 1.0f + s.a2)
        s.a1 = std::nextafter (s.a1, 0.0f);
}
}

Coefficients peakingCoefficients (float freqHz, float gainDb, float q, double sampleRate) noexcept
{
    if (! (std::abs (gainDb) >= 0.05f) || ! designable (freqHz, q, sampleRate) || freqHz >= highestCorner (sampleRate))
        return {};

    // In double: in float the low bands lose their shape.
    const double w0 = freqHz * 6.283185307179586 / sampleRate;
    const double c = std::cos (w0), sn = std::sin (w0);
    const double A = std::pow (10.0, gainDb / 40.0);
    const double alpha = sn / (2.0 * q);
    const double a0 = 1.0 + alpha / A;
    Coefficients k;
    k.b0 = (1.0 + alpha * A) / a0;
    k.b1 = -2.0 * c / a0;
    k.b2 = (1.0 - alpha * A) / a0;
    k.a1 = k.b1;
    k.a2 = (1.0 - alpha / A) / a0;
    return k;
}

void designPeaking (Biquad& s, float freqHz, float gainDb, float q, double sampleRate) noexcept
{
    const auto k = peakingCoefficients (freqHz, gainDb, q, sampleRate);
    s.b0 = (float) k.b0;
    s.b1 = (float) k.b1;
    s.b2 = (float) k.b2;
    s.a1 = (float) k.a1;
    s.a2 = (float) k.a2;
    keepPolesInside (s);
}

void designHighLowPass (Biquad& s, float freqHz, float q, double sampleRate, bool highPass) noexcept
{
    s.resetState();
    if (! designable (freqHz, q, sampleRate) || (! highPass && freqHz >= highestCorner (sampleRate)))
    {
        makeIdentity (s);
        return;
    }
    freqHz = (float) std::min ((double) freqHz, highestCorner (sampleRate));

    const double w0 = freqHz * 6.283185307179586 / sampleRate;
    const double c = std::cos (w0), sn = std::sin (w0);
    const double alpha = sn / (2.0 * q);
    const double a0 = 1.0 + alpha;
    // 1 - cos w0 as 2 sin^2 (w0 / 2): the difference loses every digit at a low corner.
    const double oneMinusC = 2.0 * std::pow (std::sin (w0 / 2.0), 2.0);
    const double onePlusC = 2.0 - oneMinusC;
    s.b0 = (float) ((highPass ? onePlusC : oneMinusC) * 0.5 / a0);
    s.b1 = (float) ((highPass ? -onePlusC : oneMinusC) / a0);
    s.b2 = s.b0;
    s.a1 = (float) (-2.0 * c / a0);
    s.a2 = (float) ((1.0 - alpha) / a0);
    keepPolesInside (s);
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

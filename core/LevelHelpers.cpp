/*
 * Converts levels between percent, gain and dB, names level units, spaces band centres and
 * interpolates across them in log frequency, and processes phase per bin. Percent is a
 * squared-amplitude scale, so gainToPercent undoes levelPercentToDb's square. The phase functions
 * take bins evenly spaced from 0 Hz to half the sample rate.
 */
#include "core/LevelHelpers.h"

#include <algorithm>
#include <cmath>

float levelPercentToDb (double percent)
{
    const double x = juce::jlimit (0.0, 1.0, percent / 100.0);
    // Percent is clamped to 0..1 and squared: 50% gives 0.25, and 20·log10(0.25) ≈ -12 dB. Zero is
    // floored at -100 dB.
    const float y = (float) (x * x);
    if (y > 0.0f)
        return std::max (20.0f * std::log10 (y), -100.0f);
    return -100.0f;
}

juce::String formatLevelPercent (double percent)
{
    const auto whole = juce::String ((long long) std::trunc (percent));
    const float db = levelPercentToDb (percent);
    // Since 40·log10 x = -99 near 0.34%, anything quieter reads as mute. The percent shown is
    // truncated, but the dB comes from the exact value.
    if (db <= -99.0f)
        return whole + "%  mute";
    return whole + "%  " + juce::String (db, 1) + " dB";
}

double gainToPercent (double gain)
{
    // Gain 0.25 gives 50%. Negative gain counts as 0, and gain above 1 caps at 100%.
    return juce::jlimit (0.0, 100.0, 100.0 * std::sqrt (std::max (gain, 0.0)));
}

juce::String micLevelUnit (bool calibrated, const juce::String& calibratedUnit)
{
    if (calibrated)
        return calibratedUnit;
    // What follows "dB" stays (a weighting in brackets); "SPL" is what a raw level is not.
    const auto rest = calibratedUnit.fromFirstOccurrenceOf ("dB", false, false).replace ("SPL", "").trim();
    // "dB SPL (A)" leaves "(A)" and gives "dBFS(A)". A unit without "dB" gives plain "dBFS".
    return "dBFS" + rest;
}

std::vector<float> bandCentreFrequencies (int numBands)
{
    if (numBands == 31)
    {
        static const std::vector<float> iso { 20.0f, 25.0f, 31.5f, 40.0f, 50.0f, 63.0f, 80.0f, 100.0f,
                                              125.0f, 160.0f, 200.0f, 250.0f, 315.0f, 400.0f, 500.0f,
                                              630.0f, 800.0f, 1000.0f, 1250.0f, 1600.0f, 2000.0f, 2500.0f,
                                              3150.0f, 4000.0f, 5000.0f, 6300.0f, 8000.0f, 10000.0f,
                                              12500.0f, 16000.0f, 20000.0f };
        return iso;
    }

    // Any count other than 31 is spaced evenly in log frequency from 20 Hz to 20 kHz. Four bands
    // give 20, 200, 2000 and 20000 Hz, one band gives 20 Hz, and zero or fewer give none.
    std::vector<float> f ((size_t) std::max (numBands, 0));
    for (int i = 0; i < numBands; ++i)
        f[(size_t) i] = numBands == 1 ? 20.0f
                                      : 20.0f * std::pow (1000.0f, (float) i / (float) (numBands - 1));
    return f;
}

float smoothCurveDb (const std::vector<float>& centres, const std::vector<float>& gains, float f)
{
    const size_t n = std::min (centres.size(), gains.size());
    if (n == 0)
        return 0.0f;
    // Centres must ascend. Frequencies at or below the first centre, and NaN, take the first gain;
    // those at or past the last centre take the last gain.
    if (! (f > centres[0]))
        return gains[0];
    if (f >= centres[n - 1])
        return gains[n - 1];

    const auto j = (size_t) (std::lower_bound (centres.begin() + 1, centres.begin() + (long) n, f) - centres.begin());
    const double lower = std::log ((double) centres[j - 1]);
    const double span = std::log ((double) centres[j]) - lower;
    const double u = span > 1e-6 ? std::clamp ((std::log ((double) f) - lower) / span, 0.0, 1.0) : 0.0;
    // Smoothstep in log frequency: for 100 Hz at 0 dB and 1000 Hz at 6 dB, 316 Hz gives u = 0.5
    // and 3 dB.
    return (float) (gains[j - 1] + (gains[j] - gains[j - 1]) * u * u * (3.0 - 2.0 * u));
}

float frequencyAtIndex (const std::vector<float>& centres, float index)
{
    const size_t n = centres.size();
    if (n == 0)
        return 0.0f;
    if (! (index > 0.0f))
        return centres[0];
    if (index >= (float) (n - 1))
        return centres[n - 1];
    // Index 1.5 between centres 100 and 1000 gives about 316 Hz.
    const auto j = (size_t) index;
    const double u = (double) index - (double) j;
    return (float) std::exp (std::log ((double) centres[j]) + u * (std::log ((double) centres[j + 1]) - std::log ((double) centres[j])));
}

void compensatePhaseDelay (std::vector<float>& phase, double fs, double delayMs)
{
    const auto n = phase.size();
    if (n == 0 || fs <= 0.0)
        return;

    // At 48 kHz over 1024 bins, d ≈ 23.4 Hz, and a 1 ms delay adds 843.75° at bin 100.
    const double d = fs / 2.0 / (double) n;
    const double t = delayMs / 1000.0;
    for (size_t i = 0; i < n; ++i)
    {
        double v = std::fmod ((double) i * d * 360.0 * t + (double) phase[i] + 180.0, 360.0);
        // Adding 180 before fmod and removing it after wraps the phase into [-180, 180). fmod can
        // return a negative, which this corrects.
        if (v < 0.0)
            v += 360.0;
        phase[i] = (float) (v - 180.0);
    }
}

void smoothPhase (std::vector<float>& phase, double fs, float width, const std::vector<float>* weights)
{
    PhaseSmoothingScratch scratch;
    smoothPhase (phase, fs, width, weights, scratch);
}

void smoothPhase (std::vector<float>& phase, double fs, float width, const std::vector<float>* weights,
                  PhaseSmoothingScratch& scratch)
{
    const int n = (int) phase.size();
    if (width <= 0.0f || n < 4 || fs <= 0.0)
        return;

    constexpr double pi = 3.141592653589793;
    const double d = (fs / 2.0) / n;
    // R equals n, so the M points run geometrically from bin 1 to bin n, clamped to n-1. With 1024
    // bins and width 1/3, s = 30 and M = 64.
    const double R = (fs / 2.0) / d;
    const double s = (1.0 / width) * std::log2 (R);
    const int M = std::max (64, (int) s);

    auto& C = scratch.cosines;
    auto& S = scratch.sines;
    C.resize ((size_t) M);
    S.resize ((size_t) M);
    for (int i = 0; i < M; ++i)
    {
        const double g = std::pow (R, (double) i / (double) (M - 1));
        const int b = juce::jlimit (0, n - 1, (int) ((g * d) / d));
        const double a = phase[(size_t) b] * pi / 180.0;
        double w = 1.0;
        // Weighted unit vectors average without wrap-around. Bins past the end of the weights
        // count fully.
        if (weights != nullptr && b < (int) weights->size())
            w = juce::jlimit (0.0, 1.0, (double) (*weights)[(size_t) b]);
        C[(size_t) i] = w * std::cos (a);
        S[(size_t) i] = w * std::sin (a);
    }

    // With M = 64 and s = 30, h is 1, giving a 3-point window over i-h..i+h that shrinks at the
    // ends.
    const int h = std::max (1, (int) ((M / s) * 0.5));
    auto& Cm = scratch.meanCosines;
    auto& Sm = scratch.meanSines;
    Cm.resize ((size_t) M);
    Sm.resize ((size_t) M);
    double sumC = 0.0, sumS = 0.0;
    int count = 0;
    for (int k = 0; k < std::min (h, M); ++k)
    {
        sumC += C[(size_t) k];
        sumS += S[(size_t) k];
        ++count;
    }
    for (int i = 0; i < M; ++i)
    {
        if (i + h < M)
        {
            sumC += C[(size_t) (i + h)];
            sumS += S[(size_t) (i + h)];
            ++count;
        }
        if (i - h - 1 >= 0)
        {
            sumC -= C[(size_t) (i - h - 1)];
            sumS -= S[(size_t) (i - h - 1)];
            --count;
        }
        Cm[(size_t) i] = sumC / count;
        Sm[(size_t) i] = sumS / count;
    }

    auto& out = scratch.smoothed;
    out.assign (phase.begin(), phase.end());
    for (int k = 1; k < n; ++k)
    {
        const double pos = std::log ((k * d) / d) / std::log (R) * (M - 1);
        const int j = juce::jlimit (0, M - 2, (int) pos);
        const double u = pos - j;
        const double c = (1.0 - u) * Cm[(size_t) j] + u * Cm[(size_t) j + 1];
        const double sn = (1.0 - u) * Sm[(size_t) j] + u * Sm[(size_t) j + 1];
        // Bin 0, and any bin whose averaged vector is near zero, keeps its own phase.
        if (std::abs (c) < 1e-12 && std::abs (sn) < 1e-12)
            continue;
        out[(size_t) k] = (float) (std::atan2 (sn, c) * 180.0 / pi);
    }
    std::copy (out.begin(), out.end(), phase.begin());
}

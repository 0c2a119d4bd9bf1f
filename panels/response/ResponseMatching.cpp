#include "panels/response/ResponseMatching.h"

#include "core/LevelHelpers.h"
#include "core/DspCommon.h"

#include <algorithm>
#include <cmath>

namespace
{
// Index of a fractional bin position truncated toward zero and clamped into [lowest, n - 1];
// clamped before the conversion so huge or NaN positions stay defined.
int clampedBin (double position, int lowest, int n)
{
    if (! (position >= (double) lowest))
        return lowest;
    if (position >= (double) (n - 1))
        return n - 1;
    return (int) position;
}

// 10^(dB / 10) as 2^(dB log2 10 / 10) to about 2e-7 (1e-6 dB): a fraction of the cost of pow
// for the tens of thousands of bins every live tick converts.
float powerOf (float db) { return velq::dsp::fastExp2 (db * 0.332192809f); }

// 10 log10 of the mean power of bins lo..hi.
float meanPowerDb (const std::vector<float>& spectrum, int lo, int hi)
{
    if (lo > hi)
        std::swap (lo, hi);
    double sum = 0.0;
    for (int k = lo; k <= hi; ++k)
        sum += powerOf (spectrum[(size_t) k]);
    return (float) (10.0 * std::log10 (sum / (hi - lo + 1) + 1.0e-20));
}
} // namespace

float interpolateTable (const std::vector<float>& xs, const std::vector<float>& ys, float x)
{
    if (xs.empty() || xs.size() != ys.size())
        return 0.0f;
    if (x <= xs.front())
        return ys.front();
    if (x >= xs.back())
        return ys.back();

    const auto k = (size_t) (std::lower_bound (xs.begin(), xs.end(), x) - xs.begin());
    const float x0 = xs[k - 1], x1 = xs[k];
    const float t = x1 > x0 ? (x - x0) / (x1 - x0) : 0.0f;
    return ys[k - 1] + (ys[k] - ys[k - 1]) * t;
}

float bandAverageDb (const std::vector<float>& spectrum, double binWidth, float centreHz, float widthOctaves)
{
    if (spectrum.empty() || ! (binWidth > 0.0))
        return 0.0f;
    const int n = (int) spectrum.size();
    const int lo = clampedBin (std::pow (2.0, -widthOctaves / 2.0) * centreHz / binWidth, 0, n);
    const int hi = clampedBin (std::pow (2.0, widthOctaves / 2.0) * centreHz / binWidth, 0, n);
    return meanPowerDb (spectrum, lo, hi);
}

float targetMatchScore (const std::vector<float>& spectrum, double sampleRate, const TargetFunction& target)
{
    if (spectrum.empty() || ! (sampleRate > 0.0))
        return 0.0f;
    const int n = (int) spectrum.size();
    const double binWidth = sampleRate * 0.5 / n;
    const float ref = bandAverageDb (spectrum, binWidth, 1000.0f, 1.0f / 3.0f);
    const float t0 = target (1000.0f);

    double sum = 0.0;
    for (int i = 0; i <= 60; ++i)
    {
        const double f = 100.0 * std::pow (100.0, i / 60.0);
        const double q = f / binWidth;
        const int k = clampedBin (q, 0, n);
        const int k2 = std::min (k + 1, n - 1);
        const double m = spectrum[(size_t) k] + (spectrum[(size_t) k2] - spectrum[(size_t) k]) * (q - k);
        const double d = (m - ref) - ((double) target ((float) f) - t0);
        sum += d * d;
    }

    const double score = 100.0 - 8.333333 * std::sqrt (sum / 61.0);
    if (! std::isfinite (score))
        return 0.0f;
    return (float) std::clamp (score, 0.0, 100.0);
}

double deviationBandMean (const std::vector<float>& values, double binWidth, float centreHz)
{
    const int n = (int) values.size();
    if (n == 0 || ! (binWidth > 0.0))
        return 0.0;
    const int c = clampedBin ((double) centreHz / binWidth, std::min (1, n - 1), n);
    const int h = std::max (1, (int) (0.08 * c));
    const int lo = std::max (c - h, 0), hi = std::min (c + h, n - 1);
    double sum = 0.0;
    for (int k = lo; k <= hi; ++k)
        sum += values[(size_t) k];
    return sum / (hi - lo + 1);
}

const std::array<float, numDeviationBands>& deviationBandCentres()
{
    static const auto centres = []
    {
        std::array<float, numDeviationBands> a {};
        const auto list = bandCentreFrequencies (numDeviationBands);
        std::copy (list.begin(), list.end(), a.begin());
        return a;
    }();
    return centres;
}

void bandDeviations (const std::vector<float>& spectrum, double binWidth, const TargetFunction& target,
                     std::array<float, numDeviationBands>& deviations)
{
    deviations.fill (0.0f);
    if (spectrum.size() < 4 || ! (binWidth > 0.0))
        return;

    const auto& centres = deviationBandCentres();
    std::array<double, numDeviationBands> levels {};
    size_t refBand = 0;
    for (size_t i = 0; i < centres.size(); ++i)
    {
        levels[i] = deviationBandMean (spectrum, binWidth, centres[i]);
        if (std::abs (std::log2 (centres[i] / 1000.0)) < std::abs (std::log2 (centres[refBand] / 1000.0)))
            refBand = i;
    }

    const float targetRef = target (centres[refBand]);
    for (size_t i = 0; i < centres.size(); ++i)
        deviations[i] = (float) ((levels[i] - levels[refBand]) - ((double) target (centres[i]) - targetRef));
}

std::vector<float> bandDeviations (const std::vector<float>& spectrum, double binWidth, const TargetFunction& target)
{
    std::array<float, numDeviationBands> deviations {};
    bandDeviations (spectrum, binWidth, target, deviations);
    return { deviations.begin(), deviations.end() };
}

namespace
{
// Calls cell (i, lo, hi) for every point of a logarithmic grid with the bins lo..hi of an
// n-bin spectrum that lie between the geometric midpoints to its neighbours.
template <typename Cell>
void forEachGridCell (const std::vector<float>& grid, double sampleRate, int n, Cell&& cell)
{
    const int g = (int) grid.size();
    const double binWidth = sampleRate * 0.5 / n;
    auto logF = [&] (int i) { return std::log ((double) grid[(size_t) std::clamp (i, 0, g - 1)]); };
    for (int i = 0; i < g; ++i)
    {
        const double here = logF (i);
        const double lower = i > 0 ? std::exp ((logF (i - 1) + here) / 2.0) : std::exp (here - (logF (i + 1) - here));
        const double upper = i < g - 1 ? std::exp ((here + logF (i + 1)) / 2.0) : std::exp (here + (here - logF (i - 1)));
        cell (i, clampedBin (lower / binWidth, 0, n), clampedBin (upper / binWidth, 0, n));
    }
}

// Prefix sums of the bins' powers: bins lo..hi sum to prefix[hi + 1] - prefix[lo]. The
// powers are taken in a loop of their own, which vectorises, before the running sum.
void powerPrefix (const std::vector<float>& spectrum, OctaveSmoothingScratch& scratch)
{
    const size_t n = spectrum.size();
    auto& powers = scratch.powers;
    powers.resize (n);
    for (size_t k = 0; k < n; ++k)
        powers[k] = powerOf (spectrum[k]);
    auto& prefix = scratch.prefix;
    prefix.resize (n + 1);
    double sum = 0.0;
    prefix[0] = 0.0;
    for (size_t k = 0; k < n; ++k)
        prefix[k + 1] = (sum += powers[k]);
}

// The bins around bin i (i >= 1) that fractional-octave smoothing averages: lo..hi, hi > lo,
// or none (false) where the width holds fewer than two bins and the bin stays as it is.
bool smoothingSpan (int i, int n, double down, double up, int& lo, int& hi)
{
    // The bins whose centres lie within the span: rounded inwards at both ends, so the span
    // stays centred on bin i where it holds only a few bins.
    lo = clampedBin (std::ceil (down * i), 1, n);
    hi = clampedBin (up * i, 1, n);
    return hi > lo;
}

// The mean power of bins lo..hi from their prefix sums; the difference of two large sums can
// round below 0 far under a loud region.
double spanPower (const std::vector<double>& prefix, int lo, int hi)
{
    return std::max (0.0, prefix[(size_t) hi + 1] - prefix[(size_t) lo]) / (hi - lo + 1) + 1.0e-20;
}
} // namespace

void resampleToGrid (const std::vector<float>& spectrum, double sampleRate, const std::vector<float>& grid,
                     std::vector<float>& out)
{
    out.assign (grid.size(), -200.0f);
    const int n = (int) spectrum.size();
    if (n == 0 || grid.empty() || ! (sampleRate > 0.0))
        return;
    forEachGridCell (grid, sampleRate, n, [&] (int i, int lo, int hi) { out[(size_t) i] = meanPowerDb (spectrum, lo, hi); });
}

std::vector<float> resampleToGrid (const std::vector<float>& spectrum, double sampleRate, const std::vector<float>& grid)
{
    std::vector<float> out;
    resampleToGrid (spectrum, sampleRate, grid, out);
    return out;
}

void smoothOctaveFraction (std::vector<float>& spectrum, double sampleRate, float widthOctaves)
{
    OctaveSmoothingScratch scratch;
    smoothOctaveFraction (spectrum, sampleRate, widthOctaves, scratch);
}

void smoothOctaveFraction (std::vector<float>& spectrum, double /*sampleRate*/, float widthOctaves,
                           OctaveSmoothingScratch& scratch)
{
    const int n = (int) spectrum.size();
    if (! (widthOctaves > 0.0f) || n < 4)
        return;

    powerPrefix (spectrum, scratch);
    const auto& prefix = scratch.prefix;

    const double down = std::pow (2.0, -widthOctaves / 2.0), up = std::pow (2.0, widthOctaves / 2.0);
    auto& smoothed = scratch.smoothed;
    smoothed.assign (spectrum.begin(), spectrum.end());
    for (int i = 1, lo, hi; i < n; ++i)
        if (smoothingSpan (i, n, down, up, lo, hi))
            smoothed[(size_t) i] = 3.01029996f * velq::dsp::fastLog2 ((float) spanPower (prefix, lo, hi));   // 10 log10
    std::copy (smoothed.begin(), smoothed.end(), spectrum.begin());
}

void smoothedOnGrid (const std::vector<float>& spectrum, double sampleRate, float widthOctaves,
                     const std::vector<float>& grid, std::vector<float>& out, OctaveSmoothingScratch& scratch)
{
    const int n = (int) spectrum.size();
    if (! (widthOctaves > 0.0f) || n < 4)
        return resampleToGrid (spectrum, sampleRate, grid, out);

    out.assign (grid.size(), -200.0f);
    if (grid.empty() || ! (sampleRate > 0.0))
        return;

    powerPrefix (spectrum, scratch);
    const auto& prefix = scratch.prefix;
    const double down = std::pow (2.0, -widthOctaves / 2.0), up = std::pow (2.0, widthOctaves / 2.0);
    // Each smoothed bin stays a power: no dB and back for every bin, one logarithm a point.
    const auto smoothedPower = [&] (int k)
    {
        int lo, hi;
        return k >= 1 && smoothingSpan (k, n, down, up, lo, hi) ? spanPower (prefix, lo, hi) : powerOf (spectrum[(size_t) k]);
    };
    forEachGridCell (grid, sampleRate, n, [&] (int i, int lo, int hi)
    {
        if (lo > hi)
            std::swap (lo, hi);
        double sum = 0.0;
        for (int k = lo; k <= hi; ++k)
            sum += smoothedPower (k);
        out[(size_t) i] = (float) (10.0 * std::log10 (sum / (hi - lo + 1) + 1.0e-20));
    });
}

float defaultLiveTarget (float frequencyHz)
{
    if (! (frequencyHz > 0.0f))
        return 0.0f;
    return -3.0f * std::log2 (std::max (frequencyHz, 2000.0f) / 2000.0f);
}

Passband findPassband (const std::vector<float>& spectrum, double binWidth, float dropDb)
{
    std::vector<float> levels;
    return findPassband (spectrum, binWidth, dropDb, levels);
}

const std::vector<float>& passbandGrid()
{
    static const std::vector<float> grid (deviationBandCentres().begin(), deviationBandCentres().end());
    return grid;
}

size_t usablePassbandBands (double sampleRate)
{
    const auto& grid = passbandGrid();
    size_t usable = 0;   // bands that lie wholly below half the sample rate
    while (usable < grid.size() && grid[usable] * std::exp2 (1.0f / 6.0f) < (float) (sampleRate * 0.5))
        ++usable;
    return usable;
}

bool passbandLevels (const std::vector<float>& spectrum, double binWidth, std::vector<float>& levels)
{
    if (spectrum.size() < 4 || ! (binWidth > 0.0))
        return false;
    const double sampleRate = binWidth * 2.0 * (double) spectrum.size();
    resampleToGrid (spectrum, sampleRate, passbandGrid(), levels);
    levels.resize (usablePassbandBands (sampleRate));
    return ! levels.empty();
}

bool bandPowerLevels (const std::vector<float>& spectrum, double binWidth, std::vector<float>& levels)
{
    if (! passbandLevels (spectrum, binWidth, levels))
        return false;
    // Each band's mean power per bin times the bins of the band (half-way to its neighbours
    // in log frequency).
    const auto& grid = passbandGrid();
    const auto centre = [&grid] (size_t i) { return std::log ((double) grid[std::min (i, grid.size() - 1)]); };
    for (size_t i = 0; i < levels.size(); ++i)
    {
        const double here = centre (i);
        const double lower = i > 0 ? (centre (i - 1) + here) / 2.0 : here - (centre (1) - here) / 2.0;
        const double upper = i + 1 < grid.size() ? (here + centre (i + 1)) / 2.0 : here + (here - centre (i - 1)) / 2.0;
        levels[i] += (float) (10.0 * std::log10 ((std::exp (upper) - std::exp (lower)) / binWidth));
    }
    return true;
}

bool inBandLevel (const float* levels, size_t count, float& levelDb)
{
    const auto band = passbandOfBands (levels, count);
    if (! band.found)
        return false;
    const auto& grid = passbandGrid();
    std::array<float, numDeviationBands> inBand {};
    size_t n = 0;
    for (size_t i = 0; i < std::min (count, grid.size()); ++i)
        if (band.contains (grid[i]))
            inBand[n++] = levels[i];
    if (n == 0)
        return false;
    // The median: a cabin mode or a crossover slope is a band or two of many, and moves it little.
    std::sort (inBand.begin(), inBand.begin() + (std::ptrdiff_t) n);
    levelDb = n % 2 == 1 ? inBand[n / 2] : 0.5f * (inBand[n / 2 - 1] + inBand[n / 2]);
    return true;
}

Passband findPassband (const std::vector<float>& spectrum, double binWidth, float dropDb, std::vector<float>& levels)
{
    if (! passbandLevels (spectrum, binWidth, levels))
        return {};
    return passbandOfBands (levels.data(), levels.size(), dropDb);
}

Passband passbandOfBands (const float* levels, size_t count, float dropDb)
{
    Passband band;
    const auto& grid = passbandGrid();
    count = std::min (count, grid.size());
    if (count == 0)
        return band;
    const float loudest = *std::max_element (levels, levels + count);
    if (! std::isfinite (loudest) || loudest <= -190.0f)
        return band;

    // The level the speaker plays at: the median of the bands near the loudest, so that a
    // resonance peak does not raise it and the stop bands do not lower it.
    std::array<float, numDeviationBands> near {};
    size_t numNear = 0;
    for (size_t i = 0; i < count; ++i)
        if (levels[i] >= loudest - 12.0f)
            near[numNear++] = levels[i];
    std::sort (near.begin(), near.begin() + (std::ptrdiff_t) numNear);
    const float playingLevel = near[numNear / 2];

    size_t first = count, last = 0;
    for (size_t i = 0; i < count; ++i)
        if (levels[i] >= playingLevel - dropDb)
        {
            first = std::min (first, i);
            last = i;
        }

    double power = 0.0;
    for (size_t i = first; i <= last; ++i)
        power += powerOf (levels[i]);
    band.found = true;
    band.lowHz = grid[first] * std::exp2 (-1.0f / 6.0f);
    band.highHz = grid[last] * std::exp2 (1.0f / 6.0f);
    band.levelDb = (float) (10.0 * std::log10 (power / (double) (last - first + 1) + 1.0e-20));
    return band;
}

#pragma once

// Families of measurements the EQ proposal is judged on, built in closed form apart from the
// program's own filters, and the proposal made from one as the screen makes it.

#include "panels/response/EQRecommendation.h"
#include "panels/response/ResponseMatching.h"
#include "tests/panels/response/PeakingFilterShapes.h"

#include <array>
#include <cmath>
#include <random>
#include <vector>

namespace velq::test
{
/** The bins of a measurement at 48 kHz: 8193 values 48000 / 16384 Hz apart (exact in binary). */
constexpr float proposalBinWidth = 48000.0f / 16384.0f;
constexpr int proposalBins = 8193;

/** A proposal as the screen makes it: the passband of the analysed measurement, the target
    aligned to the measurement's level over it. */
struct ScreenProposal
{
    std::vector<float> target;
    Passband playing;
    EQRecommendation::Proposal proposal;
};

inline ScreenProposal proposeAsTheScreen (const std::vector<float>& measured, const std::vector<float>& target, int bands,
                                          float minDb = 1.0f, float maxDb = 6.0f, float binWidth = proposalBinWidth)
{
    EQRecommendation::Limits l;
    l.maxBands = bands;
    l.minDb = minDb;
    l.maxDb = maxDb;
    l.playing = EQRecommendation::passbandOf (measured, binWidth);
    ScreenProposal s;
    s.playing = l.playing;
    s.target = EQRecommendation::alignTargetToPassband (target, measured, binWidth, l.playing);
    s.proposal = EQRecommendation::propose (measured, s.target, binWidth, l);
    return s;
}

/** `count` random responses drawn one after another from the seed, numBins values binWidth apart
    (bin i at i * binWidth Hz; bin 0 takes bin 1's): 3 to 14 peaks and dips of up to 7 dB, Q 0.7
    to 8, between 30 Hz and 16 kHz; every third (the first included) band-limited by 4th-order
    Butterworth roll-offs, the high-pass at 30 Hz to 1 kHz and the low-pass 2 to 7 octaves above. */
inline std::vector<std::vector<float>> randomResponses (unsigned seed, int count, int numBins = proposalBins,
                                                        float binWidth = proposalBinWidth)
{
    std::mt19937 rng (seed);
    std::uniform_int_distribution<int> features (3, 14);
    std::uniform_real_distribution<double> octave (std::log2 (30.0), std::log2 (16000.0)), gain (-7.0, 7.0), q (0.7, 8.0),
        corner (0.0, 1.0);
    std::vector<std::vector<float>> responses;
    for (int trial = 0; trial < count; ++trial)
    {
        std::vector<std::array<double, 3>> resonances ((size_t) features (rng));
        for (auto& r : resonances)
            r = { std::exp2 (octave (rng)), gain (rng), q (rng) };
        const bool limited = trial % 3 == 0;
        const double low = 30.0 * std::exp2 (5.0 * corner (rng)), high = low * std::exp2 (2.0 + 5.0 * corner (rng));
        std::vector<float> measured ((size_t) numBins);
        for (int i = 1; i < numBins; ++i)
        {
            const double f = i * (double) binWidth;
            double v = limited ? highPassDb (f, low, 4) + lowPassDb (f, high, 4) : 0.0;
            for (const auto& [f0, g, qq] : resonances)
                v += resonanceDb (f, f0, g, qq);
            measured[(size_t) i] = (float) v;
        }
        measured[0] = measured[1];
        responses.push_back (std::move (measured));
    }
    return responses;
}

/** A speaker beside its crossover: a Butterworth high-pass (or low-pass) of the order at the
    corner, and a cabin mode of Q 4 (modeDb, negative for a dip) where it plays. */
inline std::vector<float> modeBesideACrossover (bool highPass, double cornerHz, int order, double modeHz, double modeDb,
                                                int numBins = proposalBins, float binWidth = proposalBinWidth)
{
    std::vector<float> measured ((size_t) numBins);
    for (int i = 1; i < numBins; ++i)
    {
        const double f = i * (double) binWidth;
        measured[(size_t) i] = (float) ((highPass ? highPassDb (f, cornerHz, order) : lowPassDb (f, cornerHz, order))
                                        + resonanceDb (f, modeHz, modeDb, 4.0));
    }
    measured[0] = measured[1];
    return measured;
}
/** A response on those bins from a closed form in frequency (f > 0; bin 0 takes bin 1's). */
template <typename Shape>
std::vector<float> responseOf (Shape shape)
{
    std::vector<float> r ((size_t) proposalBins);
    for (size_t i = 1; i < r.size(); ++i)
        r[i] = (float) shape ((double) i * proposalBinWidth);
    r[0] = r[1];
    return r;
}

/** The flat and the "Harman In-Car" targets on those bins. */
inline const std::vector<float>& flatTarget()
{
    static const std::vector<float> t ((size_t) proposalBins, 0.0f);
    return t;
}

inline const std::vector<float>& harmanTarget()
{
    static const auto t = EQRecommendation::targetPerBin (EQRecommendation::harmanInCar, proposalBins, proposalBinWidth, {}, {});
    return t;
}
} // namespace velq::test

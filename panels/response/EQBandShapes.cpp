/*
 * Decides whether a candidate's centre shows cause for a band, maps a gain's size to its class, Q
 * and note, and evaluates a peaking section's power gain in dB at points given by phi. ShapeTable
 * samples each class's curve once around 1 kHz at a typical gain, divided by that gain, so
 * tableShapeOf reads a candidate's approximate per-dB shape by grid offset from its centre.
 */
#include "panels/response/EQBandShapes.h"

#include "core/CrossoverChain.h"
#include "core/OutputFilters.h"

#include <algorithm>
#include <cmath>

namespace EQRecommendation
{
namespace
{
// 10 log10 (x) = dbPerNeper ln (x): the natural log is the quicker of the two.
constexpr double dbPerNeper = 4.342944819032518;
} // namespace

bool causeAt (double sign, double deviationDb, double minDb)
{
    // With minDb 2, a boost needs at least 1.0 dB short of target; a cut needs only any excess
    // over it.
    return sign > 0.0 ? deviationDb >= 0.5 * minDb : deviationDb < 0.0;
}

bool callsForABand (const Candidate& c, double deviationAtCentre, double minDb)
{
    return std::abs (c.deviation) >= minDb && causeAt (c.deviation > 0.0f ? 1.0 : -1.0, deviationAtCentre, minDb);
}

// Bounds belong to the lower class: 3.0 is class 0 and 6.0 class 1, matching bandWithGain's
// thresholds.
int classOf (double size) { return size > 6.0 ? 2 : size > 3.0 ? 1 : 0; }

EQBand bandWithGain (float frequency, float gainDb)
{
    const float size = std::abs (gainDb);
    if (size > 6.0f)
        return { frequency, gainDb, 2.0f, "Major correction" };
    if (size > 3.0f)
        return { frequency, gainDb, 1.5f, "Moderate" };
    return { frequency, gainDb, 1.0f, "Minor" };
}

double phiAt (double hz, double sampleRate)
{
    const double s = std::sin (3.141592653589793 * hz / sampleRate);
    return 4.0 * s * s;
}

void bandCurveDb (float frequency, float gainDb, float q, const std::vector<double>& phi, double sampleRate, double* out,
                  size_t from, size_t to)
{
    // From the design's double coefficients, in double: the float section's rounding would move
    // a band's far skirt in steps as its gain moves, which a fit held by two limits magnifies.
    const auto terms = CrossoverChain::powerGainTerms (OutputFilters::peakingCoefficients (frequency, gainDb, q, sampleRate));
    for (size_t c = from; c < std::min (to, phi.size()); ++c)
        out[c] = dbPerNeper * std::log (std::max (1.0e-20, terms.at (phi[c])));
}

ShapeTable::ShapeTable (double sampleRate)
{
    std::vector<double> around;
    // o runs -384..384, giving 769 points spanning four octaves each side of 1 kHz.
    for (int o = -reach; o <= reach; ++o)
    {
        const double s = std::sin (3.141592653589793 * 1000.0 * std::exp2 (o / pointsPerOctave) / sampleRate);
        around.push_back (4.0 * s * s);
    }
    constexpr float typical[] = { 2.0f, 4.5f, 8.0f };
    for (int c = 0; c < gainClassCount; ++c)
    {
        perClass[(size_t) c].resize (around.size());
        bandCurveDb (1000.0f, typical[c], gainClasses[c].q, around, sampleRate, perClass[(size_t) c].data());
        // Dividing by the typical gain gives the curve per dB of size, later scaled by
        // TableShape's sign.
        for (auto& v : perClass[(size_t) c])
            v /= typical[c];
    }
}

TableShape tableShapeOf (const Candidate& c, double firstHz, const ShapeTable& table)
{
    // The centre is the nearest grid point: a candidate at twice firstHz lands on point 96.
    return { std::lround (std::log2 (c.frequency / firstHz) * pointsPerOctave), c.deviation > 0.0f ? 1.0 : -1.0,
             &table.perClass[(size_t) classOf (std::abs (c.deviation))] };
}
} // namespace EQRecommendation

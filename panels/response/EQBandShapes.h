#pragma once

// The shapes of the EQ proposal's bands: where a band may go (a candidate), the classes of
// gain with their Q and note, a band's peaking section in dB at the proposal's points (designed
// as the equaliser's own sections are), and a table of typical shapes for a quick first look.

#include "panels/response/EQRecommendation.h"

#include <array>
#include <cstddef>
#include <functional>
#include <limits>
#include <vector>

namespace EQRecommendation
{
// No band is centred below or above these: an equaliser's band there would act on what is
// barely heard, or on where a measurement falls towards half its rate.
constexpr float lowestBandHz = 30.0f;
constexpr float highestBandHz = 18000.0f;

/** Whether a band may lie at a bin for a deviation of that sign there. */
using BandPlace = std::function<bool (int bin, float deviationDb)>;

/** Where a band may be centred: a measured bin, its frequency and the deviation (target -
    measured, dB) the band would correct there. */
struct Candidate
{
    int bin;
    float frequency;
    float deviation;
    bool narrow = false;   ///< the reading's own peak or dip, narrower than the smooth curve's bumps
    /** How far its feature stands clear of the threshold against the reading's noise (1: no noise
        could have made or unmade it). A band from a feature near it takes little beyond Min,
        so a reading that just misses the feature lacks little. */
    float certainty = 1.0f;
};

/** Whether the measurement shows a cause for a band at its centre, given the deviation there
    (target - reading, dB): a boost needs the response at least half of Min short of the target,
    a cut needs it over the target. Every band of a proposal has one. */
bool causeAt (double sign, double deviationDb, double minDb);

/** Whether a candidate calls for a band: its deviation (what it would correct) stands Min or
    more off the target, and the reading shows a cause at its centre (deviationAtCentre). The
    one place a candidate's size is read against Min. */
bool callsForABand (const Candidate& c, double deviationAtCentre, double minDb);

/** The Q of each class of gain and where the class begins and ends (dB). */
struct GainClass
{
    float q;
    double lowDb, highDb;
};
constexpr GainClass gainClasses[] = { { 1.0f, 0.0, 3.0 }, { 1.5f, 3.0, 6.0 }, { 2.0f, 6.0, 1.0e9 } };
constexpr int gainClassCount = 3;

/** The class of a gain's size (dB): 0 up to 3 dB, 1 up to 6 dB, 2 beyond. */
int classOf (double size);

/** A band of the given gain at f, its Q and note by the size of the gain: the larger the
    correction, the narrower the band. */
EQBand bandWithGain (float frequency, float gainDb);

// The points a proposal is fitted and judged at: fine enough that a band of Q 2 changes by
// ~0.2 dB at most between neighbours.
constexpr double pointsPerOctave = 96.0;

/** 4 sin^2 (w / 2) at a frequency: what a section's power gain is read from. */
double phiAt (double hz, double sampleRate);

/** A band's peaking section, designed as the equaliser's (read from the design's double
    coefficients, so it moves smoothly with the gain), in dB at points given by their phi
    (phiAt), for the points from..to-1. */
void bandCurveDb (float frequency, float gainDb, float q, const std::vector<double>& phi, double sampleRate, double* out,
                  size_t from = 0, size_t to = std::numeric_limits<size_t>::max());

/** A band's curve per dB of size at offsets of whole grid steps from its centre, one per
    class, read at a typical size: a quick first look at whether a candidate could help. */
struct ShapeTable
{
    static constexpr int reach = (int) (4 * pointsPerOctave);
    std::array<std::vector<double>, gainClassCount> perClass;

    explicit ShapeTable (double sampleRate);
};

/** A candidate's band per dB of size from the table: where its centre lies on the judged
    points, and its signed curve. */
struct TableShape
{
    long centre = 0;
    double sign = 1.0;
    const std::vector<double>* values = nullptr;

    double at (long point) const
    {
        const long o = point - centre + ShapeTable::reach;
        return o >= 0 && o < (long) values->size() ? sign * (*values)[(size_t) o] : 0.0;
    }
};

/** The table's shape of a candidate on points pointsPerOctave apart from firstHz, of the class
    its deviation asks for (whatever Max: a limit that binds nothing changes nothing). */
TableShape tableShapeOf (const Candidate& c, double firstHz, const ShapeTable& table);
} // namespace EQRecommendation

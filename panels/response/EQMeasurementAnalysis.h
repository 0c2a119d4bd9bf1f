#pragma once

// How the EQ proposal reads a measurement, whatever a screen shows: the one analysis (a rough
// measurement through its smoothing over a sixth of an octave), where the speaker plays and
// which part of that is judged, where its crossover slopes lie, and the target's level.
// The public entry points (analysed, passbandOf, alignTargetToPassband) are declared in
// EQRecommendation.h; this header holds what the other units of the proposal share.

#include "panels/response/ResponseMatching.h"

#include <optional>
#include <vector>

namespace EQRecommendation
{
// The one analysis a proposal's passband and target level are read from: power means over a
// sixth of an octave, the finest detail a band of Q 2 or less can shape.
constexpr float analysisOctaves = 1.0f / 6.0f;
// A measurement whose bins scatter around that analysis by more than this (the median, in dB)
// is rough (unsmoothed: noise, a comb of reflections) and is read through it; a smoother one
// (one already smoothed that finely, say) is read on its own bins, which are that analysis
// already: smoothing it again would blunt its peaks further.
constexpr float roughScatterDb = 0.6f;

// A crossover slope: the outer third of an octave of where the speaker plays, and beyond.
// There the target is not chased: no boost is centred on it, a cut's skirt may lower it
// freely, and beyond the passband nothing is raised more than slopeRiseDb (that would push a
// speaker past its crossover).
constexpr double slopeOctaves = 1.0 / 3.0;
constexpr double slopeRiseDb = 0.5;

/** Where a proposal is fitted and judged: where the speaker plays, within what is heard
    (20 Hz .. 20 kHz; beyond, a measurement falls towards half its rate, which no band could
    bring up and none should chase) and the measured bins. */
struct Span
{
    double lowHz = 0.0, highHz = 0.0;
    bool isEmpty() const noexcept { return ! (highHz > lowHz); }
};

/** The span judged for a measurement of numBins values binWidth Hz apart. */
Span judgedSpan (const Passband& playing, int numBins, float binWidth);

/** Whether a frequency lies on a crossover slope of where the speaker plays (never when no
    passband was found). */
bool onSlope (const Passband& playing, double hz);

/** The level of a list of differences (measurement minus target, in dB) that no one feature
    moves: from their median, two means weighted by Tukey's biweight over a band of three
    standard deviations of the bulk (never under 3 dB), so a deep dip or a tall peak weighs
    nothing, and a point near the band's edge only a little. */
double levelOfDifferences (std::vector<double> differences);

/** The value of a list per bin at any frequency: linear between the bins, ends held. */
double valueAt (const std::vector<float>& perBin, float binWidth, double hz);

/** Where the measurement's bins scatter around its smoothing over a sixth of an octave (the
    median scatter between lowHz and highHz beyond roughScatterDb: an unsmoothed measurement,
    noise or a comb of reflections, detail no band of Q 2 or less can shape), that smoothing
    (in power, as the screens smooth): a proposal reads what a band can correct, not the bins'
    noise. Nothing for a smooth measurement, or one with holes (its smoothing spreads them). */
std::optional<std::vector<float>> smoothingOfARoughMeasurement (const std::vector<float>& measuredDb, float binWidth,
                                                                double lowHz, double highHz);
} // namespace EQRecommendation

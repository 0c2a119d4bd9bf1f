/*
 * Names the built-in target curves, evaluates each as a piecewise shape in dB over frequency, and
 * builds a whole curve on a grid as that shape, or the editor's custom curve, plus a tilt about 1
 * kHz. computeTargetCurve checks the id against the name table before evaluating anything.
 * targetCurveGrid supplies a 301-point logarithmic grid from 20 Hz to 20 kHz.
 */
#include "panels/response/TargetCurves.h"

#include "core/LevelHelpers.h"

#include <algorithm>
#include <cmath>

// The bound of 11 has to match the entries listed, and isTargetCurveId searches this table, so a
// curve missing from it cannot be computed.
const TargetCurveName targetCurveNames[11] = {
    { TargetCurveId::harmanInCar,  "Harman In-Car (default)" },
    { TargetCurveId::harman2015,   "Harman In-Car 2015" },
    { TargetCurveId::harman2018,   "Harman In-Car 2018" },
    { TargetCurveId::flat,         "Flat" },
    { TargetCurveId::houseCurve,   "House Curve (-1dB/oct)" },
    { TargetCurveId::bassBoost,    "Bass Boost (+3dB)" },
    { TargetCurveId::vShape,       "V-Shape (Smiley)" },
    { TargetCurveId::bruelKjaer,   "Bruel & Kjaer (1974)" },
    { TargetCurveId::diffuseField, "Diffuse Field (IEC 60318-4)" },
    { TargetCurveId::xCurve,       "X Curve (ISO 2969)" },
    { TargetCurveId::custom,       "Custom (Editable)" },
};

std::vector<float> targetCurveGrid()
{
    std::vector<float> grid (301);
    // Points share one ratio, about 1.023 per step: point 150 is 20 × 31.6 ≈ 632 Hz and point 300
    // is 20 kHz.
    for (size_t i = 0; i < grid.size(); ++i)
        grid[i] = (float) (20.0 * std::pow (1000.0, (double) i / 300.0));
    return grid;
}

float customCurveDb (const std::vector<float>& centres, const std::vector<float>& gains, float f)
{
    // The curve the editor draws, so the curve applied is the one the installer sees.
    return smoothCurveDb (centres, gains, f);
}

namespace
{
// A bass term that rises by dbPerDecade below the corner, starting from the
// ramp's level there so the curve does not step at the corner.
double bassBelow (double corner, double rampTopDb, double dbPerDecade, double f)
{
    // With a corner of 60 Hz, a 2 dB ramp top and 3 dB per decade, 6 Hz reads 2 + 3 × 1 = 5 dB.
    return rampTopDb + dbPerDecade * std::log10 (corner / f);
}

// The Harman in-car shape, which the bass-boost curve builds on.
double harmanInCar (double f)
{
    if (f < 60.0)     return bassBelow (60.0, 2.0, 3.0, f);
    // The level falls linearly from 2 dB at 60 Hz to 0 at 200 Hz, meeting the bass term's 2 dB at
    // the corner.
    if (f < 200.0)    return 2.0 * (1.0 - (f - 60.0) / 140.0);
    if (f < 2000.0)   return 0.0;
    if (f < 10000.0)  return -3.0 * (f - 2000.0) / 8000.0;
    // Above 10 kHz the level continues from -3 dB at 6 dB per 10 kHz, reaching -9 dB at 20 kHz.
    return -3.0 - 6.0 * (f - 10000.0) / 10000.0;
}
}

float targetCurveShapeDb (TargetCurveId id, float frequency)
{
    const double f = frequency;
    if (f <= 0.0)
        return 0.0f;   // keeps the logarithms finite; the grid never goes there

    switch (id)
    {
        case TargetCurveId::harmanInCar:
            return (float) harmanInCar (f);

        case TargetCurveId::harman2018:
            if (f < 100.0)    return (float) bassBelow (100.0, 2.5, 2.5, f);
            if (f < 300.0)    return (float) (2.5 * (1.0 - (f - 100.0) / 200.0));
            if (f < 2000.0)   return 0.0f;
            if (f < 12000.0)  return (float) (-4.0 * (f - 2000.0) / 10000.0);
            return (float) (-4.0 - 8.0 * (f - 12000.0) / 8000.0);

        case TargetCurveId::flat:
            return 0.0f;

        case TargetCurveId::bassBoost:
            // Adds 3 dB per octave below 200 Hz on top of the Harman shape, so 50 Hz reads about
            // 2.24 + 6 ≈ 8.2 dB.
            return (float) (harmanInCar (f) + (f < 200.0 ? 3.0 * std::log2 (200.0 / f) : 0.0));

        case TargetCurveId::bruelKjaer:
            if (f < 100.0)   return 3.0f;
            if (f < 1000.0)  return (float) (3.0 * (1.0 - (f - 100.0) / 900.0));
            if (f < 3000.0)  return 0.0f;
            return (float) (-10.0 * (f - 3000.0) / 17000.0);

        case TargetCurveId::diffuseField:
            if (f < 1000.0)  return 0.0f;
            if (f < 3000.0)  return (float) (7.0 * (f - 1000.0) / 2000.0);
            if (f < 8000.0)  return (float) (7.0 - 7.0 * (f - 3000.0) / 5000.0);
            // Beyond 8 kHz the level falls 3 dB per octave from 0 dB, where the 3-8 kHz ramp ends,
            // so the curve does not step.
            return (float) (-3.0 * std::log2 (f / 8000.0));

        case TargetCurveId::xCurve:
            return f <= 2000.0 ? 0.0f : (float) (-3.0 * std::log2 (f / 2000.0));

        case TargetCurveId::harman2015:
            if (f < 80.0)    return (float) bassBelow (80.0, 2.0, 2.0, f);
            if (f < 250.0)   return (float) (2.0 * (1.0 - (f - 80.0) / 170.0));
            if (f < 2000.0)  return 0.0f;
            return (float) (-2.0 * std::log2 (f / 2000.0));

        case TargetCurveId::houseCurve:
            return f <= 500.0 ? 0.0f : (float) -std::log2 (f / 500.0);

        case TargetCurveId::vShape:
            if (f < 150.0)   return (float) bassBelow (150.0, 5.0, 5.0, f);
            if (f < 800.0)   return (float) (5.0 * (1.0 - (f - 150.0) / 650.0));
            if (f < 3000.0)  return (float) (-2.0 * (f - 800.0) / 2200.0);
            if (f < 8000.0)  return (float) (-2.0 + 5.0 * (f - 3000.0) / 5000.0);
            return (float) (3.0 + 2.0 * std::log2 (f / 8000.0));

        case TargetCurveId::custom:
            // Custom has no fixed shape here; computeTargetCurve takes it from customCurveDb, so
            // this path returns 0 dB.
            break;
    }
    return 0.0f;
}

bool isTargetCurveId (int id)
{
    return std::any_of (std::begin (targetCurveNames), std::end (targetCurveNames),
                        [id] (const TargetCurveName& c) { return (int) c.id == id; });
}

std::vector<float> computeTargetCurve (int id, float tiltDbPerOct, const std::vector<float>& grid,
                                       const std::vector<float>& customCentres,
                                       const std::vector<float>& customGains)
{
    // An unknown id yields an empty vector rather than a flat curve.
    if (! isTargetCurveId (id))
        return {};

    // The id is checked before the cast, so the enum only ever holds a listed value.
    const auto curve = (TargetCurveId) id;
    std::vector<float> levels (grid.size());
    for (size_t i = 0; i < grid.size(); ++i)
    {
        const float f = grid[i];
        const float shape = curve == TargetCurveId::custom ? customCurveDb (customCentres, customGains, f)
                                                           : targetCurveShapeDb (curve, f);
        // The tilt turns the curve about 1 kHz.
        const double tilt = f > 0.0f ? (double) tiltDbPerOct * std::log2 ((double) f / 1000.0) : 0.0;
        // A tilt of -1 dB per octave adds -2 dB at 4 kHz, +2 dB at 250 Hz and nothing at 1 kHz.
        levels[i] = (float) (tilt + shape);
    }
    return levels;
}

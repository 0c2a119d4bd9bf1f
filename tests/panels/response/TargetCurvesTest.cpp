/*
 * Checks the target-curve module through its public functions. It covers the log-spaced screen
 * grid, the table of named curves with their ids, and each curve's closed-form shape at chosen
 * frequencies. It then checks computeTargetCurve, which evaluates a curve by id over a frequency
 * list, adding a tilt and using the 31 band gains only for the custom curve. Expected values are
 * hand-derived dB figures or relations between two calls, such as a tilted curve minus the same
 * curve untilted. customCurveDb is also tested alone for its easing between points, its held ends
 * and degenerate point lists.
 */
#include <gtest/gtest.h>

#include "core/LevelHelpers.h"
#include "panels/response/TargetCurves.h"

#include <cmath>
#include <set>

namespace
{
// 31 gains at one level, one per band from bandCentreFrequencies (31); the 0 dB default gives a
// flat custom curve.
std::vector<float> flatGains (float db = 0.0f) { return std::vector<float> (31, db); }
}

TEST (TargetCurves, GridRunsFrom20HzTo20kHzAtAHundredPointsPerDecade)
{
    const auto grid = targetCurveGrid();
    // 20 Hz to 20 kHz is three decades, so 100 points per decade gives 300 steps and 301 points
    // including both ends.
    ASSERT_EQ (grid.size(), 301u);
    EXPECT_NEAR (grid.front(), 20.0f, 1e-4f);
    EXPECT_NEAR (grid[100], 200.0f, 1e-3f);
    EXPECT_NEAR (grid[200], 2000.0f, 1e-2f);
    // Tolerances grow with frequency because the same relative float error is larger in hertz at
    // the top of the grid.
    EXPECT_NEAR (grid.back(), 20000.0f, 0.05f);
    for (size_t i = 1; i < grid.size(); ++i)
        EXPECT_NEAR (std::log10 (grid[i] / grid[i - 1]), 0.01, 1e-6) << i;
}

TEST (TargetCurves, ListsElevenCurvesInScreenOrderWithDistinctIds)
{
    // The table is in screen order, not id order: index 1 holds id 8, and index 10 holds the
    // custom curve's id 11.
    const int expectedOrder[] = { 1, 8, 2, 3, 9, 4, 10, 5, 6, 7, 11 };
    std::set<int> ids;
    for (size_t i = 0; i < 11; ++i)
    {
        EXPECT_EQ ((int) targetCurveNames[i].id, expectedOrder[i]) << i;
        ids.insert ((int) targetCurveNames[i].id);
    }
    EXPECT_EQ (ids.size(), 11u);
    EXPECT_STREQ (targetCurveNames[0].text, "Harman In-Car (default)");
    EXPECT_STREQ (targetCurveNames[10].text, "Custom (Editable)");
    // Ids 0 and 12 fall just outside the table's range, so the valid ids are the contiguous run 1
    // to 11.
    EXPECT_FALSE (isTargetCurveId (0));
    EXPECT_FALSE (isTargetCurveId (12));
}

TEST (TargetCurves, FormulaShapesAtKnownPoints)
{
    using Id = TargetCurveId;
    struct Case { Id id; float hz; double db; };
    // Worked example: Harman in-car at 20 Hz is the 2 dB held at 60 Hz plus 3 dB per decade over
    // log10 (60 / 20) = log10 3, about 3.43 dB. For bass boost at 100 Hz, the Harman ramp falls
    // linearly in hertz from 2 dB at 60 Hz to 0 at 200 Hz, giving 2 (1 - 40/140). One octave below
    // 200 Hz then adds 3 dB.
    const Case cases[] = {
        // Harman in-car: bass rising below 60 Hz from the ramp's 2 dB, ramps down above 2 kHz.
        { Id::harmanInCar, 20.0f, 2.0 + 3.0 * std::log10 (3.0) },
        { Id::harmanInCar, 59.0f, 2.0 + 3.0 * std::log10 (60.0 / 59.0) },
        { Id::harmanInCar, 60.0f, 2.0 },
        { Id::harmanInCar, 130.0f, 1.0 },
        { Id::harmanInCar, 200.0f, 0.0 },
        { Id::harmanInCar, 1000.0f, 0.0 },
        { Id::harmanInCar, 6000.0f, -1.5 },
        { Id::harmanInCar, 10000.0f, -3.0 },
        { Id::harmanInCar, 20000.0f, -9.0 },
        // 2018.
        { Id::harman2018, 50.0f, 2.5 + 2.5 * std::log10 (2.0) },
        { Id::harman2018, 100.0f, 2.5 },
        { Id::harman2018, 200.0f, 1.25 },
        { Id::harman2018, 300.0f, 0.0 },
        { Id::harman2018, 7000.0f, -2.0 },
        { Id::harman2018, 12000.0f, -4.0 },
        { Id::harman2018, 20000.0f, -12.0 },
        { Id::flat, 20.0f, 0.0 },
        { Id::flat, 20000.0f, 0.0 },
        // Bass boost: the Harman curve plus 3 dB per octave below 200 Hz.
        { Id::bassBoost, 50.0f, 2.0 + 3.0 * std::log10 (60.0 / 50.0) + 6.0 },
        { Id::bassBoost, 100.0f, 2.0 * (1.0 - 40.0 / 140.0) + 3.0 },
        { Id::bassBoost, 200.0f, 0.0 },
        { Id::bassBoost, 20000.0f, -9.0 },
        { Id::bruelKjaer, 50.0f, 3.0 },
        { Id::bruelKjaer, 550.0f, 1.5 },
        { Id::bruelKjaer, 1000.0f, 0.0 },
        { Id::bruelKjaer, 3000.0f, 0.0 },
        { Id::bruelKjaer, 20000.0f, -10.0 },
        { Id::diffuseField, 500.0f, 0.0 },
        { Id::diffuseField, 2000.0f, 3.5 },
        { Id::diffuseField, 3000.0f, 7.0 },
        { Id::diffuseField, 5500.0f, 3.5 },
        { Id::diffuseField, 8000.0f, 0.0 },
        { Id::diffuseField, 16000.0f, -3.0 },
        { Id::xCurve, 2000.0f, 0.0 },
        { Id::xCurve, 4000.0f, -3.0 },
        { Id::xCurve, 16000.0f, -9.0 },
        { Id::harman2015, 40.0f, 2.0 + 2.0 * std::log10 (2.0) },
        { Id::harman2015, 80.0f, 2.0 },
        { Id::harman2015, 165.0f, 1.0 },
        { Id::harman2015, 250.0f, 0.0 },
        { Id::harman2015, 4000.0f, -2.0 },
        { Id::harman2015, 16000.0f, -6.0 },
        { Id::houseCurve, 20.0f, 0.0 },
        { Id::houseCurve, 500.0f, 0.0 },
        { Id::houseCurve, 1000.0f, -1.0 },
        { Id::houseCurve, 20000.0f, -std::log2 (40.0) },
        { Id::vShape, 15.0f, 10.0 },
        { Id::vShape, 150.0f, 5.0 },
        { Id::vShape, 475.0f, 2.5 },
        { Id::vShape, 800.0f, 0.0 },
        { Id::vShape, 1900.0f, -1.0 },
        { Id::vShape, 3000.0f, -2.0 },
        { Id::vShape, 5500.0f, 0.5 },
        { Id::vShape, 8000.0f, 3.0 },
        { Id::vShape, 16000.0f, 5.0 },
        // The custom curve has no formula of its own.
        { Id::custom, 1000.0f, 0.0 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (targetCurveShapeDb (c.id, c.hz), c.db, 1e-4) << "id " << (int) c.id << " at " << c.hz << " Hz";
}

TEST (TargetCurves, DefaultCurveOnTheGridJoinsItsBassAtSixtyHertz)
{
    const auto grid = targetCurveGrid();
    // Id 1 is the default Harman in-car curve; it ignores centres and gains, so empty lists are
    // enough.
    const auto curve = computeTargetCurve (1, 0.0f, grid, {}, {});
    ASSERT_EQ (curve.size(), 301u);
    EXPECT_NEAR (grid[47], 59.0f, 0.05f);
    // grid[47] = 20 * 10^0.47, about 59 Hz, just below the 60 Hz corner, so the bass term gives 2
    // + 3 log10 (60 / 59), about 2.02. grid[48] is on the ramp: 2 (1 - 0.4 / 140), about 1.99.
    EXPECT_NEAR (curve[47], 2.02f, 0.005f);
    EXPECT_NEAR (grid[48], 60.4f, 0.05f);
    EXPECT_NEAR (curve[48], 1.99f, 0.005f);
    EXPECT_NEAR (curve[0], 3.43f, 0.005f);
    EXPECT_NEAR (curve[300], -9.0f, 1e-3f);
    for (size_t i = 0; i < grid.size(); ++i)
    {
        if (grid[i] >= 200.0f && grid[i] < 2000.0f)
        {
            // Exact equality, not a tolerance: between 200 Hz and 2 kHz the default curve must
            // come out as exactly 0 dB.
            EXPECT_EQ (curve[i], 0.0f) << grid[i];
        }
    }
}

TEST (TargetCurves, EveryCurveIsContinuous)
{
    // 2000 points per decade from 10 Hz to 24 kHz: the steepest slope of any curve
    // (7 dB over 1 kHz to 3 kHz) moves less than 0.05 dB between neighbours.
    const auto centres = bandCentreFrequencies (31);
    const auto gains = flatGains (1.0f);
    for (const auto& name : targetCurveNames)
    {
        SCOPED_TRACE (name.text);
        std::vector<float> fine;
        // Each step multiplies by 10^(1/2000), giving about 6760 points between 10 Hz and 24 kHz;
        // the range reaches past both ends of the screen grid.
        for (double f = 10.0; f < 24000.0; f *= std::pow (10.0, 1.0 / 2000.0))
            fine.push_back ((float) f);
        const auto curve = computeTargetCurve ((int) name.id, 0.0f, fine, centres, gains);
        ASSERT_EQ (curve.size(), fine.size());
        float worst = 0.0f, at = 0.0f;
        for (size_t i = 1; i < curve.size(); ++i)
        {
            if (std::abs (curve[i] - curve[i - 1]) > worst)
            {
                worst = std::abs (curve[i] - curve[i - 1]);
                at = fine[i];
            }
        }
        // Any jump where two formula pieces meet would show as one step larger than this bound.
        EXPECT_LT (worst, 0.05f) << "largest step at " << at << " Hz";
    }
}

TEST (TargetCurves, BassTermKeepsItsSlopeBelowTheCorner)
{
    // Below the corner each curve rises from its value there as it always did;
    // at and above the corner it is unchanged.
    using Id = TargetCurveId;
    // Each case gives the bass corner frequency, the curve's dB there and its rise in dB per
    // decade below it.
    struct Case { Id id; double corner, dbAtCorner, dbPerDecade; };
    const Case cases[] = {
        { Id::harmanInCar, 60.0, 2.0, 3.0 },
        { Id::harman2018, 100.0, 2.5, 2.5 },
        { Id::harman2015, 80.0, 2.0, 2.0 },
        { Id::vShape, 150.0, 5.0, 5.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE ((int) c.id);
        EXPECT_NEAR (targetCurveShapeDb (c.id, (float) c.corner), c.dbAtCorner, 1e-4);
        // 0.99 of the corner probes just below the join, where a mismatch between the bass term
        // and the curve above would show.
        for (double f : { 10.0, 20.0, 0.5 * c.corner, 0.99 * c.corner })
            EXPECT_NEAR (targetCurveShapeDb (c.id, (float) f) - c.dbAtCorner, c.dbPerDecade * std::log10 (c.corner / f), 1e-4)
                << f << " Hz";
    }
    // The bass boost adds its 3 dB per octave to the Harman curve, below its corner too.
    for (double f : { 20.0, 45.0, 59.0, 100.0 })
        EXPECT_NEAR (targetCurveShapeDb (Id::bassBoost, (float) f) - targetCurveShapeDb (Id::harmanInCar, (float) f),
                     3.0 * std::log2 (200.0 / f), 1e-4) << f << " Hz";
}

TEST (TargetCurves, TiltTurnsEveryCurveAboutOneKilohertzByTheGivenSlope)
{
    const auto grid = targetCurveGrid();
    auto gains = flatGains();
    // One raised band gives the custom curve a shape, so its tilt is checked on a curve that is
    // not flat.
    gains[5] = 4.0f;
    const auto centres = bandCentreFrequencies (31);

    for (const auto& name : targetCurveNames)
    {
        const int id = (int) name.id;
        const auto straight = computeTargetCurve (id, 0.0f, grid, centres, gains);
        for (float tilt : { -3.0f, -1.5f, 0.7f, 3.0f })
        {
            SCOPED_TRACE (juce::String (name.text) + " tilt " + juce::String (tilt));
            const auto tilted = computeTargetCurve (id, tilt, grid, centres, gains);
            ASSERT_EQ (tilted.size(), straight.size());
            for (size_t i = 0; i < grid.size(); ++i)
                EXPECT_NEAR (tilted[i] - straight[i], tilt * std::log2 (grid[i] / 1000.0), 1e-4) << grid[i];
            // 200 Hz to 2 kHz: log2(10) octaves of slope.
            EXPECT_NEAR ((tilted[200] - straight[200]) - (tilted[100] - straight[100]), tilt * std::log2 (10.0), 1e-3);
        }
    }

    const auto flatPlusOne = computeTargetCurve ((int) TargetCurveId::flat, 1.0f, grid, {}, {});
    // Flat with a tilt of 1 is log2 (f / 1000): log2 0.02 = -5.64 dB at 20 Hz and log2 20 = 4.32
    // dB at 20 kHz.
    EXPECT_NEAR (flatPlusOne.front(), -5.64f, 0.005f);
    EXPECT_NEAR (flatPlusOne.back(), 4.32f, 0.005f);
    const auto house = computeTargetCurve ((int) TargetCurveId::houseCurve, 0.0f, grid, {}, {});
    // -log2 40, about -5.32 dB: the house curve falls 1 dB per octave above 500 Hz.
    EXPECT_NEAR (house.back(), -5.32f, 0.005f);
}

TEST (TargetCurves, UnknownIdGivesNoCurve)
{
    const auto grid = targetCurveGrid();
    // Ids outside 1 to 11 give an empty vector, not zeros, even when a non-zero tilt is asked for.
    EXPECT_TRUE (computeTargetCurve (0, 1.0f, grid, {}, {}).empty());
    EXPECT_TRUE (computeTargetCurve (42, 0.0f, grid, {}, {}).empty());
}

// Between two points the curve eases along ln f (3u^2 - 2u^3): flat at each point, half-way at
// the middle, never past either gain.
TEST (TargetCurves, CustomCurveEasesInLogFrequencyBetweenItsPoints)
{
    const auto centres = bandCentreFrequencies (31);
    // Band 17 of 31 is exactly 1 kHz, and its neighbours are 800 Hz and 1250 Hz, as the cases
    // below assume.
    ASSERT_EQ (centres[17], 1000.0f);

    auto gains = flatGains();
    gains[17] = 6.0f;
    struct Case { float hz; double db; };
    const Case cases[] = {
        { 10.0f, 0.0 }, { 800.0f, 0.0 }, { 1000.0f, 6.0 }, { 1250.0f, 0.0 }, { 25000.0f, 0.0 },
        { std::sqrt (800.0f * 1000.0f), 3.0 },                                   // half-way in ln f
        { std::sqrt (1000.0f * 1250.0f), 3.0 },
        { 800.0f * std::pow (1000.0f / 800.0f, 0.25f), 6.0 * 0.15625 },          // a quarter of the way
        { 1000.0f * std::pow (1250.0f / 1000.0f, 0.25f), 6.0 * 0.84375 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (customCurveDb (centres, gains, c.hz), c.db, 1e-4) << c.hz;

    // Beyond the ends the end points hold.
    auto slope = flatGains();
    for (size_t i = 0; i < slope.size(); ++i)
        slope[i] = (float) i;
    // Here each gain equals its band index, so below the first centre the value is 0. From the
    // last centre, 20 kHz at index 30, upward it is 30.
    EXPECT_EQ (customCurveDb (centres, slope, 5.0f), 0.0f);
    EXPECT_EQ (customCurveDb (centres, slope, 20000.0f), 30.0f);
    EXPECT_EQ (customCurveDb (centres, slope, 30000.0f), 30.0f);

    // All points at one level: flat at that level, through the whole screen curve.
    const auto grid = targetCurveGrid();
    for (float level : computeTargetCurve ((int) TargetCurveId::custom, 0.0f, grid, centres, flatGains (-2.5f)))
        EXPECT_FLOAT_EQ (level, -2.5f);
}

TEST (TargetCurves, CustomCurveSurvivesDegeneratePoints)
{
    // With no points the value is 0 dB; with one point it is that point's gain at every frequency.
    EXPECT_EQ (customCurveDb ({}, {}, 1000.0f), 0.0f);
    EXPECT_EQ (customCurveDb ({ 100.0f }, { 4.0f }, 1000.0f), 4.0f);

    // Two points closer than the interpolation can divide by take the lower one's value.
    const std::vector<float> close { 100.0f, std::nextafter (100.0f, 200.0f), 200.0f };
    // The second point sits one float above 100 Hz; evaluated exactly there, the result is the
    // lower point's 1 dB, not 5 dB.
    EXPECT_EQ (customCurveDb (close, { 1.0f, 5.0f, 9.0f }, close[1]), 1.0f);
    const double u = std::log2 (1.5);
    // 150 Hz lies between about 100 Hz and 200 Hz, so u = ln (150/100) / ln (200/100) = log2 1.5,
    // about 0.585. The value eases from 5 dB toward 9 dB by that fraction.
    EXPECT_NEAR (customCurveDb (close, { 1.0f, 5.0f, 9.0f }, 150.0f), 5.0 + 4.0 * u * u * (3.0 - 2.0 * u), 1e-4);
}

#include "app/VelqLookAndFeel.h"
#include "core/NumberText.h"
#include "panels/response/EQRecommendPanel.h"
#include "panels/response/ResponseMatching.h"
#include "panels/response/TargetCurves.h"
#include "support/GuiTestHelpers.h"
#include "support/LayoutAudit.h"
#include "tests/panels/response/CabinReflections.h"
#include "tests/panels/response/EQRecommendPanelDriving.h"
#include "tests/panels/response/PeakingFilterShapes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace
{
constexpr int n = 8193;
constexpr double fs = 48000.0;

/** A flat response at the bin frequencies of fs with the given levels (dB) at single bins. */
struct Measurement
{
    std::vector<float> freqs = EQRecommendation::binFrequencies (n, fs);
    std::vector<float> db = std::vector<float> ((size_t) n, 0.0f);
};

Measurement withLevels (std::initializer_list<std::pair<int, float>> levels)
{
    Measurement m;
    for (const auto& [bin, level] : levels)
        m.db[(size_t) bin] = level;
    return m;
}

/** A flat response with a peak (level > 0) or dip at each bin shaped like the band that
    corrects it against a flat target (velq::test::measuredShapedBy). */
Measurement withBandShapedLevels (std::initializer_list<std::pair<int, float>> levels)
{
    std::vector<std::pair<int, float>> deviations;
    for (const auto& [bin, level] : levels)
        deviations.emplace_back (bin, -level);
    Measurement m;
    m.db = velq::test::measuredShapedBy (deviations, n, m.freqs[1] - m.freqs[0]);
    return m;
}

struct Screen
{
    Screen() { panel.setSize (1176, 728); }
    AudioEngine engine;
    EQRecommendPanel panel { engine };
};
} // namespace

TEST (EQRecommendPanel, StartsWithItsDefaultsAndAsksForAMeasurement)
{
    Screen s;
    EXPECT_EQ (s.panel.getBandCountBox().getSelectedId(), 2);
    // The box names the target the proposal chases from the start.
    EXPECT_EQ (s.panel.getTargetBox().getSelectedId(), EQRecommendation::harmanInCar);
    EXPECT_EQ (s.panel.getTargetBox().getText(), EQRecommendPanel::builtInTargetName);
    EXPECT_EQ (s.panel.getTargetNoteText(), "Flat to 2 kHz, -3 dB/oct above; no target applied yet");
    EXPECT_EQ (s.panel.getMinText(), "Min: 1.0 dB");
    EXPECT_EQ (s.panel.getMaxText(), "Max: 6.0 dB");
    EXPECT_EQ (s.panel.getDisplay().getHomeView().dbMin, -30.0f);
    EXPECT_EQ (s.panel.getDisplay().getHomeView().dbMax, 15.0f);

    velq::test::calculateAndWait (s.panel);
    EXPECT_EQ (s.panel.getStatusText(), "No measurement data. Run RTA or Time Alignment first.");
    EXPECT_TRUE (s.panel.getBands().empty());
    EXPECT_TRUE (s.panel.getDisplay().getTrace (1).magnitudesDb.empty());

    s.panel.getMinSlider().setValue (2.5, juce::sendNotificationSync);
    s.panel.getMaxSlider().setValue (12.0, juce::sendNotificationSync);
    EXPECT_EQ (s.panel.getMinText(), "Min: 2.5 dB");
    EXPECT_EQ (s.panel.getMaxText(), "Max: 12.0 dB");
}

TEST (EQRecommendPanel, TheScaleFollowsTheLevelTheChannelPlaysAt)
{
    // Records are normalised at 1 kHz: a subwoofer 40 dB down there plays at about +40 dB.
    struct Case { const char* what; float passbandDb; float lowHz, highHz; float dbMax; };
    const Case cases[] = {
        { "full range at 0 dB", 0.0f, 20.0f, 20000.0f, 15.0f },
        { "subwoofer, 1 kHz 40 dB below its passband", 40.0f, 20.0f, 90.0f, 55.0f },
        { "tweeter a little above 1 kHz's level", 3.2f, 2500.0f, 20000.0f, 20.0f },
        { "quiet channel below 0 dB", -12.0f, 20.0f, 20000.0f, 15.0f },
        { "channel 50 dB down (a record made at another level)", -50.0f, 100.0f, 5000.0f, -35.0f },
    };
    for (const auto& c : cases)
    {
        Screen s;
        Measurement m;
        for (size_t i = 0; i < m.db.size(); ++i)
            m.db[i] = m.freqs[i] >= c.lowHz && m.freqs[i] <= c.highHz ? c.passbandDb : c.passbandDb - 40.0f;
        s.panel.setMeasurement (m.freqs, m.db);
        const auto home = s.panel.getDisplay().getHomeView();
        EXPECT_EQ (home.dbMax, c.dbMax) << c.what;
        EXPECT_EQ (home.dbMax - home.dbMin, 45.0f) << c.what;
        EXPECT_GE (home.dbMax, c.passbandDb + 10.0f) << c.what;
    }

    // Nothing measured: the default scale.
    Screen s;
    s.panel.setMeasurement ({}, {});
    EXPECT_EQ (s.panel.getDisplay().getHomeView().dbMin, -30.0f);
    EXPECT_EQ (s.panel.getDisplay().getHomeView().dbMax, 15.0f);
}

TEST (EQRecommendPanel, MeasurementAndTargetShowAtOnceTheProposalOnlyOnCalc)
{
    Screen s;
    const auto m = withBandShapedLevels ({ { 683, -4.0f }, { 3000, 2.0f } });
    s.panel.setMeasurement (m.freqs, m.db);
    EXPECT_DOUBLE_EQ (s.panel.getDisplay().sampleRate, (double) (m.freqs[1] - m.freqs[0]) * 2.0 * n);
    EXPECT_EQ (s.panel.getDisplay().getTrace (0).magnitudesDb, m.db);
    EXPECT_EQ (s.panel.getDisplay().getTrace (0).colour, juce::Colour (0xfff87171));

    s.panel.getTargetBox().setSelectedId (EQRecommendation::flat, juce::sendNotificationSync);
    velq::test::calculateAndWait (s.panel);
    ASSERT_EQ (s.panel.getBands().size(), 2u);
    // The other's skirt moves each peak a little, and the band with it. The target sits at the
    // measurement's own level (a little off its 0 dB), so the two gains lie 6 dB apart.
    EXPECT_NEAR (s.panel.getBands()[0].frequency, 683 * fs / 2 / n, 20.0);
    EXPECT_GT (s.panel.getBands()[0].gainDb, 3.0f);
    EXPECT_LT (s.panel.getBands()[1].gainDb, -1.0f);
    EXPECT_NEAR (s.panel.getBands()[0].gainDb - s.panel.getBands()[1].gainDb, 6.0f, 0.2f);
    EXPECT_EQ (s.panel.getStatusText(), "2 bands calculated");
    const auto predicted = s.panel.getDisplay().getTrace (1);
    EXPECT_EQ (predicted.colour, juce::Colour (0xff34d399));
    EXPECT_EQ (predicted.magnitudesDb, EQRecommendation::predict (m.db, s.panel.getBands(), m.freqs[1] - m.freqs[0]));

    // A new measurement shows at once and takes the old one's proposal with it.
    const auto flat = withLevels ({});
    s.panel.setMeasurement (flat.freqs, flat.db);
    EXPECT_EQ (s.panel.getDisplay().getTrace (0).magnitudesDb, flat.db);
    EXPECT_TRUE (s.panel.getBands().empty());
    EXPECT_TRUE (s.panel.getDisplay().getTrace (1).magnitudesDb.empty());
    EXPECT_EQ (s.panel.getStatusText(), "New measurement -- press Auto Calc EQ");
    velq::test::calculateAndWait (s.panel);
    EXPECT_TRUE (s.panel.getBands().empty());
    EXPECT_EQ (s.panel.getStatusText(), "0 bands calculated -- already within 1.0 dB of the target");

    // The applied target is kept whatever the target box says; "Current Target", which the box
    // turns to as it arrives, uses it (at the measurement's level, read where most of the
    // octaves lie: up to 1 kHz on it, beyond 3 dB below it).
    const std::vector<float> tf { 20.0f, 900.0f, 1100.0f, 20000.0f }, tl { 3.0f, 3.0f, 0.0f, 0.0f };
    s.panel.setTargetCurve (tf, tl);
    EXPECT_EQ (s.panel.getTargetFreqs(), tf);
    EXPECT_EQ (s.panel.getTargetDb(), tl);
    EXPECT_EQ (s.panel.getTargetBox().getSelectedId(), EQRecommendation::currentTarget);
    s.panel.getTargetBox().setSelectedId (EQRecommendation::flat, juce::sendNotificationSync);
    EXPECT_EQ (s.panel.getTargetNoteText(), "0 dB at every frequency; applied target not used");
    velq::test::calculateAndWait (s.panel);
    EXPECT_TRUE (s.panel.getBands().empty());   // flat target: the stepped curve is not used
    s.panel.getTargetBox().setSelectedId (EQRecommendation::currentTarget, juce::sendNotificationSync);
    velq::test::calculateAndWait (s.panel);
    EXPECT_FALSE (s.panel.getBands().empty());   // lowered above the step, not beyond it
    for (const auto& b : s.panel.getBands())
    {
        EXPECT_LT (b.gainDb, 0.0f) << b.frequency;
        EXPECT_GT (b.frequency, 900.0f) << b.frequency;
        EXPECT_LE (std::abs (b.gainDb), 3.5f) << b.frequency;   // 0.5 dB beyond the deviation at most
    }
}

// A target applied on Target Curve is what the proposal chases and the chart draws, with the box
// on "Current Target"; before one is applied, "Current Target" says the built-in curve stands in.
// A curve of the box and one of Target Curve that share a name are one curve.
TEST (EQRecommendPanel, AnAppliedTargetIsChasedAndEveryTargetNameIsItsOwnCurve)
{
    const auto grid = targetCurveGrid();
    const auto shapeAt = [] (const std::vector<float>& freqs, const std::vector<float>& db, float f, float ref)
    { return interpolateTable (freqs, db, f) - interpolateTable (freqs, db, ref); };

    Screen s;
    const auto m = withLevels ({});
    s.panel.setMeasurement (m.freqs, m.db);
    const auto builtInDrawn = s.panel.getDisplay().getTargetLevels();
    ASSERT_EQ (builtInDrawn.size(), m.freqs.size());

    // Asked for the applied target with none applied: the stand-in is said, and drawn.
    s.panel.getTargetBox().setSelectedId (EQRecommendation::currentTarget, juce::sendNotificationSync);
    EXPECT_EQ (s.panel.getTargetNoteText(),
               "No target applied on Target Curve -- " + juce::String (EQRecommendPanel::builtInTargetName) + " used");
    EXPECT_EQ (s.panel.getDisplay().getTargetLevels(), builtInDrawn);

    // Applied over another choice: the box turns to it, and the chart and the proposal follow
    // its shape (bass rise, treble roll-off), not the built-in one.
    s.panel.getTargetBox().setSelectedId (EQRecommendation::harmanInCar, juce::sendNotificationSync);
    const auto applied = computeTargetCurve ((int) TargetCurveId::harmanInCar, 0.0f, grid, {}, {});
    s.panel.setTargetCurve (grid, applied);
    EXPECT_EQ (s.panel.getTargetBox().getText(), "Current Target");
    EXPECT_EQ (s.panel.getTargetNoteText(), "Target applied on Target Curve");
    velq::test::calculateAndWait (s.panel);
    const auto& drawnFreqs = s.panel.getDisplay().getTargetFrequencies();
    const auto& drawn = s.panel.getDisplay().getTargetLevels();
    ASSERT_EQ (drawn.size(), m.freqs.size());
    for (const float f : { 60.0f, 150.0f, 4000.0f, 8000.0f, 15000.0f })
    {
        SCOPED_TRACE (f);
        EXPECT_NEAR (shapeAt (drawnFreqs, drawn, f, 1000.0f), shapeAt (grid, applied, f, 1000.0f), 0.05f);
    }
    EXPECT_GT (shapeAt (drawnFreqs, drawn, 60.0f, 1000.0f), 1.0f) << "the applied curve's bass rise";
    EXPECT_FALSE (s.panel.getBands().empty()) << "a flat response is no match for a tilted target";

    // Names: an item of the box and a curve of Target Curve called alike are the same curve.
    const int bins = 2049;
    const float binWidth = 24000.0f / (bins - 1);
    for (const int item : { (int) EQRecommendation::harmanInCar, (int) EQRecommendation::flat })
    {
        const auto boxName = s.panel.getTargetBox().getItemText (s.panel.getTargetBox().indexOfItemId (item));
        const auto boxCurve = EQRecommendation::targetPerBin (item, bins, binWidth, {}, {});
        for (const auto& curve : targetCurveNames)
        {
            const auto name = juce::String (curve.text).upToFirstOccurrenceOf (" (", false, false);
            if (! boxName.equalsIgnoreCase (name))
                continue;
            SCOPED_TRACE (boxName + " = " + curve.text);
            const auto other = computeTargetCurve ((int) curve.id, 0.0f, grid, {}, {});
            for (const float f : { 50.0f, 200.0f, 1000.0f, 5000.0f, 16000.0f })
                EXPECT_NEAR (boxCurve[(size_t) std::lround (f / binWidth)] - boxCurve[(size_t) std::lround (1000.0f / binWidth)],
                             shapeAt (grid, other, f, 1000.0f), 0.1f) << f;
        }
    }
}

// "0 bands" says which holds: nothing lies Min off the target (the Min shown in the text), or
// something does but no band brings the response closer without making some frequency worse.
TEST (EQRecommendPanel, NoBandsSaysWhy)
{
    struct Case
    {
        const char* what;
        Measurement measured;
        double minDb;
        juce::String status;
    } cases[] = {
        { "on the target", withLevels ({}), 1.0, "0 bands calculated -- already within 1.0 dB of the target" },
        { "within Min", withBandShapedLevels ({ { 683, 1.8f }, { 3000, -1.8f } }), 2.0,
          "0 bands calculated -- already within 2.0 dB of the target" },
        { "single bins far off", withLevels ({ { 400, 9.0f }, { 2000, -9.0f } }), 1.0,
          "0 bands calculated -- no band brings it closer without making some frequency worse" },
    };
    for (const auto& c : cases)
    {
        Screen s;
        s.panel.setMeasurement (c.measured.freqs, c.measured.db);
        s.panel.getTargetBox().setSelectedId (EQRecommendation::flat, juce::sendNotificationSync);
        s.panel.getMinSlider().setValue (c.minDb, juce::sendNotificationSync);
        velq::test::calculateAndWait (s.panel);
        EXPECT_TRUE (s.panel.getBands().empty()) << c.what;
        EXPECT_EQ (s.panel.getStatusText(), c.status) << c.what;
    }

    // With bands, the count alone, in good English for one band too.
    Screen s;
    const auto m = withBandShapedLevels ({ { 683, 4.0f } });
    s.panel.setMeasurement (m.freqs, m.db);
    s.panel.getTargetBox().setSelectedId (EQRecommendation::flat, juce::sendNotificationSync);
    velq::test::calculateAndWait (s.panel);
    EXPECT_EQ (s.panel.getStatusText(), "1 band calculated");
    velq::test::click (s.panel.getApplyButton());
    EXPECT_EQ (s.panel.getStatusText(), "Applied 1 band");
}

TEST (EQRecommendPanel, ApplyHandsOnTheProposalEvenOfNoBands)
{
    Screen s;
    std::vector<std::vector<EQBand>> received;
    s.panel.onApply = [&] (const std::vector<EQBand>& bands) { received.push_back (bands); };

    // No proposal yet: nothing to hand on (the live EQ's gains are not reset for nothing).
    EXPECT_FALSE (s.panel.getApplyButton().isEnabled());
    velq::test::click (s.panel.getApplyButton());
    EXPECT_TRUE (received.empty());
    EXPECT_EQ (s.panel.getStatusText(), "");

    // A measurement on the target: a proposal of no bands, handed on as such.
    const auto onTarget = withLevels ({});
    s.panel.setMeasurement (onTarget.freqs, onTarget.db);
    s.panel.getTargetBox().setSelectedId (EQRecommendation::flat, juce::sendNotificationSync);
    velq::test::calculateAndWait (s.panel);
    EXPECT_TRUE (s.panel.getApplyButton().isEnabled());
    velq::test::click (s.panel.getApplyButton());
    ASSERT_EQ (received.size(), 1u);
    EXPECT_TRUE (received[0].empty());
    EXPECT_EQ (s.panel.getStatusText(), "Applied 0 bands");

    const auto m = withBandShapedLevels ({ { 70, 5.0f }, { 683, -8.0f }, { 4000, 2.0f } });
    s.panel.setMeasurement (m.freqs, m.db);
    velq::test::calculateAndWait (s.panel);
    velq::test::click (s.panel.getApplyButton());
    ASSERT_EQ (received.size(), 2u);
    ASSERT_EQ (received[1].size(), 3u);
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ (received[1][i].frequency, s.panel.getBands()[i].frequency);
        EXPECT_EQ (received[1][i].gainDb, s.panel.getBands()[i].gainDb);
        EXPECT_EQ (received[1][i].q, s.panel.getBands()[i].q);
        EXPECT_EQ (received[1][i].note, s.panel.getBands()[i].note);
    }
    EXPECT_EQ (s.panel.getStatusText(), "Applied 3 bands");

    s.panel.onApply = nullptr;
    velq::test::click (s.panel.getApplyButton());
    EXPECT_EQ (s.panel.getStatusText(), "Applied 3 bands");
}

namespace
{
/** A subwoofer 40 dB above its 1 kHz level from 25 to 90 Hz, with a 70 Hz peak on top. */
MeasuredChannel subwoofer (float peakDb = 5.0f)
{
    MeasuredChannel sub { "sub_c", "Sub Center", {}, {}, {}, fs };
    const auto freqs = EQRecommendation::binFrequencies (n, fs);
    sub.magnitudeDb.resize ((size_t) n);
    for (size_t i = 0; i < freqs.size(); ++i)
    {
        const float f = std::max (freqs[i], 1.0f);
        const float octavesFrom70 = std::log2 (f / 70.0f);
        sub.magnitudeDb[i] = (f >= 25.0f && f <= 90.0f ? 40.0f : 0.0f) + peakDb * std::exp (-std::pow (octavesFrom70 / 0.15f, 2.0f));
    }
    return sub;
}

MeasuredChannel tweeter()
{
    MeasuredChannel tw { "fl_tw", "FL Tweeter", {}, {}, {}, fs };
    tw.magnitudeDb.assign ((size_t) n, -30.0f);
    for (size_t i = (size_t) (2000.0 / (fs / 2 / n)); i < (size_t) n; ++i)
        tw.magnitudeDb[i] = i % 500 < 40 ? 4.0f : 0.0f;
    return tw;
}

/** The subwoofer shown of two measured channels; counts what Apply hands on. */
struct ScreenOfTwoChannels : Screen
{
    ScreenOfTwoChannels()
    {
        panel.onApply = [this] (const std::vector<EQBand>&) { ++applied; };
        panel.setChannels ({ subwoofer(), tweeter() }, "sub_c");
    }
    int applied = 0;
};
} // namespace

// The chart's dashed target is, at every moment, the one "Auto Calc EQ" chases for the entry
// chosen, at the level it aligns it to (where the speaker plays): before a calculation, with
// the proposal shown, and once it has gone stale (another target, another applied curve).
TEST (EQRecommendPanel, TheChartShowsTheTargetTheBandsChase)
{
    const std::vector<float> appliedFreqs { 20.0f, 1000.0f, 20000.0f }, appliedDb { 6.0f, 0.0f, -4.0f };
    const int choices[] = { EQRecommendation::harmanInCar, EQRecommendation::flat, EQRecommendation::currentTarget };
    for (const auto& channel : { subwoofer(), tweeter() })
        for (const int choice : choices)
        {
            SCOPED_TRACE (channel.name + " against target item " + juce::String (choice));
            Screen s;
            s.panel.setTargetCurve (appliedFreqs, appliedDb);
            s.panel.setChannels ({ channel }, channel.id);
            const auto& freqs = s.panel.getMeasuredFreqs();
            const float width = EQRecommendation::binWidthOf (freqs);
            const auto chased = [&] (int item, const std::vector<float>& tf, const std::vector<float>& tl)
            {
                return EQRecommendation::alignTargetToPassband (EQRecommendation::targetPerBin (item, n, width, tf, tl), channel.magnitudeDb,
                                                                width, EQRecommendation::passbandOf (channel.magnitudeDb, width));
            };
            const auto used = chased (choice, appliedFreqs, appliedDb);
            s.panel.getTargetBox().setSelectedId (choice, juce::sendNotificationSync);
            EXPECT_EQ (s.panel.getDisplay().getTargetFrequencies(), freqs);
            ASSERT_EQ (s.panel.getDisplay().getTargetLevels(), used) << "before the calculation";

            velq::test::calculateAndWait (s.panel);
            ASSERT_TRUE (s.panel.hasProposal());
            EXPECT_EQ (s.panel.getDisplay().getTargetFrequencies(), freqs);
            ASSERT_EQ (s.panel.getDisplay().getTargetLevels(), used);

            // The target lies where the speaker plays (a subwoofer's 40 dB above its 1 kHz level),
            // so the bands and the drawn target agree with what the installer sees.
            const auto playing = EQRecommendation::passbandOf (channel.magnitudeDb, width);
            const auto mid = (size_t) (std::sqrt (playing.lowHz * playing.highHz) / width);
            EXPECT_NEAR (s.panel.getDisplay().getTargetLevels()[mid], playing.levelDb, 8.0f) << playing.levelDb;

            // Gone stale, the proposal leaves the target the next calculation will chase.
            const int other = choice == EQRecommendation::flat ? EQRecommendation::harmanInCar : EQRecommendation::flat;
            s.panel.getTargetBox().setSelectedId (other, juce::sendNotificationSync);
            EXPECT_FALSE (s.panel.hasProposal());
            EXPECT_EQ (s.panel.getDisplay().getTargetLevels(), chased (other, appliedFreqs, appliedDb));
            s.panel.getTargetBox().setSelectedId (EQRecommendation::currentTarget, juce::sendNotificationSync);
            s.panel.setTargetCurve ({ 20.0f, 20000.0f }, { 1.0f, 1.0f });
            EXPECT_EQ (s.panel.getDisplay().getTargetLevels(), chased (EQRecommendation::currentTarget, { 20.0f, 20000.0f }, { 1.0f, 1.0f }));

            // Nothing measured: no target to align, none drawn.
            s.panel.setChannels ({}, {}, "No channel");
            EXPECT_TRUE (s.panel.getDisplay().getTargetLevels().empty());
        }
}

// A proposal reads the unsmoothed measurement: the same channel shown under another smoothing
// keeps its proposal (its prediction drawn on the curve shown), and a calculation under any
// smoothing gives the very same bands.
TEST (EQRecommendPanel, AnotherSmoothingShownKeepsTheProposal)
{
    auto rough = subwoofer();
    juce::Random noise (7);
    for (auto& v : rough.magnitudeDb)
        v += 3.0f * (noise.nextFloat() - 0.5f);
    rough.unsmoothedDb = rough.magnitudeDb;
    Screen s;
    s.panel.setChannels ({ rough }, rough.id);
    EXPECT_EQ (s.panel.getUnsmoothedDb(), rough.magnitudeDb);
    velq::test::calculateAndWait (s.panel);
    ASSERT_FALSE (s.panel.getBands().empty()) << s.panel.getStatusText();
    const auto bands = EQRecommendation::clipboardText (s.panel.getBands());
    const auto status = s.panel.getStatusText();
    const float width = EQRecommendation::binWidthOf (s.panel.getMeasuredFreqs());

    for (const float octaves : { 1.0f / 48.0f, 1.0f / 6.0f, 1.0f })
    {
        SCOPED_TRACE (octaves);
        auto shown = rough;
        smoothOctaveFraction (shown.magnitudeDb, fs, octaves);
        s.panel.setChannelsSmoothedAnew ({ shown });
        EXPECT_EQ (s.panel.getMeasuredDb(), shown.magnitudeDb);
        EXPECT_EQ (s.panel.getUnsmoothedDb(), rough.magnitudeDb);
        ASSERT_TRUE (s.panel.hasProposal());
        EXPECT_EQ (s.panel.getStatusText(), status);
        EXPECT_TRUE (s.panel.getApplyButton().isEnabled());
        EXPECT_EQ (s.panel.getDisplay().getTrace (1).magnitudesDb, EQRecommendation::predict (shown.magnitudeDb, s.panel.getBands(), width));
        velq::test::calculateAndWait (s.panel);
        EXPECT_EQ (EQRecommendation::clipboardText (s.panel.getBands()), bands);
    }
}

// Bands are computed for one measurement: once the screen shows another (the channel measured
// again, another channel, a loaded session's records, none), they are gone from the list, the
// chart, Copy and Apply. The same records handed over again keep them.
TEST (EQRecommendPanel, AProposalGoesWithTheMeasurementItWasComputedFrom)
{
    struct Case
    {
        const char* what;
        std::function<void (EQRecommendPanel&)> change;
        bool kept;
        const char* status;
    };
    const Case cases[] = {
        { "the same records again", [] (EQRecommendPanel& p) { p.setChannels ({ subwoofer(), tweeter() }, "sub_c"); }, true,
          nullptr },
        { "the channel measured again", [] (EQRecommendPanel& p) { p.setChannels ({ subwoofer (3.0f), tweeter() }, "sub_c"); },
          false, "Sub Center selected -- press Auto Calc EQ" },
        { "a session whose first record has another id",
          [] (EQRecommendPanel& p)
          {
              auto other = subwoofer();
              other.id = "sub_l";
              p.setChannels ({ other }, "sub_l");
          },
          false, "Sub Center selected -- press Auto Calc EQ" },
        { "another channel picked", [] (EQRecommendPanel& p) { velq::test::choose (p.getChannelBox(), 2); }, false,
          "FL Tweeter selected -- press Auto Calc EQ" },
        { "another channel measured", [] (EQRecommendPanel& p) { p.setChannels ({ subwoofer(), tweeter() }, "fl_tw"); },
          false, "FL Tweeter selected -- press Auto Calc EQ" },
        { "a session without records", [] (EQRecommendPanel& p) { p.setChannels ({}, {}, "No records loaded"); }, false,
          "No records loaded" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ScreenOfTwoChannels s;
        velq::test::calculateAndWait (s.panel);
        const auto bands = s.panel.getBands();
        ASSERT_FALSE (bands.empty()) << s.panel.getStatusText();
        const auto status = s.panel.getStatusText();

        c.change (s.panel);
        EXPECT_EQ (s.panel.hasProposal(), c.kept);
        EXPECT_EQ (s.panel.getCopyButton().isEnabled(), c.kept);
        EXPECT_EQ (s.panel.getApplyButton().isEnabled(), c.kept);
        velq::test::click (s.panel.getApplyButton());
        if (c.kept)
        {
            EXPECT_EQ (s.panel.getBands().size(), bands.size());
            EXPECT_FALSE (s.panel.getDisplay().getTrace (1).magnitudesDb.empty());
            EXPECT_EQ (s.applied, 1);
            continue;
        }
        EXPECT_TRUE (s.panel.getBands().empty());
        EXPECT_TRUE (s.panel.getDisplay().getTrace (1).magnitudesDb.empty());
        EXPECT_TRUE (velq::test::near (velq::test::render (s.panel).getPixelAt (2 * 1176 / 3 + 40, 200), juce::Colours::black))
            << "no band list";
        EXPECT_EQ (s.applied, 0);
        EXPECT_EQ (s.panel.getStatusText(), c.status);
    }
}

TEST (EQRecommendPanel, BandListIsPaintedInTheRightThirdAndNothingWithoutRoom)
{
    Screen s;
    const auto m = withBandShapedLevels ({ { 70, 5.0f }, { 683, -8.0f } });
    s.panel.setMeasurement (m.freqs, m.db);
    s.panel.getTargetBox().setSelectedId (EQRecommendation::flat, juce::sendNotificationSync);

    auto boxPixel = [&s] { return velq::test::render (s.panel).getPixelAt (2 * 1176 / 3 + 40, 200); };
    EXPECT_TRUE (velq::test::near (boxPixel(), juce::Colours::black)) << "no bands, no list";
    velq::test::calculateAndWait (s.panel);
    EXPECT_TRUE (velq::test::near (boxPixel(), juce::Colour (0xff1c1c1e)));

    // The chart takes the left two thirds.
    const int a = 1176 - 12;
    EXPECT_EQ (s.panel.getDisplay().getBounds(), juce::Rectangle<int> (6, 6 + 38 + 30 + 4, a - a / 3, 728 - 12 - 72));

    for (const auto& size : { juce::Point<int> (0, 0), juce::Point<int> (1, 40), juce::Point<int> (900, 57), juce::Point<int> (5, 600) })
    {
        s.panel.setSize (size.x, size.y);
        if (size.x > 0 && size.y > 0)
        {
            EXPECT_EQ (velq::test::render (s.panel).getWidth(), size.x);
        }
        juce::Image image (juce::Image::ARGB, 10, 10, true);
        juce::Graphics g (image);
        s.panel.paint (g);   // also at zero size: nothing to divide by
    }
}

// The status line of a named channel's proposal runs the width of its row; the band list
// starts below it, level with the chart, at every width the screen gets.
TEST (EQRecommendPanel, StatusLineAndBandListStayClearOfEachOther)
{
    VelqLookAndFeel lnf;
    Screen s;
    s.panel.setLookAndFeel (&lnf);
    MeasuredChannel sub { "sub_c", "Sub Center", {}, {}, {}, fs };
    sub.magnitudeDb.assign ((size_t) n, -40.0f);
    for (int k = 8; k <= 38; ++k)   // 23 Hz .. 111 Hz: a 6 dB peak at 59 Hz under a ripple
        sub.magnitudeDb[(size_t) k] = ((k % 6) < 3 ? 1.0f : -1.0f) + 6.0f * (float) std::exp (-std::pow ((k - 20) / 6.0, 2.0));
    s.panel.setChannels ({ sub }, "sub_c");
    velq::test::calculateAndWait (s.panel);
    ASSERT_TRUE (s.panel.getStatusText().contains ("calculated for Sub Center (plays")) << s.panel.getStatusText();
    ASSERT_FALSE (s.panel.getBands().empty());

    for (const int width : { 836, 1012, 1098, 1176, 1656 })
    {
        s.panel.setSize (width, 560);
        const auto found = velq::test::LayoutAudit::run (s.panel);
        EXPECT_TRUE (found.empty()) << width << ": " << found.front();
    }
    s.panel.setLookAndFeel (nullptr);
}

TEST (EQRecommendPanel, CopyPutsTheTableOnTheClipboard_NeedsDisplay)
{
    Screen s;
    const auto m = withBandShapedLevels ({ { 70, 5.0f }, { 683, -8.0f }, { 3000, 1.5f } });
    s.panel.setMeasurement (m.freqs, m.db);
    s.panel.getTargetBox().setSelectedId (EQRecommendation::flat, juce::sendNotificationSync);
    velq::test::calculateAndWait (s.panel);
    const auto status = s.panel.getStatusText();

    velq::test::click (s.panel.getCopyButton());
    const auto text = juce::SystemClipboard::getTextFromClipboard();
    EXPECT_EQ (text, EQRecommendation::clipboardText (s.panel.getBands()));
    const auto first = juce::StringArray::fromTokens (juce::StringArray::fromLines (text)[1], ",", "");
    ASSERT_EQ (first.size(), 4) << text;
    EXPECT_EQ (first[0], "205");
    // The gain with two decimals, as the table shows it (its value is the proposal's business).
    EXPECT_NEAR (first[1].getDoubleValue(), s.panel.getBands().front().gainDb, 0.0051) << text;
    EXPECT_LT (first[1].getDoubleValue(), -4.0) << text;
    EXPECT_EQ (first[2] + "," + first[3], "1.50,Moderate");
    EXPECT_EQ (s.panel.getStatusText(), status);

    // Another measurement: the earlier bands are not copied as its own, and the user's
    // clipboard is left as it is.
    const auto other = withLevels ({ { 300, 4.0f } });
    s.panel.setMeasurement (other.freqs, other.db);
    juce::SystemClipboard::copyTextToClipboard ("the user's own text");
    velq::test::click (s.panel.getCopyButton());
    EXPECT_EQ (juce::SystemClipboard::getTextFromClipboard(), "the user's own text");
}

// The proposal is computed on the screen's own thread: the click returns before the result
// exists, the screen says what it does and offers nothing to copy or apply meanwhile.
TEST (EQRecommendPanel, TheProposalIsComputedWhileTheScreenAnswers)
{
    ScreenOfTwoChannels s;
    velq::test::calculateAndWait (s.panel);
    ASSERT_TRUE (s.panel.hasProposal());
    const auto before = EQRecommendation::clipboardText (s.panel.getBands());
    const auto status = s.panel.getStatusText();
    ASSERT_TRUE (status.contains (countOf ((juce::int64) s.panel.getBands().size(), "band") + " calculated for Sub Center")) << status;

    velq::test::click (s.panel.getCalcButton());
    EXPECT_TRUE (s.panel.isCalculating());
    EXPECT_EQ (s.panel.getStatusText(), "Calculating EQ for Sub Center ...");
    EXPECT_FALSE (s.panel.hasProposal());
    EXPECT_TRUE (s.panel.getBands().empty());
    EXPECT_FALSE (s.panel.getCopyButton().isEnabled());
    EXPECT_FALSE (s.panel.getApplyButton().isEnabled());
    velq::test::click (s.panel.getApplyButton());
    EXPECT_EQ (s.applied, 0);
    EXPECT_EQ (s.panel.getDisplay().getTrace (0).magnitudesDb, subwoofer().magnitudeDb);
    EXPECT_TRUE (s.panel.getDisplay().getTrace (1).magnitudesDb.empty());

    ASSERT_TRUE (velq::test::runLoopUntil ([&s] { return ! s.panel.isCalculating(); }));
    EXPECT_TRUE (s.panel.hasProposal());
    EXPECT_EQ (EQRecommendation::clipboardText (s.panel.getBands()), before);
    EXPECT_EQ (s.panel.getStatusText(), status);
    EXPECT_TRUE (s.panel.getCopyButton().isEnabled());
    EXPECT_TRUE (s.panel.getApplyButton().isEnabled());
    EXPECT_EQ (s.panel.getDisplay().getTrace (1).magnitudesDb,
               EQRecommendation::predict (s.panel.getMeasuredDb(), s.panel.getBands(), EQRecommendation::binWidthOf (s.panel.getMeasuredFreqs())));

    // A measurement of no named channel.
    const auto m = withBandShapedLevels ({ { 683, 4.0f } });
    s.panel.setMeasurement (m.freqs, m.db);
    velq::test::click (s.panel.getCalcButton());
    EXPECT_EQ (s.panel.getStatusText(), "Calculating EQ ...");
    ASSERT_TRUE (velq::test::runLoopUntil ([&s] { return ! s.panel.isCalculating(); }));
    EXPECT_TRUE (s.panel.hasProposal());
}

// A result comes back only to the measurement and settings it was made from: any change in
// between drops it, and the screen keeps the status the change gave it. What leaves it as it is
// (the same records handed over again, another smoothing shown, the channel chosen again) leaves
// the status saying it is being computed until it is shown.
TEST (EQRecommendPanel, AChangeBeforeTheProposalComesBackDropsIt)
{
    const auto other = withBandShapedLevels ({ { 683, 4.0f } });
    constexpr const char* settingsChanged = "Settings changed -- press Auto Calc EQ";
    struct Case
    {
        const char* what;
        std::function<void (EQRecommendPanel&)> change;
        const char* status;   // none: the proposal is shown
    };
    const Case cases[] = {
        { "nothing", [] (EQRecommendPanel&) {}, nullptr },
        { "the same records again", [] (EQRecommendPanel& p) { p.setChannels ({ subwoofer(), tweeter() }, "sub_c"); }, nullptr },
        { "another smoothing shown",
          [] (EQRecommendPanel& p)
          {
              std::vector<MeasuredChannel> shown { subwoofer(), tweeter() };
              for (auto& c : shown)
              {
                  c.unsmoothedDb = c.magnitudeDb;
                  smoothOctaveFraction (c.magnitudeDb, fs, 1.0f / 3.0f);
              }
              p.setChannelsSmoothedAnew (shown);
          },
          nullptr },
        { "the channel chosen again", [] (EQRecommendPanel& p) { p.selectChannel (0); }, nullptr },
        { "another channel picked", [] (EQRecommendPanel& p) { velq::test::choose (p.getChannelBox(), 2); },
          "FL Tweeter selected -- press Auto Calc EQ" },
        { "the channel measured again", [] (EQRecommendPanel& p) { p.setChannels ({ subwoofer (3.0f), tweeter() }, "sub_c"); },
          "Sub Center selected -- press Auto Calc EQ" },
        { "a measurement of no channel", [&other] (EQRecommendPanel& p) { p.setMeasurement (other.freqs, other.db); },
          "New measurement -- press Auto Calc EQ" },
        { "the channel measured again on every output",
          [] (EQRecommendPanel& p)
          {
              auto mixed = subwoofer();
              mixed.onAllOutputs = true;
              p.setChannels ({ mixed, tweeter() }, "sub_c");
          },
          "Sub Center was measured on Out: All (every speaker at once) -- no EQ for it: choose its Out on Time Alignment and measure it again" },
        { "a session without records", [] (EQRecommendPanel& p) { p.setChannels ({}, {}, "No records loaded"); }, "No records loaded" },
        { "another target chosen",
          [] (EQRecommendPanel& p) { p.getTargetBox().setSelectedId (EQRecommendation::flat, juce::sendNotificationSync); },
          settingsChanged },
        { "another band count", [] (EQRecommendPanel& p) { p.getBandCountBox().setSelectedId (5, juce::sendNotificationSync); },
          settingsChanged },
        { "Min moved", [] (EQRecommendPanel& p) { p.getMinSlider().setValue (2.0, juce::sendNotificationSync); }, settingsChanged },
        { "Max moved", [] (EQRecommendPanel& p) { p.getMaxSlider().setValue (9.0, juce::sendNotificationSync); }, settingsChanged },
        { "another target applied", [] (EQRecommendPanel& p) { p.setTargetCurve ({ 20.0f, 20000.0f }, { 2.0f, 2.0f }); },
          settingsChanged },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ScreenOfTwoChannels s;
        velq::test::click (s.panel.getCalcButton());
        ASSERT_TRUE (s.panel.isCalculating());

        c.change (s.panel);
        const bool shown = c.status == nullptr;
        EXPECT_EQ (s.panel.getStatusText(), shown ? "Calculating EQ for Sub Center ..." : c.status);
        ASSERT_TRUE (velq::test::runLoopUntil ([&s] { return ! s.panel.isCalculating(); }));
        EXPECT_EQ (s.panel.hasProposal(), shown);
        EXPECT_EQ (s.panel.getBands().empty(), ! shown);
        EXPECT_EQ (s.panel.getDisplay().getTrace (1).magnitudesDb.empty(), ! shown);
        EXPECT_EQ (s.panel.getCopyButton().isEnabled(), shown);
        EXPECT_EQ (s.panel.getApplyButton().isEnabled(), shown);
        velq::test::click (s.panel.getApplyButton());
        EXPECT_EQ (s.applied, shown ? 1 : 0);
        if (shown)
            EXPECT_TRUE (s.panel.getStatusText().startsWith ("Applied ")) << s.panel.getStatusText();
        else
            EXPECT_EQ (s.panel.getStatusText(), c.status);
    }
}

// Auto Calc EQ pressed again while a proposal is computed: the first one's result never
// shows, the second one's does.
TEST (EQRecommendPanel, ASecondClickSupersedesTheFirst)
{
    // Eight peaks and dips: 15 bands take them all, 5 only the largest.
    const auto m = withBandShapedLevels (
        { { 40, 6.0f }, { 120, -5.0f }, { 300, 4.0f }, { 683, -7.0f }, { 1200, 3.0f }, { 2000, -4.0f }, { 3000, 5.0f }, { 4500, -3.0f } });
    const auto show = [&m] (Screen& s, int countItem)
    {
        s.panel.setMeasurement (m.freqs, m.db);
        s.panel.getTargetBox().setSelectedId (EQRecommendation::flat, juce::sendNotificationSync);
        s.panel.getBandCountBox().setSelectedId (countItem, juce::sendNotificationSync);
    };
    const auto bandsFor = [&show] (int countItem)
    {
        Screen s;
        show (s, countItem);
        velq::test::calculateAndWait (s.panel);
        return EQRecommendation::clipboardText (s.panel.getBands());
    };
    const auto fifteen = bandsFor (4), five = bandsFor (1);
    ASSERT_NE (fifteen, five);

    Screen s;
    show (s, 4);
    velq::test::click (s.panel.getCalcButton());
    s.panel.getBandCountBox().setSelectedId (1, juce::sendNotificationSync);
    velq::test::click (s.panel.getCalcButton());
    EXPECT_EQ (s.panel.getStatusText(), "Calculating EQ ...");

    // One message at a time, so a result shown for a moment is seen too.
    juce::StringArray seen;
    ASSERT_TRUE (velq::test::waitUntil (
        [&]
        {
            if (s.panel.hasProposal())
                seen.addIfNotAlreadyThere (EQRecommendation::clipboardText (s.panel.getBands()));
            return ! s.panel.isCalculating();
        },
        [] { juce::dispatchNextMessageOnSystemQueue (true); }));
    EXPECT_EQ (seen, juce::StringArray (five));
    EXPECT_EQ (s.panel.getStatusText(), juce::String (s.panel.getBands().size()) + " bands calculated");
}

// The screen closed while a long proposal (31 bands on an unsmoothed cabin response) is being
// computed: the job works on its own copies and ends before the screen is gone.
TEST (EQRecommendPanel, ClosingWhileAProposalIsComputedLeavesNothingBehind)
{
    MeasuredChannel cabin { "fr_mid", "FR Midwoofer", {}, {}, {}, fs };
    cabin.magnitudeDb = velq::test::reflectedResponse (1, n, (float) (fs / 2 / n));
    for (const int clicks : { 1, 2 })
    {
        SCOPED_TRACE (clicks);
        AudioEngine engine;
        auto panel = std::make_unique<EQRecommendPanel> (engine);
        panel->setChannels ({ cabin }, "fr_mid");
        panel->getBandCountBox().setSelectedId (5, juce::sendNotificationSync);
        for (int i = 0; i < clicks; ++i)
            velq::test::click (panel->getCalcButton());
        EXPECT_TRUE (panel->isCalculating());
        EXPECT_EQ (panel->getStatusText(), "Calculating EQ for FR Midwoofer ...");
        panel.reset();
        // A result posted before the end finds no screen.
        velq::test::runPendingMessages();
    }
}

// A proposal on screen is made for the settings it was computed with: once one of them changes
// it goes stale exactly as a change during the computation makes it (gone from the list and the
// chart, Copy and Apply off, the status saying so), so Apply never puts bands made for other
// settings on the live EQ. A setting set to the value it has changes nothing; one set back to
// the proposal's value does not bring the bands back.
TEST (EQRecommendPanel, AShownProposalGoesStaleWhenASettingItWasMadeWithChanges)
{
    constexpr const char* settingsChanged = "Settings changed -- press Auto Calc EQ";
    const auto appliedTarget = [] (float db) { return std::make_pair (std::vector<float> { 20.0f, 20000.0f }, std::vector<float> { db, db }); };
    struct Case
    {
        const char* what;
        std::function<void (EQRecommendPanel&)> change;
        bool stale;
    };
    const Case cases[] = {
        // The applied target turned the box to it.
        { "the same target chosen again",
          [] (EQRecommendPanel& p) { p.getTargetBox().setSelectedId (EQRecommendation::currentTarget, juce::sendNotificationSync); }, false },
        { "the same applied target again",
          [&] (EQRecommendPanel& p) { p.setTargetCurve (appliedTarget (1.0f).first, appliedTarget (1.0f).second); }, false },
        { "another target chosen",
          [] (EQRecommendPanel& p) { p.getTargetBox().setSelectedId (EQRecommendation::flat, juce::sendNotificationSync); }, true },
        { "another band count", [] (EQRecommendPanel& p) { p.getBandCountBox().setSelectedId (5, juce::sendNotificationSync); }, true },
        { "Min moved", [] (EQRecommendPanel& p) { p.getMinSlider().setValue (2.0, juce::sendNotificationSync); }, true },
        { "Max moved", [] (EQRecommendPanel& p) { p.getMaxSlider().setValue (9.0, juce::sendNotificationSync); }, true },
        { "another target applied",
          [&] (EQRecommendPanel& p) { p.setTargetCurve (appliedTarget (2.0f).first, appliedTarget (2.0f).second); }, true },
        { "Max moved and back",
          [] (EQRecommendPanel& p)
          {
              p.getMaxSlider().setValue (9.0, juce::sendNotificationSync);
              p.getMaxSlider().setValue (6.0, juce::sendNotificationSync);
          },
          true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ScreenOfTwoChannels s;
        s.panel.setTargetCurve (appliedTarget (1.0f).first, appliedTarget (1.0f).second);
        velq::test::calculateAndWait (s.panel);
        ASSERT_TRUE (s.panel.hasProposal());
        ASSERT_FALSE (s.panel.getBands().empty()) << s.panel.getStatusText();
        const auto status = s.panel.getStatusText();

        c.change (s.panel);
        EXPECT_FALSE (s.panel.isCalculating());
        EXPECT_EQ (s.panel.hasProposal(), ! c.stale);
        EXPECT_EQ (s.panel.getBands().empty(), c.stale);
        EXPECT_EQ (s.panel.getDisplay().getTrace (1).magnitudesDb.empty(), c.stale);
        EXPECT_EQ (s.panel.getCopyButton().isEnabled(), ! c.stale);
        EXPECT_EQ (s.panel.getApplyButton().isEnabled(), ! c.stale);
        EXPECT_EQ (s.panel.getStatusText(), c.stale ? juce::String (settingsChanged) : status);
        velq::test::click (s.panel.getApplyButton());
        EXPECT_EQ (s.applied, c.stale ? 0 : 1);
        if (! c.stale)
            continue;
        EXPECT_EQ (s.panel.getStatusText(), settingsChanged);
        EXPECT_TRUE (velq::test::near (velq::test::render (s.panel).getPixelAt (2 * 1176 / 3 + 40, 200), juce::Colours::black))
            << "no band list";

        // Auto Calc EQ makes a proposal for the settings as they are now.
        velq::test::calculateAndWait (s.panel);
        EXPECT_TRUE (s.panel.hasProposal());
        EXPECT_TRUE (s.panel.getApplyButton().isEnabled());
    }
}

// Each row names its band's frequency in whole hertz, as the clipboard does: bands at least a
// twelfth of an octave apart (the closest a proposal places two) never read alike, anywhere in
// the range the proposal works in, though a tenth of a kHz once made 3589 and 3637 Hz alike.
TEST (EQRecommendPanel, BandRowsTellCloseFrequenciesApart)
{
    const auto row = [] (float hz) { return EQRecommendation::bandRowText ({ hz, 1.0f, 1.0f, "Minor" }); };
    EXPECT_EQ (row (3589.0f), " 3589    1.0dB  Q1.0");
    EXPECT_EQ (row (3637.0f), " 3637    1.0dB  Q1.0");
    EXPECT_EQ (EQRecommendation::bandRowText ({ 17226.6f, -12.0f, 2.0f, "Major correction" }), "17226  -12.0dB  Q2.0");
    EXPECT_EQ (EQRecommendation::bandRowText ({ 30.76f, 3.5f, 1.5f, "Moderate" }), "   30    3.5dB  Q1.5");

    // Every pair of bins a twelfth of an octave apart from 30 Hz to 18 kHz, at 48 and 44.1 kHz.
    for (const double rate : { 48000.0, 44100.0 })
    {
        const auto freqs = EQRecommendation::binFrequencies (n, rate);
        const double width = freqs[1] - freqs[0];
        for (size_t i = (size_t) (30.0 / width); freqs[i] <= 18000.0f; ++i)
        {
            const auto j = (size_t) std::ceil (freqs[i] * std::pow (2.0, 1.0 / 12.0) / width);
            ASSERT_LT (j, freqs.size());
            ASSERT_NE (row (freqs[i]), row (freqs[j])) << freqs[i] << " Hz and " << freqs[j] << " Hz";
            // The frequency part alone tells them apart, whatever gain and Q follow.
            ASSERT_NE (row (freqs[i]).substring (0, 5), row (freqs[j]).substring (0, 5));
        }
    }
}

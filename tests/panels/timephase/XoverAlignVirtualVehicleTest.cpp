#include <gtest/gtest.h>

#include "core/NumberText.h"
#include "panels/timephase/DriverFilterLag.h"
#include "panels/timephase/SweepPanelTestRig.h"
#include "panels/timephase/XoverAlignPanel.h"
#include "session/ReportPages.h"
#include "session/Reports.h"
#include "support/GuiTestHelpers.h"
#include "tests/core/TempFolder.h"
#include "tests/session/SessionTestData.h"

#include <cmath>
#include <complex>
#include <optional>

// Two speakers measured on the time-alignment screen in the Virtual Vehicle, then
// summed on the crossover-alignment screen.
//
// The time-alignment curves carry each channel's phase with its own arrival (the
// impulse peak) taken out, so the delay recommended here comes on top of the
// time-alignment delays: the distances are gone, and what remains is how the two
// drivers' own responses meet. A second-order Butterworth low-pass peaks
// sqrt(2) / (8 fc) after its direct sound, a high-pass at it; high- and low-pass
// at one corner are 180 degrees apart at every frequency. A midwoofer low-passed at
// fc and a tweeter high-passed at fc therefore sum best with the tweeter inverted
// and delayed by -sqrt(2) / (8 fc), whatever their distances and levels.
namespace
{
using Scene = VirtualVehicle::Scene;
using Speaker = VirtualVehicle::Speaker;

constexpr float fc = 2500.0f;

Scene quietCabin (std::vector<Speaker> speakers)
{
    Scene s;
    s.speakers = std::move (speakers);
    s.reverbTimeSeconds = 0.0f;
    s.noiseDbSpl = VirtualVehicle::noNoise;
    s.converterLatencySamples = 0;
    return s;
}

double lowPassPeakLagMs (double cornerHz) { return std::sqrt (2.0) / (8.0 * cornerHz) * 1000.0; }

struct Measurement
{
    std::vector<XoverAlignment::Measured> channels;
    std::unique_ptr<XoverAlignPanel> screen;
};

/** Measures outputs 0 ("fl_mw") and 1 ("fl_tw") and opens the screen on them (A = fl_mw, B = fl_tw). */
Measurement measureAndOpen (const Scene& scene, double rate = 48000.0)
{
    SweepPanelRig r (scene, { rate, 512, 2, 8 });
    Measurement m;
    for (const auto& [output, id] : { std::pair (0, "fl_mw"), std::pair (1, "fl_tw") })
    {
        r.selectOutput (output);
        r.measure (id);
        EXPECT_TRUE (r.panel->getStatusText().startsWith ("Done: ")) << r.panel->getStatusText();
    }
    m.channels = XoverAlignment::measuredFromRecords (r.panel->exportResults());
    m.screen = std::make_unique<XoverAlignPanel>();
    m.screen->setSize (1230, 700);
    m.screen->getMeasured = [list = m.channels] { return list; };
    m.screen->setVisible (true);
    m.screen->getAutoAlignButton().triggerClick();
    velq::test::runPendingMessages();
    return m;
}

/** The level of a shown curve at the grid point nearest to hz. */
float levelAt (const XoverAlignChart::Curve& c, float hz)
{
    size_t best = 0;
    for (size_t i = 0; i < c.xs.size(); ++i)
        if (std::abs (std::log (c.xs[i] / hz)) < std::abs (std::log (c.xs[best] / hz)))
            best = i;
    return c.ys[best];
}
}

TEST (XoverAlignVirtualVehicle, TweeterAndMidwooferAlignWhereTheirFiltersMeet)
{
    const double lag = lowPassPeakLagMs (fc);
    struct Case
    {
        const char* what;
        double wooferMetres, tweeterMetres;
        float wooferSpl, tweeterSpl;
        bool wooferInverted, tweeterInverted;
        double rate;
    };
    const Case cases[] = {
        { "tweeter nearer and louder", 1.35, 0.95, 92.0f, 99.0f, false, false, 48000.0 },
        { "tweeter further and quieter", 0.8, 1.9, 100.0f, 91.0f, false, false, 48000.0 },
        { "midwoofer wired inverted", 1.2, 1.0, 95.0f, 95.0f, true, false, 96000.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto m = measureAndOpen (quietCabin ({ { 0, c.wooferMetres, c.wooferSpl, c.wooferInverted, 0.0f, fc },
                                                     { 1, c.tweeterMetres, c.tweeterSpl, c.tweeterInverted, fc, 0.0f } }),
                                       c.rate);
        ASSERT_EQ (m.channels.size(), 2u);
        auto& screen = *m.screen;
        EXPECT_EQ (screen.getChannelA().getText(), "FL Midwoofer");
        EXPECT_EQ (screen.getChannelB().getText(), "FL Tweeter");

        // Inverting one of them turns the Butterworth pair's 180 degrees into a sum; a driver
        // Time Alignment finds inverted is judged as wired once its advice is followed.
        EXPECT_NEAR (screen.getDelaySlider().getValue(), -lag, 0.02);
        EXPECT_TRUE (screen.isInverted());
        EXPECT_TRUE (screen.getResultText().startsWith (juce::String::fromUTF8 ("권장: FL Tweeter 에 지연 ")))
            << screen.getResultText();

        // The curves keep the measured levels: each driver's passband shows its own SPL.
        const auto& curves = screen.getChart().getCurves();
        ASSERT_EQ (curves.size(), 4u);
        EXPECT_NEAR (levelAt (curves[2], 15000.0f) - levelAt (curves[1], 250.0f), c.tweeterSpl - c.wooferSpl, 0.5);
        // At the corner both are 3 dB down and add in phase: 20 log10 of the sum of their gains.
        const double sum = (std::pow (10.0, c.wooferSpl / 20.0) + std::pow (10.0, c.tweeterSpl / 20.0)) / std::sqrt (2.0);
        EXPECT_NEAR (levelAt (curves[3], fc) - levelAt (curves[1], 250.0f), 20.0 * std::log10 (sum) - c.wooferSpl, 0.5);
    }
}

TEST (XoverAlignVirtualVehicle, CopiesOfOneDriverAlignAtZero)
{
    // The same band-passed driver on two outputs at different distances: Time Alignment's figures
    // already sum them, so nothing is to be entered. An inverted copy is judged as wired once
    // Time Alignment's advice (put its wiring right) is followed.
    struct Case { const char* what; bool inverted; };
    const Case cases[] = { { "identical", false }, { "inverted copy", true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto m = measureAndOpen (quietCabin ({ { 0, 1.1, 95.0f, false, 300.0f, 6000.0f },
                                                     { 1, 1.7, 95.0f, c.inverted, 300.0f, 6000.0f } }));
        auto& screen = *m.screen;
        EXPECT_NEAR (screen.getDelaySlider().getValue(), 0.0, 0.02);
        EXPECT_FALSE (screen.isInverted());
        const auto text = screen.getResultText();
        EXPECT_TRUE (text.startsWith (juce::String::fromUTF8 ("넣을 값 없음: FL Midwoofer + FL Tweeter — Time Alignment 값만으로 이미 맞습니다")))
            << text;
        EXPECT_TRUE (screen.getAdvice().pairs().empty());
        // Its headline says so too: read alone, it never leaves the copy inverted.
        EXPECT_EQ (text.contains (juce::String::fromUTF8 ("배선(+/-)을 바로잡은 상태 기준입니다: FL Tweeter")), c.inverted) << text;
        EXPECT_TRUE (text.upToFirstOccurrenceOf ("\n", false, false).contains (juce::String::fromUTF8 (" Hz 합산 +0.0 dB뿐입니다"))) << text;
    }
}

namespace
{
/** The car model's own response of a speaker at the frequencies: its level, polarity,
    passband, resonances and flight time. */
std::vector<std::complex<double>> modelResponse (const VirtualVehicle::Speaker& sp, double fs, const std::vector<float>& freqHz)
{
    const auto h = driverImpulseResponse (sp.highPassHz, sp.lowPassHz, fs, sp.resonances);
    const double gain = std::pow (10.0, sp.splAtFullScaleDb / 20.0) * (sp.inverted ? -1.0 : 1.0);
    const double flightSeconds = sp.distanceMetres / VirtualVehicle::speedOfSound;
    std::vector<std::complex<double>> out;
    for (const float f : freqHz)
    {
        const double w = juce::MathConstants<double>::twoPi * f / fs;
        std::complex<double> sum;
        for (size_t n = 0; n < h.size(); ++n)
            sum += h[n] * std::polar (1.0, -w * (double) n);
        out.push_back (gain * sum * std::polar (1.0, -juce::MathConstants<double>::twoPi * f * flightSeconds));
    }
    return out;
}


/** Selects the channel of that name in the box, as a click on it does. */
void choose (juce::ComboBox& box, const juce::String& name)
{
    for (int i = 0; i < box.getNumItems(); ++i)
        if (box.getItemText (i) == name)
            return box.setSelectedId (box.getItemId (i), juce::sendNotificationSync);
    ADD_FAILURE() << "no " << name;
}

/** A speaker of the car with a DSP delay and polarity entered. */
std::vector<std::complex<double>> entered (const VirtualVehicle::Speaker& sp, double fs, const std::vector<float>& freqHz,
                                           float delayMs, bool flip)
{
    auto h = modelResponse (sp, fs, freqHz);
    for (size_t i = 0; i < h.size(); ++i)
        h[i] *= std::polar (flip ? -1.0 : 1.0, -juce::MathConstants<double>::twoPi * freqHz[i] * delayMs / 1000.0);
    return h;
}

/** The car measured on Time Alignment, output by output, as Crossover Align receives it. */
std::vector<XoverAlignment::Measured> measureOnTimeAlignment (const Scene& car, double rate, const std::vector<int>& outputs)
{
    SweepPanelRig r (car, { rate, 512, 2, 8 });
    for (const int output : outputs)
    {
        r.selectOutput (output);
        r.measure (channelOfOutput[output]);
        EXPECT_TRUE (r.panel->getStatusText().startsWith ("Done: ")) << r.panel->getStatusText();
    }
    return XoverAlignment::measuredFromRecords (r.panel->exportResults());
}

/** The default car without its cabin's tail, and at 44.1 kHz with it, where the measured curves
    stray further from the model's. */
struct Cabin
{
    double rate;
    bool tail;
    double toleranceDb;

    juce::String what() const { return juce::String (rate) + (tail ? " Hz, with the cabin's tail" : " Hz, no tail"); }
    Scene car() const
    {
        auto s = Scene::defaultCar();
        if (! tail)
            s.reverbTimeSeconds = 0.0f;
        return s;
    }
};
const Cabin cabins[] = { { 48000.0, false, 0.5 }, { 44100.0, true, 1.0 } };

/** Opens the screen on the channels. */
void open (XoverAlignPanel& screen, const std::vector<XoverAlignment::Measured>& channels)
{
    screen.setSize (1230, 700);
    screen.getMeasured = [channels] { return channels; };
    screen.setVisible (true);
}
} // namespace

// The default car's subwoofer and front speakers measured on Time Alignment, then three pairs
// aligned here: the subwoofer with the front-left midwoofer and each tweeter with its
// midwoofer (the front-right one wired inverted, which Time Alignment asks to put right).
// Every figure the program gives is entered into the car's model at once: each channel's
// total delay, the wiring Time Alignment asks for and each polarity the advice gives. Each
// pair's overlap then sums as the screen showed it when the pair was aligned, with no deep
// notch anywhere in it.
TEST (XoverAlignVirtualVehicle, EveryFigureEnteredTogetherSumsAsTheScreenShows)
{
    for (const auto& c : cabins)
    {
        SCOPED_TRACE (c.what());
        const auto car = c.car();
        const auto channels = measureOnTimeAlignment (car, c.rate, { 5, 1, 0, 3, 2 });
        ASSERT_EQ (channels.size(), 5u);
        XoverAlignPanel screen;
        open (screen, channels);
        const std::pair<const char*, const char*> pairs[] = {
            { "Sub Center", "FL Midwoofer" }, { "FL Midwoofer", "FL Tweeter" }, { "FR Midwoofer", "FR Tweeter" },
            { "FR Midwoofer", "FL Midwoofer" } };
        juce::StringArray texts;
        for (const auto& [a, b] : pairs)
        {
            choose (screen.getChannelA(), a);
            choose (screen.getChannelB(), b);
            screen.getAutoAlignButton().triggerClick();
            velq::test::runPendingMessages();
            texts.add (screen.getResultText());
            // What B's total was when the screen recommended it.
            const auto now = screen.getAdvice().totals (XoverAlignment::adviceChannels (channels));
            const auto& bRow = *std::find_if (now.begin(), now.end(), [&] (const CrossoverAdvice::Row& row) { return row.name == b; });
            // Until the front-right pair is aligned too, the front-left tweeter's flip may cost the
            // two tweeters' overlap more than the pair gains: the headline then says so and gives no figure.
            // The two front midwoofers, with the front-right one's wiring put right as Time Alignment
            // (and AUTO) ask, already sum in one polarity: nothing to enter.
            const auto outcome = screen.getAdvice().outcomes (XoverAlignment::adviceChannels (channels)).back();
            if (juce::String (a) == "FR Midwoofer" && juce::String (b) == "FL Midwoofer")
                EXPECT_TRUE (texts.getReference (texts.size() - 1).startsWith (juce::String::fromUTF8 ("넣을 값 없음: FR Midwoofer + FL Midwoofer — ")))
                    << texts.getReference (texts.size() - 1);
            else if (outcome.kind == CrossoverAdvice::PairOutcome::Kind::heldBack)
                EXPECT_TRUE (texts.getReference (texts.size() - 1).contains (juce::String::fromUTF8 ("\n권장하지 않음: ")))
                    << texts.getReference (texts.size() - 1);
            else
                EXPECT_TRUE (texts.getReference (texts.size() - 1).startsWith (juce::String::fromUTF8 ("권장: ") + b + juce::String::fromUTF8 (" 에 지연 ")
                                                                               + formatDecimals (bRow.totalMs, 2) + " ms"))
                    << texts.getReference (texts.size() - 1);
            EXPECT_FALSE (texts.getReference (texts.size() - 1).contains (juce::String::fromUTF8 ("대신합니다"))) << "no pair replaces another";
        }

        const auto& advice = screen.getAdvice();
        ASSERT_EQ (advice.pairs().size(), 3u);
        // All three aligned, each gives its figures.
        for (const auto& o : advice.outcomes (XoverAlignment::adviceChannels (channels)))
            EXPECT_EQ (o.kind, CrossoverAdvice::PairOutcome::Kind::advised) << screen.getTotalsText();
        const auto rows = advice.totals (XoverAlignment::adviceChannels (channels));
        const auto rowOf = [&rows] (const juce::String& id)
        {
            return *std::find_if (rows.begin(), rows.end(), [&id] (const CrossoverAdvice::Row& row) { return row.id == id; });
        };
        // The screen lists every total, and each recommendation gives B's.
        for (const auto& row : rows)
        {
            ASSERT_TRUE (row.hasDelay) << row.name;
            EXPECT_TRUE (screen.getTotalsText().contains (row.name + ": " + formatDecimals (row.totalMs, 2) + " ms")) << screen.getTotalsText();
        }
        EXPECT_TRUE (rowOf ("fr_mw").fixWiring) << "Time Alignment finds the front-right midwoofer inverted";
        // Nothing is advanced: where the subwoofer must come later it takes the delay and the
        // channel no pair moves keeps Time Alignment's; else every other channel takes it.
        for (const auto& row : rows)
            EXPECT_GE (row.totalMs, 0.0f) << row.name;
        EXPECT_TRUE (rowOf ("sub_c").totalMs == 0.0f || rowOf ("fr_mw").offsetMs == 0.0f)
            << rowOf ("sub_c").totalMs << " " << rowOf ("fr_mw").offsetMs;
        EXPECT_TRUE (texts[3].contains (juce::String::fromUTF8 ("배선(+/-)을 바로잡은 상태 기준입니다: FR Midwoofer"))) << texts[3];
        const auto flips = [&car, &rowOf] (const char* id, int output)
        { return car.speakers[(size_t) output].inverted != (rowOf (id).fixWiring != rowOf (id).invert); };
        EXPECT_EQ (flips ("fl_mw", 1), flips ("fr_mw", 3));
        // The grid the screen sums on.
        std::vector<float> grid;
        for (int i = 0; i < XoverAlignment::gridSize; ++i)
            grid.push_back (20.0f * std::pow (1000.0f, (float) i / (float) (XoverAlignment::gridSize - 1)));
        const auto speaker = [&car] (const juce::String& id)
        {
            return *std::find_if (car.speakers.begin(), car.speakers.end(), [&id] (const VirtualVehicle::Speaker& sp) { return sp.channelId == id; });
        };
        for (const auto& p : advice.pairs())
        {
            SCOPED_TRACE (p.aName + " + " + p.bName);
            std::vector<float> band;
            for (const float f : grid)
                if (f >= p.bandLo && f <= p.bandHi)
                    band.push_back (f);
            ASSERT_FALSE (band.empty());
            const auto& ra = rowOf (p.aId);
            const auto& rb = rowOf (p.bId);
            const auto sa = speaker (p.aId), sb = speaker (p.bId);
            // Time Alignment's figures alone, with the wiring put right, and every figure entered.
            const auto a0 = entered (sa, c.rate, band, ra.timeAlignMs, ra.fixWiring);
            const auto b0 = entered (sb, c.rate, band, rb.timeAlignMs, rb.fixWiring);
            const auto a1 = entered (sa, c.rate, band, ra.totalMs, ra.fixWiring != ra.invert);
            const auto b1 = entered (sb, c.rate, band, rb.totalMs, rb.fixWiring != rb.invert);
            double before = 0.0, after = 0.0, deepest = 0.0;
            for (size_t i = 0; i < band.size(); ++i)
            {
                before += std::abs (a0[i] + b0[i]);
                after += std::abs (a1[i] + b1[i]);
                const double louder = std::max (std::abs (a1[i]), std::abs (b1[i]));
                deepest = std::min (deepest, 20.0 * std::log10 (std::abs (a1[i] + b1[i]) / louder));
            }
            EXPECT_NEAR (20.0 * std::log10 (after / before), p.gainDb, c.toleranceDb) << "the screen promised " << p.gainDb << " dB";
            EXPECT_GT (deepest, -6.0) << "a notch in the overlap";
        }
    }
}

namespace
{
/** An overlap of two speakers in the car's model: first to last grid point where both play
    within 15 dB of their own loudest and within 10 dB of each other. */
std::pair<size_t, size_t> modelOverlap (const std::vector<std::complex<double>>& a, const std::vector<std::complex<double>>& b)
{
    double maxA = 0.0, maxB = 0.0;
    for (size_t i = 0; i < a.size(); ++i)
    {
        maxA = std::max (maxA, std::abs (a[i]));
        maxB = std::max (maxB, std::abs (b[i]));
    }
    std::pair<size_t, size_t> band { 1, 0 };
    for (size_t i = 0; i < a.size(); ++i)
    {
        const double da = 20.0 * std::log10 (std::abs (a[i]) / maxA), db = 20.0 * std::log10 (std::abs (b[i]) / maxB);
        if (da > -15.0 && db > -15.0 && std::abs (20.0 * std::log10 (std::abs (a[i]) / std::abs (b[i]))) < 10.0)
        {
            band.first = std::min (band.first == 1 && band.second == 0 ? i : band.first, i);
            band.second = i;
        }
    }
    return band;
}

/** Mean magnitude of a + b over the grid points first..last. */
double meanSum (const std::vector<std::complex<double>>& a, const std::vector<std::complex<double>>& b, std::pair<size_t, size_t> band)
{
    double sum = 0.0;
    for (size_t i = band.first; i <= band.second; ++i)
        sum += std::abs (a[i] + b[i]);
    return sum / (double) (band.second - band.first + 1);
}
} // namespace

// All eight speakers of the default car measured on Time Alignment, then the subwoofer aligned
// with the front-left midwoofer and each tweeter with its midwoofer. Every figure the program
// gives (each channel's total, the wiring Time Alignment asks for, each flip) is entered into
// the car's model at once, and every overlap of two speakers is weighed there, aligned or not:
// none sums lower than under Time Alignment's figures alone, beyond what the screen names as
// the advice's cost (and by about what it says). The tweeters take the flips: the midwoofers
// share their band with the centre, the rears and the subwoofer.
TEST (XoverAlignVirtualVehicle, EveryOverlapKeptWithEveryFigureEntered)
{
    for (const auto& c : cabins)
    {
        SCOPED_TRACE (c.what());
        const auto car = c.car();
        const auto channels = measureOnTimeAlignment (car, c.rate, { 0, 1, 2, 3, 4, 5, 6, 7 });
        ASSERT_EQ (channels.size(), 8u);
        XoverAlignPanel screen;
        open (screen, channels);
        const std::pair<const char*, const char*> pairs[] = {
            { "Sub Center", "FL Midwoofer" }, { "FL Tweeter", "FL Midwoofer" }, { "FR Tweeter", "FR Midwoofer" } };
        for (const auto& [a, b] : pairs)
        {
            choose (screen.getChannelA(), a);
            choose (screen.getChannelB(), b);
            screen.getAutoAlignButton().triggerClick();
            velq::test::runPendingMessages();
        }
        const auto& advice = screen.getAdvice();
        ASSERT_EQ (advice.pairs().size(), 3u);
        const auto rows = advice.totals (XoverAlignment::adviceChannels (channels));
        ASSERT_EQ (rows.size(), 8u);

        // Each speaker under Time Alignment's figures alone, and with every figure entered.
        std::vector<float> grid;
        for (int i = 0; i < XoverAlignment::gridSize; ++i)
            grid.push_back (20.0f * std::pow (1000.0f, (float) i / (float) (XoverAlignment::gridSize - 1)));
        std::vector<std::vector<std::complex<double>>> before, after;
        for (const auto& row : rows)
        {
            ASSERT_TRUE (row.hasDelay) << row.name;
            const auto& sp = *std::find_if (car.speakers.begin(), car.speakers.end(),
                                            [&row] (const VirtualVehicle::Speaker& s) { return s.channelId == row.id; });
            before.push_back (entered (sp, c.rate, grid, row.timeAlignMs, row.fixWiring));
            after.push_back (entered (sp, c.rate, grid, row.totalMs, row.fixWiring != row.invert));
            // Entered as advised, the tweeters take their pairs' flips: the midwoofers play in the
            // polarity of the centre and the rears, and the subwoofer in its pair's against them.
            const bool flipped = sp.inverted != (row.fixWiring != row.invert);
            const bool subFlipped = advice.pairs()[0].invertB;
            EXPECT_EQ (flipped, row.id.endsWith ("_tw") || (row.id == "sub_c" && subFlipped)) << row.name;
        }

        const auto cost = screen.getCostText();
        int overlapsWeighed = 0;
        for (size_t i = 0; i < rows.size(); ++i)
            for (size_t j = i + 1; j < rows.size(); ++j)
            {
                const auto band = modelOverlap (before[i], before[j]);
                if (band.second < band.first)
                    continue;
                ++overlapsWeighed;
                const double change = 20.0 * std::log10 (meanSum (after[i], after[j], band) / meanSum (before[i], before[j], band));
                const auto names = rows[i].name + " + " + rows[j].name;
                SCOPED_TRACE (names + ", " + juce::String (grid[band.first]) + " to " + juce::String (grid[band.second]) + " Hz: "
                              + juce::String (change, 2) + " dB");
                // The screen names an overlap the advice costs, with what it costs there.
                const auto named = cost.fromFirstOccurrenceOf (names + " (", false, false);
                if (named.isNotEmpty())
                {
                    const auto said = named.fromFirstOccurrenceOf ("Hz): ", false, false).upToFirstOccurrenceOf (" dB", false, false);
                    EXPECT_NEAR (said.getDoubleValue(), change, c.toleranceDb) << cost;
                }
                else
                {
                    EXPECT_GT (change, -c.toleranceDb) << cost;
                }
            }
        EXPECT_GE (overlapsWeighed, 20);

        // Then the centre woofer with the front-left tweeter: a pair that gains too little to be
        // advice, while any flip or delay between them opposes the centre to the woofers that share
        // its band, or the tweeter to its midwoofer. It reads "넣을 값 없음" and no figure moves.
        choose (screen.getChannelA(), "Center Woofer");
        choose (screen.getChannelB(), "FL Tweeter");
        screen.getAutoAlignButton().triggerClick();
        velq::test::runPendingMessages();
        const auto result = screen.getResultText();
        SCOPED_TRACE (result);
        ASSERT_EQ (advice.pairs().size(), 3u);
        EXPECT_TRUE (result.startsWith (juce::String::fromUTF8 ("넣을 값 없음: Center Woofer + FL Tweeter — "))) << result;
        EXPECT_FALSE (result.contains (juce::String::fromUTF8 ("권장: "))) << result;
        const auto withIt = advice.totals (XoverAlignment::adviceChannels (channels));
        ASSERT_EQ (withIt.size(), rows.size());
        for (size_t i = 0; i < rows.size(); ++i)
        {
            EXPECT_EQ (withIt[i].totalMs, rows[i].totalMs) << rows[i].name;
            EXPECT_EQ (withIt[i].invert, rows[i].invert) << rows[i].name;
        }

        // A report's picture shows an advised pair, never the one refused, and the screen then
        // shows again what it showed.
        const auto view = screen.currentView();
        screen.showAdvisedPair();
        EXPECT_FALSE (screen.getChannelA().getText() == "Center Woofer" && screen.getChannelB().getText() == "FL Tweeter");
        const auto shownA = screen.getChannelA().getText(), shownB = screen.getChannelB().getText();
        const auto& advised = advice.pairs();
        const auto shownPair = std::find_if (advised.begin(), advised.end(), [&] (const CrossoverAdvice::Pair& p) { return p.aName == shownA && p.bName == shownB; });
        ASSERT_NE (shownPair, advised.end()) << shownA << " + " << shownB;
        EXPECT_EQ (advice.outcomes (XoverAlignment::adviceChannels (channels))[(size_t) (shownPair - advised.begin())].kind,
                   CrossoverAdvice::PairOutcome::Kind::advised);
        EXPECT_NEAR (screen.getDelaySlider().getValue(), shownPair->offsetMs, 1e-6);
        screen.restoreView (view);
        EXPECT_EQ (screen.getChannelA().getText(), "Center Woofer");
        EXPECT_EQ (screen.getChannelB().getText(), "FL Tweeter");
        EXPECT_EQ (screen.getResultText(), result);

        // Aligned again, it keeps its one verdict.
        screen.getAutoAlignButton().triggerClick();
        velq::test::runPendingMessages();
        EXPECT_EQ (screen.getAdvice().pairs().size(), 3u);
        EXPECT_EQ (screen.getResultText(), result);
    }
}

// Any further pair of the default car aligned after the three usual ones, every figure entered
// into the car's model before and after: no overlap falls by more than the new pair gains (its
// replacement of an earlier pair included). A pair that gains less than the kept margin never
// takes an earlier pair's place: the figures stay, and the screen says why.
TEST (XoverAlignVirtualVehicle, AFurtherPairNeverCostsMoreThanItGains)
{
    const auto& c = cabins[0];
    const auto car = c.car();
    const auto channels = measureOnTimeAlignment (car, c.rate, { 0, 1, 2, 3, 4, 5, 6, 7 });
    ASSERT_EQ (channels.size(), 8u);
    std::vector<float> grid;
    for (int i = 0; i < XoverAlignment::gridSize; ++i)
        grid.push_back (20.0f * std::pow (1000.0f, (float) i / (float) (XoverAlignment::gridSize - 1)));
    const auto modelOf = [&] (const std::vector<CrossoverAdvice::Row>& rows)
    {
        std::vector<std::vector<std::complex<double>>> speakers;
        for (const auto& row : rows)
        {
            const auto& sp = *std::find_if (car.speakers.begin(), car.speakers.end(),
                                            [&row] (const VirtualVehicle::Speaker& s) { return s.channelId == row.id; });
            speakers.push_back (entered (sp, c.rate, grid, row.totalMs, row.fixWiring != row.invert));
        }
        return speakers;
    };
    int gainedNothing = 0, added = 0;
    for (size_t ia = 0; ia < channels.size(); ++ia)
        for (size_t ib = ia + 1; ib < channels.size(); ++ib)
        {
            const auto names = channels[ia].name + " + " + channels[ib].name;
            SCOPED_TRACE (names);
            XoverAlignPanel screen;
            open (screen, channels);
            for (const auto& [a, b] : { std::pair<juce::String, juce::String> { "Sub Center", "FL Midwoofer" },
                                        { "FL Tweeter", "FL Midwoofer" }, { "FR Tweeter", "FR Midwoofer" },
                                        { channels[ia].name, channels[ib].name } })
            {
                if (a == channels[ia].name && b == channels[ib].name)
                {
                    // The pair itself, after the three.
                    const auto pairsBefore = screen.getAdvice().pairs();
                    const auto rowsBefore = screen.getAdvice().totals (XoverAlignment::adviceChannels (channels));
                    choose (screen.getChannelA(), a);
                    choose (screen.getChannelB(), b);
                    screen.getAutoAlignButton().triggerClick();
                    velq::test::runPendingMessages();
                    const auto& advice = screen.getAdvice();
                    const auto rows = advice.totals (XoverAlignment::adviceChannels (channels));
                    const bool isNew = advice.pairs() != pairsBefore;
                    if (! isNew)
                    {
                        // Two that share no band have nothing to align either.
                        const auto said = screen.getResultText();
                        gainedNothing += said != XoverAlignment::noOverlapAutoText() ? 1 : 0;
                        EXPECT_TRUE (said.startsWith (juce::String::fromUTF8 ("넣을 값 없음: ") + names) || said == XoverAlignment::noOverlapAutoText())
                            << said;
                        for (size_t i = 0; i < rows.size(); ++i)
                            EXPECT_TRUE (rows[i].totalMs == rowsBefore[i].totalMs && rows[i].invert == rowsBefore[i].invert) << rows[i].name;
                        continue;
                    }
                    ++added;
                    const float gain = advice.pairs().back().gainDb;
                    if (advice.pairs().size() <= pairsBefore.size())
                        EXPECT_GE (gain, CrossoverAdvice::keptWithinDb) << "a pair that gains nothing took an earlier one's place";
                    const auto before = modelOf (rowsBefore), after = modelOf (rows);
                    for (size_t i = 0; i < rows.size(); ++i)
                        for (size_t j = i + 1; j < rows.size(); ++j)
                        {
                            const auto overlap = modelOverlap (before[i], before[j]);
                            if (overlap.second < overlap.first)
                                continue;
                            const double change = 20.0 * std::log10 (meanSum (after[i], after[j], overlap) / meanSum (before[i], before[j], overlap));
                            EXPECT_GT (change, -(gain + c.toleranceDb)) << rows[i].name << " + " << rows[j].name << " gains " << gain;
                        }
                }
                else
                {
                    choose (screen.getChannelA(), a);
                    choose (screen.getChannelB(), b);
                    screen.getAutoAlignButton().triggerClick();
                    velq::test::runPendingMessages();
                }
            }
        }
    // The default car has both kinds: pairs already aligned by Time Alignment, and pairs to align.
    EXPECT_GT (gainedNothing, 0);
    EXPECT_GT (added, 0);
}

namespace
{
/** The CSV (python3's csv), the HTML (html.parser) and the PDF (pdftotext) of the record each
    carry every line; the CSV keeps each whole, as a row of its own. */
void expectEveryReportCarries (const Session::Data& d, const juce::StringArray& lines)
{
    TempFolder temp;
    juce::String error;
    const auto csv = temp.file ("job.csv"), html = temp.file ("job.html"), pdf = temp.file ("job.pdf");
    ASSERT_TRUE (Session::writeCsv (d, csv, error)) << error;
    ASSERT_TRUE (Session::writeHtml (d, html, {}, velq::test::reportTime(), error)) << error;
    std::vector<Session::PageTexts> texts;
    ASSERT_TRUE (Session::writePdf (Session::renderPages (d, {}, velq::test::reportTime(), &texts), pdf, error, 0.9f, texts)) << error;
    const auto csvRows = velq::test::runTool ({ "python3", "-c",
                                                "import csv,sys\n"
                                                "for r in csv.reader(open(sys.argv[1],encoding='utf-8-sig',newline='')): print('|'.join(r))\n",
                                                csv.getFullPathName() });
    const auto htmlText = velq::test::runTool ({ "python3", "-c",
                                                 "import sys\n"
                                                 "from html.parser import HTMLParser\n"
                                                 "class P(HTMLParser):\n"
                                                 "    def handle_data(s, d): print(d.strip())\n"
                                                 "P().feed(open(sys.argv[1],encoding='utf-8').read())\n",
                                                 html.getFullPathName() });
    const auto pdfText = velq::test::runTool ({ "pdftotext", "-layout", pdf.getFullPathName(), "-" });
    const auto squeeze = [] (const juce::String& s) { return s.removeCharacters (" \t\r\n"); };
    for (const auto* read : { &csvRows, &htmlText, &pdfText })
    {
        ASSERT_EQ (read->exitCode, 0) << read->output;
        for (const auto& line : lines)
            EXPECT_TRUE (squeeze (read->output).contains (squeeze (line))) << line << "\n" << read->output;
    }
    for (const auto& line : lines)
        EXPECT_TRUE (juce::StringArray::fromLines (csvRows.output).contains (line)) << line;
}
} // namespace

// Where no choice keeps every overlap, the customer's copy says what the advice costs, as the
// screen does: the front-left pair aligned alone flips the left tweeter against the right one.
// The CSV (python3's csv), the HTML (html.parser) and the PDF (pdftotext) each carry every line.
TEST (XoverAlignVirtualVehicle, TheReportsNameWhatTheAdviceCosts)
{
    auto car = Scene::defaultCar();
    car.reverbTimeSeconds = 0.0f;
    SweepPanelRig r (car, { 48000.0, 512, 2, 8 });
    for (int output = 0; output < 8; ++output)
    {
        r.selectOutput (output);
        r.measure (channelOfOutput[output]);
    }
    Session::Data d;
    d.channels = r.panel->exportResults();
    ASSERT_EQ (d.channels.size(), 8u);
    XoverAlignPanel screen;
    open (screen, XoverAlignment::measuredFromRecords (d.channels));
    choose (screen.getChannelA(), "FL Tweeter");
    choose (screen.getChannelB(), "FL Midwoofer");
    screen.getAutoAlignButton().triggerClick();
    velq::test::runPendingMessages();
    const auto cost = juce::StringArray::fromLines (screen.getCostText());
    ASSERT_GE (cost.size(), 2) << "the tweeters' overlap is named";
    ASSERT_TRUE (cost.joinIntoString ("\n").contains ("FL Tweeter + FR Tweeter (")) << cost.joinIntoString ("\n");
    d.crossover = screen.getAdvice();
    expectEveryReportCarries (d, cost);
}


namespace
{
/** Every overlap of two speakers in the car's model, with what entering the rows' figures does
    to it against Time Alignment's figures alone (dB). */
struct ModelOverlap
{
    juce::String aName, bName;
    double change;
};

std::vector<ModelOverlap> modelChanges (const Scene& car, double rate, const std::vector<CrossoverAdvice::Row>& rows)
{
    std::vector<float> grid;
    for (int i = 0; i < XoverAlignment::gridSize; ++i)
        grid.push_back (20.0f * std::pow (1000.0f, (float) i / (float) (XoverAlignment::gridSize - 1)));
    std::vector<std::vector<std::complex<double>>> before, after;
    for (const auto& row : rows)
    {
        const auto& sp = *std::find_if (car.speakers.begin(), car.speakers.end(),
                                        [&row] (const VirtualVehicle::Speaker& s) { return s.channelId == row.id; });
        before.push_back (entered (sp, rate, grid, row.timeAlignMs, row.fixWiring));
        after.push_back (entered (sp, rate, grid, row.totalMs, row.fixWiring != row.invert));
    }
    std::vector<ModelOverlap> out;
    for (size_t i = 0; i < rows.size(); ++i)
        for (size_t j = i + 1; j < rows.size(); ++j)
            if (const auto band = modelOverlap (before[i], before[j]); band.second >= band.first)
                out.push_back ({ rows[i].name, rows[j].name,
                                 20.0 * std::log10 (meanSum (after[i], after[j], band) / meanSum (before[i], before[j], band)) });
    return out;
}

/** The cost the screen names for an overlap (either order), or nothing. */
std::optional<double> namedCost (const juce::String& warnings, const juce::String& a, const juce::String& b)
{
    for (const auto& names : { a + " + " + b + " (", b + " + " + a + " (" })
        for (const auto& line : juce::StringArray::fromLines (warnings))
            if (line.startsWith (names) && line.contains ("Hz): ") && line.endsWith (" dB"))
                return line.fromFirstOccurrenceOf ("Hz): ", false, false).upToFirstOccurrenceOf (" dB", false, false).getDoubleValue();
    return std::nullopt;
}

/** Every overlap the model lowers is named with about what it costs, and none named is kept. */
void expectTheNamedCostIsTheCars (const Scene& car, double rate, const std::vector<CrossoverAdvice::Row>& rows,
                                  const juce::String& warnings, double toleranceDb)
{
    for (const auto& o : modelChanges (car, rate, rows))
    {
        SCOPED_TRACE (o.aName + " + " + o.bName + ": " + juce::String (o.change, 2) + " dB in the car");
        if (const auto said = namedCost (warnings, o.aName, o.bName))
            EXPECT_NEAR (*said, o.change, toleranceDb) << warnings;
        else
            EXPECT_GT (o.change, -toleranceDb) << warnings;
    }
}

void align (XoverAlignPanel& screen, const juce::String& a, const juce::String& b)
{
    choose (screen.getChannelA(), a);
    choose (screen.getChannelB(), b);
    screen.getAutoAlignButton().triggerClick();
    velq::test::runPendingMessages();
}
} // namespace

// One side's tweeter and midwoofer aligned alone flips one tweeter against the other: whichever
// side comes first, and in either box order, the screen says the flip is good only together with
// the same pair on the other side and names it to align next. Advised, the cost it names for the
// tweeters is the one the car's model shows with every figure entered; held back, the report's
// picture shows no setting. Once the other side is aligned too, both pairs are advised and the
// car keeps every overlap.
TEST (XoverAlignVirtualVehicle, ATweeterFlipWaitsForItsMirrorPair)
{
    for (const auto& cabin : { Cabin { 48000.0, false, 0.5 }, Cabin { 48000.0, true, 0.5 } })
    {
        SCOPED_TRACE (cabin.what());
        const auto car = cabin.car();
        const auto channels = measureOnTimeAlignment (car, cabin.rate, { 0, 1, 2, 3, 4, 5, 6, 7 });
        ASSERT_EQ (channels.size(), 8u);
        struct Case { const char* first; const char* second; bool tweeterInA; };
        const Case cases[] = { { "FL", "FR", true }, { "FR", "FL", true }, { "FL", "FR", false }, { "FR", "FL", false } };
        for (const auto& c : cases)
        {
            const auto boxes = [&c] (const char* side)
            {
                const auto tweeter = juce::String (side) + " Tweeter", midwoofer = juce::String (side) + " Midwoofer";
                return c.tweeterInA ? std::pair (tweeter, midwoofer) : std::pair (midwoofer, tweeter);
            };
            const auto [a1, b1] = boxes (c.first);
            const auto [a2, b2] = boxes (c.second);
            SCOPED_TRACE (a1 + " + " + b1 + " first");
            XoverAlignPanel screen;
            open (screen, channels);
            align (screen, a1, b1);
            const auto adviceChannels = XoverAlignment::adviceChannels (channels);
            const auto outcome = screen.getAdvice().outcomes (adviceChannels).back();
            const auto next = juce::String::fromUTF8 ("반대편 ") + a2 + " + " + b2 + juce::String::fromUTF8 (" 도 정합해야 맞습니다 — 다음에 ")
                            + a2 + " + " + b2 + juce::String::fromUTF8 (" 을(를) 정합하세요.");
            EXPECT_TRUE (screen.getCostText().contains (a1 + " + " + b1 + juce::String::fromUTF8 (" 의 지연·극성은 ") + next))
                << screen.getCostText();
            if (outcome.kind == CrossoverAdvice::PairOutcome::Kind::heldBack)
            {
                EXPECT_TRUE (screen.getResultText().contains (next)) << screen.getResultText();
                EXPECT_TRUE (screen.getTotalsText().contains (next)) << screen.getTotalsText();
                screen.showAdvisedPair();
                EXPECT_EQ (screen.getDelaySlider().getValue(), 0.0);
                EXPECT_FALSE (screen.isInverted());
            }
            else
            {
                ASSERT_EQ (outcome.kind, CrossoverAdvice::PairOutcome::Kind::advised);
                ASSERT_TRUE (namedCost (screen.getCostText(), "FL Tweeter", "FR Tweeter").has_value()) << screen.getCostText();
            }
            expectTheNamedCostIsTheCars (car, cabin.rate, screen.getAdvice().totals (adviceChannels), screen.getCostText(), cabin.toleranceDb);

            align (screen, a2, b2);
            for (const auto& o : screen.getAdvice().outcomes (adviceChannels))
            {
                EXPECT_EQ (o.kind, CrossoverAdvice::PairOutcome::Kind::advised) << screen.getTotalsText();
                EXPECT_FALSE (o.needsMirror());
            }
            EXPECT_FALSE (screen.getCostText().contains (juce::String::fromUTF8 ("반대편"))) << screen.getCostText();
            expectTheNamedCostIsTheCars (car, cabin.rate, screen.getAdvice().totals (adviceChannels), screen.getCostText(), cabin.toleranceDb);
        }
    }
}

// Both tweeters aligned with their midwoofers, then the front-left tweeter measured again: after
// it was moved a little (its pair goes stale) and as a record on another timing basis ("*"). It
// still plays. Stale, the right pair's flip is named good only with the left pair aligned again,
// and what it costs the tweeters is the car's. On another basis, the tweeters' overlap is named
// as not weighed, with the tweeter to measure again. The reports carry every line.
TEST (XoverAlignVirtualVehicle, ATweeterMeasuredAgainStillPlays)
{
    auto car = Scene::defaultCar();
    car.reverbTimeSeconds = 0.0f;
    const double rate = 48000.0;
    SweepPanelRig r (car, { rate, 512, 2, 8 });
    for (int output = 0; output < 8; ++output)
    {
        r.selectOutput (output);
        r.measure (channelOfOutput[output]);
    }
    auto channels = XoverAlignment::measuredFromRecords (r.panel->exportResults());
    XoverAlignPanel screen;
    screen.setSize (1230, 700);
    screen.getMeasured = [&channels] { return channels; };
    screen.setVisible (true);
    align (screen, "FL Tweeter", "FL Midwoofer");
    align (screen, "FR Tweeter", "FR Midwoofer");
    ASSERT_EQ (screen.getAdvice().pairs().size(), 2u);
    ASSERT_FALSE (namedCost (screen.getCostText(), "FL Tweeter", "FR Tweeter").has_value()) << screen.getCostText();
    ASSERT_FALSE (screen.getCostText().contains (juce::String::fromUTF8 ("반대편"))) << screen.getCostText();

    // Moved by 2 cm and measured again.
    car.speakers[0].distanceMetres += 0.02;
    r.rig.vehicle().setScene (car);
    r.selectOutput (0);
    r.measure ("fl_tw");
    Session::Data d;
    d.channels = r.panel->exportResults();
    channels = XoverAlignment::measuredFromRecords (d.channels);
    screen.refreshChannels();
    const auto stale = screen.getCostText();
    EXPECT_TRUE (screen.getTotalsText().contains (CrossoverAdvice::staleText())) << screen.getTotalsText();
    EXPECT_TRUE (stale.contains (juce::String::fromUTF8 ("주의: FR Tweeter + FR Midwoofer 의 지연·극성은 반대편 FL Tweeter + FL Midwoofer 도 정합해야 맞습니다")))
        << stale;
    ASSERT_TRUE (namedCost (stale, "FL Tweeter", "FR Tweeter").has_value()) << stale;
    expectTheNamedCostIsTheCars (car, rate, screen.getAdvice().totals (XoverAlignment::adviceChannels (channels)), stale, 0.5);
    d.crossover = screen.getAdvice();
    expectEveryReportCarries (d, juce::StringArray::fromLines (stale));

    // The same tweeter's record on another timing basis.
    auto& tweeter = *std::find_if (d.channels.begin(), d.channels.end(), [] (const TimeAlignmentRecord& t) { return t.id == "fl_tw"; });
    using Latency = TimeAlignmentRecord::Latency;
    tweeter.latency = tweeter.latency == Latency::loopback ? Latency::driver : Latency::loopback;
    channels = XoverAlignment::measuredFromRecords (d.channels);
    screen.refreshChannels();
    const auto unweighed = screen.getCostText();
    EXPECT_TRUE (screen.getTotalsText().contains (juce::String::fromUTF8 ("FR Tweeter + FR Midwoofer: FR Tweeter "))) << screen.getTotalsText();
    EXPECT_FALSE (namedCost (unweighed, "FL Tweeter", "FR Tweeter").has_value()) << unweighed;
    EXPECT_TRUE (unweighed.contains (juce::String::fromUTF8 ("\nFR Tweeter + FL Tweeter ("))) << unweighed;
    EXPECT_TRUE (unweighed.contains (juce::String::fromUTF8 ("따져보지 못함 — FL Tweeter 을(를) 나머지 채널과 같은 시간 기준으로 다시 측정하세요")))
        << unweighed;
    // The right tweeter is still flipped on its side alone: the pair to align next is named.
    EXPECT_TRUE (unweighed.contains (juce::String::fromUTF8 ("주의: FR Tweeter + FR Midwoofer 의 지연·극성은 반대편 FL Tweeter + FL Midwoofer 도 정합해야 맞습니다")))
        << unweighed;
    d.crossover = screen.getAdvice();
    expectEveryReportCarries (d, juce::StringArray::fromLines (unweighed));
}

// The right tweeter and midwoofer aligned on a figure a hair off the one Auto Align finds on the
// left (a measurement's noise does that): aligned too, the left pair leaves the tweeters' overlap
// a little short, yet wins back most of what the right tweeter's flip alone costs it. That flip is
// still good only together with the left pair: the warning says so and names the pair to align
// next, on the screen, in AUTO and in every report; once both are aligned neither names the other.
TEST (XoverAlignVirtualVehicle, AMirrorPairThatMeetsAHairApartIsStillNamedNext)
{
    auto car = Scene::defaultCar();
    car.reverbTimeSeconds = 0.0f;
    const auto channels = XoverAlignment::adviceChannels (measureOnTimeAlignment (car, 48000.0, { 0, 1, 2, 3, 4, 5, 6, 7 }));
    const auto channel = [&channels] (const char* id)
    { return *std::find_if (channels.begin(), channels.end(), [id] (const CrossoverAdvice::Channel& c) { return c.id == id; }); };
    // Each side's pair as Auto Align finds it, the right one shifted by offMs.
    const auto aligned = [&] (const char* tweeter, const char* midwoofer, float offMs)
    {
        const auto a = channel (tweeter), b = channel (midwoofer);
        const auto band = OverlapSum::findBand (a.spectrum, b.spectrum);
        const auto best = OverlapSum::bestSetting (a.spectrum, b.spectrum, band);
        return CrossoverAdvice::Pair { a.id, a.name, b.id, b.name, best.tauMs + offMs, best.inverted, best.gainDb, band.lo, band.hi, a.print, b.print };
    };
    const auto tweeters = [&channels] (const CrossoverAdvice& advice)
    {
        for (const auto& o : advice.overlaps (channels))
            if ((o.aId == "fl_tw" && o.bId == "fr_tw") || (o.aId == "fr_tw" && o.bId == "fl_tw"))
                return o.changeDb;
        ADD_FAILURE() << "no overlap of the tweeters";
        return 0.0f;
    };
    {
        CrossoverAdvice advice;
        advice.add (aligned ("fr_tw", "fr_mw", 0.02f));
        ASSERT_EQ (advice.outcomes (channels)[0].kind, CrossoverAdvice::PairOutcome::Kind::advised);
        auto both = advice;
        both.add (aligned ("fl_tw", "fl_mw", 0.0f));
        ASSERT_LT (tweeters (both), -CrossoverAdvice::keptWithinDb) << "the fixture: aligned together, the tweeters still lose";
        ASSERT_GT (tweeters (both), tweeters (advice) + CrossoverAdvice::keptWithinDb) << "the fixture: the left pair wins most back";

        const auto warnings = advice.warnings (channels);
        EXPECT_TRUE (warnings.contains (juce::String::fromUTF8 ("주의: FR Tweeter + FR Midwoofer 의 지연·극성은 반대편 FL Tweeter + FL Midwoofer 도 ")
                                        + juce::String::fromUTF8 ("정합해야 맞습니다 — 다음에 FL Tweeter + FL Midwoofer 을(를) 정합하세요.")))
            << warnings.joinIntoString ("\n");
        for (const auto& o : both.outcomes (channels))
            EXPECT_FALSE (o.needsMirror()) << both.warnings (channels).joinIntoString ("\n");
    }
}

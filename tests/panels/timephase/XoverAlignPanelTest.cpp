#include <gtest/gtest.h>

#include "app/MainComponent.h"
#include "panels/timephase/DelayCalcPanel.h"
#include "panels/timephase/SweepPanel.h"
#include "panels/timephase/XoverAlignPanel.h"
#include "support/GuiTestHelpers.h"

#include <cmath>
#include <complex>
#include <functional>

namespace
{
using Measured = XoverAlignPanel::Measured;
constexpr double pi = 3.14159265358979323846;

// A band-passed driver between two second-order Butterworth corners, optionally
// inverted and advanced by leadMs, at 2049 bins of 48 kHz.
Measured channel (const juce::String& name, double lowHz, double highHz, bool inverted = false, double leadMs = 0.0)
{
    Measured m;
    m.id = name.toLowerCase().replaceCharacter (' ', '_');
    m.name = name;
    m.sampleRate = 48000.0;
    const size_t n = 2049;
    for (size_t i = 0; i < n; ++i)
    {
        const double f = (double) i * 24000.0 / (double) n;
        const std::complex<double> sl (0.0, f / lowHz), sh (0.0, f / highHz);
        auto h = (sl * sl / (sl * sl + std::sqrt (2.0) * sl + 1.0)) / (sh * sh + std::sqrt (2.0) * sh + 1.0);
        h *= std::polar (inverted ? -1.0 : 1.0, 2.0 * pi * f * leadMs * 0.001);
        m.magDb.push_back ((float) (20.0 * std::log10 (std::abs (h) + 1e-30)));
        m.phaseDeg.push_back ((float) (std::arg (h) * 180.0 / pi));
    }
    return m;
}

const juce::String fewText = juce::String::fromUTF8 ("Time Alignment에서 두 개 이상의 채널을 측정하세요.");
const juce::String sameText = juce::String::fromUTF8 ("서로 다른 두 채널을 선택하세요.");

struct XoverAlignPanelTest : ::testing::Test
{
    XoverAlignPanel panel;
    std::vector<Measured> list;
    int supplied = 0;

    XoverAlignPanelTest()
    {
        panel.setSize (1230, 700);
        panel.getMeasured = [this] { ++supplied; return list; };
    }

    /** Opens the screen the way the main component does. */
    void open()
    {
        panel.setVisible (false);
        panel.setVisible (true);
    }

    juce::StringArray items (juce::ComboBox& box)
    {
        juce::StringArray s;
        for (int i = 0; i < box.getNumItems(); ++i)
            s.add (box.getItemText (i));
        return s;
    }
};
}

//==============================================================================
TEST_F (XoverAlignPanelTest, FewerThanTwoChannels)
{
    XoverAlignPanel lonely;
    lonely.refreshChannels();   // no supplier at all
    EXPECT_EQ (lonely.getChannelA().getNumItems(), 0);
    EXPECT_EQ (lonely.getResultText(), fewText);
    EXPECT_EQ (lonely.getResultColour(), juce::Colour (warningStatusColour));
    EXPECT_TRUE (lonely.getChart().getCurves().empty());

    open();
    EXPECT_EQ (supplied, 1);
    EXPECT_EQ (panel.getResultText(), fewText);

    list = { channel ("FL Midwoofer", 60, 3000) };
    open();
    EXPECT_EQ (items (panel.getChannelA()), juce::StringArray ("FL Midwoofer"));
    EXPECT_EQ (items (panel.getChannelB()), juce::StringArray ("FL Midwoofer"));
    EXPECT_EQ (panel.getChannelA().getSelectedId(), 0);
    EXPECT_EQ (panel.getChannelB().getSelectedId(), 0);
    EXPECT_EQ (panel.getResultText(), fewText);

    panel.setVisible (false);
    EXPECT_EQ (supplied, 2) << "hiding the screen pulls nothing";
}

TEST_F (XoverAlignPanelTest, FirstOpeningPairsFirstTwoAndDrawsFourCurves)
{
    list = { channel ("FL Midwoofer", 60, 3000), channel ("FL Tweeter", 2500, 20000), channel ("Sub", 20, 80) };
    open();
    EXPECT_EQ (panel.getChannelA().getSelectedId(), 1);
    EXPECT_EQ (panel.getChannelB().getSelectedId(), 2);

    const auto& curves = panel.getChart().getCurves();
    ASSERT_EQ (curves.size(), 4u);
    struct Expect { const char* label; juce::uint32 colour; float width; };
    const Expect expect[] = { { "보정 전 합", 0x8c6e6e76, 1.2f }, { "FL Midwoofer", 0xff64d2ff, 1.5f },
                              { "FL Tweeter", 0xffff9f0a, 1.5f }, { "합산", 0xff30d158, 2.6f } };
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ (curves[i].label, juce::String::fromUTF8 (expect[i].label));
        EXPECT_EQ (curves[i].colour, juce::Colour (expect[i].colour));
        EXPECT_EQ (curves[i].width, expect[i].width);
        EXPECT_EQ (curves[i].xs.size(), 320u);
        EXPECT_EQ (curves[i].ys.size(), 320u);
    }
    EXPECT_GT (panel.getChart().getBandLo(), 1000.0f);
    EXPECT_LT (panel.getChart().getBandHi(), 6000.0f);
    // At delay 0 and normal polarity the setting is the plain sum: 0.0 dB.
    EXPECT_TRUE (panel.getResultText().startsWith (juce::String::fromUTF8 ("겹침 대역 ")));
    EXPECT_TRUE (panel.getResultText().endsWith (juce::String::fromUTF8 ("현재 설정 합산 이득 0.0 dB")));
    EXPECT_EQ (panel.getResultColour(), juce::Colours::white);
}

TEST_F (XoverAlignPanelTest, ReopeningKeepsTheSameNamesAndSamePairIsRefused)
{
    list = { channel ("A one", 60, 3000), channel ("B two", 2500, 20000), channel ("C three", 100, 8000) };
    open();
    panel.getChannelA().setSelectedId (3, juce::sendNotificationSync);
    panel.getChannelB().setSelectedId (2, juce::sendNotificationSync);
    const auto bandLo = panel.getChart().getBandLo();

    // A new measurement sorts in front; the boxes follow the names.
    list.insert (list.begin(), channel ("0 new", 60, 3000));
    open();
    EXPECT_EQ (panel.getChannelA().getText(), "C three");
    EXPECT_EQ (panel.getChannelA().getSelectedId(), 4);
    EXPECT_EQ (panel.getChannelB().getText(), "B two");

    panel.getChannelB().setSelectedId (4, juce::sendNotificationSync);
    EXPECT_EQ (panel.getResultText(), sameText);
    EXPECT_EQ (panel.getResultColour(), juce::Colour (warningStatusColour));
    EXPECT_TRUE (panel.getChart().getCurves().empty());
    EXPECT_NE (panel.getChart().getBandLo(), 0.0f);
    EXPECT_EQ (panel.getChart().getBandLo(), bandLo) << "the band found earlier stays";

    // Names that are gone fall back to the first two entries.
    list = { channel ("X", 60, 3000), channel ("Y", 2500, 20000) };
    panel.getRefreshButton().triggerClick();
    velq::test::runPendingMessages();
    EXPECT_EQ (panel.getChannelA().getSelectedId(), 1);
    EXPECT_EQ (panel.getChannelB().getSelectedId(), 2);
}

TEST_F (XoverAlignPanelTest, NoOverlapShowsCurvesWithoutBandAndAutoAlignRefuses)
{
    list = { channel ("Woofer", 20, 200), channel ("Tweeter", 5000, 20000) };
    open();
    panel.getDelaySlider().setValue (1.25, juce::sendNotificationSync);
    EXPECT_EQ (panel.getChart().getCurves().size(), 4u);
    EXPECT_EQ (panel.getChart().getBandLo(), 0.0f);
    EXPECT_EQ (panel.getChart().getBandHi(), 0.0f);
    EXPECT_EQ (panel.getResultText(), juce::String::fromUTF8 (
        "두 채널이 겹치는 대역이 없습니다 — 크로스오버가 서로 떨어져 있으면 정합할 것이 없습니다."));
    EXPECT_EQ (panel.getResultColour(), juce::Colour (warningStatusColour));

    panel.autoAlign();
    EXPECT_EQ (panel.getResultText(), juce::String::fromUTF8 ("겹치는 대역이 없어 자동 정합을 할 수 없습니다."));
    EXPECT_EQ (panel.getResultColour(), juce::Colour (warningStatusColour));
    EXPECT_EQ (panel.getDelaySlider().getValue(), 1.25);
    EXPECT_FALSE (panel.isInverted());
}

TEST_F (XoverAlignPanelTest, AutoAlignSetsDelayAndPolarity)
{
    struct Case { const char* what; Measured b; double tau; bool inverted; const char* head; };
    const Case cases[] = {
        // Channels whose Time Alignment delays are 0 ms: the total is the offset. Copies that
        // already sum gain nothing to enter.
        { "identical", channel ("Copy", 100, 8000), 0.0, false, "넣을 값 없음: Mid + Copy — Time Alignment 값만으로 이미 맞습니다" },
        { "inverted", channel ("Copy", 100, 8000, true), 0.0, true, "권장: Copy 에 지연 0.00 ms + DSP 극성 반전" },
        { "early by 0.42 ms", channel ("Copy", 100, 8000, false, 0.42), 0.42, false, "권장: Copy 에 지연 0.42 ms (극성 그대로)" },
    };
    for (const auto& c : cases)
    {
        list = { channel ("Mid", 100, 8000), c.b };
        for (auto& m : list)
            m.hasDspDelay = true;
        open();
        panel.getDelaySlider().setValue (-4.0, juce::sendNotificationSync);
        panel.getAutoAlignButton().triggerClick();
        velq::test::runPendingMessages();

        EXPECT_NEAR (panel.getDelaySlider().getValue(), c.tau, 1e-6) << c.what;
        EXPECT_EQ (panel.isInverted(), c.inverted) << c.what;
        EXPECT_EQ (panel.getInvertButton().getToggleState(), c.inverted) << c.what;
        EXPECT_TRUE (panel.getResultText().startsWith (juce::String::fromUTF8 (c.head))) << c.what << ": " << panel.getResultText();
        EXPECT_EQ (panel.getResultColour(), juce::Colours::white) << c.what;
        const float gain = panel.getResultText().fromLastOccurrenceOf (juce::String::fromUTF8 ("합산 +"), false, false).getFloatValue();
        if (c.inverted)
            EXPECT_GT (gain, 40.0f) << "an inverted copy nearly cancels as measured";
        else if (c.tau != 0.0)
            EXPECT_GT (gain, 1.0f);
        else
            EXPECT_TRUE (panel.getResultText().upToFirstOccurrenceOf ("\n", false, false).contains (juce::String::fromUTF8 ("합산 +0.0 dB뿐입니다")));
    }
}

TEST_F (XoverAlignPanelTest, PolarityButtonAndSliderBeyondTheSearchRange)
{
    list = { channel ("Mid", 100, 8000), channel ("Copy", 100, 8000) };
    open();
    panel.getInvertButton().triggerClick();
    velq::test::runPendingMessages();
    EXPECT_TRUE (panel.isInverted());
    EXPECT_TRUE (panel.getInvertButton().getToggleState());
    EXPECT_TRUE (panel.getResultText().endsWith (juce::String::fromUTF8 ("  (B 극성 반전)")));
    const auto invertedSum = panel.getChart().getCurves()[3].ys;

    panel.getInvertButton().triggerClick();
    velq::test::runPendingMessages();
    EXPECT_FALSE (panel.isInverted());
    EXPECT_NE (panel.getChart().getCurves()[3].ys, invertedSum);

    panel.getDelaySlider().setValue (4.5, juce::sendNotificationSync);
    EXPECT_EQ (panel.getDelaySlider().getValue(), 4.5);
    EXPECT_NE (panel.getChart().getCurves()[3].ys, panel.getChart().getCurves()[0].ys) << "the sum follows the delay";
    EXPECT_FALSE (panel.getResultText().endsWith ("0.0 dB"));
}

// Records removed on Time Alignment (its "Reset"): the pair's overlap band and the delay and
// polarity found for it go with the pair, so nothing of it is drawn or added to the next pair
// measured.
TEST_F (XoverAlignPanelTest, RemovedRecordsTakeThePairsBandDelayAndPolarityAway)
{
    struct Case
    {
        const char* what;
        std::vector<Measured> left;
    };
    const Case cases[] = {
        { "every record removed", {} },
        { "one record left", { channel ("Mid", 100, 8000) } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        list = { channel ("Mid", 100, 8000), channel ("Copy", 100, 8000, true, 0.42) };
        open();
        panel.getAutoAlignButton().triggerClick();
        velq::test::runPendingMessages();
        ASSERT_NEAR (panel.getDelaySlider().getValue(), 0.42, 1e-6);
        ASSERT_TRUE (panel.isInverted());
        ASSERT_GT (panel.getChart().getBandLo(), 0.0f);

        list = c.left;
        open();
        EXPECT_TRUE (panel.getChart().getCurves().empty());
        EXPECT_EQ (panel.getChart().getBandLo(), 0.0f);
        EXPECT_EQ (panel.getChart().getBandHi(), 0.0f);
        EXPECT_EQ (panel.getDelaySlider().getValue(), 0.0);
        EXPECT_FALSE (panel.isInverted());
        EXPECT_FALSE (panel.getInvertButton().getToggleState());
        EXPECT_EQ (panel.getResultText(), fewText);

        // The next pair measured starts from the plain sum.
        list = { channel ("Mid", 100, 8000), channel ("Tweeter", 2500, 20000) };
        open();
        EXPECT_EQ (panel.getDelaySlider().getValue(), 0.0);
        EXPECT_FALSE (panel.isInverted());
        EXPECT_TRUE (panel.getResultText().endsWith (juce::String::fromUTF8 ("현재 설정 합산 이득 0.0 dB"))) << panel.getResultText();
    }
}

// Each pair starts from its own delay and polarity: switching a box, records replaced by other
// channels (a load) or the pair measured again never carry another setting over.
TEST_F (XoverAlignPanelTest, EachPairStartsFromItsOwnSettings)
{
    struct Case
    {
        const char* what;
        std::function<void (XoverAlignPanelTest&)> change;
        bool ownSettingBack; // the first pair's setting comes back when it is chosen again
    };
    const Case cases[] = {
        { "channel B switched", [] (XoverAlignPanelTest& t) { t.panel.getChannelB().setSelectedId (3, juce::sendNotificationSync); }, true },
        { "channel A switched", [] (XoverAlignPanelTest& t) { t.panel.getChannelA().setSelectedId (3, juce::sendNotificationSync); }, true },
        { "records replaced by other channels",
          [] (XoverAlignPanelTest& t) { t.list = { channel ("Left", 100, 8000), channel ("Right", 100, 8000, true, 0.2) }; t.open(); },
          false },
        { "the pair measured again",
          [] (XoverAlignPanelTest& t) { t.list[1].print = 7; t.open(); }, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        list = { channel ("Mid", 100, 8000), channel ("Copy", 100, 8000, true, 0.42), channel ("Tweeter", 2500, 20000) };
        open();
        panel.getChannelA().setSelectedId (1, juce::sendNotificationSync);
        panel.getChannelB().setSelectedId (2, juce::sendNotificationSync);
        panel.getAutoAlignButton().triggerClick();
        velq::test::runPendingMessages();
        ASSERT_NEAR (panel.getDelaySlider().getValue(), 0.42, 1e-6);
        ASSERT_TRUE (panel.isInverted());

        c.change (*this);
        EXPECT_EQ (panel.getDelaySlider().getValue(), 0.0);
        EXPECT_FALSE (panel.isInverted());
        EXPECT_FALSE (panel.getInvertButton().getToggleState());
        EXPECT_FALSE (panel.getResultText().contains (juce::String::fromUTF8 ("B 극성 반전"))) << panel.getResultText();

        // A setting made by hand on this pair is its own too.
        panel.getDelaySlider().setValue (-1.25, juce::sendNotificationSync);
        if (c.ownSettingBack)
        {
            panel.getChannelA().setSelectedId (1, juce::sendNotificationSync);
            panel.getChannelB().setSelectedId (2, juce::sendNotificationSync);
            EXPECT_NEAR (panel.getDelaySlider().getValue(), 0.42, 1e-6);
            EXPECT_TRUE (panel.isInverted());
        }
        else
        {
            open();
            EXPECT_EQ (panel.getDelaySlider().getValue(), -1.25) << "reopening keeps the pair's own setting";
        }
        panel.getDelaySlider().setValue (0.0, juce::sendNotificationSync);
    }
}

// The advice of every pair aligned stays listed beside the chart with each channel's total,
// after later refreshes; once a pair's channel is measured again it is marked stale there.
TEST_F (XoverAlignPanelTest, AdviceStaysListedAndGoesStaleVisibly)
{
    list = { channel ("Mid", 100, 8000), channel ("Copy", 100, 8000, true, 0.42), channel ("Tweeter", 2500, 20000) };
    for (auto& m : list)
        m.hasDspDelay = true;
    list[0].dspDelayMs = 1.0f;
    list[1].dspDelayMs = 2.0f;
    open();
    EXPECT_TRUE (panel.getTotalsText().isEmpty()) << "nothing aligned yet";
    panel.getAutoAlignButton().triggerClick();
    velq::test::runPendingMessages();
    // The pair's line gives each channel's total and polarity action, as the figures do.
    const auto line = juce::String::fromUTF8 ("Mid + Copy: Mid 1.00 ms (Time Alignment 값 그대로), Copy 2.42 ms + DSP 극성 반전, 겹침 ");
    EXPECT_TRUE (panel.getTotalsText().contains (line)) << panel.getTotalsText();
    EXPECT_TRUE (panel.getTotalsText().contains (juce::String::fromUTF8 ("Copy: 2.42 ms (정합 전 2.00 +0.42), DSP 극성 반전"))) << panel.getTotalsText();
    EXPECT_TRUE (panel.getResultText().startsWith (juce::String::fromUTF8 ("권장: Copy 에 지연 2.42 ms + DSP 극성 반전"))) << panel.getResultText();

    open();
    EXPECT_TRUE (panel.getTotalsText().contains (line)) << "a refresh keeps the advice";
    EXPECT_FALSE (panel.getTotalsText().contains (CrossoverAdvice::staleText()));

    list[1].print = 5; // Copy measured again
    open();
    // Stale, it gives no figure: what it gained, and the mark.
    EXPECT_FALSE (panel.getTotalsText().contains (line)) << panel.getTotalsText();
    EXPECT_TRUE (panel.getTotalsText().contains (juce::String::fromUTF8 ("Mid + Copy: 겹침 "))) << panel.getTotalsText();
    EXPECT_TRUE (panel.getTotalsText().contains (CrossoverAdvice::staleText())) << panel.getTotalsText();
    EXPECT_TRUE (panel.getTotalsText().contains (juce::String::fromUTF8 ("Copy: 2.00 ms (정합 전 2.00 +0.00), 그대로"))) << panel.getTotalsText();
    EXPECT_EQ (panel.getDelaySlider().getValue(), 0.0) << "the slider goes stale with it";
}

// A pair with a channel that has no delay to enter (all outputs, another timing basis) gets no
// total: Auto Align shows the setting it found on the slider, the line says in the warning
// colour that it is no figure to enter and why, and no advice is added to the totals.
TEST_F (XoverAlignPanelTest, AutoAlignRefusesATotalWhereAChannelHasNoDelayToEnter)
{
    using Mark = DelaysToEnter::Mark;
    using Latency = TimeAlignmentRecord::Latency;
    struct Case { const char* what; Mark mark; bool firstChannel; const char* why; Latency latency = Latency::loopback; };
    // A row on another basis is named by the basis it was measured on.
    const Case cases[] = {
        { "B on all outputs", Mark::allOutputs, false, "Copy 은(는) 모든 출력(Out: All)으로 측정되어" },
        { "A on the loopback calibration, the rest not", Mark::otherBasis, true, "Mid 은(는) 나머지 채널과 다른 시간 기준(루프백 보정)으로" },
        { "A on the driver's latency", Mark::otherBasis, true, "Mid 은(는) 나머지 채널과 다른 시간 기준(드라이버가 알린 지연)으로",
          Latency::driver },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        list = { channel ("Mid", 100, 8000), channel ("Copy", 100, 8000, false, 0.35) };
        for (auto& m : list)
        {
            m.hasDspDelay = true;
            m.dspDelayMs = 1.0f;
        }
        auto& off = list[c.firstChannel ? 0 : 1];
        off.hasDspDelay = false;
        off.dspDelayMs = 0.0f;
        off.mark = c.mark;
        off.noDelayText = DelaysToEnter::markText (c.mark);
        off.latency = c.latency;
        open();
        panel.getAutoAlignButton().triggerClick();
        velq::test::runPendingMessages();

        EXPECT_NEAR (panel.getDelaySlider().getValue(), 0.35, 1e-6);
        const auto result = panel.getResultText();
        EXPECT_TRUE (result.startsWith (juce::String::fromUTF8 ("B 채널 지연 +0.35 ms (극성 그대로)"))) << result;
        EXPECT_FALSE (result.contains (juce::String::fromUTF8 ("권장"))) << result;
        EXPECT_TRUE (result.contains (juce::String::fromUTF8 (c.why))) << result;
        EXPECT_EQ (panel.getResultColour(), juce::Colour (warningStatusColour));
        EXPECT_TRUE (panel.getAdvice().pairs().empty());
        EXPECT_TRUE (panel.getTotalsText().isEmpty()) << panel.getTotalsText();
    }
}

// The headline gives each delay with its polarity action: a channel Time Alignment finds inverted
// has its wiring put right, read alone too.
TEST_F (XoverAlignPanelTest, RecommendationGivesThePolarityActionWithTheDelay)
{
    list = { channel ("Mid", 100, 8000), channel ("Copy", 100, 8000, false, 0.42) };
    for (auto& m : list)
        m.hasDspDelay = true;
    list[0].dspDelayMs = 1.0f;
    list[1].dspDelayMs = 2.0f;
    list[1].fixWiring = true;
    open();
    panel.getAutoAlignButton().triggerClick();
    velq::test::runPendingMessages();
    EXPECT_TRUE (panel.getResultText().startsWith (juce::String::fromUTF8 ("권장: Copy 에 지연 2.42 ms + 배선 바로잡기   →"))) << panel.getResultText();
    EXPECT_TRUE (panel.getTotalsText().contains (juce::String::fromUTF8 ("Copy: 2.42 ms (정합 전 2.00 +0.42), 배선 바로잡기"))) << panel.getTotalsText();
}

// Advice put back (a load) or asked for (the report's picture) shows a pair it advised, as it was
// set, not a pair nobody aligned; cleared measurements take their advice with them.
TEST_F (XoverAlignPanelTest, ShowsAnAdvisedPairAndDropsAdviceOnClearedChannels)
{
    list = { channel ("Mid", 100, 8000), channel ("Copy", 100, 8000, true, 0.42), channel ("Tweeter", 2500, 20000) };
    for (auto& m : list)
        m.hasDspDelay = true;
    open();
    panel.getChannelA().setSelectedId (1, juce::sendNotificationSync);
    panel.getChannelB().setSelectedId (2, juce::sendNotificationSync);
    panel.getAutoAlignButton().triggerClick();
    velq::test::runPendingMessages();
    const auto advised = panel.getAdvice();
    ASSERT_EQ (advised.pairs().size(), 1u);
    int changes = 0;
    panel.onAdviceChanged = [&changes] { ++changes; };

    XoverAlignPanel loaded;
    loaded.setSize (1230, 700);
    loaded.getMeasured = [this] { return list; };
    loaded.onAdviceChanged = [&changes] { ++changes; };
    loaded.restoreAdvice (advised);
    EXPECT_EQ (changes, 1);
    EXPECT_EQ (loaded.getChannelA().getText(), "Mid");
    EXPECT_EQ (loaded.getChannelB().getText(), "Copy");
    EXPECT_NEAR (loaded.getDelaySlider().getValue(), 0.42, 1e-6);
    EXPECT_TRUE (loaded.isInverted());
    EXPECT_FALSE (loaded.getResultText().contains (juce::String::fromUTF8 ("합산 이득 0.0 dB"))) << loaded.getResultText();

    panel.getChannelB().setSelectedId (3, juce::sendNotificationSync);
    panel.showAdvisedPair();
    EXPECT_EQ (panel.getChannelB().getText(), "Copy");
    EXPECT_NEAR (panel.getDelaySlider().getValue(), 0.42, 1e-6);

    panel.removeAdviceOn ({ "tweeter" });
    EXPECT_EQ (changes, 1) << "advice on other channels stays";
    panel.removeAdviceOn ({ "mid", "copy", "tweeter" });
    EXPECT_EQ (changes, 2);
    EXPECT_TRUE (panel.getAdvice().pairs().empty());
    EXPECT_TRUE (panel.getTotalsText().isEmpty());
}

// A low and a high driver crossed at 1 kHz sum inverted, and a full-range speaker shares its
// band with both: no flip keeps every overlap. The screen says, in the warning colour under the
// figures, which overlap the advice costs and by how much; at the screen's sizes on a 1366x768
// and a 1280x720 display the warning stands whole beside the chart. Where every overlap is
// kept, it says nothing.
TEST_F (XoverAlignPanelTest, AnOverlapTheAdviceCostsIsNamed)
{
    // The panel's size in the main window at 1366x768 and 1280x720, and with AUTO's step bar.
    constexpr int autoBar = 64;
    struct Case { const char* what; bool fullRange; juce::Rectangle<int> size; bool fourPairs, scrolls; };
    const Case cases[] = {
        { "a full-range speaker beside the pair", true, { 1230, 700 }, false, false },
        { "at 1366x768", true, { 1098, 562 }, false, false },
        { "at 1280x720", true, { 1012, 514 }, false, false },
        { "the pair alone", false, { 1230, 700 }, false, false },
        { "four pairs at 1366x768 with AUTO's bar", true, { 1098, 562 - autoBar }, true, false },
        { "four pairs at 1280x720 with AUTO's bar", true, { 1012, 514 - autoBar }, true, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        XoverAlignPanel screen;
        screen.setSize (c.size.getWidth(), c.size.getHeight());
        std::vector<Measured> channels = { channel ("Low", 10, 1000), channel ("High", 1000, 1.0e6) };
        if (c.fullRange)
        {
            channels.push_back (channel ("Full", 10, 1.0e6));
            for (auto& db : channels.back().magDb)
                db -= 6.0f;
        }
        if (c.fourPairs)
        {
            // A second low and high driver each playing a little earlier than the first.
            channels.push_back (channel ("Low Second", 10, 1000, false, 0.4));
            channels.push_back (channel ("High Second", 1000, 1.0e6, false, 0.4));
            // And two quiet full-range speakers, the left one playing early.
            for (const char* name : { "Rear Left", "Rear Right" })
            {
                channels.push_back (channel (name, 10, 1.0e6, false, juce::String (name) == "Rear Left" ? 0.3 : 0.0));
                for (auto& db : channels.back().magDb)
                    db -= 12.0f;
            }
        }
        for (auto& m : channels)
            m.hasDspDelay = true;
        screen.getMeasured = [channels] { return channels; };
        screen.setVisible (true);
        const std::pair<const char*, const char*> pairs[] = { { "Low", "High" }, { "Low", "Low Second" }, { "High", "High Second" },
                                                              { "Full", "Rear Left" } };
        for (const auto& [a, b] : pairs)
        {
            for (auto* box : { &screen.getChannelA(), &screen.getChannelB() })
                for (int i = 0; i < box->getNumItems(); ++i)
                    if (box->getItemText (i) == (box == &screen.getChannelA() ? a : b))
                        box->setSelectedId (box->getItemId (i), juce::sendNotificationSync);
            screen.getAutoAlignButton().triggerClick();
            velq::test::runPendingMessages();
            if (! c.fourPairs)
                break;
        }
        const auto outcomes = screen.getAdvice().outcomes (XoverAlignment::adviceChannels (channels));
        ASSERT_EQ (outcomes.size(), c.fourPairs ? 4u : 1u);
        EXPECT_EQ (outcomes[0].kind, CrossoverAdvice::PairOutcome::Kind::advised);
        EXPECT_NE (screen.getAdvice().totals (XoverAlignment::adviceChannels (channels))[0].invert,
                   screen.getAdvice().totals (XoverAlignment::adviceChannels (channels))[1].invert);

        const auto cost = screen.getCostText();
        EXPECT_EQ (cost.isNotEmpty(), c.fullRange) << cost;
        if (! c.fullRange)
            continue;
        EXPECT_TRUE (cost.startsWith (juce::String::fromUTF8 ("주의: "))) << cost;
        EXPECT_TRUE (cost.contains ("\nLow + Full (") || cost.contains ("\nHigh + Full (") || cost.contains ("\nFull + ")) << cost;
        EXPECT_LT (cost.fromLastOccurrenceOf ("Hz): ", false, false).getFloatValue(), -CrossoverAdvice::keptWithinDb) << cost;
        EXPECT_EQ (screen.getCostLabel().findColour (juce::Label::textColourId), juce::Colour (warningStatusColour));

        // The figures, every pair's line and the cost, each whole and tall enough for its lines as
        // wrapped, one under the other in a view on the screen clear of the chart, scrolling
        // where they outgrow it.
        const auto& view = screen.getSideView();
        EXPECT_TRUE (screen.getLocalBounds().contains (view.getBounds())) << view.getBounds().toString();
        EXPECT_FALSE (view.getBounds().intersects (screen.getChart().getBounds()));
        const auto* content = view.getViewedComponent();
        ASSERT_NE (content, nullptr);
        const auto& totals = screen.getTotalsLabel();
        const auto& label = screen.getCostLabel();
        for (const auto* l : { &totals, &label })
        {
            EXPECT_EQ (l->getParentComponent(), content);
            EXPECT_TRUE (content->getLocalBounds().contains (l->getBounds())) << l->getBounds().toString();
            EXPECT_LE (l->getWidth(), view.getMaximumVisibleWidth());
            const auto font = l->getFont();
            float lines = 0.0f;
            for (const auto& line : juce::StringArray::fromLines (l->getText()))
                lines += std::max (1.0f, std::ceil (font.getStringWidthFloat (line) / (float) (l->getWidth() - 10)));
            EXPECT_GE ((float) l->getHeight(), lines * font.getHeight()) << l->getText();
        }
        EXPECT_GE (label.getY(), totals.getBottom()) << "the cost covers none of the list";
        for (const auto& line : screen.getAdvice().adviceLines (XoverAlignment::adviceChannels (channels)))
            EXPECT_TRUE (screen.getTotalsText().contains (line)) << line;
        // Where they outgrow the side, the view scrolls to their end.
        if (c.scrolls)
            EXPECT_GT (content->getHeight(), view.getMaximumVisibleHeight()) << "more than the side holds";
        if (content->getHeight() > view.getMaximumVisibleHeight())
        {
            EXPECT_TRUE (view.canScrollVertically());
            EXPECT_TRUE (view.isVerticalScrollBarShown());
        }
    }
}

// A pair Time Alignment's figures already sum (Auto Align gains under the kept margin) is no
// advice under one rule, alone or beside earlier pairs: its line reads "넣을 값 없음", and no pair
// and no figure changes.
TEST_F (XoverAlignPanelTest, APairGainingUnderTheMarginIsNoAdviceAloneOrBesideOthers)
{
    struct Case { const char* what; std::vector<std::pair<int, int>> earlier; bool namesKept; };
    const Case cases[] = {
        { "alone", {}, false },
        { "beside a pair on other channels", { { 3, 4 } }, false },
        { "beside a pair it would replace", { { 3, 2 } }, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Near is Mid 0.02 ms early: the best setting gains a few hundredths of a dB.
        list = { channel ("Mid", 100, 8000), channel ("Near", 100, 8000, false, 0.02), channel ("Tweeter", 2500, 20000),
                 channel ("Woofer", 30, 2500, true, 0.3) };
        for (size_t i = 0; i < list.size(); ++i)
        {
            list[i].hasDspDelay = true;
            list[i].dspDelayMs = 1.0f + (float) i;
        }
        XoverAlignPanel screen;
        screen.setSize (1230, 700);
        screen.getMeasured = [this] { return list; };
        screen.setVisible (true);
        for (const auto& [a, b] : c.earlier)
        {
            screen.getChannelA().setSelectedId (a, juce::sendNotificationSync);
            screen.getChannelB().setSelectedId (b, juce::sendNotificationSync);
            screen.getAutoAlignButton().triggerClick();
            velq::test::runPendingMessages();
        }
        const auto pairs = screen.getAdvice().pairs();
        ASSERT_EQ (pairs.size(), c.earlier.size());
        const auto totals = screen.getTotalsText();

        screen.getChannelA().setSelectedId (1, juce::sendNotificationSync);
        screen.getChannelB().setSelectedId (2, juce::sendNotificationSync);
        screen.getAutoAlignButton().triggerClick();
        velq::test::runPendingMessages();
        const auto result = screen.getResultText();
        EXPECT_TRUE (result.startsWith (juce::String::fromUTF8 ("넣을 값 없음: Mid + Near — Time Alignment 값만으로 이미 맞습니다"))) << result;
        EXPECT_FALSE (result.contains (juce::String::fromUTF8 ("권장:"))) << result;
        EXPECT_EQ (result.contains (juce::String::fromUTF8 ("앞서 정합한 권장(Tweeter + Near)을 대신하지 않고")), c.namesKept) << result;
        EXPECT_TRUE (screen.getAdvice().pairs() == pairs);
        EXPECT_EQ (screen.getTotalsText(), totals);
    }
}

// A pair measured again and aligned again takes its own place in either box order: the stale
// line goes, replaced by the new advice, or, where Time Alignment's figures now sum the two, by
// none.
TEST_F (XoverAlignPanelTest, APairAlignedAgainInEitherBoxOrderTakesItsOwnPlace)
{
    struct Case { const char* what; bool swapped; double copyLeadMs; bool advised; };
    const Case cases[] = {
        { "same boxes, still apart", false, 0.30, true },
        { "boxes swapped, still apart", true, 0.30, true },
        { "same boxes, now together", false, 0.0, false },
        { "boxes swapped, now together", true, 0.0, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        list = { channel ("Mid", 100, 8000), channel ("Copy", 100, 8000, true, 0.42) };
        for (auto& m : list)
        {
            m.hasDspDelay = true;
            m.dspDelayMs = 1.0f;
            m.print = 1;
        }
        XoverAlignPanel screen;
        screen.setSize (1230, 700);
        screen.getMeasured = [this] { return list; };
        screen.setVisible (true);
        screen.getAutoAlignButton().triggerClick();
        velq::test::runPendingMessages();
        ASSERT_EQ (screen.getAdvice().pairs().size(), 1u);

        // Copy measured again: its pair goes stale.
        list[1] = channel ("Copy", 100, 8000, c.copyLeadMs > 0.0, c.copyLeadMs);
        list[1].hasDspDelay = true;
        list[1].dspDelayMs = 1.0f;
        list[1].print = 2;
        screen.refreshChannels();
        ASSERT_TRUE (screen.getTotalsText().contains (CrossoverAdvice::staleText())) << screen.getTotalsText();
        screen.getChannelA().setSelectedId (c.swapped ? 2 : 1, juce::sendNotificationSync);
        screen.getChannelB().setSelectedId (c.swapped ? 1 : 2, juce::sendNotificationSync);
        screen.getAutoAlignButton().triggerClick();
        velq::test::runPendingMessages();

        const auto result = screen.getResultText();
        const auto names = c.swapped ? juce::String ("Copy + Mid") : juce::String ("Mid + Copy");
        EXPECT_FALSE (screen.getTotalsText().contains (CrossoverAdvice::staleText())) << screen.getTotalsText();
        EXPECT_FALSE (result.contains (juce::String::fromUTF8 ("대신하지 않고"))) << result;
        if (c.advised)
        {
            ASSERT_EQ (screen.getAdvice().pairs().size(), 1u);
            EXPECT_EQ (screen.getAdvice().pairs()[0].bPrint, c.swapped ? 1u : 2u);
            EXPECT_TRUE (result.startsWith (juce::String::fromUTF8 ("권장: "))) << result;
        }
        else
        {
            EXPECT_TRUE (screen.getAdvice().pairs().empty()) << screen.getTotalsText();
            EXPECT_TRUE (result.startsWith (juce::String::fromUTF8 ("넣을 값 없음: ") + names)) << result;
        }
    }
}

// No picture shows a setting the advice refuses: with no pair advised (the one aligned gains
// too little), the pair is shown at Time Alignment's figures alone; with one advised, at the
// setting it was advised with, whatever the slider was moved to since. The screen then shows
// again what it showed.
TEST_F (XoverAlignPanelTest, ThePictureNeverShowsARefusedSetting)
{
    list = { channel ("Mid", 100, 8000), channel ("Near", 100, 8000, false, 0.02), channel ("Copy", 100, 8000, true, 0.42) };
    for (auto& m : list)
        m.hasDspDelay = true;
    open();
    panel.getAutoAlignButton().triggerClick();
    velq::test::runPendingMessages();
    ASSERT_TRUE (panel.getAdvice().pairs().empty()) << panel.getResultText();
    ASSERT_NEAR (panel.getDelaySlider().getValue(), 0.02, 1e-6) << "Auto Align's finding, refused";
    const auto view = panel.currentView();
    panel.showAdvisedPair();
    EXPECT_EQ (panel.getDelaySlider().getValue(), 0.0);
    EXPECT_FALSE (panel.isInverted());
    EXPECT_TRUE (panel.getResultText().contains (juce::String::fromUTF8 ("현재 설정 합산 이득 0.0 dB"))) << panel.getResultText();
    panel.restoreView (view);
    EXPECT_NEAR (panel.getDelaySlider().getValue(), 0.02, 1e-6);
    EXPECT_EQ (panel.getResultText(), view.result);

    panel.getChannelB().setSelectedId (3, juce::sendNotificationSync);
    panel.getAutoAlignButton().triggerClick();
    velq::test::runPendingMessages();
    ASSERT_EQ (panel.getAdvice().pairs().size(), 1u);
    panel.getDelaySlider().setValue (1.5, juce::sendNotificationSync);
    panel.showAdvisedPair();
    EXPECT_EQ (panel.getChannelB().getText(), "Copy");
    EXPECT_NEAR (panel.getDelaySlider().getValue(), panel.getAdvice().pairs()[0].offsetMs, 1e-6);
    EXPECT_TRUE (panel.isInverted());
}

TEST_F (XoverAlignPanelTest, LayoutAndFixedTexts)
{
    EXPECT_EQ (panel.getChannelA().getBounds(), juce::Rectangle<int> (8, 8, 146, 34));
    EXPECT_EQ (panel.getInvertButton().getBounds(), juce::Rectangle<int> (6 + 530 + 2, 8, 106, 34));
    EXPECT_EQ (panel.getDelaySlider().getBounds(), juce::Rectangle<int> (6 + 90 + 2, 44, 316, 30));
    // The result has a row of its own for its three lines, above the chart; the figures to enter
    // stand beside it.
    EXPECT_EQ (panel.getChart().getBounds(), juce::Rectangle<int> (6, 132, 1218 - 380, 700 - 6 - 132 - 34));
    EXPECT_EQ (panel.getInvertButton().getButtonText(), juce::String::fromUTF8 ("B 극성 반전"));
    EXPECT_EQ (panel.getRefreshButton().getButtonText(), juce::String::fromUTF8 ("채널 새로고침"));
    EXPECT_TRUE (panel.getHintText().startsWith (juce::String::fromUTF8 ("두 유닛의 응답이 겹치는 대역(파란 띠)")));
    EXPECT_TRUE (panel.getHintText().contains (juce::String::fromUTF8 ("권장 지연은 Time Alignment 지연을 포함한 합계입니다")));
    EXPECT_EQ (panel.getDelaySlider().getMinimum(), -5.0);
    EXPECT_EQ (panel.getDelaySlider().getMaximum(), 5.0);
    EXPECT_EQ (panel.getDelaySlider().getInterval(), 0.01);
    // Beside the controls: they hold Auto Align's relative finding, no figure to enter.
    const auto& relative = panel.getRelativeLabel();
    EXPECT_TRUE (relative.isVisible());
    EXPECT_GE (relative.getX(), panel.getDelaySlider().getRight());
    EXPECT_TRUE (relative.getText().contains (juce::String::fromUTF8 ("상대 설정"))) << relative.getText();
    EXPECT_TRUE (relative.getText().contains (juce::String::fromUTF8 ("DSP에 넣을 값이 아닙니다"))) << relative.getText();
    EXPECT_LE (XoverAlignPanel::wrappedHeight (relative, relative.getWidth()) - 6, relative.getHeight() + 4) << "it stands whole";
}

TEST (XoverAlignRegistration, BothScreensAreRegisteredAndFedFromTheTimeAlignmentScreen)
{
    MainComponent main;
    auto* xoverAlign = dynamic_cast<XoverAlignPanel*> (main.findPanel ("xoveralign"));
    ASSERT_NE (xoverAlign, nullptr);
    EXPECT_NE (dynamic_cast<DelayCalcPanel*> (main.findPanel ("delay_calc")), nullptr);
    ASSERT_TRUE (xoverAlign->getMeasured != nullptr);
    EXPECT_TRUE (xoverAlign->getMeasured().empty());
    main.showPanel ("xoveralign");
    EXPECT_EQ (xoverAlign->getResultText(), fewText);

    // Two time-alignment records (as a loaded session would bring them) reach the
    // screen with their levels; the one without a level counts as 0 dB.
    auto* sweep = dynamic_cast<SweepPanel*> (main.findPanel ("sweep"));
    ASSERT_NE (sweep, nullptr);
    std::vector<SweepPanel::ExportRecord> records;
    for (const auto& [id, m, offset] : { std::tuple ("fl_tw", channel ("t", 2500, 20000), -37.5f),
                                         std::tuple ("fl_mw", channel ("w", 20, 2500), 0.0f) })
    {
        SweepPanel::ExportRecord r;
        r.id = id;
        r.magDb = m.magDb;
        r.phaseDeg = m.phaseDeg;
        r.sampleRate = m.sampleRate;
        r.delayMs = 2.0f;
        r.ir = { 1.0f };
        if (offset != 0.0f)
            r.normOffsetDb = offset;
        records.push_back (r);
    }
    EXPECT_TRUE (sweep->importResults (records).isEmpty());

    main.showPanel ("delay_calc");
    main.showPanel ("xoveralign");
    const auto& shown = xoverAlign->getMeasuredChannels();
    ASSERT_EQ (shown.size(), 2u);
    EXPECT_EQ (shown[0].id, "fl_mw");
    EXPECT_EQ (shown[0].name, "FL Midwoofer");
    EXPECT_EQ (shown[0].normOffsetDb, 0.0f);
    EXPECT_EQ (shown[1].name, "FL Tweeter");
    EXPECT_EQ (shown[1].normOffsetDb, -37.5f);
    EXPECT_EQ (shown[1].magDb, records[0].magDb);
    EXPECT_EQ (xoverAlign->getChannelA().getText(), "FL Midwoofer");
    EXPECT_TRUE (xoverAlign->getResultText().startsWith (juce::String::fromUTF8 ("겹침 대역 ")));
}

#include "panels/verify/DistortionReport.h"

#include <gtest/gtest.h>

namespace
{
// A result with points at 12 per octave from 24 Hz to 4 kHz, THD i / 10 % and Rub&Buzz i / 100 %.
DistortionResult gridResult (float bandStartHz)
{
    DistortionResult r;
    r.ok = true;
    for (int i = 0; i <= 88; ++i)
    {
        r.freqs.push_back (24.0f * std::pow (2.0f, i / 12.0f));
        r.thdPct.push_back (i / 10.0f);
        r.rubBuzzPct.push_back (i / 100.0f);
    }
    r.representativeFromHz = bandStartHz;
    r.firstHz = r.freqs.front();
    r.lastHz = r.freqs.back();
    return r;
}
} // namespace

TEST (DistortionReportTest, OctaveTableTakesTheNearestPointWithinAQuarter)
{
    const auto table = distortionTableText (gridResult (100.0f));
    const auto lines = juce::StringArray::fromLines (table);
    ASSERT_EQ (lines.size(), 3);
    EXPECT_EQ (lines[0], "Hz           31      63     125     250     500      1k      2k      4k");
    // 31.5 and 63 Hz lie below the representative band; 125 Hz is nearest to point 29 (128.1 Hz).
    EXPECT_TRUE (lines[1].startsWith ("THD%          -       -    2.90    4.10")) << lines[1];
    EXPECT_TRUE (lines[2].startsWith ("Rub%          -       -    0.29    0.41")) << lines[2];

    // Without a band start no column is excluded by it; without points every cell is "-".
    EXPECT_TRUE (juce::StringArray::fromLines (distortionTableText (gridResult (0.0f)))[1].startsWith ("THD%       0.50    1.70"));
    // A point the summary leaves out is left out of the table too ("-"), as the chart greys it.
    auto weak = gridResult (100.0f);
    weak.pointUse.assign (weak.freqs.size(), DistortionPointUse::summarised);
    for (size_t i = 0; i < weak.freqs.size(); ++i)
        if (weak.freqs[i] > 200.0f && weak.freqs[i] < 600.0f)
            weak.pointUse[i] = DistortionPointUse::weakFundamental;
    EXPECT_TRUE (juce::StringArray::fromLines (distortionTableText (weak))[1].startsWith ("THD%          -       -    2.90       -       -    6.50"))
        << distortionTableText (weak);

    DistortionResult empty;
    EXPECT_EQ (juce::StringArray::fromLines (distortionTableText (empty))[1],
               "THD%          -       -       -       -       -       -       -       -");
}

TEST (DistortionReportTest, SummaryAndStatusTexts)
{
    auto r = gridResult (100.0f);
    r.worstThdPct = 2.5f;
    r.worstThdHz = 1234.9f;
    r.noiseFloorPct = 0.0123f;
    EXPECT_EQ (distortionSummaryText (r), juce::String::fromUTF8 ("최대 THD (사용 대역) 2.50% @ 1234 Hz"));
    r.worstRubPct = 1.5f;
    r.worstRubHz = 2000.0f;
    EXPECT_EQ (distortionSummaryText (r), juce::String::fromUTF8 ("최대 THD (사용 대역) 2.50% @ 1234 Hz      Rub&Buzz 1.50% @ 2000 Hz"));

    const auto status = juce::StringArray::fromLines (distortionStatusText (r));
    ASSERT_EQ (status.size(), 3);
    EXPECT_EQ (status[0], juce::String::fromUTF8 ("대표값 기준 대역 100 Hz 이상 (유닛이 제 출력을 내는 구간)"));
    EXPECT_TRUE (status[1].startsWith (juce::String::fromUTF8 ("표시 구간 24 ~ 3870 Hz   (기본파가"))) << status[1];
    EXPECT_TRUE (status[2].startsWith (juce::String::fromUTF8 ("측정 노이즈 플로어 0.012% — "))) << status[2];

    // The high-order warning: Rub&Buzz above 1 % and above half the THD.
    const juce::String warning = juce::String::fromUTF8 ("※ 고차 왜율이 높습니다");
    struct Case { float rub, thd; bool warns; };
    for (const auto& c : { Case { 1.5f, 2.5f, true }, Case { 1.0f, 0.5f, false }, Case { 1.5f, 3.5f, false } })
    {
        r.worstRubPct = c.rub;
        r.worstThdPct = c.thd;
        EXPECT_EQ (distortionStatusText (r).contains (warning), c.warns) << c.rub << " / " << c.thd;
    }

    r.ok = false;
    EXPECT_TRUE (distortionStatusText (r).startsWith (juce::String::fromUTF8 ("왜율을 계산할 수 없습니다")));
}

#include <gtest/gtest.h>

#include "core/NumberText.h"
#include "panels/timephase/XoverAlignment.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <tuple>

namespace
{
using XA = XoverAlignment;
using Response = std::function<std::complex<double> (double hz)>;
constexpr double pi = 3.14159265358979323846;
constexpr double fs = 48000.0;
constexpr size_t bins = 16385;

/** A channel whose curves are the response sampled at i * fs / 2 / n Hz, shown with
    levelDb taken out (as the time-alignment screen normalises it). */
XA::Measured measured (const juce::String& name, const Response& h, float levelDb = 0.0f)
{
    XA::Measured m;
    m.name = name;
    m.sampleRate = fs;
    m.normOffsetDb = levelDb;
    for (size_t i = 0; i < bins; ++i)
    {
        const auto v = h ((double) i * fs * 0.5 / (double) bins);
        m.magDb.push_back ((float) (20.0 * std::log10 (std::abs (v) + 1e-30)) - levelDb);
        m.phaseDeg.push_back ((float) (std::arg (v) * 180.0 / pi));
    }
    return m;
}

// Second-order Butterworth sections of the analogue prototype.
std::complex<double> lowPass (double hz, double fc)
{
    const std::complex<double> s (0.0, hz / fc);
    return 1.0 / (s * s + std::sqrt (2.0) * s + 1.0);
}
std::complex<double> highPass (double hz, double fc)
{
    const std::complex<double> s (0.0, hz / fc);
    return s * s / (s * s + std::sqrt (2.0) * s + 1.0);
}
std::complex<double> delay (double hz, double ms)
{
    return std::polar (1.0, -2.0 * pi * hz * ms * 0.001);
}

// A band-passed driver: 100 Hz .. 8 kHz.
std::complex<double> midRange (double hz) { return highPass (hz, 100.0) * lowPass (hz, 8000.0); }

float gridStep() { return std::pow (1000.0f, 1.0f / 319.0f); }

/** The bin frequency a grid point reads in measured(). */
double atBin (double hz)
{
    const double w = fs * 0.5 / (double) bins;
    return std::floor (hz / w + 0.5) * w;
}

XA::LogSpectrum flat (float magnitude)
{
    XA::LogSpectrum s = XA::toLogSpectrum (measured ("flat", [] (double) { return 1.0; }));
    std::fill (s.magnitude.begin(), s.magnitude.end(), magnitude);
    std::fill (s.phaseRad.begin(), s.phaseRad.end(), 0.0f);
    return s;
}
} // namespace

//==============================================================================
TEST (XoverAlignment, GridRunsFrom20HzTo20kHzOnNearestBins)
{
    // Magnitude k dB at bin k shows which bin each grid point read.
    struct Case { double rate; size_t n; };
    for (const auto& c : { Case { 48000.0, 8 }, Case { 8000.0, 9 }, Case { 44100.0, 4096 } })
    {
        XA::Measured m;
        m.sampleRate = c.rate;
        for (size_t k = 0; k < c.n; ++k)
        {
            m.magDb.push_back ((float) k * 0.01f);
            m.phaseDeg.push_back ((float) k);
        }
        m.phaseDeg.push_back (99.0f);   // the longer curve is read only as far as the shorter

        const auto s = XA::toLogSpectrum (m);
        ASSERT_EQ (s.freqHz.size(), 320u);
        EXPECT_FLOAT_EQ (s.freqHz.front(), 20.0f);
        EXPECT_FLOAT_EQ (s.freqHz.back(), 20000.0f);
        const double w = c.rate * 0.5 / (double) c.n;
        for (size_t j = 0; j < 320; ++j)
        {
            if (j > 0)
            {
                EXPECT_NEAR (s.freqHz[j] / s.freqHz[j - 1], gridStep(), 1e-4);
            }
            const double k = juce::jlimit (1.0, (double) c.n - 1.0, std::floor (s.freqHz[j] / w + 0.5));
            EXPECT_NEAR (s.magnitude[j], std::pow (10.0, k * 0.01 / 20.0), 1e-6 * s.magnitude[j]) << c.rate << " " << j;
            EXPECT_NEAR (s.phaseRad[j], k * pi / 180.0, 1e-5);
        }
    }

    XA::Measured tiny;
    tiny.magDb = { 0, 0, 0 };
    tiny.phaseDeg = { 0, 0, 0, 0 };
    EXPECT_TRUE (XA::toLogSpectrum (tiny).empty());
    EXPECT_TRUE (XA::toLogSpectrum (tiny).magnitude.empty());
}

TEST (XoverAlignment, OffsetsRestoreMeasuredLevelsAndEqualOnesChangeNothing)
{
    const auto shown = measured ("a", midRange);
    auto a = shown, b = shown;
    a.normOffsetDb = -30.0f;
    b.normOffsetDb = -30.0f;
    const auto [sa, sb] = XA::toLogSpectra (a, b);
    const auto plain = XA::toLogSpectrum (shown);
    for (size_t j = 0; j < 320; ++j)
    {
        EXPECT_FLOAT_EQ (sa.magnitude[j], plain.magnitude[j]);
        EXPECT_FLOAT_EQ (sb.magnitude[j], plain.magnitude[j]);
    }

    // B measured 20 dB below A: A keeps its curve, B sits 20 dB lower.
    b.normOffsetDb = -50.0f;
    const auto [ta, tb] = XA::toLogSpectra (a, b);
    for (size_t j = 0; j < 320; j += 29)
    {
        EXPECT_FLOAT_EQ (ta.magnitude[j], plain.magnitude[j]);
        EXPECT_NEAR (tb.magnitude[j] / plain.magnitude[j], 0.1f, 1e-5f);
    }
    EXPECT_NEAR (XA::toLogSpectrum (b).magnitude[100] / plain.magnitude[100], std::pow (10.0f, -50.0f / 20.0f), 1e-9f);
}

TEST (XoverAlignment, OverlapBandOfButterworthPairLiesWhereBothAreNearTheirTop)
{
    // LP and HP at fc: both within 15 dB of their top above fc / 2.35 and below 2.35 fc,
    // and within 10 dB of each other for 10^-0.25 < f / fc < 10^0.25; a level between
    // the two (B measured 20 dB lower) does not move the band.
    const double fc = 2000.0;
    for (float levelB : { 0.0f, -20.0f })
    {
        const auto [a, b] = XA::toLogSpectra (measured ("lp", [fc] (double f) { return lowPass (f, fc); }),
                                              measured ("hp", [fc] (double f) { return highPass (f, fc); }, levelB));
        const auto band = XA::findOverlapBand (a, b);
        const float lo = (float) (fc * std::pow (10.0, -0.25)), hi = (float) (fc * std::pow (10.0, 0.25));
        EXPECT_GE (band.lo, lo * 0.999f);
        EXPECT_LT (band.lo, lo * gridStep());
        EXPECT_LE (band.hi, hi * 1.001f);
        EXPECT_GT (band.hi, hi / gridStep());
    }
}

TEST (XoverAlignment, OverlapBandEdgesAndAbsence)
{
    // Far-apart crossovers: no point counts.
    const auto woofer = XA::toLogSpectrum (measured ("w", [] (double f) { return lowPass (f, 200.0); }));
    const auto tweeter = XA::toLogSpectrum (measured ("t", [] (double f) { return highPass (f, 5000.0); }));
    const auto none = XA::findOverlapBand (woofer, tweeter);
    EXPECT_EQ (none.lo, 0.0f);
    EXPECT_EQ (none.hi, 0.0f);
    EXPECT_FALSE (none.exists());

    // One counting point: lo = hi; two: the band spans the gap between them.
    auto a = flat (1.0f);
    auto b = flat (1.0e-3f);
    b.magnitude[100] = 1.0f;
    auto one = XA::findOverlapBand (a, b);
    EXPECT_EQ (one.lo, a.freqHz[100]);
    EXPECT_EQ (one.hi, a.freqHz[100]);
    EXPECT_FALSE (one.exists());
    b.magnitude[250] = 1.0f;
    auto two = XA::findOverlapBand (a, b);
    EXPECT_EQ (two.lo, a.freqHz[100]);
    EXPECT_EQ (two.hi, a.freqHz[250]);
}

TEST (XoverAlignment, BandSumLevelOfDelayedUnitsIsTheMeanOfTwoCosines)
{
    const auto a = flat (1.0f), b = flat (1.0f);
    const float lo = 500.0f, hi = 4000.0f;
    for (float tau : { 0.0f, 0.1f, -0.25f, 1.0f })
    {
        double sum = 0.0;
        int count = 0;
        for (auto f : a.freqHz)
            if (f >= lo && f <= hi)
            {
                sum += 2.0 * std::abs (std::cos (pi * f * tau * 0.001));
                ++count;
            }
        EXPECT_NEAR (XA::bandSumLevel (a, b, tau, false, lo, hi), sum / count, 1e-4) << tau;
        // |1 - e^-jwt| = 2 |sin(w t / 2)|; 0 at tau 0.
        if (tau == 0.0f)
        {
            EXPECT_NEAR (XA::bandSumLevel (a, b, tau, true, lo, hi), 0.0, 1e-6);
        }
    }

    // Band edges count, as do the grid's own end points.
    EXPECT_FLOAT_EQ (XA::bandSumLevel (a, b, 0.0f, false, a.freqHz[10], a.freqHz[10]), 2.0f);
    EXPECT_FLOAT_EQ (XA::bandSumLevel (a, b, 0.0f, false, 20.0f, 20000.0f), 2.0f);
    EXPECT_EQ (XA::bandSumLevel (a, b, 0.0f, false, 30000.0f, 40000.0f), XA::noLevel);
    auto shorter = b;
    shorter.freqHz.pop_back();
    EXPECT_EQ (XA::bandSumLevel (a, shorter, 0.0f, false, 20.0f, 20000.0f), XA::noLevel);
    EXPECT_EQ (XA::bandSumLevel ({}, {}, 0.0f, false, 20.0f, 20000.0f), XA::noLevel);
}

TEST (XoverAlignment, AutoAlignFindsKnownDelaysAndPolarities)
{
    const double fc = 2500.0;
    struct Case
    {
        const char* what;
        Response a, b;
        float levelB;
        float tauMs;
        bool inverted;
    };
    const Case cases[] = {
        { "identical", midRange, midRange, 0.0f, 0.0f, false },
        { "inverted copy", midRange, [] (double f) { return -midRange (f); }, 0.0f, 0.0f, true },
        { "B early by 0.37 ms", midRange, [] (double f) { return midRange (f) * delay (f, -0.37); }, 0.0f, 0.37f, false },
        { "B late by 1.2 ms, inverted, 12 dB down", midRange, [] (double f) { return -midRange (f) * delay (f, 1.2); }, -12.0f, -1.2f, true },
        // Butterworth HP and LP at one corner are 180 degrees apart at every frequency.
        { "Butterworth pair", [fc] (double f) { return lowPass (f, fc); }, [fc] (double f) { return highPass (f, fc); }, 6.0f, 0.0f, true },
        { "Butterworth pair, B early by 0.08 ms", [fc] (double f) { return lowPass (f, fc); },
          [fc] (double f) { return highPass (f, fc) * delay (f, -0.08); }, -3.0f, 0.08f, true },
    };
    for (const auto& c : cases)
    {
        const auto [a, b] = XA::toLogSpectra (measured ("A", c.a), measured ("B", c.b, c.levelB));
        const auto band = XA::findOverlapBand (a, b);
        ASSERT_TRUE (band.exists()) << c.what;
        const auto best = XA::autoAlign (a, b, band);
        EXPECT_NEAR (best.tauMs, c.tauMs, 1e-4) << c.what;
        EXPECT_EQ (best.inverted, c.inverted) << c.what;
        EXPECT_GE (best.gainDb, 0.0f) << c.what;
        EXPECT_FLOAT_EQ (best.level, XA::bandSumLevel (a, b, best.tauMs, best.inverted, band.lo, band.hi)) << c.what;
    }
}

TEST (XoverAlignment, IdenticalAndInvertedCopiesGiveTheirClosedFormGains)
{
    // Same curves: best is the plain sum itself, +0.0 dB.
    const auto [a, b] = XA::toLogSpectra (measured ("A", midRange), measured ("B", midRange));
    const auto band = XA::findOverlapBand (a, b);
    const auto same = XA::autoAlign (a, b, band);
    EXPECT_EQ (same.gainDb, 0.0f);
    auto ma = measured ("A", midRange), mb = measured ("B", midRange);
    ma.hasDspDelay = mb.hasDspDelay = true;
    ma.id = "a";
    mb.id = "b";
    CrossoverAdvice advice;
    advice.add (XA::advicePair (ma, mb, same, band));
    const auto totals = advice.totals (XA::adviceChannels ({ ma, mb }));
    EXPECT_EQ (XA::recommendationText (ma, mb, same, band, totals, CrossoverAdvice().totals (XA::adviceChannels ({ ma, mb })))
                   .upToFirstOccurrenceOf ("\n", false, false),
               juce::String::fromUTF8 ("권장: B 에 지연 0.00 ms (극성 그대로)   →  겹침 대역 ")
                   + juce::String ((int) band.lo) + "~" + juce::String ((int) band.hi) + juce::String::fromUTF8 (" Hz 합산 +0.0 dB"));
    // The band runs from the first to the last point within 15 dB of the top.
    const double top = std::abs (midRange (std::sqrt (100.0 * 8000.0)));
    EXPECT_LT (std::abs (midRange (atBin (band.lo / gridStep()))), std::pow (10.0, -15.0 / 20.0) * top);
    EXPECT_GT (std::abs (midRange (atBin (band.lo))), std::pow (10.0, -15.0 / 20.0) * top);

    // An inverted copy shown at the same level but measured 20 dB down: summed as
    // measured, inverting B turns |1 - 0.1| into |1 + 0.1| over the whole band.
    const auto [c, d] = XA::toLogSpectra (measured ("A", midRange),
                                          measured ("B", [] (double f) { return -0.1 * midRange (f); }, -20.0f));
    const auto inv = XA::autoAlign (c, d, XA::findOverlapBand (c, d));
    EXPECT_TRUE (inv.inverted);
    EXPECT_EQ (inv.tauMs, 0.0f);
    EXPECT_NEAR (inv.gainDb, 20.0 * std::log10 (1.1 / 0.9), 0.01);

    // The same records with their levels dropped (an older session) sum a copy that
    // cancels completely: the gain no longer describes the real pair.
    auto e = measured ("B", [] (double f) { return -0.1 * midRange (f); }, -20.0f);
    e.normOffsetDb = 0.0f;
    const auto [f, g] = XA::toLogSpectra (measured ("A", midRange), e);
    EXPECT_GT (XA::autoAlign (f, g, XA::findOverlapBand (f, g)).gainDb, 40.0f);
}

TEST (XoverAlignment, CurvesAreSummedAtMeasuredLevels)
{
    // B is A delayed by 0.5 ms and 20 dB quieter (shown at the same level).
    const auto [a, b] = XA::toLogSpectra (measured ("A", midRange),
                                          measured ("B", [] (double f) { return 0.1 * midRange (f) * delay (f, 0.5); }, -20.0f));
    for (const auto& [tau, inverted] : { std::pair (0.0f, false), std::pair (-0.5f, false), std::pair (-0.5f, true) })
    {
        const auto c = XA::sumCurves (a, b, tau, inverted);
        ASSERT_EQ (c.freqHz.size(), 320u);
        for (size_t j = 0; j < 320; j += 17)
        {
            const double f = atBin (c.freqHz[j]);
            const auto ha = midRange (f);
            const auto hb = 0.1 * midRange (f) * delay (f, 0.5);
            const auto db = [] (std::complex<double> v) { return 20.0 * std::log10 (std::abs (v) + 1e-9); };
            EXPECT_NEAR (c.aDb[j], db (ha), 0.02);
            EXPECT_NEAR (c.bDb[j], db (hb), 0.02);
            EXPECT_NEAR (c.plainSumDb[j], db (ha + hb), 0.02);
            // The delay turns the grid frequency, not the bin's.
            EXPECT_NEAR (c.sumDb[j], db (ha + (inverted ? -1.0 : 1.0) * hb * delay (c.freqHz[j], tau)), 0.02) << f;
        }
    }
}

TEST (XoverAlignment, ResultTexts)
{
    const XA::Band band { 312.7f, 4020.9f };
    struct Case { float gain; bool inverted; const char* text; };
    const Case settings[] = {
        { -3.25f, true, "겹침 대역 312~4020 Hz      현재 설정 합산 이득 -3.3 dB  (B 극성 반전)" },
        { 2.04f, false, "겹침 대역 312~4020 Hz      현재 설정 합산 이득 2.0 dB" },
        { -0.04f, false, "겹침 대역 312~4020 Hz      현재 설정 합산 이득 0.0 dB" },
    };
    for (const auto& c : settings)
        EXPECT_EQ (XA::settingText (band, c.gain, c.inverted), juce::String::fromUTF8 (c.text));

}

// The figure to enter is the total for the channel's DSP: Time Alignment's delay plus the offset
// found here (or, where that would lie below 0, A delayed by the rest). Without Time
// Alignment's delay for both, the text says plainly what the offset is added to.
// The recommendation gives the totals to enter once the pair is in the advice with every other:
// a pair with the subwoofer moves the subwoofer, or every other channel where the subwoofer
// cannot come earlier; no channel is advanced below 0 ms.
TEST (XoverAlignment, RecommendationGivesTheTotalToEnter)
{
    const XA::Band band { 27.4f, 128.3f };
    struct Case
    {
        const char* what;
        const char *aId, *aName, *bId, *bName;
        bool known;
        float aMs, bMs, tauMs;
        bool inverted;
        const char* text;
    };
    const Case cases[] = {
        { "a subwoofer pair delays every other channel", "sub_c", "Sub Center", "fl_mw", "FL Midwoofer", true, 0.0f, 4.89f, 2.77f, false,
          "권장: FL Midwoofer 에 지연 7.66 ms (극성 그대로)   →  겹침 대역 27~128 Hz 합산 +1.7 dB\n"
          "DSP에 넣을 합계입니다: FL Midwoofer = Time Alignment 4.89 ms + 2.77 ms — 함께 바뀐 다른 채널 1개의 합계도 표에 있습니다" },
        { "a subwoofer pair that must delay the subwoofer, inverted", "sub_c", "Sub Center", "fl_mw", "FL Midwoofer", true, 0.3f, 1.2f, -0.25f, true,
          "권장: FL Midwoofer 에 지연 1.20 ms (극성 그대로), Sub Center 에 지연 0.55 ms + DSP 극성 반전   →  겹침 대역 27~128 Hz 합산 +1.7 dB\n"
          "DSP에 넣을 합계입니다: FL Midwoofer = Time Alignment 값 그대로, Sub Center = Time Alignment 0.30 ms + 0.25 ms" },
        { "B would need less than 0 ms", "fl_mw", "FL Midwoofer", "fl_tw", "FL Tweeter", true, 1.0f, 0.1f, -0.25f, false,
          "권장: FL Tweeter 에 지연 0.00 ms (극성 그대로), FL Midwoofer 에 지연 1.15 ms (극성 그대로)   →  겹침 대역 27~128 Hz 합산 +1.7 dB\n"
          "DSP에 넣을 합계입니다: FL Tweeter = Time Alignment 0.10 ms - 0.10 ms, FL Midwoofer = Time Alignment 1.00 ms + 0.15 ms — "
          "함께 바뀐 다른 채널 1개의 합계도 표에 있습니다" },
        // No total where a channel has no delay to enter: the setting found, said to be none to enter.
        { "no Time Alignment delay", "sub_c", "Sub Center", "fl_mw", "FL Midwoofer", false, 0.0f, 0.0f, 2.77f, false,
          "B 채널 지연 +2.77 ms (극성 그대로)   →  겹침 대역 27~128 Hz 합산 +1.7 dB\n"
          "이 값은 Time Alignment 지연 위에 더하는 값일 뿐 DSP에 넣을 값이 아닙니다. Sub Center 은(는) 나머지 채널과 다른 시간 기준(루프백 보정)으로 "
          "측정되어 넣을 지연이 없어, 합계를 낼 수 없습니다 — Time Alignment에서 같은 기준으로 다시 측정한 뒤 정합하세요." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        XA::Measured a, b, other;
        a.id = c.aId;
        a.name = c.aName;
        b.id = c.bId;
        b.name = c.bName;
        other.id = "ce_wf";
        other.name = "Center Woofer";
        a.hasDspDelay = b.hasDspDelay = other.hasDspDelay = c.known;
        a.mark = b.mark = other.mark = c.known ? DelaysToEnter::Mark::none : DelaysToEnter::Mark::otherBasis;
        a.latency = b.latency = other.latency = TimeAlignmentRecord::Latency::loopback;
        a.dspDelayMs = c.aMs;
        b.dspDelayMs = c.bMs;
        other.dspDelayMs = 0.0f;
        XA::Alignment best;
        best.tauMs = c.tauMs;
        best.inverted = c.inverted;
        best.gainDb = 1.74f;
        CrossoverAdvice advice;
        advice.add (XA::advicePair (a, b, best, band));
        const auto channels = XA::adviceChannels ({ a, b, other });
        EXPECT_EQ (XA::recommendationText (a, b, best, band, advice.totals (channels), CrossoverAdvice().totals (channels)),
                   juce::String::fromUTF8 (c.text));
        // A pair the advice holds back gives no figure: the setting found, and why.
        if (c.known)
            EXPECT_EQ (XA::recommendationText (a, b, best, band, advice.totals (channels), CrossoverAdvice().totals (channels), "why"),
                       juce::String::fromUTF8 ("B 채널 지연 ") + (c.tauMs >= 0.0f ? "+" : "") + formatDecimals (c.tauMs, 2) + " ms"
                           + juce::String::fromUTF8 (c.inverted ? " + B 극성 반전" : " (극성 그대로)")
                           + juce::String::fromUTF8 ("   →  겹침 대역 27~128 Hz 합산 +1.7 dB\n권장하지 않음: why"));
    }
}

// "Changed with it" counts the channels the new advice changed, not those an earlier pair
// moved: after the subwoofer pair has moved every other channel, a tweeter pair moves only
// its tweeter.
TEST (XoverAlignment, RecommendationCountsOnlyTheChannelsTheNewAdviceChanged)
{
    const XA::Band band { 1500.0f, 5000.0f };
    std::vector<XA::Measured> channels;
    for (const auto& [id, name, ms] : { std::tuple { "sub_c", "Sub Center", 0.0f }, { "fl_mw", "FL Midwoofer", 4.89f },
                                        { "fl_tw", "FL Tweeter", 5.23f }, { "ce_wf", "Center Woofer", 3.1f } })
    {
        XA::Measured m;
        m.id = id;
        m.name = name;
        m.hasDspDelay = true;
        m.dspDelayMs = ms;
        channels.push_back (m);
    }
    const auto& sub = channels[0];
    const auto& mid = channels[1];
    const auto& tweeter = channels[2];
    const auto all = XA::adviceChannels (channels);
    const juce::String changedWithIt = juce::String::fromUTF8 ("함께 바뀐 다른 채널");

    CrossoverAdvice advice;
    XA::Alignment subPair;
    subPair.tauMs = 2.77f;
    subPair.gainDb = 1.7f;
    auto before = advice.totals (all);
    advice.add (XA::advicePair (sub, mid, subPair, band));
    // The subwoofer pair moves the tweeter and the centre with the midwoofer.
    EXPECT_TRUE (XA::recommendationText (sub, mid, subPair, band, advice.totals (all), before)
                     .contains (changedWithIt + juce::String::fromUTF8 (" 2개의")));

    XA::Alignment tweeterPair;
    tweeterPair.tauMs = -0.07f;
    tweeterPair.inverted = true;
    tweeterPair.gainDb = 3.8f;
    before = advice.totals (all);
    advice.add (XA::advicePair (mid, tweeter, tweeterPair, band));
    const auto text = XA::recommendationText (mid, tweeter, tweeterPair, band, advice.totals (all), before);
    EXPECT_FALSE (text.contains (changedWithIt)) << text;
    EXPECT_TRUE (text.contains (juce::String::fromUTF8 ("FL Tweeter 에 지연 7.93 ms + DSP 극성 반전"))) << text;
}

TEST (XoverAlignment, RecordsBecomeMeasuredChannelsInOrder)
{
    SweepResults::ExportRecord r;
    r.id = "fl_tw";
    r.name = "FL Tweeter";
    r.colour = 0xff64d2ff;
    r.ir = { 1.0f };
    r.magDb = { 0.0f, -1.0f };
    r.phaseDeg = { 0.0f, 10.0f };
    r.sampleRate = 44100.0;
    r.delayMs = 3.5f;
    r.normOffsetDb = -41.5f;
    auto second = r;
    second.id = "fl_mw";
    second.normOffsetDb = 0.0f;

    const auto out = XA::measuredFromRecords ({ r, second });
    ASSERT_EQ (out.size(), 2u);
    EXPECT_EQ (out[0].id, "fl_tw");
    EXPECT_EQ (out[0].name, "FL Tweeter");
    EXPECT_EQ (out[0].colour, juce::Colour (0xff64d2ff));
    EXPECT_EQ (out[0].magDb, r.magDb);
    EXPECT_EQ (out[0].phaseDeg, r.phaseDeg);
    EXPECT_EQ (out[0].sampleRate, 44100.0);
    EXPECT_EQ (out[0].delayMs, 3.5f);
    EXPECT_EQ (out[0].normOffsetDb, -41.5f);
    EXPECT_EQ (out[1].id, "fl_mw");
    EXPECT_EQ (out[1].normOffsetDb, 0.0f);
    EXPECT_TRUE (XA::measuredFromRecords ({}).empty());

    // A channel Time Alignment finds inverted is judged as wired once its advice is followed.
    for (const bool certain : { true, false })
    {
        second.polarityPositive = false;
        second.polarityCertain = certain;
        second.phaseDeg = { 170.0f, -30.0f };
        const auto wired = XA::measuredFromRecords ({ r, second });
        EXPECT_EQ (wired[1].fixWiring, certain);
        EXPECT_EQ (wired[1].phaseDeg, certain ? std::vector<float> ({ -10.0f, 150.0f }) : second.phaseDeg);
        EXPECT_FALSE (wired[0].fixWiring);
    }
}

// Records at the import limits (curves at +200 dB, level offsets at +-200 dB) still
// give finite spectra, curves and a recommendation whose gain is the closed form of
// two equal in-phase drivers (+6.02 dB): nothing overflows.
TEST (XoverAlignment, RecordsAtTheImportLimitsStayFinite)
{
    auto a = measured ("A", [] (double) { return 1.0; });
    auto b = measured ("B", [] (double) { return 1.0; });
    std::fill (a.magDb.begin(), a.magDb.end(), SweepResults::maxImportLevelDb);
    std::fill (b.magDb.begin(), b.magDb.end(), SweepResults::maxImportLevelDb);

    for (const float offset : { SweepResults::maxImportLevelDb, -SweepResults::maxImportLevelDb })
    {
        SCOPED_TRACE (offset);
        a.normOffsetDb = b.normOffsetDb = offset;
        const auto [sa, sb] = XA::toLogSpectra (a, b);
        const auto finite = [] (const std::vector<float>& v)
        { return std::all_of (v.begin(), v.end(), [] (float x) { return std::isfinite (x); }); };
        EXPECT_TRUE (finite (sa.magnitude) && finite (sb.magnitude));

        const auto band = XA::findOverlapBand (sa, sb);
        ASSERT_TRUE (band.exists());
        const auto best = XA::autoAlign (sa, sb, band);
        EXPECT_NEAR (best.tauMs, 0.0f, 0.011f);
        EXPECT_FALSE (best.inverted);
        EXPECT_NEAR (best.gainDb, 0.0f, 0.01f); // the best setting is the one as measured
        const auto curves = XA::sumCurves (sa, sb, 0.0f, false);
        EXPECT_TRUE (finite (curves.sumDb) && finite (curves.plainSumDb));
        EXPECT_NEAR (curves.sumDb[100] - curves.aDb[100], 20.0f * std::log10 (2.0f), 0.01f);
    }
}

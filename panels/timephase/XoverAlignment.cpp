/*
 * Turns time-alignment export records into Measured channels that carry Time Alignment's delay,
 * wiring and print. It resamples those channels to log-frequency spectra and turns them into what
 * the crossover screen shows. The band, gain and best-setting math is passed on to OverlapSum, and
 * the channel and advice rules to CrossoverAdvice. Here the file adds the per-bin complex sums for
 * the chart's curves and the result texts: fixed messages held in function statics, and a
 * recommendation assembled from the advice totals.
 */
#include "panels/timephase/XoverAlignment.h"

#include "core/NumberText.h"
#include "session/DelaysToEnter.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace
{
float toDb (float linear)
{
    // The 1e-9 floor keeps the logarithm finite: a magnitude of 0 gives -180 dB instead of minus
    // infinity.
    return 20.0f * std::log10 (linear + 1.0e-9f);
}

juce::String bandHz (XoverAlignment::Band band)
{
    // Both edges are truncated to whole hertz; for example, 1234.7 to 2500.2 is written as
    // 1234~2500 Hz.
    return juce::String ((int) band.lo) + "~" + juce::String ((int) band.hi) + " Hz";
}
}

//==============================================================================
std::vector<XoverAlignment::Measured> XoverAlignment::measuredFromRecords (const std::vector<SweepResults::ExportRecord>& records)
{
    // Each channel with the delay Time Alignment gives it, wired as it asks.
    const auto channels = CrossoverAdvice::channelsOf (records);
    // channels is indexed alongside records, so channelsOf must give one channel per record, in
    // the same order.
    std::vector<Measured> out;
    out.reserve (records.size());
    for (size_t i = 0; i < records.size(); ++i)
    {
        const auto& r = records[i];
        // The phase stored is the phase as wired, with CrossoverAdvice's wiring applied, so every
        // sum below already reflects the polarity Time Alignment asks for.
        out.push_back ({ r.id, r.name, juce::Colour (r.colour), r.magDb, CrossoverAdvice::phaseAsWired (r), r.sampleRate, r.delayMs,
                         r.normOffsetDb });
        auto& m = out.back();
        m.hasDspDelay = channels[i].hasDelay;
        m.dspDelayMs = channels[i].delayMs;
        m.noDelayText = channels[i].noDelayText;
        m.fixWiring = channels[i].fixWiring;
        m.print = channels[i].print;
        m.mark = channels[i].mark;
        m.latency = r.latency;
        m.roundingMs = channels[i].roundingMs;
    }
    return out;
}

std::vector<CrossoverAdvice::Channel> XoverAlignment::adviceChannels (const std::vector<Measured>& measured)
{
    std::vector<CrossoverAdvice::Channel> out;
    for (const auto& m : measured)
    {
        // Each call resamples every channel's spectrum again, and keeps the channels in the same
        // order as measured.
        out.push_back ({ m.id, m.name, m.hasDspDelay, m.dspDelayMs, m.noDelayText, m.fixWiring, m.print, toLogSpectrum (m), m.mark });
        out.back().measuredDelayMs = m.delayMs;
        out.back().latency = m.latency;
        out.back().roundingMs = m.roundingMs;
    }
    return out;
}

CrossoverAdvice::Pair XoverAlignment::advicePair (const Measured& a, const Measured& b, const Alignment& best, Band band)
{
    // Both prints and both measured delays go with the pair, so later lookups can tell whether it
    // was found on the measurements now supplied.
    return { a.id, a.name, b.id, b.name, best.tauMs, best.inverted, best.gainDb, band.lo, band.hi, a.print, b.print, a.delayMs, b.delayMs, true };
}

XoverAlignment::LogSpectrum XoverAlignment::toLogSpectrum (const Measured& m)
{
    // This uses the channel's own offset, unlike toLogSpectra, which shifts both channels
    // together.
    return OverlapSum::resample (m.magDb, m.phaseDeg, m.sampleRate, m.normOffsetDb);
}

std::pair<XoverAlignment::LogSpectrum, XoverAlignment::LogSpectrum>
XoverAlignment::toLogSpectra (const Measured& a, const Measured& b)
{
    // A common factor changes neither the overlap band, nor the gains, nor the best
    // setting; it only keeps the curves where the time-alignment screen shows them.
    const float common = std::max (a.normOffsetDb, b.normOffsetDb);
    // For example, offsets of -3 dB and +2 dB give common = 2, so A is resampled at -5 dB and B at
    // 0 dB; the channel with the higher offset always lands at 0 dB.
    return { OverlapSum::resample (a.magDb, a.phaseDeg, a.sampleRate, a.normOffsetDb - common),
             OverlapSum::resample (b.magDb, b.phaseDeg, b.sampleRate, b.normOffsetDb - common) };
}

XoverAlignment::Band XoverAlignment::findOverlapBand (const LogSpectrum& a, const LogSpectrum& b)
{
    return OverlapSum::findBand (a, b);
}

float XoverAlignment::bandSumLevel (const LogSpectrum& a, const LogSpectrum& b, float tauMs, bool inverted,
                                    float lo, float hi)
{
    return OverlapSum::bandSumLevel (a, b, tauMs, inverted, lo, hi);
}

XoverAlignment::Curves XoverAlignment::sumCurves (const LogSpectrum& a, const LogSpectrum& b, float tauMs, bool inverted)
{
    Curves c;
    const float sign = inverted ? -1.0f : 1.0f;
    // Both spectra are cut to the shorter length, and the frequencies are taken from A.
    const size_t n = std::min (a.freqHz.size(), b.freqHz.size());
    c.freqHz.assign (a.freqHz.begin(), a.freqHz.begin() + (long) n);
    for (auto* v : { &c.aDb, &c.bDb, &c.sumDb, &c.plainSumDb })
        v->reserve (n);

    for (size_t j = 0; j < n; ++j)
    {
        const auto va = std::polar (a.magnitude[j], a.phaseRad[j]);
        const auto vb = std::polar (b.magnitude[j], b.phaseRad[j]);
        c.aDb.push_back (toDb (a.magnitude[j]));
        c.bDb.push_back (toDb (b.magnitude[j]));
        // The aligned sum adds B delayed by tauMs and multiplied by -1 when inverted, while the
        // plain sum adds B as measured, giving the uncorrected curve.
        c.sumDb.push_back (toDb (std::abs (va + sign * OverlapSum::delayed (b, j, tauMs))));
        c.plainSumDb.push_back (toDb (std::abs (va + vb)));
    }
    return c;
}

float XoverAlignment::settingGainDb (const LogSpectrum& a, const LogSpectrum& b, float tauMs, bool inverted, Band band)
{
    // The gain is measured against the same band at 0 ms and normal polarity, so the unchanged
    // setting is the reference.
    return OverlapSum::gainDb (bandSumLevel (a, b, tauMs, inverted, band.lo, band.hi),
                   bandSumLevel (a, b, 0.0f, false, band.lo, band.hi));
}

XoverAlignment::Alignment XoverAlignment::autoAlign (const LogSpectrum& a, const LogSpectrum& b, Band band)
{
    return OverlapSum::bestSetting (a, b, band);
}

//==============================================================================
juce::String XoverAlignment::noTotalText (const Measured& a, const Measured& b)
{
    const auto channels = adviceChannels ({ a, b });
    // Both channels are converted so CrossoverAdvice can judge each one's delay; an empty text
    // means both have a total.
    return CrossoverAdvice::noTotalText (channels[0], channels[1]);
}

juce::String XoverAlignment::settingText (Band band, float gainDb, bool inverted)
{
    auto text = juce::String::fromUTF8 ("겹침 대역 ") + bandHz (band)
              + juce::String::fromUTF8 ("      현재 설정 합산 이득 ") + formatDecimals (gainDb, 1) + " dB";
    if (inverted)
        text += juce::String::fromUTF8 ("  (B 극성 반전)");
    return text;
}

juce::String XoverAlignment::recommendationText (const Measured& a, const Measured& b, const Alignment& best, Band band,
                                                const std::vector<CrossoverAdvice::Row>& totals,
                                                const std::vector<CrossoverAdvice::Row>& totalsBefore,
                                                const juce::String& heldBack)
{
    const auto u = [] (const char* text) { return juce::String::fromUTF8 (text); };
    const auto ms = [] (float v) { return DelaysToEnter::number ((double) v) + " ms"; };
    // Only a non-negative value gets a "+", because a negative one already carries its minus; 0 is
    // written as +0.
    const auto signedMs = [&ms] (float v) { return (v >= 0.0f ? "+" : "") + ms (v); };
    // The polarity action goes with each delay: the wiring Time Alignment asks for, and the flip.
    const auto polarity = [&u] (const CrossoverAdvice::Row& r)
    {
        const auto action = CrossoverAdvice::polarityAction (r);
        return action.isEmpty() ? u (" (극성 그대로)") : " + " + action;
    };
    const auto gain = u ("   →  겹침 대역 ") + bandHz (band) + u (" 합산 ") + (best.gainDb >= 0.0f ? "+" : "")
                    + formatDecimals (best.gainDb, 1) + " dB";

    const auto rowOf = [&totals] (const juce::String& id) -> const CrossoverAdvice::Row*
    {
        for (const auto& r : totals)
            if (r.id == id)
                return &r;
        return nullptr;
    };
    const auto* rowB = rowOf (b.id);
    const auto* rowA = rowOf (a.id);
    const auto setting = u ("B 채널 지연 ") + signedMs (best.tauMs) + (best.inverted ? u (" + B 극성 반전") : u (" (극성 그대로)")) + gain;
    // There is no figure to enter when either channel lacks a delay or B has no row in the totals;
    // then only the relative setting is given.
    if (const auto why = noTotalText (a, b); why.isNotEmpty() || rowB == nullptr)
        // No total: the setting found is what the slider shows, said to be no figure to enter.
        return setting + "\n" + u ("이 값은 Time Alignment 지연 위에 더하는 값일 뿐 DSP에 넣을 값이 아닙니다. ") + why;
    if (heldBack.isNotEmpty())
        // Advice that costs more than it gains: the setting found, and why none is to be entered.
        return setting + "\n" + u ("권장하지 않음: ") + heldBack;

    // The figures to enter are totals: the offset was found on responses with each channel's
    // own arrival taken out, that is on top of Time Alignment's delays. A's figure is given
    // too where the advice changes it (a subwoofer moved, or A moved by another pair).
    std::vector<const CrossoverAdvice::Row*> listed { rowB };
    // A is named beside B only when it has a delay and the advice moves it or fixes its wiring.
    if (rowA != nullptr && rowA->hasDelay && (rowA->moved || rowA->fixWiring))
        listed.push_back (rowA);
    auto text = u ("권장: ");
    juce::StringArray madeOf;
    for (const auto* r : listed)
    {
        text += (r == rowB ? juce::String() : juce::String (", ")) + r->name + u (" 에 지연 ") + ms (r->totalMs) + polarity (*r);
        // What each total is made of, for every channel the line names.
        madeOf.add (r->name + " = " + (r->moved ? u ("Time Alignment ") + ms (r->timeAlignMs) + (r->offsetMs >= 0.0f ? " + " : " - ")
                                                       + ms (std::abs (r->offsetMs))
                                                 : u ("Time Alignment 값 그대로")));
    }
    text += gain + "\n" + u ("DSP에 넣을 합계입니다: ") + madeOf.joinIntoString (", ");
    // Only the channels this advice changed, as they are entered: those an earlier pair moved
    // were told then.
    const auto changed = [&ms] (const CrossoverAdvice::Row& was, const CrossoverAdvice::Row& is)
    { return ! was.moved || ms (was.totalMs) != ms (is.totalMs) || was.invert != is.invert; };
    int others = 0;
    for (const auto& r : totals)
    {
        // Only moved channels other than A and B are counted; a channel missing from the earlier
        // totals counts as changed.
        if (! r.moved || r.id == a.id || r.id == b.id)
            continue;
        const auto before = std::find_if (totalsBefore.begin(), totalsBefore.end(), [&r] (const auto& o) { return o.id == r.id; });
        others += before == totalsBefore.end() || changed (*before, r) ? 1 : 0;
    }
    if (others > 0)
        text += u (" — 함께 바뀐 다른 채널 ") + juce::String (others) + u ("개의 합계도 표에 있습니다");
    return text;
}

const juce::String& XoverAlignment::fewChannelsText()
{
    // The text is built once on first use and returned by reference, so callers can keep the
    // reference.
    static const auto text = juce::String::fromUTF8 ("Time Alignment에서 두 개 이상의 채널을 측정하세요.");
    return text;
}

const juce::String& XoverAlignment::samePairText()
{
    static const auto text = juce::String::fromUTF8 ("서로 다른 두 채널을 선택하세요.");
    return text;
}

const juce::String& XoverAlignment::noOverlapText()
{
    static const auto text = juce::String::fromUTF8 (
        "두 채널이 겹치는 대역이 없습니다 — 크로스오버가 서로 떨어져 있으면 정합할 것이 없습니다.");
    return text;
}

const juce::String& XoverAlignment::noOverlapAutoText()
{
    static const auto text = juce::String::fromUTF8 ("겹치는 대역이 없어 자동 정합을 할 수 없습니다.");
    return text;
}

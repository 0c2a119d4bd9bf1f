/*
 * Turns one DistortionResult into the distortion screen's three texts: a summary line of the worst
 * THD and Rub&Buzz, an eight-column table read at the points nearest fixed frequencies, and a
 * status block or the failure advice. Each function reads only the result.
 */
#include "panels/verify/DistortionReport.h"

#include "core/NumberText.h"

#include <cmath>

juce::String distortionSummaryText (const DistortionResult& r)
{
    // Frequencies are cast to int, so 1234.7 Hz prints as 1234 Hz.
    auto text = juce::String::fromUTF8 ("최대 THD (사용 대역) ") + formatDecimals (r.worstThdPct, 2) + "% @ "
              + juce::String ((int) r.worstThdHz) + " Hz";
    // Rub&Buzz is appended only when positive, so a result with none shows THD alone.
    if (r.worstRubPct > 0.0f)
        text << "      Rub&Buzz " << formatDecimals (r.worstRubPct, 2) << "% @ " << juce::String ((int) r.worstRubHz) << " Hz";
    return text;
}

juce::String distortionTableText (const DistortionResult& r)
{
    static constexpr float columns[] = { 31.5f, 63.0f, 125.0f, 250.0f, 500.0f, 1000.0f, 2000.0f, 4000.0f };
    const auto cell = [] (const juce::String& s) { return s.paddedLeft (' ', 8); };

    juce::String hz ("Hz     "), thd ("THD%   "), rub ("Rub%   ");
    for (const float F : columns)
    {
        // Linear scan for the point nearest F; the strict < keeps the first of two equally near
        // points.
        int nearest = -1;
        float best = 0.0f;
        for (size_t i = 0; i < r.freqs.size(); ++i)
        {
            const float diff = std::abs (r.freqs[i] - F);
            if (nearest < 0 || diff < best)
            {
                nearest = (int) i;
                best = diff;
            }
        }
        // A point the summary leaves out (a weak fundamental, the fade-in) is no figure of the unit.
        const bool valid = nearest >= 0 && best < 0.25f * F && (r.representativeFromHz <= 0.0f || F >= r.representativeFromHz)
                           && (size_t) nearest < r.thdPct.size() && (size_t) nearest < r.rubBuzzPct.size()
                           && distortionPointJudged (r.pointUse, (size_t) nearest);

        // The label comes from F: 31.5 truncates to "31", 2000 gives k = 2 and "2k", and a
        // non-whole k such as 2.5 would print "2.5k".
        const float k = F / 1000.0f;
        hz << cell (F < 1000.0f ? juce::String ((int) F)
                                : (k == std::floor (k) ? juce::String ((int) k) : juce::String (k)) + "k");
        // An invalid column (no point within 25 % of F, F below the representative band, or a
        // point not judged) shows "-" in both rows.
        thd << cell (valid ? formatDecimals (r.thdPct[(size_t) nearest], 2) : juce::String ("-"));
        rub << cell (valid ? formatDecimals (r.rubBuzzPct[(size_t) nearest], 2) : juce::String ("-"));
    }
    return hz + "\n" + thd + "\n" + rub;
}

juce::String distortionStatusText (const DistortionResult& r)
{
    // A failed result gets only this advice, without the band or noise-floor lines.
    if (! r.ok)
        return juce::String::fromUTF8 ("왜율을 계산할 수 없습니다 — 마이크에 들어온 신호가 주변 소음보다 충분히 크지 않습니다. "
                                       "재생 레벨을 올리거나, 스윕 길이를 늘리거나, 마이크를 스피커에 더 가까이 두고 다시 측정하세요.");

    auto text = juce::String::fromUTF8 ("대표값 기준 대역 ") + juce::String ((int) r.representativeFromHz)
              + juce::String::fromUTF8 (" Hz 이상 (유닛이 제 출력을 내는 구간)\n");
    text << juce::String::fromUTF8 ("표시 구간 ") << juce::String ((int) r.firstHz) << " ~ " << juce::String ((int) r.lastHz) << " Hz"
         << juce::String::fromUTF8 ("   (기본파가 주변 소음보다 12 dB 이상 높은 구간만 표시합니다 — 스피커가 내지 못하는 대역에서는 "
                                    "왜율 비율 자체가 의미를 잃습니다)\n");
    text << juce::String::fromUTF8 ("측정 노이즈 플로어 ") << formatDecimals (r.noiseFloorPct, 3)
         << juce::String::fromUTF8 ("% — 이보다 낮은 값은 측정 한계입니다.");
    // Warns when Rub&Buzz tops 1 % and half the THD: 1.2 % against 2.0 % warns, but 1.2 % against
    // 3.0 % does not.
    if (r.worstRubPct > 1.0f && r.worstRubPct > 0.5f * r.worstThdPct)
        text << juce::String::fromUTF8 ("   ※ 고차 왜율이 높습니다 — 트림 떨림·그릴 접촉·보이스코일 마찰을 의심하세요.");
    return text;
}

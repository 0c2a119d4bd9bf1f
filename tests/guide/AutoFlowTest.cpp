/*
 * Checks the guided setup flow's step table and the verdict each step's check gives, by building
 * Snapshots by hand and comparing AutoFlow::evaluate's state, headline and detail lines word for
 * word. Small builders in the anonymous namespace fill only the Snapshot fields one check reads
 * (time-alignment records, distortion results, sound-meter readings, saved side levels, pink
 * snapshots, calibration, channel counts), and cases() holds the table that one test walks row by
 * row. Further tests pin the table's shape and body text, the name, side and colour helpers, how
 * completionMessage groups the steps that did not pass and appends the time-alignment values, how
 * Crossover Align advice changes those values, and where each speaker's output comes from. Every
 * lookup goes through findStep, so each step id used here must exist in the table.
 */
#include <gtest/gtest.h>

#include "guide/AutoFlow.h"
#include "guide/ManualFigures.h"
#include "panels/timephase/SweepResults.h"

#include <cmath>
#include <functional>

using AutoFlow::Snapshot;
using AutoFlow::Verdict;

namespace
{
// Every expected text is a UTF-8 literal, much of it Korean; decoding it through fromUTF8 makes
// the comparison with the flow's own strings character for character.
juce::String u (const char* text) { return juce::String::fromUTF8 (text); }

// findStep gives -1 for an unknown id (see FindStepComparesExactly), and -1 cast to size_t is no
// index into the table, so callers pass only ids the table holds.
const AutoFlow::Step& stepOf (const char* id)
{
    return AutoFlow::steps()[(size_t) AutoFlow::findStep (id)];
}

// A time-alignment record whose magnitude is flat at flatDb from 0 Hz to 24 kHz.
TimeAlignmentRecord record (const char* id, float delayMs = 1.0f, float snrDb = 40.0f,
                                   bool positive = true, bool certain = true, float flatDb = 0.0f, float offsetDb = 0.0f)
{
    // The defaults are a 1 ms arrival, a 40 dB SNR and a positive, certain polarity, which the
    // polarity check passes. With 512 bins at 48 kHz the curve spans 0 Hz to the 24 kHz Nyquist
    // limit, and the id doubles as the name, so the display names in the expected texts follow
    // from the id.
    TimeAlignmentRecord r;
    r.id = id;
    r.name = id;
    r.sampleRate = 48000.0;
    r.magDb.assign (512, flatDb);
    r.phaseDeg.assign (512, 0.0f);
    r.delayMs = delayMs;
    r.snrDb = snrDb;
    r.polarityPositive = positive;
    r.polarityCertain = certain;
    // The level-match step takes a channel's level from this offset rather than from the flat
    // curve: in "level match from measured levels" offsets of -30, -24 and -29.8 dB give a 6.0 dB
    // spread, the -24 dB channel is cut by 6.0 dB, and the -29.8 dB channel, 0.2 dB above the
    // quietest, is left as the reference.
    r.normOffsetDb = offsetDb;
    return r;
}

// Only the session's channel records are set and activeChannelIds stays empty; the cases show that
// the polarity and time-alignment checks then judge every record and report no channel as
// unmeasured.
Snapshot withRecords (std::vector<TimeAlignmentRecord> records)
{
    Snapshot s;
    s.session.channels = std::move (records);
    return s;
}

// Marks a distortion result present on channel "Out: 3", which each unit-check row built here
// lists first. The cases pin the limits: THD 10.0 % passes and 10.01 % warns, Rub & Buzz 3.01 %
// fails, and a 0.5 % THD over a 0.3 % noise floor warns as too close to the floor. Frequencies
// print without decimals, so 251.189 Hz reads 251 and 1234.5678 Hz reads 1234.
Snapshot withDistortion (float thd, float thdHz, float rub, float rubHz, float floorPct)
{
    Snapshot s;
    auto& d = s.session.distortion;
    d.hasDistortion = true;
    d.distortionChannel = "Out: 3";
    d.worstThdPct = thd;
    d.worstThdHz = thdHz;
    d.worstRubPct = rub;
    d.worstRubHz = rubHz;
    d.noiseFloorPct = floorPct;
    return s;
}

// One row of the check table: the step it evaluates, how to build its input and the exact verdict
// expected back.
struct Case
{
    // Shown through SCOPED_TRACE, so a failing row is reported under this name.
    const char* name;
    const char* step;
    // A function rather than a Snapshot, so each run of a row builds a fresh input and no row can
    // change another's.
    std::function<Snapshot()> snapshot;
    Verdict::State state;
    const char* headline;            // exact headline
    std::vector<const char*> details; // exact detail lines; empty list checks there are none
};

// An open device with only the fields the device check reads; the cases show zero inputs fail,
// while two pass with a headline of the device name, the 48.0 kHz rate and the input count.
Snapshot deviceOpen (int inputs)
{
    Snapshot s;
    s.deviceOpen = true;
    s.deviceName = "Virtual Vehicle";
    s.sampleRate = 48000.0;
    s.inputChannels = inputs;
    return s;
}

/** The sound meter's level over the step: its power mean, how long it covers, whether the
    meter's offset comes from a calibration, and the weighting it was read with. */
Snapshot noiseReading (float v, bool calibrated, double seconds = 5.0, const char* weightingUnit = "dB(A)", bool meterRunning = true)
{
    // One flag sets both the meter's and the microphone's calibration, so the two never disagree
    // in these rows. Zero seconds stands for no reading in this step, and a 1.46 s reading warns
    // as 1.5 s, short of the 3 s the check needs. With the meter stopped an extra line tells how
    // to start it, even when an older figure such as 35.9 is still held.
    Snapshot s;
    s.noiseMeterRunning = meterRunning;
    s.noiseWeightingUnit = weightingUnit;
    s.noiseDbSpl = v;
    s.noiseSeconds = seconds;
    s.noiseCalibrated = calibrated;
    s.micCalibrated = calibrated;
    return s;
}

/** L/R Level's saved groups. */
Snapshot withSides (std::vector<AutoFlow::SavedLevel> groups)
{
    // In the cases each SavedLevel holds an id, a display name, a level in dB and a flag that is
    // true for a level taken with every output playing; the left/right check reads these groups or
    // the pink snapshots and nothing else.
    Snapshot s;
    s.sideLevels = std::move (groups);
    return s;
}

/** Pink Noise snapshots of pink noise at the microphone (equal power per third octave), each
    raised by its (fromHz, dB) steps: a step changes every bin from that frequency on, so one
    at a band's lower edge and one back at its upper edge change that band alone. */
Snapshot withPinkSnapshots (std::vector<std::vector<std::pair<float, float>>> steps)
{
    // Each inner list makes one snapshot of 8193 bins spread evenly from 0 Hz to 24 kHz, a
    // spectrum falling 10 dB per decade from -40 dB at 1 kHz, so every third-octave band holds
    // equal power. A step at 0 Hz shifts every bin; any other step shifts only bins within 0.891
    // to 1.122 times its frequency, about one third octave centred there. With { {}, { { 1000,
    // -6.9 } } } the right side drops 6.9 dB in the 1 kHz band alone, which the case reads as a
    // 0.3 dB mean difference with band 1000 listed.
    Snapshot s;
    s.pinkSampleRate = 48000.0;
    for (const auto& snapshotSteps : steps)
    {
        std::vector<float> bins (8193);
        for (size_t i = 1; i < bins.size(); ++i)
        {
            // Bin i sits at i × 24000 / 8192 Hz, about 2.93 Hz apart, so bin 341 lands near 999
            // Hz, where the level is close to -40 dB.
            const float f = (float) i * 24000.0f / 8192.0f;
            bins[i] = -40.0f - 10.0f * std::log10 (f / 1000.0f);
            for (const auto& [fromHz, db] : snapshotSteps)
                if (fromHz == 0.0f || (f >= fromHz * 0.891f && f < fromHz * 1.122f))
                    bins[i] += db;
        }
        // The loop skips bin 0 because log10 of 0 Hz has no finite value; copying its neighbour
        // keeps it on the curve instead of at 0 dB, far above every other bin.
        bins[0] = bins[1];
        s.pinkSnapshots.push_back (bins);
    }
    return s;
}

// Headline of a left/right step that found neither two side groups nor two snapshots; several rows
// and NormalisedCurvesOfDifferentLevelsDoNotLookMatched expect it.
const char* const leftRightNotMeasured = "측정 안 됨 — Pink Noise에서 왼쪽과 오른쪽을 하나씩 'Snapshot'으로 저장하거나, L/R Level에서 좌/우 그룹의 레벨을 "
                                         "저장하면 여기서 비교합니다.";
// First detail line when the comparison came from L/R Level's saved groups.
const char* const groupsCompared = "L/R Level에 저장한 그룹을 비교했습니다.";
// First detail line when the comparison came from Pink Noise snapshots 1 and 2, taken as left and
// right.
const char* const snapshotsCompared = "Pink Noise 스냅샷 1(왼쪽)과 2(오른쪽)을 1/3 옥타브 대역마다 비교했습니다.";

/** Records of the ids (flat curves), with the given ids switched on. */
Snapshot activeWithRecords (std::vector<juce::String> active, std::vector<TimeAlignmentRecord> records)
{
    // Active ids may name channels with no record, which the checks list as not yet measured; the
    // polarity check leaves records outside the list unjudged, as "polarity judges only active
    // channels" shows with an inverted fr_mw that still passes.
    auto s = withRecords (std::move (records));
    s.activeChannelIds = std::move (active);
    s.activeChannels = (int) s.activeChannelIds.size();
    return s;
}

/** A record whose speaker plays only between loHz and hiHz (flat at offsetDb there, 60 dB
    lower outside): the level it plays at is offsetDb. */
TimeAlignmentRecord bandRecord (const char* id, float loHz, float hiHz, float offsetDb)
{
    // The speaker plays at 0 dB inside [loHz, hiHz] and at -60 dB elsewhere, while its level
    // travels in normOffsetDb. Bins are 24000 / 4096 ≈ 5.86 Hz apart, so a 25 to 90 Hz subwoofer
    // is loud only in bins 5 to 15 (29.3 to 87.9 Hz), eleven bins in all.
    auto r = record (id, 1.0f, 40.0f, true, true, 0.0f, offsetDb);
    r.magDb.assign (4096, -60.0f);
    for (size_t i = 0; i < r.magDb.size(); ++i)
    {
        const double f = (double) i * 24000.0 / 4096.0;
        if (f >= loHz && f <= hiHz)
            r.magDb[i] = 0.0f;
    }
    // The phase vector is resized to the new 4096-bin magnitude, since record() left it at 512.
    r.phaseDeg.assign (r.magDb.size(), 0.0f);
    return r;
}

// The output reference is fixed at -20 dBFS, so each passing reference row's headline begins with
// it. The cases pin the offset range: 60.0 and 130.0 dB pass, 59.9 and 130.1 dB warn, and each
// calibrated reference row also gets the note that changing the input gain voids the calibration.
Snapshot calibration (bool calibrated, float offset, bool curve)
{
    Snapshot s;
    s.micCalibrated = calibrated;
    s.micCalOffset = offset;
    s.micCurveLoaded = curve;
    s.outputRefDBFS = -20.0f;
    return s;
}

// Crossover counts above the active count still pass: "crossover on more channels than active" has
// 3 active and 5 filtered and reports 5.
Snapshot channelCounts (int active, int crossover)
{
    Snapshot s;
    s.activeChannels = active;
    s.crossoverChannels = crossover;
    return s;
}

const std::vector<Case>& cases()
{
    // A function-local static, so the table is built once, on first use, and every later call
    // returns the same rows.
    static const std::vector<Case> table {
        { "device closed", "device", [] { return Snapshot(); }, Verdict::fail, "오디오 장치가 열려 있지 않습니다.",
          { "Device 화면에서 드라이버와 장치를 선택하세요." } },
        { "device without inputs", "device", [] { return deviceOpen (0); }, Verdict::fail,
          "입력 채널이 없습니다 — 마이크를 받을 수 없습니다.", { "입력이 있는 장치를 고르고, 마이크가 꽂힌 채널을 활성화하세요." } },
        { "device ok", "device", [] { return deviceOpen (2); }, Verdict::pass, "Virtual Vehicle  ·  48.0 kHz  ·  입력 2ch", {} },

        { "noise not measured, meter running", "noise", [] { return noiseReading (0.0f, true, 0.0); }, Verdict::notMeasured,
          "측정 안 됨 — 이 단계에 들어온 뒤로 배경 소음을 재지 않았습니다.",
          { "Sound Meter가 재는 동안(버튼이 'Stop'으로 보이는 동안) 3초 넘게 기다린 뒤 다시 확인하세요." } },
        // Leaving the Sound Meter stopped it; its last figure (35.9) is no reading of this step.
        { "noise not measured, meter stopped", "noise", [] { return noiseReading (35.9f, true, 0.0, "dB(A)", false); },
          Verdict::notMeasured, "측정 안 됨 — 이 단계에 들어온 뒤로 배경 소음을 재지 않았습니다.",
          { "Sound Meter가 멈춰 있습니다 — 'Start'를 눌러 켜고(버튼이 'Stop'으로 바뀝니다) 3초 넘게 잰 뒤 다시 확인하세요." } },
        { "noise read briefly, meter stopped since", "noise", [] { return noiseReading (35.9f, true, 1.46, "dB(A)", false); },
          Verdict::warning, "아직 1.5초만 재었습니다 — 배경 소음은 3초 이상 잰 평균으로 판정합니다.",
          { "Sound Meter가 멈춰 있습니다 — 'Start'를 눌러 켜고(버튼이 'Stop'으로 바뀝니다) 3초 넘게 잰 뒤 다시 확인하세요." } },
        { "noise uncalibrated", "noise", [] { return noiseReading (-52.3f, false); }, Verdict::warning,
          "소음계가 보정되지 않아 배경 소음을 dB SPL로 판정할 수 없습니다 — 먼저 마이크를 보정하세요.",
          { "Reference Level 화면에서 마이크에 캘리브레이터(1 kHz / 94 dB SPL)를 끼우고 'Calibrate Mic'를 누른 뒤, 이 단계에서 다시 재세요.",
            "보정 없이 읽은 값 -52.3 dBFS(A)는 SPL이 아니라서 조용한지 알 수 없습니다.",
            "캘리브레이터가 없으면 귀로 판단하세요. 대화 소리가 편하게 들리는 정도면 측정 가능합니다." } },
        // Nothing read in this step: it measured nothing, whatever the calibration (the end names it so).
        { "noise uncalibrated, nothing read", "noise", [] { return noiseReading (-52.3f, false, 0.0, "dB(A)", false); }, Verdict::notMeasured,
          "측정 안 됨 — 이 단계에 들어온 뒤로 배경 소음을 재지 않았습니다.",
          { "Sound Meter가 멈춰 있습니다 — 'Start'를 눌러 켜고(버튼이 'Stop'으로 바뀝니다) 3초 넘게 잰 뒤 다시 확인하세요.",
            "소음계가 보정되지 않아 배경 소음을 dB SPL로 판정할 수 없습니다 — 먼저 마이크를 보정하세요.",
            "Reference Level 화면에서 마이크에 캘리브레이터(1 kHz / 94 dB SPL)를 끼우고 'Calibrate Mic'를 누른 뒤, 이 단계에서 다시 재세요.",
            "캘리브레이터가 없으면 귀로 판단하세요. 대화 소리가 편하게 들리는 정도면 측정 가능합니다." } },
        { "noise read too briefly", "noise", [] { return noiseReading (35.0f, true, 1.46); }, Verdict::warning,
          "아직 1.5초만 재었습니다 — 배경 소음은 3초 이상 잰 평균으로 판정합니다.",
          { "Sound Meter가 재는 동안(버튼이 'Stop'으로 보이는 동안) 3초 넘게 기다린 뒤 다시 확인하세요." } },
        { "noise 50.0", "noise", [] { return noiseReading (50.0f, true); }, Verdict::pass, "배경 소음 50.0 dB(A) — 측정하기 좋은 조건입니다.",
          { "5.0초 동안 잰 평균입니다." } },
        { "noise 50.1", "noise", [] { return noiseReading (50.1f, true, 3.0, "dB(C)"); }, Verdict::warning,
          "배경 소음 50.1 dB(C) — 측정은 되지만 저역과 왜율 값이 흔들릴 수 있습니다.", { "3.0초 동안 잰 평균입니다.", "가능하면 더 조용한 곳에서 다시 하세요." } },
        { "noise 60.0", "noise", [] { return noiseReading (60.0f, true, 5.0, "dB(Z)"); }, Verdict::warning,
          "배경 소음 60.0 dB(Z) — 측정은 되지만 저역과 왜율 값이 흔들릴 수 있습니다.", { "5.0초 동안 잰 평균입니다.", "가능하면 더 조용한 곳에서 다시 하세요." } },
        { "noise 60.1", "noise", [] { return noiseReading (60.1f, true); }, Verdict::fail,
          "배경 소음 60.1 dB(A) — 이 상태로는 측정값을 믿을 수 없습니다.",
          { "5.0초 동안 잰 평균입니다.", "엔진·공조를 껐는지, 문이 모두 닫혔는지 확인하세요.", "주변이 시끄러우면 조용한 곳으로 차를 옮기세요." } },

        { "reference uncalibrated", "reflevel", [] { return calibration (false, 0.0f, false); }, Verdict::warning,
          "마이크 보정이 없습니다 — 절대 SPL은 믿을 수 없습니다.",
          { "캘리브레이터가 있으면 Reference Level에서 'Calibrate'를 하세요.", "없다면 이대로 진행해도 됩니다. 레벨 매칭·타임 얼라인·EQ는 상대값만으로 정확합니다." } },
        { "reference 60", "reflevel", [] { return calibration (true, 60.0f, true); }, Verdict::pass,
          "출력 기준 -20.0 dBFS · 마이크 보정 60.0 dB · 보정 곡선 적용됨", { "지금 마이크 보정(오프셋 +60.0 dB)이 적용되어 있습니다 — 그림처럼 입력 게인을 바꾸면 이 보정은 무효가 되니, 바꿨다면 'Calibrate Mic'로 다시 보정하세요." } },
        { "reference 130", "reflevel", [] { return calibration (true, 130.0f, false); }, Verdict::pass,
          "출력 기준 -20.0 dBFS · 마이크 보정 130.0 dB · 보정 곡선 없음", { "지금 마이크 보정(오프셋 +130.0 dB)이 적용되어 있습니다 — 그림처럼 입력 게인을 바꾸면 이 보정은 무효가 되니, 바꿨다면 'Calibrate Mic'로 다시 보정하세요." } },
        { "reference 59.9", "reflevel", [] { return calibration (true, 59.9f, false); }, Verdict::warning,
          "마이크 보정값 59.9 dB는 일반적인 측정 마이크의 범위를 벗어납니다.",
          { "보통 70~110 dB 사이입니다. 캘리브레이터 레벨(94 dB)과 입력 게인을 확인하고 다시 보정하세요.", "지금 마이크 보정(오프셋 +59.9 dB)이 적용되어 있습니다 — 그림처럼 입력 게인을 바꾸면 이 보정은 무효가 되니, 바꿨다면 'Calibrate Mic'로 다시 보정하세요." } },
        { "reference 130.1", "reflevel", [] { return calibration (true, 130.1f, false); }, Verdict::warning,
          "마이크 보정값 130.1 dB는 일반적인 측정 마이크의 범위를 벗어납니다.",
          { "보통 70~110 dB 사이입니다. 캘리브레이터 레벨(94 dB)과 입력 게인을 확인하고 다시 보정하세요.", "지금 마이크 보정(오프셋 +130.1 dB)이 적용되어 있습니다 — 그림처럼 입력 게인을 바꾸면 이 보정은 무효가 되니, 바꿨다면 'Calibrate Mic'로 다시 보정하세요." } },

        { "no channels", "channels", [] { return channelCounts (0, 0); }, Verdict::fail, "선택된 채널이 없습니다.",
          { "Channels 화면에서 이 차에 달린 유닛을 켜세요." } },
        { "channels", "channels", [] { return channelCounts (7, 0); }, Verdict::pass, "7개 채널이 선택되었습니다.", {} },

        { "crossover without channels", "xover", [] { return channelCounts (0, 3); }, Verdict::fail, "채널을 먼저 선택하세요.", {} },
        { "crossover missing", "xover", [] { return channelCounts (7, 5); }, Verdict::warning, "2개 채널에 크로스오버가 설정되지 않았습니다.",
          { "서브우퍼처럼 LPF만 쓰는 채널은 이대로도 됩니다.", "트위터에 HPF가 없다면 반드시 지금 거세요 — 유닛이 상합니다." } },
        { "crossover all", "xover", [] { return channelCounts (7, 7); }, Verdict::pass, "7개 채널에 크로스오버가 설정되었습니다.",
          { "같은 값을 DSP에도 넣었는지 확인하세요." } },
        { "crossover on more channels than active", "xover", [] { return channelCounts (3, 5); }, Verdict::pass,
          "5개 채널에 크로스오버가 설정되었습니다.", { "같은 값을 DSP에도 넣었는지 확인하세요." } },

        { "polarity nothing measured", "polarity", [] { return Snapshot(); }, Verdict::fail,
          "측정된 채널이 없습니다. Time Alignment에서 채널별로 스윕을 재생하세요.", {} },
        { "polarity all positive", "polarity", [] { return withRecords ({ record ("fl_tw"), record ("fr_tw") }); }, Verdict::pass,
          "2개 채널 모두 정상 극성입니다.", {} },
        { "polarity inverted and undetermined", "polarity",
          [] { return withRecords ({ record ("fl_mw"), record ("fr_mw", 1.0f, 40.0f, false), record ("x_custom", 1.0f, 3.25f, false, false) }); },
          Verdict::fail, "역상 1개, 판정 불가 1개 — 고친 뒤 다시 측정하세요.",
          { "프론트 우측 미드우퍼 : 역상 → 스피커 배선(+/-)을 바로잡으세요 (바로잡을 수 없으면 DSP에서 극성 반전)",
            "x_custom : 판정 불가 (SNR 3.3 dB) — 출력을 올리고 다시 측정" } },

        { "time alignment one channel", "timealign", [] { return withRecords ({ record ("fl_tw") }); }, Verdict::fail,
          "최소 두 개 채널을 측정해야 지연을 계산할 수 있습니다.", {} },
        { "time alignment spread", "timealign",
          [] { return withRecords ({ record ("fl_tw", 1.20f), record ("fr_tw", 1.50f), record ("sub_l", 1.50f) }); },
          Verdict::warning, "아래 값을 DSP에 넣고, 넣은 뒤 다시 한 번 측정해 확인하세요.",
          { "기준(가장 먼 유닛): 프론트 우측 트위터  —  지연 0 ms 유지",
            "프론트 좌측 트위터 : DSP 지연 0.30 ms 입력   (거리 환산 10.3 cm)",
            "서브우퍼 좌 : DSP 지연 0.00 ms 입력   (거리 환산 0.0 cm)" } },
        { "time alignment aligned", "timealign", [] { return withRecords ({ record ("fl_tw", 2.00f), record ("fr_tw", 2.04f) }); },
          Verdict::pass, "모든 채널의 도달 시간이 0.05 ms 안으로 맞았습니다. 정렬 완료입니다.",
          { "기준(가장 먼 유닛): 프론트 우측 트위터  —  지연 0 ms 유지", "프론트 좌측 트위터 : DSP 지연 0.04 ms 입력   (거리 환산 1.4 cm)" } },
        { "time alignment low snr", "timealign", [] { return withRecords ({ record ("fl_tw", 2.0f, 9.9f), record ("fr_tw", 3.0f) }); },
          Verdict::fail, "SNR이 9.9 dB까지 떨어진 채널이 있습니다 — 이 값은 믿을 수 없습니다.",
          { "출력을 올리거나 주변 소음을 줄이고 다시 측정하세요.", "기준(가장 먼 유닛): 프론트 우측 트위터  —  지연 0 ms 유지",
            "프론트 좌측 트위터 : DSP 지연 1.00 ms 입력   (거리 환산 34.3 cm)" } },

        { "time alignment measured on all outputs", "timealign",
          []
          {
              // A record taken with every output playing is not placed against the others: fr_tw
              // arrives later at 2.04 ms, yet the reference becomes fl_tw at 2.00 ms and fr_tw is
              // given no delay to enter.
              auto mixed = record ("fr_tw", 2.04f);
              mixed.outputIndex = TimeAlignmentRecord::allOutputs;
              return withRecords ({ record ("fl_tw", 2.00f), mixed });
          },
          Verdict::warning, "1개 채널이 모든 출력으로 측정되었습니다 — 그 값은 그 채널만의 도달 시간이 아닙니다.",
          { "(All) 모든 출력(Out: All)으로 측정되어 모든 스피커가 함께 울린 채널: 프론트 우측 트위터 — 그 채널만의 도달 시간이 아니라 "
            "넣을 지연이 없습니다. 그 채널의 출력을 골라 다시 측정하세요.",
            "기준(가장 먼 유닛): 프론트 좌측 트위터  —  지연 0 ms 유지",
            "프론트 우측 트위터 : 비교 불가 (All)  (모든 출력으로 측정 — 넣을 지연 없음)" } },

        // A delay on another timing basis than most rows is marked, and the farthest unit is
        // taken among the rows on the shared basis: the centre woofer, measured without the
        // loopback calibration, would otherwise be the reference of every delay.
        { "time alignment on two timing bases", "timealign",
          []
          {
              // Arrivals of 2.48, 2.82, 3.79 and 5.00 ms: on the shared loopback basis the
              // farthest is fr_tw at 3.79 ms, so fl_tw gets 3.79 - 2.48 = 1.31 ms and fl_mw 0.97
              // ms, each shown with its distance at 34.3 cm per millisecond (44.9 cm and 33.3 cm).
              std::vector<TimeAlignmentRecord> records { record ("fl_tw", 2.48f), record ("fl_mw", 2.82f), record ("fr_tw", 3.79f),
                                                         record ("ce_wf", 5.00f) };
              for (auto& r : records)
                  r.latency = TimeAlignmentRecord::Latency::loopback;
              // Only the last record, ce_wf, moves to the driver basis, which makes it the one row
              // on a basis of its own and the one marked with an asterisk.
              records.back().latency = TimeAlignmentRecord::Latency::driver;
              return withRecords (records);
          },
          Verdict::warning, "1개 채널이 다른 시간 기준으로 측정되었습니다 — 그 지연은 나머지 채널과 비교할 수 없습니다.",
          { "* 시간 기준(루프백 보정)이 나머지와 다른 채널: 센터 우퍼 — 그 지연은 나머지 채널과 비교할 수 없으니 같은 기준으로 다시 측정하세요.",
            "기준(가장 먼 유닛): 프론트 우측 트위터  —  지연 0 ms 유지",
            "프론트 좌측 트위터 : DSP 지연 1.31 ms 입력   (거리 환산 44.9 cm)",
            "프론트 좌측 미드우퍼 : DSP 지연 0.97 ms 입력   (거리 환산 33.3 cm)",
            "센터 우퍼 : 비교 불가 *  (다른 시간 기준 — 넣을 지연 없음)" } },

        { "level match without data", "levelmatch", [] { return withRecords ({ record ("fl_tw") }); }, Verdict::warning,
          "자동 계산할 스윕 데이터가 아직 없습니다.",
          { "Channel Level Match 화면의 미터를 보며 직접 맞춰도 됩니다.",
            "다음 단계(타임 얼라인먼트)에서 채널별 스윕을 측정하고 나면, 이 단계로 돌아왔을 때 넣을 값을 자동으로 계산해 줍니다." } },
        { "level match from measured levels", "levelmatch",
          [] { return withRecords ({ record ("fl_tw", 1, 40, true, true, 0.0f, -30.0f), record ("fl_mw", 1, 40, true, true, 0.0f, -24.0f),
                                     record ("fr_tw", 1, 40, true, true, 0.0f, -29.8f) }); },
          Verdict::pass, "채널 간 차이 6.0 dB. 아래 값을 DSP에 넣으면 맞습니다 (내리는 방향입니다).",
          { "프론트 좌측 트위터 : 그대로 (기준)", "프론트 좌측 미드우퍼 : DSP 게인 -6.0 dB", "프론트 우측 트위터 : 그대로 (기준)" } },
        { "level match spread of exactly 10", "levelmatch",
          [] { return withRecords ({ record ("fl_tw", 1, 40, true, true, 0.0f, -30.0f), record ("rl_wf", 1, 40, true, true, 0.0f, -20.0f) }); },
          Verdict::pass, "채널 간 차이 10.0 dB. 아래 값을 DSP에 넣으면 맞습니다 (내리는 방향입니다).",
          { "프론트 좌측 트위터 : 그대로 (기준)", "리어 좌측 우퍼 : DSP 게인 -10.0 dB" } },
        { "level match wide spread", "levelmatch",
          [] { return withRecords ({ record ("fl_tw", 1, 40, true, true, 0.0f, -32.0f), record ("rl_wf", 1, 40, true, true, 0.0f, -20.0f) }); },
          Verdict::warning, "채널 간 차이가 12.0 dB입니다 — 10 dB가 넘으면 DSP 게인만으로 맞추기보다 앰프 게인이나 유닛 배치를 먼저 확인하세요.",
          { "프론트 좌측 트위터 : 그대로 (기준)", "리어 좌측 우퍼 : DSP 게인 -12.0 dB" } },
        { "level match with a subwoofer far off", "levelmatch",
          [] { return withRecords ({ record ("fl_tw", 1, 40, true, true, 0.0f, -32.0f), record ("fr_tw", 1, 40, true, true, 0.0f, -31.0f),
                                     record ("sub_l", 1, 40, true, true, 0.0f, -20.0f) }); },
          Verdict::warning, "채널 간 차이 1.0 dB. 서브우퍼는 10 dB 넘게 다릅니다 — 앰프 게인을 먼저 확인하세요.",
          { "프론트 좌측 트위터 : 그대로 (기준)", "프론트 우측 트위터 : DSP 게인 -1.0 dB",
            "서브우퍼 좌 : 자기 대역에서 다른 채널보다 +12.0 dB — 서브 레벨은 목표 곡선과 귀로 정합니다" } },
        { "level match prefers the saved levels", "levelmatch",
          []
          {
              // Saved levels win over sweep records: the records differ by 20 dB, yet the verdict
              // uses only the saved -22.5 and -24.0 dB, so the spread is 1.5 dB and the louder
              // fl_mw is cut by 1.5 dB.
              auto s = withRecords ({ record ("fl_tw", 1, 40, true, true, 0.0f, -30.0f), record ("fr_tw", 1, 40, true, true, 0.0f, -10.0f) });
              s.savedLevels = { { "fl_mw", "FL Woofer", -22.5f }, { "fr_mw", "FR Woofer", -24.0f } };
              return s;
          },
          Verdict::pass, "채널 간 차이 1.5 dB. 아래 값을 DSP에 넣으면 맞습니다 (내리는 방향입니다).",
          { "프론트 좌측 미드우퍼 : DSP 게인 -1.5 dB", "프론트 우측 미드우퍼 : 그대로 (기준)" } },

        // A level taken while every output played is a mixture of every speaker: no gain is
        // built from it, nor from it as the reference.
        { "level match from levels taken on every output at once", "levelmatch",
          []
          {
              // The fourth field marks a level taken on every output. Two of three are marked,
              // leaving one channel measured alone; a gain needs at least two such channels, so
              // none is given and the warning names the two marked channels.
              Snapshot s;
              s.savedLevels = { { "fl_tw", "FL Tweeter", -50.3f, true }, { "ce_wf", "Center Woofer", -50.5f, true },
                                { "fr_tw", "FR Tweeter", -62.4f, false } };
              return s;
          },
          Verdict::warning, "2개 채널이 모든 출력(Out: All)으로 측정되어 넣을 게인이 없습니다 — 하나씩 잰 채널이 둘 이상이어야 게인을 계산합니다.",
          { "모든 출력(Out: All)으로 잰 채널: 프론트 좌측 트위터, 센터 우퍼 — 모든 스피커가 함께 울린 레벨이라 그 채널만의 레벨이 아닙니다. "
            "Channel Level Match에서 채널마다 그 스피커가 연결된 출력(Out: 1~8)을 골라 다시 재세요.",
            "프론트 좌측 트위터 : 넣을 게인 없음 (모든 출력으로 잰 값 — 그 채널만의 레벨이 아닙니다)",
            "센터 우퍼 : 넣을 게인 없음 (모든 출력으로 잰 값 — 그 채널만의 레벨이 아닙니다)" } },
        { "level match from sweeps played on every output", "levelmatch",
          []
          {
              // With fr_tw marked as played on every output, only fl_tw remains measured alone,
              // one channel short of the two a gain needs.
              auto mixed = record ("fr_tw", 1, 40, true, true, 0.0f, -29.8f);
              mixed.outputIndex = TimeAlignmentRecord::allOutputs;
              return withRecords ({ record ("fl_tw", 1, 40, true, true, 0.0f, -30.0f), mixed });
          },
          Verdict::warning, "1개 채널이 모든 출력(Out: All)으로 측정되어 넣을 게인이 없습니다 — 하나씩 잰 채널이 둘 이상이어야 게인을 계산합니다.",
          { "모든 출력(Out: All)으로 잰 채널: 프론트 우측 트위터 — 모든 스피커가 함께 울린 레벨이라 그 채널만의 레벨이 아닙니다. "
            "Channel Level Match에서 채널마다 그 스피커가 연결된 출력(Out: 1~8)을 골라 다시 재세요.",
            "프론트 우측 트위터 : 넣을 게인 없음 (모든 출력으로 잰 값 — 그 채널만의 레벨이 아닙니다)" } },
        { "level match beside a sweep played on every output, quieter than the rest", "levelmatch",
          []
          {
              // Both marked records stay out of the comparison even though fr_tw, at -35 dB, would
              // be the quietest and so the reference; the gains come from fl_tw and fl_mw alone,
              // 6.0 dB apart.
              auto mixed = record ("fr_tw", 1, 40, true, true, 0.0f, -35.0f);
              mixed.outputIndex = TimeAlignmentRecord::allOutputs;
              auto sub = record ("sub_c", 1, 40, true, true, 0.0f, -20.0f);
              sub.outputIndex = TimeAlignmentRecord::allOutputs;
              return withRecords ({ record ("fl_tw", 1, 40, true, true, 0.0f, -30.0f), record ("fl_mw", 1, 40, true, true, 0.0f, -24.0f),
                                    mixed, sub });
          },
          Verdict::warning, "2개 채널이 모든 출력(Out: All)으로 측정되어 넣을 게인이 없습니다 — 하나씩 잰 채널끼리의 차이는 6.0 dB입니다.",
          { "모든 출력(Out: All)으로 잰 채널: 프론트 우측 트위터, 서브우퍼 중앙 — 모든 스피커가 함께 울린 레벨이라 그 채널만의 레벨이 아닙니다. "
            "Channel Level Match에서 채널마다 그 스피커가 연결된 출력(Out: 1~8)을 골라 다시 재세요.",
            "프론트 좌측 트위터 : 그대로 (기준)", "프론트 좌측 미드우퍼 : DSP 게인 -6.0 dB",
            "프론트 우측 트위터 : 넣을 게인 없음 (모든 출력으로 잰 값 — 그 채널만의 레벨이 아닙니다)",
            "서브우퍼 중앙 : 넣을 게인 없음 (모든 출력으로 잰 값 — 그 채널만의 레벨이 아닙니다)" } },
        // The left/right step reads its own readings: L/R Level's groups, or two Pink Noise snapshots.
        { "left/right from groups taken on every output at once", "leftright",
          [] { return withSides ({ { "fl", "Front Left", -50.3f, true }, { "fr", "Front Right", -50.2f, true } }); },
          Verdict::warning, "좌/우 평균 레벨 차이 0.1 dB — 모든 출력(Out: All)으로 잰 레벨이라 좌/우를 따로 잰 값이 아닙니다.",
          { "모든 출력(Out: All)으로 잰 그룹: Front Left, Front Right",
            "L/R Level에서 그룹마다 그 출력(Out: 1~8)을 골라 다시 재면 여기서 다시 비교합니다." } },
        { "left/right centre only", "leftright",
          [] { return withSides ({ { "ce", "Center", -40.0f, false }, { "sub", "Subwoofer", -35.0f, false } }); },
          Verdict::notMeasured, leftRightNotMeasured, {} },
        { "left/right from other screens' readings", "leftright",
          []
          {
              // Records and saved levels from other screens are present, but the left/right step
              // reads neither, so it still reports nothing measured.
              auto s = withRecords ({ record ("fl_tw", 1, 40, true, true, 0.0f, -27.0f), record ("fr_tw", 1, 40, true, true, 0.0f, -30.0f) });
              s.savedLevels = { { "fl_tw", "FL Tweeter", -50.3f, false }, { "fr_tw", "FR Tweeter", -50.2f, false } };
              return s;
          },
          Verdict::notMeasured, leftRightNotMeasured, {} },
        { "left/right exactly 3", "leftright",
          [] { return withSides ({ { "fl", "Front Left", -27.0f, false }, { "fr", "Front Right", -30.0f, false } }); },
          Verdict::pass, "좌/우 평균 레벨 차이 3.0 dB — 3 dB 안쪽입니다.", { groupsCompared } },
        { "left/right left louder", "leftright",
          [] { return withSides ({ { "fl", "Front Left", -24.0f, false }, { "rl", "Rear Left", -26.0f, false },
                                   { "fr", "Front Right", -30.0f, false }, { "rr", "Rear Right", -30.0f, false } }); },
          Verdict::warning, "좌/우 평균 레벨 차이가 5.0 dB입니다.",
          { groupsCompared, "왼쪽이 더 큽니다 — DSP에서 왼쪽 그룹을 5.0 dB 내리세요.", "레벨을 맞춰도 남는 차이는 유닛 위치와 반사 때문입니다. 좁은 딥은 EQ로 메우지 마세요." } },
        { "left/right right louder", "leftright",
          [] { return withSides ({ { "rl", "Rear Left", -34.0f, false }, { "rr", "Rear Right", -30.0f, false } }); },
          Verdict::warning, "좌/우 평균 레벨 차이가 4.0 dB입니다.",
          { groupsCompared, "오른쪽이 더 큽니다 — DSP에서 오른쪽 그룹을 4.0 dB 내리세요.", "레벨을 맞춰도 남는 차이는 유닛 위치와 반사 때문입니다. 좁은 딥은 EQ로 메우지 마세요." } },
        { "left/right with a group's partner unsaved", "leftright",
          [] { return withSides ({ { "fl", "Front Left", -27.0f, false }, { "fr", "Front Right", -28.0f, false }, { "rl", "Rear Left", -30.0f, false } }); },
          Verdict::warning, "좌/우 평균 레벨 차이 0.5 dB — 3 dB 안쪽입니다.",
          { groupsCompared, "Rear Right : 아직 저장하지 않았습니다", "짝이 되는 그룹까지 저장해야 양쪽 평균이 같은 유닛끼리 비교됩니다." } },
        { "left/right with one side saved", "leftright",
          [] { return withSides ({ { "fl", "Front Left", -27.0f, false } }); },
          Verdict::warning, "L/R Level에 한쪽 그룹만 저장되어 좌/우를 비교할 수 없습니다.", { "반대쪽 그룹도 'Play'로 재생하고 'Save'로 저장하세요." } },
        { "left/right snapshots of one sound", "leftright", [] { return withPinkSnapshots ({ {}, {} }); },
          Verdict::pass, "좌/우 평균 레벨 차이 0.0 dB — 3 dB 안쪽입니다.", { snapshotsCompared } },
        { "left/right snapshots, the left side 4 dB louder", "leftright", [] { return withPinkSnapshots ({ { { 0.0f, 4.0f } }, {} }); },
          Verdict::warning, "좌/우 평균 레벨 차이가 4.0 dB입니다.",
          { snapshotsCompared, "왼쪽이 더 큽니다 — DSP에서 왼쪽 그룹을 4.0 dB 내리세요.", "레벨을 맞춰도 남는 차이는 유닛 위치와 반사 때문입니다. 좁은 딥은 EQ로 메우지 마세요.",
            "3 dB 넘게 다른 대역 (Hz): 63, 80, 100, 125, 160, 200, 250, 315, 400, 500, 630, 800, 1000, 1250, 1600, 2000, 2500, 3150, 4000, "
            "5000, 6300, 8000, 10000 — 레벨, 위치, 반사 중 하나가 원인입니다. 좁고 깊은 딥은 EQ로 메우지 마세요." } },
        { "left/right snapshots apart in one band", "leftright", [] { return withPinkSnapshots ({ {}, { { 1000.0f, -6.9f } } }); },
          Verdict::warning, "좌/우 평균 레벨 차이는 0.3 dB이지만, 3 dB 넘게 다른 대역이 있습니다.",
          { snapshotsCompared, "3 dB 넘게 다른 대역 (Hz): 1000 — 레벨, 위치, 반사 중 하나가 원인입니다. 좁고 깊은 딥은 EQ로 메우지 마세요." } },

        { "polarity with unmeasured active channels", "polarity",
          [] { return activeWithRecords ({ "fl_tw", "fr_tw", "sub_c" }, { record ("fl_tw") }); }, Verdict::fail,
          "3개 채널 중 2개를 아직 측정하지 않았습니다 — 모두 재야 극성을 확인할 수 있습니다.",
          { "프론트 우측 트위터 : 아직 측정하지 않았습니다", "서브우퍼 중앙 : 아직 측정하지 않았습니다",
            "측정하지 않은 채널은 Time Alignment에서 채널별로 스윕을 재생하세요." } },
        { "polarity inverted and unmeasured", "polarity",
          [] { return activeWithRecords ({ "fl_mw", "fr_mw", "fr_tw" }, { record ("fl_mw"), record ("fr_mw", 1.0f, 40.0f, false) }); },
          Verdict::fail, "역상 1개, 판정 불가 0개, 미측정 1개 — 고친 뒤 다시 측정하세요.",
          { "프론트 우측 미드우퍼 : 역상 → 스피커 배선(+/-)을 바로잡으세요 (바로잡을 수 없으면 DSP에서 극성 반전)", "프론트 우측 트위터 : 아직 측정하지 않았습니다" } },
        { "polarity judges only active channels", "polarity",
          [] { return activeWithRecords ({ "fl_tw" }, { record ("fl_tw"), record ("fr_mw", 1.0f, 40.0f, false) }); },
          Verdict::pass, "1개 채널 모두 정상 극성입니다.", {} },
        { "time alignment with an unmeasured channel", "timealign",
          [] { return activeWithRecords ({ "fl_tw", "fr_tw", "sub_c" }, { record ("fl_tw", 1.20f), record ("fr_tw", 1.50f) }); },
          Verdict::fail, "1개 채널을 아직 측정하지 않았습니다 — 모두 재야 가장 먼 유닛을 기준으로 지연을 정할 수 있습니다.",
          { "서브우퍼 중앙 : 아직 측정하지 않았습니다", "기준(가장 먼 유닛): 프론트 우측 트위터  —  지연 0 ms 유지",
            "프론트 좌측 트위터 : DSP 지연 0.30 ms 입력   (거리 환산 10.3 cm)" } },
        { "level match of subwoofers alone", "levelmatch",
          [] { return withRecords ({ bandRecord ("sub_l", 25.0f, 90.0f, -18.0f), bandRecord ("sub_r", 25.0f, 90.0f, -20.0f) }); },
          Verdict::pass, "채널 간 차이 2.0 dB. 아래 값을 DSP에 넣으면 맞습니다 (내리는 방향입니다).",
          { "서브우퍼 좌 : DSP 게인 -2.0 dB", "서브우퍼 우 : 그대로 (기준)" } },
        { "level match with an unmeasured channel", "levelmatch",
          [] { return activeWithRecords ({ "fl_mw", "fr_mw", "ce_wf" }, { bandRecord ("fl_mw", 50.0f, 3500.0f, -22.0f),
                                                                         bandRecord ("fr_mw", 50.0f, 3500.0f, -23.0f) }); },
          Verdict::warning, "1개 채널을 아직 재지 않았습니다 — 잰 채널끼리의 차이는 1.0 dB입니다. 나머지도 재면 전체 값을 계산합니다.",
          { "프론트 좌측 미드우퍼 : DSP 게인 -1.0 dB", "프론트 우측 미드우퍼 : 그대로 (기준)", "센터 우퍼 : 아직 측정하지 않았습니다" } },
        { "unit check without result", "unitcheck", [] { return Snapshot(); }, Verdict::fail,
          "왜율 측정 결과가 없습니다. Distortion Sweep에서 채널별로 측정하세요.", {} },
        { "unit check near the limit", "unitcheck", [] { return withDistortion (0.5f, 1000.0f, 0.1f, 2500.0f, 0.3f); }, Verdict::warning,
          "왜율이 측정 한계(0.30%)에 가깝습니다 — 이 값으로는 판단할 수 없습니다.",
          { "측정 채널: Out: 3", "최대 THD 0.50% @ 1000 Hz", "Rub & Buzz 0.10% @ 2500 Hz", "출력을 올리거나 마이크를 유닛에 더 가까이 두고 다시 측정하세요." } },
        { "unit check rub and buzz", "unitcheck", [] { return withDistortion (1.0f, 251.189f, 3.01f, 1234.5678f, 0.0f); }, Verdict::fail,
          "Rub & Buzz가 3.01%입니다 — 유닛이나 트림에서 물리적인 잡음이 납니다.",
          { "측정 채널: Out: 3", "최대 THD 1.00% @ 251 Hz", "Rub & Buzz 3.01% @ 1234 Hz",
            "해당 주파수를 재생하며 도어 트림·그릴·배선을 손으로 눌러 확인하세요.", "유닛 자체 문제라면 크로스오버를 올려도 사라지지 않습니다." } },
        { "unit check THD 10.01", "unitcheck", [] { return withDistortion (10.01f, 80.0f, 1.0f, 90.0f, 0.0f); }, Verdict::warning,
          "최대 THD 10.01% — 유닛이 무리하고 있습니다.",
          { "측정 채널: Out: 3", "최대 THD 10.01% @ 80 Hz", "Rub & Buzz 1.00% @ 90 Hz",
            "크로스오버 단계로 돌아가 이 채널의 크로스오버를 올리거나 슬로프를 가파르게 하고 다시 측정하세요." } },
        { "unit check THD 10.0", "unitcheck", [] { return withDistortion (10.0f, 80.0f, 1.0f, 90.0f, 0.0f); }, Verdict::pass,
          "왜율 정상 — 다음 채널로 넘어가세요.", { "측정 채널: Out: 3", "최대 THD 10.00% @ 80 Hz", "Rub & Buzz 1.00% @ 90 Hz" } },

        { "no check on a required step", "prep", [] { return deviceOpen (2); }, Verdict::notMeasured, "", {} },
        { "no check on the EQ step", "eq", [] { return withRecords ({ record ("fl_tw"), record ("fr_tw") }); }, Verdict::notMeasured, "", {} },
    };
    return table;
}
} // namespace

TEST (AutoFlowSteps, TableHasTheSeventeenStepsInOrder)
{
    // steps() returns one shared table; the address check below shows that two calls give the same
    // object.
    const auto& steps = AutoFlow::steps();
    // ASSERT stops the test if the count changes, so the index checks below never read past the
    // table.
    ASSERT_EQ (steps.size(), 17u);
    EXPECT_STREQ (steps.front().id, "prep");
    EXPECT_STREQ (steps.back().id, "verify");
    EXPECT_EQ (&steps, &AutoFlow::steps()) << "one table for the whole run";

    // Counts over the whole table: of the 17 steps, 10 are required, 10 have a check, 3 have an
    // empty panel id and 1 points back to an earlier step.
    int required = 0, withCheck = 0, withoutPanel = 0, withBackTo = 0;
    for (const auto& s : steps)
    {
        required += s.required ? 1 : 0;
        withCheck += s.check != AutoFlow::none ? 1 : 0;
        // A step without a panel holds an empty string, never a null pointer, as the check two
        // lines down demands.
        withoutPanel += juce::String (s.panelId).isEmpty() ? 1 : 0;
        withBackTo += s.backTo != nullptr ? 1 : 0;
        EXPECT_NE (s.panelId, nullptr);
        // Figure indices stay within 0 to 7 for every step, including steps whose hasFigure is
        // false.
        EXPECT_GE (s.figure, 0);
        EXPECT_LE (s.figure, 7);
    }
    EXPECT_EQ (required, 10);
    EXPECT_EQ (withCheck, 10);
    EXPECT_EQ (withoutPanel, 3);
    EXPECT_EQ (withBackTo, 1);
    // The one back link goes from the unit check to the crossover step, matching the unit check's
    // advice to raise that channel's crossover.
    EXPECT_STREQ (stepOf ("unitcheck").backTo, "xover");
    // Positions 7 and 11 are the polarity and time-alignment steps, numbered 8 and 12 in the
    // completion message, and both use the sweep panel.
    EXPECT_STREQ (steps[7].panelId, "sweep");
    EXPECT_STREQ (steps[11].panelId, "sweep");
}

TEST (AutoFlowSteps, FindStepComparesExactly)
{
    // Results are zero-based positions in the table: xover is sixth and verify is last at 16.
    // Matching is exact, so an empty id, other letter case or a trailing space gives -1.
    EXPECT_EQ (AutoFlow::findStep ("xover"), 5);
    EXPECT_EQ (AutoFlow::findStep ("verify"), 16);
    EXPECT_EQ (AutoFlow::findStep (""), -1);
    EXPECT_EQ (AutoFlow::findStep ("XOVER"), -1);
    EXPECT_EQ (AutoFlow::findStep ("xover "), -1);
}

TEST (AutoFlowSteps, BodiesStateTheirValuesInTheBodyFormat)
{
    // Keyed by step id; mustSay.at throws for an id missing from the map, so every step in the
    // table needs an entry here and a step added to the table fails this test until it has one.
    const std::map<juce::String, std::vector<const char*>> mustSay {
        { "prep", { "EQ", "0 ms", "게인", "자동 보정", "트위터 HPF", "다른 이름으로 저장" } },
        { "device", { "JACK", "ALSA", "Virtual Vehicle", "512~1024", "48 kHz", "48 V", "팬텀", "입력 채널", "노트북 내장 스피커" } },
        { "reflevel", { "-20 dBFS", "20 dB", "1 kHz / 94 dB SPL", "'Calibrate'", "보정 파일", "캘리브레이터가 없으면" } },
        { "noise", { "'Start'", "'Stop'", "3초", "'확인하고 다음'", "보정", "40 dB SPL", "50 dB", "60 dB", "지하 주차장", "실외기" } },
        { "channels", { "트위터", "미드레인지", "미드우퍼", "서브", "출력 번호" } },
        { "xover", { "2.5~3.5 kHz", "LR 24 dB/oct", "300~500 Hz", "60~80 Hz", "주파수, 슬로프, 타입", "DSP" } },
        { "mic_near", { "30 cm", "축 위", "돔 정중앙", "스탠드", "대시보드", "진동" } },
        { "polarity", { "'극성'", "'역상'", "Invert / Phase 180°", "'판정 불가'", "+와 -" } },
        { "unitcheck", { "THD", "Rub & Buzz", "HPF", "'크로스오버로 돌아가기'", "트림" } },
        { "mic_seat", { "헤드레스트", "귀 높이", "천장", "문은 모두 닫고", "몇 cm" } },
        { "levelmatch", { "큰 쪽을 내려서", "헤드룸", "계산" } },
        { "timealign", { "지연 0", "'추가 지연'", "Transfer Function", "핑크노이즈", "EQ보다 먼저" } },
        { "xoversum", { "'Auto Align'", "서브우퍼와 미드우퍼", "트렁크", "지연과 극성", "타임 얼라인먼트 다음" } },
        { "leftright", { "Pink Noise", "'Start'", "'Snapshot'", "L/R Level", "1) ", "2) ", "3) ", "3 dB", "1/6 옥타브", "6 dB" } },
        { "eq", { "Target Curve", "EQ Recommend", "'Apply'", "Live EQ", "+3 dB", "주파수, 게인, Q" } },
        { "listen", { "핑크노이즈", "대시보드 한가운데", "머리를 좌우로", "Live EQ" } },
        { "verify", { "Distortion Sweep", "SPL / Harman", "Save & Report", "PDF" } },
    };
    for (const auto& step : AutoFlow::steps())
    {
        SCOPED_TRACE (step.id);
        const auto body = u (step.body);
        for (const auto* phrase : mustSay.at (step.id))
            EXPECT_TRUE (body.contains (u (phrase))) << phrase;
        // At most one blank line between paragraphs.
        EXPECT_FALSE (body.contains ("\n\n\n"));
        EXPECT_FALSE (body.startsWith ("\n") || body.endsWith ("\n"));
        // No body names a Windows-only driver or Windows itself; the device step names JACK and
        // ALSA instead.
        EXPECT_FALSE (body.containsIgnoreCase ("ASIO") || body.containsIgnoreCase ("WASAPI") || body.contains ("Windows"));
        bool hasItemOrNote = false;
        for (const auto& line : juce::StringArray::fromLines (body))
        {
            EXPECT_EQ (line, line.trimEnd()) << "no trailing spaces";
            // Each body needs at least one line that is a bullet item, a starred line, a note line
            // or the first of a numbered list.
            hasItemOrNote = hasItemOrNote || line.startsWith (u ("· ")) || line.startsWith (u ("★")) || line.startsWith (u ("※"))
                                          || line.startsWith ("1) ");
        }
        EXPECT_TRUE (hasItemOrNote);
    }
}

TEST (AutoFlowChecks, EveryCheckGradesHandBuiltSnapshots)
{
    for (const auto& c : cases())
    {
        SCOPED_TRACE (c.name);
        // snapshot() builds the row's input fresh for this evaluation.
        const auto v = AutoFlow::evaluate (stepOf (c.step), c.snapshot());
        EXPECT_EQ (v.state, c.state);
        EXPECT_EQ (v.headline, u (c.headline));
        // A row written with an empty details list builds an empty array here, so it demands a
        // verdict with no detail lines at all.
        juce::StringArray expected;
        for (const auto* d : c.details)
            expected.add (u (d));
        EXPECT_EQ (v.details, expected);
    }
}

TEST (AutoFlowChecks, NormalisedCurvesOfDifferentLevelsDoNotLookMatched)
{
    // Both curves read 0 dB at 1 kHz after normalisation; only the offset tells the
    // 9 dB the two channels really differ by.
    const auto s = withRecords ({ record ("fl_mw", 1, 40, true, true, 0.0f, -21.0f), record ("fr_mw", 1, 40, true, true, 0.0f, -30.0f) });
    // Offsets of -21 and -30 dB give 9.0 dB in the headline, where the flat curves by themselves
    // differ by nothing.
    const auto match = AutoFlow::evaluate (stepOf ("levelmatch"), s);
    EXPECT_TRUE (match.headline.contains ("9.0 dB")) << match.headline;
    // The left/right step compares its own readings, never these levels.
    const auto lr = AutoFlow::evaluate (stepOf ("leftright"), s);
    EXPECT_EQ (lr.state, Verdict::notMeasured);
    EXPECT_EQ (lr.headline, u (leftRightNotMeasured));
}

TEST (AutoFlowChecks, NamesSidesColoursAndCrossoverCount)
{
    // A known id gets its Korean display name whatever name is passed; an unknown id shows the
    // given name, or the id itself when that name is empty.
    EXPECT_EQ (AutoFlow::channelDisplayName ("sub_c", "Sub"), u ("서브우퍼 중앙"));
    EXPECT_EQ (AutoFlow::channelDisplayName ("x1", "Custom"), "Custom");
    EXPECT_EQ (AutoFlow::channelDisplayName ("x1", ""), "x1");
    // The side follows from the id: fl_, rl_ and sub_l count as left, fr_, rr_ and sub_r as right,
    // and sub_c and the centre ids as neither.
    for (const char* id : { "fl_tw", "rl_wf", "sub_l" })
        EXPECT_TRUE (AutoFlow::isLeftChannel (id) && ! AutoFlow::isRightChannel (id)) << id;
    for (const char* id : { "fr_mw", "rr_tw", "sub_r" })
        EXPECT_TRUE (AutoFlow::isRightChannel (id) && ! AutoFlow::isLeftChannel (id)) << id;
    for (const char* id : { "sub_c", "ce_tw", "ce_wf" })
        EXPECT_FALSE (AutoFlow::isLeftChannel (id) || AutoFlow::isRightChannel (id)) << id;

    EXPECT_EQ (verdictStateColour (Verdict::pass), juce::Colour (0xff34d399));
    EXPECT_EQ (verdictStateColour (Verdict::warning), juce::Colour (0xfffbbf24));
    EXPECT_EQ (verdictStateColour (Verdict::fail), juce::Colour (0xfff87171));
    EXPECT_EQ (verdictStateColour (Verdict::notMeasured), juce::Colour (0xff6e6e76));
    // State values outside the enum, 7 and -1, get the same colour as notMeasured.
    EXPECT_EQ (verdictStateColour (7), juce::Colour (0xff6e6e76));
    EXPECT_EQ (verdictStateColour (-1), juce::Colour (0xff6e6e76));

    // A filter left on a switched-off channel does not count.
    EXPECT_EQ (AutoFlow::countActiveWithCrossover ({ "fl_tw", "fr_tw" }, { "fl_tw", "fr_tw", "sub_l", "fl_tw" }), 2);
    EXPECT_EQ (AutoFlow::countActiveWithCrossover ({}, { "fl_tw" }), 0);
    // (1 + 2 + 4.5) / 3 = 2.5.
    EXPECT_FLOAT_EQ (AutoFlow::mean ({ 1.0f, 2.0f, 4.5f }), 2.5f);
}

// Each speaker is judged where it plays: a tweeter (2.5-20 kHz), a midwoofer (50 Hz-3.5 kHz)
// and a subwoofer (25-90 Hz) at -24, -22 and -18 dB in their own bands. The mid-band level of
// the tweeter and the subwoofer lies some 60 dB down, which would ask for cuts that large.
TEST (AutoFlowChecks, LevelsAreJudgedInEachSpeakersOwnBand)
{
    const auto s = withRecords ({ bandRecord ("fl_tw", 2500.0f, 24000.0f, -24.0f), bandRecord ("fl_mw", 50.0f, 3500.0f, -22.0f),
                                  bandRecord ("sub_c", 25.0f, 90.0f, -18.0f) });
    // The reference is the tweeter at -24 dB; the midwoofer at -22 dB needs about -2 dB, and the
    // subwoofer at -18 dB is reported as about +6 dB above the others rather than given a cut.
    const auto v = AutoFlow::evaluate (stepOf ("levelmatch"), s);
    EXPECT_EQ (v.state, Verdict::pass) << v.headline;
    ASSERT_EQ (v.details.size(), 3) << v.details.joinIntoString ("\n");
    // Reads the number between a marker and the next " dB", so a line with "DSP 게인 -2.0 dB" yields
    // -2.0; a missing marker leaves an empty string, which getFloatValue reads as 0.
    auto numberIn = [] (const juce::String& line, const char* after)
    {
        return line.fromFirstOccurrenceOf (u (after), false, false).upToFirstOccurrenceOf (" dB", false, false).getFloatValue();
    };
    EXPECT_EQ (v.details[0], u ("프론트 좌측 트위터 : 그대로 (기준)"));
    EXPECT_TRUE (v.details[1].startsWith (u ("프론트 좌측 미드우퍼 : DSP 게인 "))) << v.details[1];
    EXPECT_NEAR (numberIn (v.details[1], "DSP 게인 "), -2.0f, 0.3f) << v.details[1];
    EXPECT_TRUE (v.details[2].startsWith (u ("서브우퍼 중앙 : 자기 대역에서 다른 채널보다 +"))) << v.details[2];
    EXPECT_NEAR (numberIn (v.details[2], "다른 채널보다 "), 6.0f, 0.3f) << v.details[2];

    // channelLevelDb alone must return true and report each speaker's in-band level within 0.3 dB
    // of its offset, -24 dB for the tweeter and -18 dB for the subwoofer.
    float level = 0.0f;
    for (const auto& [r, expected] : { std::pair { bandRecord ("fl_tw", 2500.0f, 24000.0f, -24.0f), -24.0f },
                                       std::pair { bandRecord ("sub_c", 25.0f, 90.0f, -18.0f), -18.0f } })
    {
        ASSERT_TRUE (AutoFlow::channelLevelDb (r, level));
        EXPECT_NEAR (level, expected, 0.3f) << r.id;
    }
}

// The step that moves the microphone to the seat and the figure drawn under it say the same:
// the microphone points at the roof (forward allowed, kept to the end) and stays where it is,
// since every later delay and level is compared with the ones measured there.
TEST (AutoFlowSteps, MicSeatTextAndItsFigureAgree)
{
    // mic_seat must draw figure 2, the figure whose notes are checked against its text below.
    const auto& step = stepOf ("mic_seat");
    ASSERT_TRUE (step.hasFigure);
    ASSERT_EQ (step.figure, 2);
    const auto body = u (step.body);
    EXPECT_TRUE (body.contains (u ("천장을 향하게")) && body.contains (u ("그 자리에 둡니다"))) << body;

    bool roof = false, staysPut = false;
    // The notes shown with the figure must between them say the microphone faces the roof and
    // stays in one place, and no note may tell the user to move it.
    for (const auto* note : micPlacementNotes)
    {
        const auto text = u (note);
        roof = roof || text.contains (u ("천장을 향하게"));
        staysPut = staysPut || text.contains (u ("한 자리에 둡니다"));
        EXPECT_FALSE (text.contains (u ("옮겨"))) << "no note moves the microphone between measurements: " << text;
        EXPECT_FALSE (text.contains (u ("천장이 아니라"))) << text;
    }
    EXPECT_TRUE (roof && staysPut);
}

// The end message names each required step with a check that has not passed, with its number,
// title and verdict: failed or not judged first, then the ones that only warned in a group of
// their own, then the steps not required that measured nothing; steps without a check and steps
// not required that measured are not named. With none named it is the usual text.
TEST (AutoFlowSteps, CompletionMessageNamesTheRequiredStepsThatDidNotPass)
{
    const auto count = AutoFlow::steps().size();
    // Every step starts as a pass, so each case below changes only the verdicts it names.
    std::vector<Verdict> passed (count, Verdict { Verdict::pass, "ok", {} });
    // A default Verdict stands for a step never judged; prep has no check, so this leaves the
    // message unchanged.
    passed[(size_t) AutoFlow::findStep ("prep")] = {};      // no check: never judged
    // noise and leftright are not required, so neither their fail nor their warning is named: the
    // first case still expects the usual text.
    passed[(size_t) AutoFlow::findStep ("noise")] = { Verdict::fail, "loud", {} };   // not required
    passed[(size_t) AutoFlow::findStep ("leftright")] = { Verdict::warning, "apart", {} };   // not required
    const auto usual = u ("모든 단계를 마쳤습니다. Save & Report에서 세션과 PDF 리포트를 저장해 두면 다음 작업 때 오늘과 비교할 수 있습니다.");
    const auto failedIntro = u ("마지막 단계까지 왔지만, 다음 필수 단계는 아직 통과하지 못했습니다.");
    const auto warnedIntro = u ("마지막 단계까지 왔지만, 다음 필수 단계에 경고가 남아 있어 확인이 필요합니다.");
    const Verdict noCalibration { Verdict::warning, u ("마이크 보정이 없습니다 — 절대 SPL은 믿을 수 없습니다."), {} };
    const Verdict noLevels { Verdict::warning, u ("자동 계산할 스윕 데이터가 아직 없습니다."), {} };

    // Shadows the namespace's Case for this test: each case lists the verdicts it changes and the
    // bullet texts expected in each group.
    struct Case
    {
        const char* name;
        std::vector<std::pair<const char*, Verdict>> changed;
        std::vector<const char*> failed, warned, unmeasured;
    };
    const Verdict noNoise { Verdict::notMeasured, u ("측정 안 됨 — 이 단계에 들어온 뒤로 배경 소음을 재지 않았습니다."), {} };
    // The timealign entry of {} shows a default verdict on a required step listed among the
    // failures by number and title alone, since its headline is empty; a step that is not required
    // is named only when it measured nothing.
    const Case cases[] = {
        { "every required check passed", {}, {}, {} },
        { "a channel still inverted", { { "polarity", { Verdict::fail, u ("역상 1개, 판정 불가 0개 — 고친 뒤 다시 측정하세요."), {} } } },
          { "8. 채널별 극성 확인: 역상 1개, 판정 불가 0개 — 고친 뒤 다시 측정하세요." }, {} },
        { "only warnings", { { "reflevel", noCalibration }, { "levelmatch", noLevels } }, {},
          { "3. 기준 레벨 정하기: 마이크 보정이 없습니다 — 절대 SPL은 믿을 수 없습니다.", "11. 채널별 레벨 측정과 매칭: 자동 계산할 스윕 데이터가 아직 없습니다." } },
        { "two failed, one never judged and two warned",
          { { "device", { Verdict::fail, u ("오디오 장치가 열려 있지 않습니다."), {} } },
            { "reflevel", noCalibration },
            { "unitcheck", { Verdict::fail, u ("왜율 측정 결과가 없습니다. Distortion Sweep에서 채널별로 측정하세요."), {} } },
            { "levelmatch", noLevels },
            { "timealign", {} } },
          { "2. 마이크와 인터페이스 선택: 오디오 장치가 열려 있지 않습니다.",
            "9. 유닛별 소리 확인: 왜율 측정 결과가 없습니다. Distortion Sweep에서 채널별로 측정하세요.",
            "12. 타임 얼라인먼트" },
          { "3. 기준 레벨 정하기: 마이크 보정이 없습니다 — 절대 SPL은 믿을 수 없습니다.", "11. 채널별 레벨 측정과 매칭: 자동 계산할 스윕 데이터가 아직 없습니다." } },
        { "the noise step measured nothing", { { "noise", noNoise } }, {}, {},
          { "4. 차 안 소음 확인: 측정 안 됨 — 이 단계에 들어온 뒤로 배경 소음을 재지 않았습니다." } },
        { "a failure, a warning and two steps that measured nothing",
          { { "noise", noNoise }, { "reflevel", noCalibration }, { "leftright", { Verdict::notMeasured, u ("nothing"), {} } },
            { "unitcheck", { Verdict::fail, u ("왜율 측정 결과가 없습니다. Distortion Sweep에서 채널별로 측정하세요."), {} } } },
          { "9. 유닛별 소리 확인: 왜율 측정 결과가 없습니다. Distortion Sweep에서 채널별로 측정하세요." },
          { "3. 기준 레벨 정하기: 마이크 보정이 없습니다 — 절대 SPL은 믿을 수 없습니다." },
          { "4. 차 안 소음 확인: 측정 안 됨 — 이 단계에 들어온 뒤로 배경 소음을 재지 않았습니다.", "14. 좌/우 비교: nothing" } },
    };
    const auto unmeasuredIntro = u ("마지막 단계까지 왔지만, 다음 단계는 측정하지 않아 판정하지 못했습니다.");
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A fresh copy of the all-pass baseline for each case.
        auto verdicts = passed;
        for (const auto& [id, verdict] : c.changed)
            verdicts[(size_t) AutoFlow::findStep (id)] = verdict;
        const auto message = AutoFlow::completionMessage (verdicts);
        const bool noneNamed = c.failed.empty() && c.warned.empty() && c.unmeasured.empty();
        // True exactly when nothing is named, so a noise step that measured nothing, though not
        // required, also makes it false.
        EXPECT_EQ (AutoFlow::everyRequiredStepPassed (verdicts), noneNamed);
        if (noneNamed)
        {
            EXPECT_EQ (message, usual);
            continue;
        }
        EXPECT_FALSE (message.contains (u ("모든 단계를 마쳤습니다"))) << message;
        // The intro follows the most serious group that has entries: failures, then warnings, then
        // steps not measured.
        EXPECT_TRUE (message.startsWith (! c.failed.empty() ? failedIntro : ! c.warned.empty() ? warnedIntro : unmeasuredIntro)) << message;

        // The bullets before the warnings' heading are the failures, those after it the warnings,
        // those after the heading of the steps not measured (or under the intro that names only
        // those) the steps not measured.
        juce::StringArray failed, warned, unmeasured;
        // Bullets before any heading belong to the group the intro announces.
        auto* group = ! c.failed.empty() ? &failed : ! c.warned.empty() ? &warned : &unmeasured;
        for (const auto& line : juce::StringArray::fromLines (message))
        {
            // The two headings switch the collecting group; every other line starting with "· " is
            // a bullet whose text after that two-character prefix is stored.
            if (line == u ("확인이 필요한 단계 (경고):"))
                group = &warned;
            else if (line == u ("측정하지 않은 단계:"))
                group = &unmeasured;
            else if (line.startsWith (u ("· ")))
                group->add (line.substring (2));
        }
        auto texts = [] (const std::vector<const char*>& lines)
        {
            juce::StringArray out;
            for (const auto* line : lines)
                out.add (u (line));
            return out;
        };
        EXPECT_EQ (failed, texts (c.failed)) << message;
        EXPECT_EQ (warned, texts (c.warned)) << message;
        EXPECT_EQ (unmeasured, texts (c.unmeasured)) << message;
    }
}

// Every step judged with nothing measured (the device open, no channel on, no calibration):
// the end names the five required steps that failed, as steps to look at the reference level
// and the level match, which only warn, and the noise and left/right steps, which measured nothing.
TEST (AutoFlowSteps, CompletionMessageAfterNothingWasMeasuredNamesEveryRequiredStep)
{
    // Only the device fields are set, so the device check passes and every other check sees
    // nothing measured.
    Snapshot s;
    s.deviceOpen = true;
    s.deviceName = "Virtual Vehicle";
    s.sampleRate = 48000.0;
    s.inputChannels = 2;
    std::vector<Verdict> verdicts;
    for (const auto& step : AutoFlow::steps())
        verdicts.push_back (AutoFlow::evaluate (step, s));

    const auto message = AutoFlow::completionMessage (verdicts);
    EXPECT_FALSE (AutoFlow::everyRequiredStepPassed (verdicts));
    juce::StringArray numbers;
    for (const auto& line : juce::StringArray::fromLines (message))
        if (line.startsWith (u ("· ")))
            numbers.add (line.substring (2).upToFirstOccurrenceOf (".", false, false));
    // Bullets come out as failures (5 channels, 6 crossover, 8 polarity, 9 unit check, 12 time
    // alignment), then warnings (3 reference level, 11 level match), then steps not measured (4
    // noise, 14 left/right); the text before each bullet's first "." is its step number.
    EXPECT_EQ (numbers, juce::StringArray ({ "5", "6", "8", "9", "12", "3", "11", "4", "14" })) << message;
    EXPECT_TRUE (message.contains (u ("측정하지 않은 단계:\n· 4. 차 안 소음 확인: 측정 안 됨 — 이 단계에 들어온 뒤로 배경 소음을 재지 않았습니다.\n· 14. 좌/우 비교: 측정 안 됨")))
        << message;
    EXPECT_TRUE (message.contains (u ("· 3. 기준 레벨 정하기: 마이크 보정이 없습니다"))) << message;
    EXPECT_TRUE (message.contains (u ("· 11. 채널별 레벨 측정과 매칭: 자동 계산할 스윕 데이터가 아직 없습니다."))) << message;
}

// Under the time-alignment step the end lists what that step lists for the same records: each
// channel's delay to enter with its polarity action, one line each, from the figures every screen
// and report reads. Where the step is not named, the values close the message, the short one too.
TEST (AutoFlowSteps, CompletionMessageListsEachChannelsValuesAsTheStepGivesThem)
{
    const auto count = AutoFlow::steps().size();
    std::vector<Verdict> verdicts (count, Verdict { Verdict::pass, "ok", {} });
    // The reference is sub_c, arriving last at 7.71 ms: fl_tw gets 7.71 - 2.48 = 5.23 ms (179.4
    // cm) and the inverted fr_mw 7.71 - 4.07 = 3.64 ms (124.9 cm) plus a wiring fix, while sub_c's
    // uncertain polarity at 30 dB SNR leaves it undetermined, noted on the reference line.
    const auto records = std::vector<TimeAlignmentRecord> { record ("fl_tw", 2.48f), record ("fr_mw", 4.07f, 40.0f, false),
                                                            record ("sub_c", 7.71f, 30.0f, true, false) };
    const auto step = AutoFlow::evaluate (stepOf ("timealign"), withRecords (records));
    verdicts[(size_t) AutoFlow::findStep ("timealign")] = step;
    // The step only warns, handing over values to enter, so it is named among the warnings and its
    // values follow its bullet.
    ASSERT_EQ (step.state, Verdict::warning);

    const auto message = AutoFlow::completionMessage (verdicts, records);
    const auto lines = juce::StringArray::fromLines (message);
    const int stepLine = lines.indexOf (u ("· 12. 타임 얼라인먼트: 아래 값을 DSP에 넣고, 넣은 뒤 다시 한 번 측정해 확인하세요."));
    ASSERT_GE (stepLine, 0) << message;
    const juce::StringArray expected {
        u ("기준(가장 먼 유닛): 서브우퍼 중앙  —  지연 0 ms 유지, 극성 판정 불가"),
        u ("프론트 좌측 트위터 : DSP 지연 5.23 ms 입력   (거리 환산 179.4 cm)"),
        u ("프론트 우측 미드우퍼 : DSP 지연 3.64 ms 입력, 배선 바로잡기   (거리 환산 124.9 cm)"),
    };
    EXPECT_EQ (step.details, expected);
    // Each value line sits, indented, directly under the step's bullet; trim drops the indent
    // before the comparison.
    for (int i = 0; i < expected.size(); ++i)
        EXPECT_EQ (lines[stepLine + 1 + i].trim(), expected[i]) << message;
    // timeAlignmentValues builds the same lines straight from the records.
    EXPECT_EQ (AutoFlow::timeAlignmentValues (records), expected);

    // The step passed: the values close the message, the short end too.
    verdicts[(size_t) AutoFlow::findStep ("timealign")] = { Verdict::pass, "ok", {} };
    // With the step passed the usual text stays, and the values close it under their own heading,
    // one bullet each.
    const auto passed = AutoFlow::completionMessage (verdicts, records);
    EXPECT_TRUE (passed.startsWith (u ("모든 단계를 마쳤습니다"))) << passed;
    EXPECT_TRUE (passed.endsWith (u ("DSP에 넣을 지연과 극성 (12. 타임 얼라인먼트):\n· ") + expected.joinIntoString (u ("\n· "))))
        << passed;
    // With another step failed the values still close the message.
    verdicts[(size_t) AutoFlow::findStep ("polarity")] = { Verdict::fail, "x", {} };
    EXPECT_TRUE (AutoFlow::completionMessage (verdicts, records).endsWith (expected[2]));
    // Without records, nothing is listed.
    verdicts[(size_t) AutoFlow::findStep ("timealign")] = { Verdict::fail, "x", {} };
    // A failed step given no records shows its headline only and no delay lines.
    const auto withoutRecords = AutoFlow::completionMessage (verdicts, {});
    EXPECT_TRUE (withoutRecords.contains (u ("· 12. 타임 얼라인먼트: x"))) << withoutRecords;
    EXPECT_FALSE (withoutRecords.contains (u ("DSP 지연"))) << withoutRecords;
}

// Where Crossover Align's advice moves a channel, the time-alignment step and the end give its
// total beside the delay, as that screen and the reports do: the delay alone would undo the
// alignment. The totals are worked by hand: each delay is 7.71 ms less the arrival (fl_mw 4.89,
// fl_tw 5.23), plus what the pairs move the channel by.
TEST (AutoFlowSteps, TimeAlignmentValuesGiveCrossoverAlignsTotalWhereItMovesAChannel)
{
    // Against sub_c at 7.71 ms the base delays are fl_mw 4.89 ms and fl_tw 5.23 ms; each pair adds
    // its offset to the channels it moves.
    const auto records = std::vector<TimeAlignmentRecord> { record ("fl_mw", 2.82f), record ("fl_tw", 2.48f), record ("sub_c", 7.71f) };
    // Builds advice for two records by index; passing current as false gives b a fingerprint other
    // than its record's, standing for a record measured again after the advice was made.
    const auto pair = [&records] (size_t a, size_t b, float offsetMs, bool invert, bool current = true)
    {
        CrossoverAdvice::Pair p;
        p.aId = p.aName = records[a].id;
        p.bId = p.bName = records[b].id;
        p.offsetMs = offsetMs;
        p.invertB = invert;
        // More than these flat test curves lose anywhere by the pair, as Auto Align would have
        // found for real drivers: the advice takes every pair.
        p.gainDb = 60.0f;
        p.aPrint = CrossoverAdvice::fingerprint (records[a]);
        p.bPrint = current ? CrossoverAdvice::fingerprint (records[b]) : ~CrossoverAdvice::fingerprint (records[b]);
        return p;
    };
    const auto flip = u (", DSP 극성 반전");
    struct Case
    {
        const char* what;
        std::vector<CrossoverAdvice::Pair> pairs;
        juce::String midwoofer;   // the total each is given, empty for none
        juce::String tweeter;
        juce::String sub;
    };
    // Formats an expected total such as "7.65 ms 입력".
    const auto entered = [] (const char* ms) { return juce::String (ms) + u (" ms 입력"); };
    // Worked totals: the sub/midwoofer pair at +2.76 ms moves both front channels, 4.89 + 2.76 =
    // 7.65 and 5.23 + 2.76 = 7.99; at -1.0 ms the sub itself gets 1.00 ms instead; the
    // midwoofer/tweeter pair at -0.07 ms with inversion gives the tweeter 5.23 - 0.07 = 5.16 plus
    // a polarity flip; both pairs together give it 5.23 + 2.76 - 0.07 = 7.92. A stale fingerprint
    // drops the advice, so no total appears.
    const std::vector<Case> cases {
        { "no advice", {}, {}, {}, {} },
        { "the sub pair moves every other channel", { pair (2, 0, 2.76f, false) }, entered ("7.65"), entered ("7.99"), {} },
        { "the sub comes later", { pair (2, 0, -1.0f, false) }, {}, {}, entered ("1.00") },
        { "the tweeter pair moves the tweeter", { pair (0, 1, -0.07f, true) }, {}, entered ("5.16") + flip, {} },
        { "both pairs", { pair (2, 0, 2.76f, false), pair (0, 1, -0.07f, true) }, entered ("7.65"), entered ("7.92") + flip, {} },
        { "a pair measured again since", { pair (2, 0, 2.76f, false, false) }, {}, {}, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto s = withRecords (records);
        // The advice goes into the session, so evaluate and completionMessage read the same pairs.
        for (const auto& p : c.pairs)
            s.session.crossover.add (p);
        const auto step = AutoFlow::evaluate (stepOf ("timealign"), s);
        // The step warns in every case, so it is named and its values appear in the end message as
        // well.
        ASSERT_EQ (step.state, Verdict::warning);
        std::vector<Verdict> verdicts (AutoFlow::steps().size(), Verdict { Verdict::pass, "ok", {} });
        verdicts[(size_t) AutoFlow::findStep ("timealign")] = step;
        // completionMessage gets the same records and advice, so its value lines must match the
        // step's details.
        const auto end = juce::StringArray::fromLines (AutoFlow::completionMessage (verdicts, records, s.session.crossover));

        // The total is the one delay the line gives, Time Alignment's own said to be the one before.
        const auto expectTotal = [] (const juce::StringArray& lines, const juce::String& start, const juce::String& total)
        {
            juce::String found;
            for (const auto& line : lines)
                if (found.isEmpty() && line.trim().startsWith (start))
                    found = line.trim();
            ASSERT_TRUE (found.isNotEmpty()) << start << "\n" << lines.joinIntoString ("\n");
            if (total.isEmpty())
                EXPECT_FALSE (found.contains (u ("크로스오버 정합"))) << found;
            else
                EXPECT_TRUE (found.contains (u ("DSP 지연 ") + total + u ("   (크로스오버 정합 포함 — 정합 전 Time Alignment "))) << found;
        };
        // Each channel under the name the step gives it, in the step and at the end alike.
        for (const auto* lines : { &step.details, &end })
        {
            expectTotal (*lines, u ("프론트 좌측 미드우퍼 : "), c.midwoofer);
            expectTotal (*lines, u ("프론트 좌측 트위터 : "), c.tweeter);
            expectTotal (*lines, u ("기준(가장 먼 유닛): 서브우퍼 중앙"), c.sub);
        }
    }
}

// The simulated car's speakers give each channel's output; records measured on one output fill
// in channels the car does not name, and records on every output name none.
TEST (AutoFlowSteps, KnownSpeakerOutputsComeFromTheCarThenFromSingleOutputRecords)
{
    const auto car = VirtualVehicle::Scene::defaultCar().speakers;
    // Three records: rl_tw on every output, rr_tw on output index 6, and fl_tw on index 4, which
    // differs from the car's own output for it.
    auto onAll = record ("rl_tw");
    onAll.outputIndex = TimeAlignmentRecord::allOutputs;
    auto onSeven = record ("rr_tw");
    onSeven.outputIndex = 6;
    auto wrong = record ("fl_tw");
    wrong.outputIndex = 4;

    // The car's mapping wins (fl_tw keeps 0 despite the record's 4); rr_tw, which the car does not
    // name, takes its record's 6 although rl_wf already has 6; and rl_tw, played on every output,
    // is left out.
    const auto outputs = AutoFlow::knownSpeakerOutputs (car, { onAll, onSeven, wrong });
    const std::map<juce::String, int> expected { { "fl_tw", 0 }, { "fl_mw", 1 }, { "fr_tw", 2 }, { "fr_mw", 3 }, { "ce_wf", 4 },
                                                 { "sub_c", 5 }, { "rl_wf", 6 }, { "rr_wf", 7 }, { "rr_tw", 6 } };
    EXPECT_EQ (outputs, expected);
    // Every speaker of the car keeps the output the car gives it.
    for (const auto& speaker : car)
        EXPECT_EQ (outputs.at (speaker.channelId), speaker.output) << speaker.channelId;
    // With no car speakers and only an every-output record, no output is known.
    EXPECT_TRUE (AutoFlow::knownSpeakerOutputs ({}, { onAll }).empty());
}

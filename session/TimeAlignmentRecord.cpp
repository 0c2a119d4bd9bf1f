/*
 * Compares audio device set-ups so a loopback latency calibration is used only on the set-up it
 * was made on, and holds the fixed speaker channel table. It also derives the largest curve and
 * impulse lengths a measurement can give at a sample rate, and picks the latency basis most
 * records share. differenceFrom checks in a fixed order and returns the first mismatch, and
 * appliesTo accepts only when there is none.
 */
#include "session/TimeAlignmentRecord.h"

#include "core/DspCommon.h"

#include <cmath>
#include <map>

bool DeviceSetup::operator== (const DeviceSetup& o) const
{
    // Exact comparison, sample rate included, unlike the 0.5 Hz tolerance in differenceFrom.
    return deviceName == o.deviceName && sampleRate == o.sampleRate && bufferSize == o.bufferSize
        && inputLatency == o.inputLatency && outputLatency == o.outputLatency;
}

LoopbackCalibration::Difference LoopbackCalibration::differenceFrom (const DeviceSetup& now) const
{
    if (! calibrated)
        return Difference::notCalibrated;
    if (setup.deviceName != now.deviceName)
        return Difference::device;
    // Written as a negated less-than so a NaN rate counts as different; 48000 against 48000.3
    // passes, 44100 against 48000 does not.
    if (! (std::abs (setup.sampleRate - now.sampleRate) < 0.5))
        return Difference::sampleRate;
    // Each block of buffering is part of the round trip, reported or not. What a driver does not
    // report must be unreported on both: a set-up is matched as far as it is known.
    const auto buffer = [] (const DeviceSetup& s) { return DeviceSetup::kept (s.bufferSize, DeviceSetup::leastBufferSize); };
    const auto in = [] (const DeviceSetup& s) { return DeviceSetup::kept (s.inputLatency, DeviceSetup::leastLatency); };
    const auto out = [] (const DeviceSetup& s) { return DeviceSetup::kept (s.outputLatency, DeviceSetup::leastLatency); };
    const auto known = [] (int samples) { return samples != DeviceSetup::notKnown; };
    // Known-ness is compared before values: a stored buffer of 512 against an unreported one gives
    // setupNotKnown, not bufferSize.
    if (known (buffer (setup)) != known (buffer (now)) || known (in (setup)) != known (in (now))
        || known (out (setup)) != known (out (now)))
        return Difference::setupNotKnown;
    if (buffer (setup) != buffer (now))
        return Difference::bufferSize;
    if (in (setup) != in (now) || out (setup) != out (now))
        return Difference::latency;
    return Difference::none;
}

bool LoopbackCalibration::appliesTo (const DeviceSetup& now) const
{
    return differenceFrom (now) == Difference::none;
}

bool LoopbackCalibration::operator== (const LoopbackCalibration& o) const
{
    // Float and double fields are compared exactly here.
    return calibrated == o.calibrated && ms == o.ms && setup == o.setup;
}

const std::vector<TimeAlignmentRecord::Channel>& TimeAlignmentRecord::channelTable()
{
    // Built once on first use; the order is the screen order.
    static const std::vector<Channel> table {
        { "ce_tw", "Center Tweeter", 0xffff6eb4 }, { "ce_wf", "Center Woofer", 0xffc2185b },
        { "fl_tw", "FL Tweeter", 0xff00ffc8 },     { "fl_mr", "FL Midrange", 0xff00b4d8 },
        { "fl_mw", "FL Midwoofer", 0xff0077b6 },   { "fl_wf", "FL Woofer", 0xff3b6fe0 },
        { "fr_tw", "FR Tweeter", 0xffffe600 },     { "fr_mr", "FR Midrange", 0xffff8c00 },
        { "fr_mw", "FR Midwoofer", 0xffff3300 },   { "fr_wf", "FR Woofer", 0xffe53935 },
        { "rl_tw", "RL Tweeter", 0xffd4aaff },     { "rl_mr", "RL Midrange", 0xff9b30ff },
        { "rl_wf", "RL Woofer", 0xff7c3aed },      { "rr_tw", "RR Tweeter", 0xffccff00 },
        { "rr_mr", "RR Midrange", 0xff66ff44 },    { "rr_wf", "RR Woofer", 0xff43a047 },
        { "sub_l", "Sub Left", 0xffffffff },       { "sub_c", "Sub Center", 0xffb0bec5 },
        { "sub_r", "Sub Right", 0xff607d8b },
    };
    return table;
}

size_t TimeAlignmentRecord::maxCurveLength (double sampleRate)
{
    // The deconvolution's transform spans the recording (sweep, tail and a block
    // of slack) plus the inverse sweep; twice the recording bounds both.
    const auto recordingSeconds = (double) (longestSweepMs + recordingTailMs) / 1000.0;
    // The rate is clamped to 8000..768000 first. At 48000 Hz: (4000 + 600) / 1000 = 4.6 s, and
    // ceil(2 × 4.6 × 48000) = 441600 samples; the result is half of nextPowerOfTwo of that, plus
    // one.
    const auto span = (int64_t) std::ceil (2.0 * recordingSeconds * juce::jlimit (minSampleRate, maxSampleRate, sampleRate));
    return (size_t) velq::dsp::nextPowerOfTwo (span) / 2 + 1;
}

size_t TimeAlignmentRecord::maxImpulseLength (double sampleRate)
{
    const double windowSeconds = (windowBeforeMs + windowAfterMs) / 1000.0;
    // The window is 5 + 250 = 255 ms; at 48000 Hz, ceil(0.255 × 48000) = 12240, plus one gives
    // 12241.
    return (size_t) std::ceil (windowSeconds * juce::jlimit (minSampleRate, maxSampleRate, sampleRate)) + 1;
}

TimeAlignmentRecord::Latency TimeAlignmentRecord::sharedBasis (const std::vector<Latency>& bases)
{
    // operator[] starts a missing basis at 0, so bases absent from the input count as zero.
    std::map<Latency, int> count;
    for (auto latency : bases)
        ++count[latency];
    // Only a strictly larger count replaces the current basis, so ties keep loopback, then driver.
    // For example, {driver, loopback} gives loopback, {driver, driver, loopback} gives driver, and
    // an empty list gives loopback.
    auto basis = Latency::loopback;
    for (auto latency : { Latency::driver, Latency::unknown })
        if (count[latency] > count[basis])
            basis = latency;
    return basis;
}

TimeAlignmentRecord::Latency TimeAlignmentRecord::sharedBasis (const std::vector<TimeAlignmentRecord>& records)
{
    std::vector<Latency> bases;
    for (const auto& r : records)
        bases.push_back (r.latency);
    return sharedBasis (bases);
}

juce::String TimeAlignmentRecord::basisText (Latency latency)
{
    switch (latency)
    {
        case Latency::loopback: return juce::String::fromUTF8 ("루프백 보정");
        case Latency::driver:   return juce::String::fromUTF8 ("드라이버가 알린 지연");
        case Latency::unknown:  break;
    }
    // Reached for unknown and for any value outside the enum.
    return juce::String::fromUTF8 ("기록되지 않은 기준");
}

#include <gtest/gtest.h>
#include <cmath>

#include "panels/timephase/SweepAnalysis.h"

namespace
{
constexpr double twoPi = 6.283185307179586;

/** What a path of the given delay (samples, may be fractional), gain and
    polarity records of the sweep played at 0.7, written from the sweep's own
    formula, with white noise of the given RMS; tail samples after the sweep. */
std::vector<float> recordPath (const ExpSweep& s, double delaySamples, double gain, double tailSeconds,
                               double noiseRms = 0.0, juce::int64 seed = 7)
{
    const double L = s.durationSeconds / std::log (s.f2 / s.f1);
    const int n = (int) s.sweep.size();
    std::vector<float> out ((size_t) (n + (int) (tailSeconds * s.sampleRate)));
    juce::Random random (seed);
    for (size_t i = 0; i < out.size(); ++i)
    {
        const double t = ((double) i - delaySamples);
        double x = 0.0;
        if (t >= 0.0 && t < n)
            x = 0.7 * gain * std::sin (twoPi * s.f1 * L * (std::exp (t / (s.sampleRate * L)) - 1.0));
        if (noiseRms > 0.0)
            x += noiseRms * std::sqrt (3.0) * (2.0 * random.nextDouble() - 1.0);
        out[i] = (float) x;
    }
    return out;
}
} // namespace

TEST (SweepAnalysis, FindsTheDelayAtEveryRateAndSweepLength)
{
    struct Case { double rate; int lengthMs; double delayMs; };
    const Case cases[] = {
        { 44100.0, 500, 3.25 }, { 48000.0, 1000, 7.4321 }, { 96000.0, 2000, 12.01 },
        { 48000.0, 4000, 0.0 }, { 44100.0, 4000, 21.3 }, { 96000.0, 500, 1.111 },
    };
    for (const auto& c : cases)
    {
        const auto s = ExpSweep::generate (c.rate, c.lengthMs, 20.0, 20000.0);
        const auto rec = recordPath (s, c.delayMs * c.rate / 1000.0, 0.3, 0.5, 1.0e-4);
        const float correction = 1.5f;
        const auto a = analyseSweepRecording (rec, s, correction);

        ASSERT_EQ (a.verdict, SweepAnalysis::Verdict::ok) << c.rate << " " << c.lengthMs;
        EXPECT_NEAR (a.rawMs, c.delayMs, 0.01) << c.rate << " " << c.lengthMs;
        EXPECT_FLOAT_EQ (a.result.delayMs, a.rawMs - correction);
        EXPECT_TRUE (a.result.polarityPositive);
        EXPECT_GT (a.result.polarityConfidence, 0.25f);
        EXPECT_GT (a.result.snrDb, 40.0f);
        EXPECT_EQ (a.result.sampleRate, c.rate);

        // The window runs 5 ms before the peak to 250 ms after it, peak normalised to 1.
        const int pre = (int) (0.005 * c.rate);
        const int post = (int) (0.25 * c.rate);
        EXPECT_LE ((int) a.result.ir.size(), pre + post);
        float peak = 0.0f;
        for (float x : a.result.ir)
            peak = std::max (peak, std::abs (x));
        EXPECT_FLOAT_EQ (peak, 1.0f);

        // Bins 0..m/2 of the transform, with m the smallest power of two holding the convolution.
        const size_t m = (size_t) juce::nextPowerOfTwo ((int) (rec.size() + s.inverse.size() - 1));
        EXPECT_EQ (a.result.rawMagnitude.size(), m / 2 + 1);
        EXPECT_EQ (a.result.rawPhase.size(), m / 2 + 1);
        EXPECT_TRUE (a.result.magnitude.empty());
    }
}

TEST (SweepAnalysis, APureDelayIsFlatAndInPhaseWithZeroDbAtOneKilohertz)
{
    const double fs = 48000.0;
    const auto s = ExpSweep::generate (fs, 1000, 20.0, 20000.0);
    const auto a = analyseSweepRecording (recordPath (s, 250.0, 0.5, 0.5), s, 0.0f);
    ASSERT_EQ (a.verdict, SweepAnalysis::Verdict::ok);

    const auto& mag = a.result.rawMagnitude;
    const auto& phase = a.result.rawPhase;
    const double binHz = fs * 0.5 / (double) mag.size();
    EXPECT_FLOAT_EQ (mag[(size_t) (1000.0 / binHz)], 0.0f);
    for (double f : { 100.0, 300.0, 2000.0, 5000.0, 10000.0 })
    {
        const auto k = (size_t) (f / binHz);
        EXPECT_NEAR (mag[k], 0.0f, 0.5f) << f;
        EXPECT_NEAR (phase[k], 0.0f, 10.0f) << f;
    }
}

TEST (SweepAnalysis, TheNormalisationOffsetKeepsThePathLevel)
{
    // The curve is shown at 0 dB near 1 kHz whatever the level; curve + offset is the
    // path's own gain at the sweep's level 0.7, for every rate and sweep length.
    struct Case { double rate; int lengthMs; double gain; bool inverted; };
    const Case cases[] = {
        { 48000.0, 1000, 0.5, false }, { 48000.0, 4000, 0.05, false }, { 44100.0, 500, 0.2, true },
        { 96000.0, 2000, 0.01, false }, { 48000.0, 1000, 0.9, true },
    };
    for (const auto& c : cases)
    {
        const auto s = ExpSweep::generate (c.rate, c.lengthMs, 20.0, 20000.0);
        const auto a = analyseSweepRecording (recordPath (s, 173.4, c.inverted ? -c.gain : c.gain, 0.5), s, 0.0f);
        ASSERT_EQ (a.verdict, SweepAnalysis::Verdict::ok) << c.rate << " " << c.lengthMs;
        const auto& mag = a.result.rawMagnitude;
        const double binHz = c.rate * 0.5 / (double) mag.size();
        for (double f : { 200.0, 1000.0, 4000.0 })
            EXPECT_NEAR (mag[(size_t) (f / binHz)] + a.result.normOffsetDb, 20.0 * std::log10 (0.7 * c.gain), 0.3)
                << c.rate << " " << c.lengthMs << " at " << f;
    }
}

TEST (SweepAnalysis, AnInvertedPathIsReportedInvertedWithConfidence)
{
    const auto s = ExpSweep::generate (48000.0, 1000, 20.0, 20000.0);
    const auto a = analyseSweepRecording (recordPath (s, 100.0, -0.5, 0.5, 1.0e-4), s, 0.0f);
    ASSERT_EQ (a.verdict, SweepAnalysis::Verdict::ok);
    EXPECT_FALSE (a.result.polarityPositive);
    EXPECT_GT (a.result.polarityConfidence, 0.25f);
}

TEST (SweepAnalysis, RecordingsWithoutASweepGiveNoResult)
{
    const double fs = 48000.0;
    const auto s = ExpSweep::generate (fs, 1000, 20.0, 20000.0);
    const size_t length = s.sweep.size() + (size_t) (0.5 * fs);

    EXPECT_EQ (analyseSweepRecording (std::vector<float> (s.sweep.size() - 1, 0.1f), s, 0.0f).verdict,
               SweepAnalysis::Verdict::tooShort);
    EXPECT_EQ (analyseSweepRecording (std::vector<float> (length, 0.0f), s, 0.0f).verdict,
               SweepAnalysis::Verdict::silent);

    // Background noise alone, at several levels and seeds, never passes for a sweep.
    for (juce::int64 seed = 1; seed <= 6; ++seed)
        for (double rms : { 1.0e-4, 0.01, 0.3 })
        {
            const auto a = analyseSweepRecording (recordPath (s, 0.0, 0.0, 0.5, rms, seed), s, 0.0f);
            EXPECT_EQ (a.verdict, SweepAnalysis::Verdict::noSweep) << seed << " " << rms;
        }

    // A sweep 13 dB under the noise is still found thanks to the sweep's processing gain.
    const auto buried = analyseSweepRecording (recordPath (s, 480.0, 0.03, 0.5, 0.07), s, 0.0f);
    EXPECT_EQ (buried.verdict, SweepAnalysis::Verdict::ok);
    EXPECT_NEAR (buried.rawMs, 10.0, 0.02);
}

TEST (SweepAnalysis, NoiseAloneIsRefusedAtEverySweepLengthAndAWeakArrivalKept)
{
    for (int lengthMs : { 500, 1000, 2000, 4000 })
        for (double rate : { 44100.0, 96000.0 })
        {
            const auto s = ExpSweep::generate (rate, lengthMs, 20.0, 20000.0);
            for (juce::int64 seed = 11; seed <= 13; ++seed)
            {
                const auto a = analyseSweepRecording (recordPath (s, 0.0, 0.0, 0.5, 0.05, seed), s, 0.0f);
                EXPECT_EQ (a.verdict, SweepAnalysis::Verdict::noSweep) << lengthMs << " ms, " << rate << " Hz, seed " << seed;
                const auto text = describeVerdict (a);
                EXPECT_TRUE (text.contains ("(SNR " + juce::String (a.result.snrDb, 1) + "dB")) << text;
            }

            // An arrival about 10 dB over the highest peaks of the noise, whatever the sweep's
            // processing gain (which grows with its sample count), is kept.
            const double gain = 0.3 * std::pow (10.0, -0.05 * (10.0 * std::log10 (s.sweep.size() / 48000.0) + 26.0));
            const auto weak = analyseSweepRecording (recordPath (s, 96.0, gain, 0.5, 0.05, 5), s, 0.0f);
            EXPECT_EQ (weak.verdict, SweepAnalysis::Verdict::ok) << lengthMs << " ms, " << rate << " Hz";
            EXPECT_GT (weak.result.snrDb, SweepAnalysis::minChannelSnrDb + 3.0f);
            EXPECT_LT (weak.result.snrDb, 15.0f);
        }
}

// A recording as long as the screen's (its sweep and the tail after it) measures arrivals up to
// the latest arrival it is made for, at every rate and sweep length; a later one, strong as it
// is, is refused as late with its time and that limit. Noise alone never reads as late.
TEST (SweepAnalysis, ArrivalsUpToTheLatestAreMeasuredAndLaterOnesRefusedWithTheirTime)
{
    const double tail = SweepResults::recordingTailMs / 1000.0;
    const double latest = SweepResults::latestArrivalMs;
    struct Case { double rate; int lengthMs; };
    for (const auto& c : { Case { 48000.0, 1000 }, Case { 44100.0, 500 }, Case { 96000.0, 2000 } })
    {
        const auto s = ExpSweep::generate (c.rate, c.lengthMs, 20.0, 20000.0);
        for (const double delayMs : { 250.0, 300.0, 340.0, latest - 1.0, latest + 1.0, 400.0, 550.0 })
        {
            SCOPED_TRACE (testing::Message() << c.rate << " Hz, " << c.lengthMs << " ms sweep, arrival at " << delayMs << " ms");
            const auto a = analyseSweepRecording (recordPath (s, delayMs * c.rate / 1000.0, 0.3, tail, 1.0e-4), s, 0.0f);
            EXPECT_NEAR (a.rawMs, delayMs, 0.02);
            EXPECT_NEAR (a.latestMs, latest, 1500.0 / c.rate);   // within the sample the windows are cut at
            if (delayMs < latest)
            {
                EXPECT_EQ (a.verdict, SweepAnalysis::Verdict::ok);
                continue;
            }
            EXPECT_EQ (a.verdict, SweepAnalysis::Verdict::late);
            EXPECT_TRUE (describeVerdict (a).startsWith ("Arrival " + juce::String (delayMs, 1) + "ms after the sweep start: too late (up to "
                                                         + juce::String (a.latestMs, 1) + "ms)")) << describeVerdict (a);
        }
        for (juce::int64 seed = 21; seed <= 26; ++seed)
            EXPECT_EQ (analyseSweepRecording (recordPath (s, 0.0, 0.0, tail, 0.05, seed), s, 0.0f).verdict,
                       SweepAnalysis::Verdict::noSweep) << seed;
    }
}

TEST (SweepAnalysis, SnrFallsAsTheNoiseRises)
{
    const auto s = ExpSweep::generate (48000.0, 1000, 20.0, 20000.0);
    float previous = 0.0f;
    for (double rms : { 0.01, 0.1, 1.0 })
    {
        const auto a = analyseSweepRecording (recordPath (s, 96.0, 0.3, 0.5, rms), s, 0.0f);
        ASSERT_EQ (a.verdict, SweepAnalysis::Verdict::ok) << rms;
        // Ten times the noise: 20 dB less SNR once the noise dominates.
        if (rms > 0.01)
        {
            EXPECT_NEAR (a.result.snrDb, previous - 20.0f, 1.5f) << rms;
        }
        previous = a.result.snrDb;
    }
}

// Everything that changes the round trip is part of the set-up the calibration holds for: the
// device, the rate, the buffer size and the latencies the driver reports. Elsewhere the driver's
// latency is subtracted, and the label names what differs. A set-up not known in full (kept by
// an older session file) matches none.
TEST (LoopbackCalibration, AppliesOnlyOnTheSetUpItWasMadeOn)
{
    const DeviceSetup made { "Virtual Vehicle", 48000.0, 512, 512, 512 };
    const LoopbackCalibration cal { true, 22.104f, made };
    using Difference = LoopbackCalibration::Difference;
    struct Case
    {
        const char* what;
        DeviceSetup now;
        Difference difference;
        const char* notUsed;   // what the label says after "Loopback: ", or none where it applies
    };
    const auto older = [made]
    {
        auto s = made;
        s.bufferSize = s.inputLatency = s.outputLatency = DeviceSetup::notKnown;
        return s;
    };
    const Case cases[] = {
        { "the same set-up", made, Difference::none, nullptr },
        { "a rate within 0.5 Hz", { "Virtual Vehicle", 48000.49, 512, 512, 512 }, Difference::none, nullptr },
        { "a rate 0.6 Hz off", { "Virtual Vehicle", 47999.4, 512, 512, 512 }, Difference::sampleRate,
          "48 kHz calibration not used at 47.999 kHz" },
        { "another rate", { "Virtual Vehicle", 44100.0, 512, 512, 512 }, Difference::sampleRate,
          "48 kHz calibration not used at 44.1 kHz" },
        { "another device", { "Interface A", 48000.0, 512, 512, 512 }, Difference::device,
          "calibration of \"Virtual Vehicle\" not used on \"Interface A\"" },
        { "another buffer size", { "Virtual Vehicle", 48000.0, 2048, 2048, 2048 }, Difference::bufferSize,
          "calibration at a 512-sample buffer not used at 2048 samples" },
        { "another buffer size, the same reported latency", { "Virtual Vehicle", 48000.0, 256, 512, 512 },
          Difference::bufferSize, "calibration at a 512-sample buffer not used at 256 samples" },
        { "another reported input latency", { "Virtual Vehicle", 48000.0, 512, 600, 512 }, Difference::latency,
          "calibration at a reported latency of 512 + 512 samples not used at 600 + 512" },
        { "another reported output latency", { "Virtual Vehicle", 48000.0, 512, 512, 0 }, Difference::latency,
          "calibration at a reported latency of 512 + 512 samples not used at 512 + 0" },
        { "a calibration from an older file", made, Difference::setupNotKnown,
          "calibration kept without its buffer size and reported latency not used" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto calibration = cal;
        if (c.difference == Difference::setupNotKnown)
            calibration.setup = older();
        EXPECT_EQ (calibration.differenceFrom (c.now), c.difference);
        EXPECT_EQ (calibration.appliesTo (c.now), c.notUsed == nullptr);
        const float driver = (float) ((c.now.inputLatency + c.now.outputLatency) * 1000.0 / c.now.sampleRate);
        EXPECT_FLOAT_EQ (latencyCorrectionMs (calibration, c.now), c.notUsed == nullptr ? 22.104f : driver);
        const auto state = describeLoopback (calibration, c.now);
        EXPECT_EQ (state.warning, c.notUsed != nullptr);
        EXPECT_EQ (state.text, c.notUsed == nullptr ? juce::String ("Loopback: 22.104ms (calibrated)")
                                                    : "Loopback: " + juce::String (c.notUsed) + " (using driver latency) -- calibrate again");
        EXPECT_EQ (calibrationNotUsedText (calibration, c.now), c.notUsed == nullptr ? juce::String() : juce::String (c.notUsed));
    }

    // Nothing calibrated: nothing applies, and nothing is said to be left unused.
    auto none = cal;
    none.calibrated = false;
    EXPECT_FALSE (none.appliesTo (made));
    EXPECT_TRUE (calibrationNotUsedText (none, made).isEmpty());
    EXPECT_FLOAT_EQ (latencyCorrectionMs (none, made), (float) (1024 * 1000.0 / 48000.0));
}

// A driver that reports no latency (-1) or a buffer of no samples: a calibration made there
// applies on that same set-up (the fields it reports match, and what it does not report is
// unreported on both), and on no other; the label says what the driver does not report.
TEST (LoopbackCalibration, AppliesOnASetUpTheDriverDoesNotFullyReportAndOnNoOther)
{
    constexpr int unknown = DeviceSetup::notKnown;
    using Difference = LoopbackCalibration::Difference;
    struct Case
    {
        const char* what;
        DeviceSetup made, now;
        Difference difference;
        const char* label;   // after "Loopback: "
    };
    const Case cases[] = {
        { "no latency reported, on its own set-up", { "USB Interface", 48000.0, 512, unknown, unknown },
          { "USB Interface", 48000.0, 512, unknown, unknown }, Difference::none,
          "22.104ms (calibrated; the driver reports no latency)" },
        { "no buffer size reported, on its own set-up", { "USB Interface", 48000.0, unknown, 512, 512 },
          { "USB Interface", 48000.0, unknown, 512, 512 }, Difference::none,
          "22.104ms (calibrated; the driver reports no buffer size)" },
        { "nothing but the input latency missing, on its own set-up", { "USB Interface", 48000.0, 256, unknown, 96 },
          { "USB Interface", 48000.0, 256, unknown, 96 }, Difference::none,
          "22.104ms (calibrated; the driver reports no input latency)" },
        { "nothing reported, on its own set-up", { "USB Interface", 48000.0, unknown, unknown, unknown },
          { "USB Interface", 48000.0, unknown, unknown, unknown }, Difference::none,
          "22.104ms (calibrated; the driver reports no buffer size or latency)" },
        { "no latency reported, now another buffer size", { "USB Interface", 48000.0, 512, unknown, unknown },
          { "USB Interface", 48000.0, 256, unknown, unknown }, Difference::bufferSize,
          "calibration at a 512-sample buffer not used at 256 samples (using driver latency) -- calibrate again" },
        { "no latency reported, now another rate", { "USB Interface", 48000.0, 512, unknown, unknown },
          { "USB Interface", 44100.0, 512, unknown, unknown }, Difference::sampleRate,
          "48 kHz calibration not used at 44.1 kHz (using driver latency) -- calibrate again" },
        { "no latency reported, now another device", { "USB Interface", 48000.0, 512, unknown, unknown },
          { "Virtual Vehicle", 48000.0, 512, unknown, unknown }, Difference::device,
          "calibration of \"USB Interface\" not used on \"Virtual Vehicle\" (using driver latency) -- calibrate again" },
        { "no latency reported then, reported now", { "USB Interface", 48000.0, 512, unknown, unknown },
          { "USB Interface", 48000.0, 512, 512, 512 }, Difference::setupNotKnown,
          "calibration kept without its reported latency not used (using driver latency) -- calibrate again" },
        { "reported then, no output latency now", { "USB Interface", 48000.0, 512, 512, 512 },
          { "USB Interface", 48000.0, 512, 512, unknown }, Difference::setupNotKnown,
          "calibration not used where the driver reports no output latency (using driver latency) -- calibrate again" },
        { "no buffer size then, one now", { "USB Interface", 48000.0, unknown, 512, 512 },
          { "USB Interface", 48000.0, 512, 512, 512 }, Difference::setupNotKnown,
          "calibration kept without its buffer size not used (using driver latency) -- calibrate again" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const LoopbackCalibration calibration { true, 22.104f, c.made };
        EXPECT_EQ (calibration.differenceFrom (c.now), c.difference);
        const bool applies = c.difference == Difference::none;
        EXPECT_EQ (calibration.appliesTo (c.now), applies);
        const auto state = describeLoopback (calibration, c.now);
        EXPECT_EQ (state.text, "Loopback: " + juce::String (c.label));
        EXPECT_EQ (state.warning, ! applies);
        const int driver = std::max (0, c.now.inputLatency) + std::max (0, c.now.outputLatency);
        EXPECT_FLOAT_EQ (latencyCorrectionMs (calibration, c.now), applies ? 22.104f : (float) (driver * 1000.0 / c.now.sampleRate));
    }

    // What a driver reports as no samples or a latency below 0 is kept as not known, so a
    // calibration made there is the same set-up the next time the driver says so.
    const DeviceSetup reportedAsZero { "USB Interface", 48000.0, DeviceSetup::kept (0, DeviceSetup::leastBufferSize),
                                       DeviceSetup::kept (-1, DeviceSetup::leastLatency), 512 };
    EXPECT_TRUE ((LoopbackCalibration { true, 5.0f, reportedAsZero }).appliesTo (reportedAsZero));
}

// The longest recording the screen makes (longest sweep, tail and a block of
// slack) at the highest rate it measures at: its result passes the import checks,
// so a session the program wrote always loads again.
TEST (SweepAnalysis, LongestMeasurementPassesTheImportChecks)
{
    for (const double rate : { 48000.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        const auto sweep = ExpSweep::generate (rate, SweepResults::longestSweepMs, 20.0, 20000.0);
        auto recording = recordPath (sweep, 0.002 * rate, 0.5, SweepResults::recordingTailMs / 1000.0, 1.0e-4);
        recording.resize (recording.size() + 8192, 0.0f);

        const auto a = analyseSweepRecording (recording, sweep, -1.0f);
        ASSERT_EQ (a.verdict, SweepAnalysis::Verdict::ok);

        SweepResults results;
        results["fl_tw"] = a.result;
        const auto records = results.exportResults();
        ASSERT_EQ (records.size(), 1u);
        EXPECT_EQ (SweepResults::checkRecord (records[0]), juce::String());
        EXPECT_GT (records[0].magDb.size(), SweepResults::maxCurveLength (rate) / 2);
    }
}

// The recording may run on past its tail by up to a block (the screen's slack of at least 4096
// samples, half a second at 8 kHz): an arrival past the latest the tail is made for is still
// late, so that no measurement gives a delay a session load refuses. Up to that latest one
// each result passes the import checks.
TEST (SweepAnalysis, AnArrivalPastTheLatestIsLateWhateverBlockEndsTheRecording)
{
    const double latest = SweepResults::latestArrivalMs;
    for (const double rate : { 8000.0, 48000.0 })
    {
        const auto s = ExpSweep::generate (rate, 500, 20.0, 20000.0);
        for (const double delayMs : { latest - 1.0, latest + 10.0, latest + 60.0 })
        {
            SCOPED_TRACE (testing::Message() << rate << " Hz, arrival at " << delayMs << " ms");
            auto recording = recordPath (s, delayMs * rate / 1000.0, 0.3, SweepResults::recordingTailMs / 1000.0, 1.0e-4);
            recording.resize (recording.size() + 4095, 0.0f);
            const auto a = analyseSweepRecording (recording, s, 0.0f);
            EXPECT_NEAR (a.latestMs, latest, 1500.0 / rate);
            if (delayMs > latest)
            {
                EXPECT_EQ (a.verdict, SweepAnalysis::Verdict::late) << a.rawMs;
                continue;
            }
            ASSERT_EQ (a.verdict, SweepAnalysis::Verdict::ok);
            SweepResults results;
            results["fl_tw"] = a.result;
            EXPECT_EQ (SweepResults::checkRecord (results.exportResults().at (0)), juce::String());
        }
    }
}

namespace
{
/** A recording's noise: white noise of the given RMS, or, where red, through a one-pole
    low-pass at 200 Hz (as loud), whose level falls 6 dB per octave above it. */
std::vector<float> recordingNoise (size_t length, double rms, bool red, double rate, juce::int64 seed)
{
    std::vector<float> noise (length);
    juce::Random random (seed);
    const double a = std::exp (-twoPi * 200.0 / rate);
    const double redGain = std::sqrt ((1.0 + a) / (1.0 - a));   // the one-pole's RMS gain on white noise, taken back
    double y = 0.0;
    for (auto& v : noise)
    {
        const double x = rms * std::sqrt (3.0) * (2.0 * random.nextDouble() - 1.0);
        y = a * y + (1.0 - a) * x;
        v = (float) (red ? y * redGain : x);
    }
    return noise;
}

/** Power mean over the third of an octave around hz of a curve in dB, plus offsetDb. */
double bandPower (const std::vector<float>& db, double binWidth, double hz, float offsetDb)
{
    double sum = 0.0;
    int count = 0;
    for (auto k = (size_t) std::ceil (hz * std::exp2 (-1.0 / 6.0) / binWidth); k < db.size() && (double) k * binWidth <= hz * std::exp2 (1.0 / 6.0); ++k, ++count)
        sum += std::pow (10.0, (db[k] + offsetDb) / 10.0);
    return count > 0 ? sum / count : 0.0;
}
} // namespace

// What the recording's noise adds to a reading is what its noise floor says, every third of an
// octave: a path read with noise, less the same path read without, in power and averaged over
// many noises, against the floor (both on the path's own scale, curve plus normalisation). For
// white noise and for noise whose level falls 6 dB per octave, at sweep lengths and rates where
// the noise is read before the arrival (a late one) and after it.
TEST (SweepAnalysis, TheNoiseFloorIsWhatTheNoiseAddsToTheReading)
{
    struct Case { double rate; int lengthMs; double delayMs; bool red; };
    const Case cases[] = {
        { 48000.0, 1000, 3.0, false }, { 48000.0, 2000, 8.0, true }, { 44100.0, 500, 320.0, false },
        { 96000.0, 1000, 300.0, true },
    };
    const double tail = SweepResults::recordingTailMs / 1000.0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, " << c.lengthMs << " ms, arrival at " << c.delayMs << " ms"
                                         << (c.red ? ", red noise" : ", white noise"));
        const auto s = ExpSweep::generate (c.rate, c.lengthMs, 20.0, 20000.0);
        const auto clean = recordPath (s, c.delayMs * c.rate / 1000.0, 0.3, tail);
        const auto a = analyseSweepRecording (clean, s, 0.0f);
        ASSERT_EQ (a.verdict, SweepAnalysis::Verdict::ok);
        const auto& quiet = a.result;
        const double binWidth = c.rate / 2.0 / (double) (quiet.rawMagnitude.size() - 1);

        constexpr int readings = 12;
        std::vector<double> centres;
        for (double hz = 25.0; hz <= 16000.0; hz *= std::exp2 (1.0 / 3.0))
            centres.push_back (hz);
        std::vector<double> added (centres.size(), 0.0), floor (centres.size(), 0.0), path (centres.size(), 0.0);
        for (int r = 0; r < readings; ++r)
        {
            auto noisy = clean;
            const auto noise = recordingNoise (noisy.size(), 0.5, c.red, c.rate, 100 + r);
            for (size_t i = 0; i < noisy.size(); ++i)
                noisy[i] += noise[i];
            const auto b = analyseSweepRecording (noisy, s, 0.0f);
            ASSERT_EQ (b.verdict, SweepAnalysis::Verdict::ok);
            ASSERT_EQ (b.result.rawNoise.size(), b.result.rawMagnitude.size());
            for (size_t j = 0; j < centres.size(); ++j)
            {
                added[j] += bandPower (b.result.rawMagnitude, binWidth, centres[j], b.result.normOffsetDb)
                          - bandPower (quiet.rawMagnitude, binWidth, centres[j], quiet.normOffsetDb);
                floor[j] += bandPower (b.result.rawNoise, binWidth, centres[j], b.result.normOffsetDb);
                path[j] += bandPower (quiet.rawMagnitude, binWidth, centres[j], quiet.normOffsetDb);
            }
        }
        int checked = 0;
        for (size_t j = 0; j < centres.size(); ++j)
        {
            // Where the noise lies far under the path, what it adds is lost in the scatter of its
            // product with the path; elsewhere the added power scatters around its mean by about
            // one over the root of the values averaged (a third of an octave holds few low down).
            if (! (added[j] > 0.5 * path[j]))
                continue;
            ++checked;
            const double tolerance = centres[j] < 100.0 ? 3.0 : 1.5;
            EXPECT_NEAR (10.0 * std::log10 (floor[j] / added[j]), 0.0, tolerance) << centres[j] << " Hz";
        }
        EXPECT_GE (checked, (int) centres.size() / 3);
    }
}

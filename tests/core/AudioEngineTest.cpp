#include "core/AudioEngine.h"
#include "core/PinkNoiseFilter.h"
#include "support/TestSignals.h"
#include "support/AllocationCounter.h"
#include "support/AudioFileFixtures.h"
#include "support/Polling.h"
#include "support/VirtualVehicleRig.h"

#include <array>
#include <atomic>
#include <limits>
#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <unistd.h>

namespace
{
double dbOf (double x) { return 20.0 * std::log10 (x); }

double rmsOf (const float* x, int n)
{
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
        sum += (double) x[i] * x[i];
    return std::sqrt (sum / n);
}

// A WAV file of 32-bit float samples, deleted with the object.
struct TestWav
{
    explicit TestWav (const std::vector<std::vector<float>>& channels, double fs = 48000.0)
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::OutputStream> stream (file.getFile().createOutputStream());
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (stream.release(), fs, (unsigned int) channels.size(), 32, {}, 0));
        juce::AudioBuffer<float> buffer ((int) channels.size(), (int) channels[0].size());
        for (size_t c = 0; c < channels.size(); ++c)
            buffer.copyFrom ((int) c, 0, channels[c].data(), (int) channels[c].size());
        writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    }

    juce::TemporaryFile file { ".wav" };
};

// The engine on the Virtual Vehicle with a manual clock. The cabin has no speakers; the
// loopback input carries output 1, so the engine's output can be recorded exactly.
class AudioEngineOnVehicle : public ::testing::Test
{
protected:
    static VirtualVehicle::Scene loopbackOnly()
    {
        VirtualVehicle::Scene s;
        s.loopbackOutput = 0;
        return s;
    }

    void SetUp() override
    {
        engine.initialiseDevice();
        rig = std::make_unique<VirtualVehicleRig> (engine.deviceManager, loopbackOnly());
    }

    void TearDown() override
    {
        rig.reset();
        engine.shutdownDevice();
    }

    // n samples of output 1 from the next block on. Before every burst the file read-ahead
    // (a thread of its own) must hold the burst, so the manual clock never outruns it.
    std::vector<float> recordOutput (int n)
    {
        const int lag = rig->reportedLatency();
        std::vector<float> out;
        for (int done = 0; done < n + lag;)
        {
            const int burst = std::min (8192, n + lag - done);
            EXPECT_TRUE (engine.waitForReadAhead (burst + 2 * rig->blockSize(), velq::test::hungAfterMs)) << "file read-ahead stalled";
            auto in = rig->playAndRecord ({}, burst);
            out.insert (out.end(), in[1].begin(), in[1].end());
            done += burst;
        }
        out.erase (out.begin(), out.begin() + lag);
        out.resize ((size_t) n);
        return out;
    }

    AudioEngine engine;
    std::unique_ptr<VirtualVehicleRig> rig;
};

// Counts samples that follow the expected signal; reports every other one that is not silence.
int countFollowing (const std::vector<float>& got, const std::function<float (int)>& expected)
{
    int matched = 0;
    for (int i = 0; i < (int) got.size(); ++i)
    {
        if (std::abs (got[(size_t) i] - expected (i)) < 1.0e-6f)
        {
            ++matched;
        }
        else
        {
            EXPECT_EQ (got[(size_t) i], 0.0f) << "sample " << i << " expected " << expected (i);
        }
    }
    return matched;
}
} // namespace

//==============================================================================
TEST (AudioEngine, PinkNoiseReferenceRmsIsMinus14Point146Dbfs)
{
    EXPECT_NEAR (AudioEngine::pinkNoiseReferenceRms(), -14.146f, 0.0005f);
    EXPECT_EQ (AudioEngine::pinkNoiseReferenceRms(), AudioEngine::pinkNoiseReferenceRms());
}

TEST_F (AudioEngineOnVehicle, OpensOnTheVirtualVehicleAndStaysSilentUntilStarted)
{
    EXPECT_EQ (engine.getSampleRate(), 48000.0);
    const auto out = recordOutput (4096);
    EXPECT_EQ (rmsOf (out.data(), (int) out.size()), 0.0);
    std::vector<float> spectrum;
    EXPECT_FALSE (engine.referenceAnalyser->getLatest (spectrum));
    EXPECT_FALSE (engine.inputAnalyser->getLatest (spectrum));
}

TEST_F (AudioEngineOnVehicle, PinkNoisePlaysAtItsReferenceLevelTimesTheGain)
{
    for (const float gainDb : { 0.0f, -12.0f })
    {
        engine.setOutputGain (juce::Decibels::decibelsToGain (gainDb));
        // A fixed seed: pink noise over a few seconds spreads by some tenths of a dB.
        engine.setNoiseSeed (20240101);
        ASSERT_TRUE (engine.start (AudioEngine::modePinkNoise));
        const auto out = recordOutput (4 * 48000);
        EXPECT_NEAR (dbOf (rmsOf (out.data(), (int) out.size())), AudioEngine::pinkNoiseReferenceRms() + gainDb, 0.5);
        engine.stop();
    }

    const auto silent = recordOutput (2048);
    EXPECT_EQ (rmsOf (silent.data(), (int) silent.size()), 0.0);
}

// A seed set from another thread is carried out by the audio thread before its first
// noise sample: the output is the pink filter over juce::Random of that seed. Reseeding
// while blocks are rendered is a request too, never a write into the running generator.
TEST_F (AudioEngineOnVehicle, NoiseSeedIsCarriedOutByTheAudioThread)
{
    std::thread other ([this] { engine.setNoiseSeed (4242); });
    other.join();
    ASSERT_TRUE (engine.start (AudioEngine::modePinkNoise));
    const auto out = recordOutput (4096);

    juce::Random white (4242);
    PinkNoiseFilter pink;
    for (int i = 0; i < 4096; ++i)
        ASSERT_FLOAT_EQ (out[(size_t) i], pink.next (2.0 * white.nextDouble() - 1.0)) << i;

    std::atomic<bool> done { false };
    std::thread reseeder ([&]
    {
        for (juce::int64 seed = 0; ! done.load(); ++seed)
            engine.setNoiseSeed (seed);
    });
    const auto during = rig->playAndRecord ({}, 48000);
    done = true;
    reseeder.join();
    EXPECT_GT (rmsOf (during[1].data() + 24000, 24000), 0.01);
}

TEST_F (AudioEngineOnVehicle, WritesTheSameBlockToEveryOutput)
{
    ASSERT_TRUE (engine.start (AudioEngine::modePinkNoise));
    const int n = 512;
    juce::AudioBuffer<float> outs (8, n);
    std::vector<float*> ptrs;
    for (int c = 0; c < 8; ++c)
        ptrs.push_back (c == 5 ? nullptr : outs.getWritePointer (c));   // a missing channel is skipped
    std::vector<float> mic ((size_t) n, 0.0f);
    const float* ins[] = { mic.data() };

    engine.audioDeviceIOCallbackWithContext (ins, 1, ptrs.data(), 8, n, {});
    EXPECT_GT (rmsOf (outs.getReadPointer (0), n), 0.01);
    for (int c = 1; c < 8; ++c)
    {
        if (c == 5)
            continue;
        for (int i = 0; i < n; ++i)
            ASSERT_EQ (outs.getSample (c, i), outs.getSample (0, i)) << c;
    }
}

// Longer than any block the device announced: the engine runs it in pieces rather than
// growing its buffers on the audio thread.
TEST_F (AudioEngineOnVehicle, ABlockLongerThanAnnouncedRunsInPiecesWithoutAllocating)
{
    ASSERT_TRUE (engine.start (AudioEngine::modePinkNoise));
    const int n = 5000;
    juce::AudioBuffer<float> outs (2, n);
    std::vector<float> mic ((size_t) n, 0.0f);
    const float* ins[] = { mic.data() };

    ScopedAllocationCounter allocations;
    engine.audioDeviceIOCallbackWithContext (ins, 1, outs.getArrayOfWritePointers(), 2, n, {});
    EXPECT_EQ (allocations.count(), 0);
    EXPECT_GT (rmsOf (outs.getReadPointer (0) + n - 500, 500), 0.01);   // the last piece was generated too
    for (int i = 0; i < n; ++i)
        ASSERT_EQ (outs.getSample (1, i), outs.getSample (0, i));
}

TEST_F (AudioEngineOnVehicle, CaptureIsReferenceCounted)
{
    const auto capturing = [this] { return engine.isCaptureAcquired() && engine.transferEngine->captureEnabled.load(); };
    EXPECT_FALSE (capturing());
    engine.releaseCapture();   // at zero: nothing
    EXPECT_FALSE (engine.transferEngine->captureEnabled.load());
    engine.acquireCapture();
    engine.acquireCapture();
    engine.releaseCapture();
    EXPECT_TRUE (capturing());
    engine.releaseCapture();
    EXPECT_FALSE (engine.isCaptureAcquired());
    EXPECT_FALSE (engine.transferEngine->captureEnabled.load());
}

// Pink noise to one speaker, capture held: the transfer function's delay is the path from the
// generated block to the microphone: distance, hidden latency and the device's transport.
TEST_F (AudioEngineOnVehicle, CaptureFeedsTheTransferFunctionWithGeneratorAndMicrophone)
{
    VirtualVehicle::Scene scene;
    scene.speakers = { { 0, 1.0, 100.0f } };
    scene.converterLatencySamples = 37;
    rig.reset();
    rig = std::make_unique<VirtualVehicleRig> (engine.deviceManager, scene);

    engine.acquireCapture();
    ASSERT_TRUE (engine.start (AudioEngine::modePinkNoise));
    // The worker runs in real time and takes the newest frame whenever it wakes; keep feeding
    // until it has averaged enough of them.
    TransferFunctionEngine::Results results;
    velq::test::waitUntil ([&] { return results.valid; }, [&]
    {
        rig->renderBlocks (32);
        if (engine.transferEngine->hasNewResults())
            engine.transferEngine->getResults (results);
    });
    ASSERT_TRUE (results.valid);
    const double expectedSamples = 1.0 / 343.0 * 48000.0 + 37 + rig->reportedLatency();
    EXPECT_NEAR (results.delayMs * 48.0, expectedSamples, 1.0);
    engine.releaseCapture();
}

// A screen that feeds the input analyser itself keeps the engine from pushing the same block again.
TEST_F (AudioEngineOnVehicle, InputAnalyserHasOneProducerAtATime)
{
    ASSERT_TRUE (engine.start (AudioEngine::modePinkNoise));
    std::vector<float> spectrum;

    engine.addInputAnalyserFeeder();
    rig->renderBlocks (40);
    EXPECT_FALSE (engine.inputAnalyser->getLatest (spectrum));
    EXPECT_TRUE (engine.referenceAnalyser->getLatest (spectrum));

    engine.removeInputAnalyserFeeder();
    engine.removeInputAnalyserFeeder();   // never below zero
    rig->renderBlocks (40);
    EXPECT_TRUE (engine.inputAnalyser->getLatest (spectrum));
}

TEST_F (AudioEngineOnVehicle, PlaysAStereoFileAsTheAverageOfItsChannelsAndSeeks)
{
    const int length = 2 * 48000;
    const auto left = velq::test::sineWave (length, 440.0, 48000.0, 0.6, 0.0);
    const auto right = velq::test::sineWave (length, 1250.0, 48000.0, 0.3, 0.7);
    TestWav wav ({ left, right });
    const auto mono = [&] (int i) { return (left[(size_t) (i % length)] + right[(size_t) (i % length)]) / 2.0f; };

    EXPECT_FALSE (engine.start (AudioEngine::modeFile));   // no file yet
    ASSERT_TRUE (engine.loadPlaybackFile (wav.file.getFile()));
    EXPECT_EQ (engine.getPlaybackFileName(), wav.file.getFile().getFileName());
    EXPECT_DOUBLE_EQ (engine.getPlaybackLength(), 2.0);

    ASSERT_TRUE (engine.start (AudioEngine::modeFile));
    const auto first = recordOutput (length + 24000);   // runs past the end: the file loops
    EXPECT_EQ (countFollowing (first, mono), (int) first.size());

    // The seek lands at the next block, before the read-ahead can have refilled from there:
    // that block is silent with the position held or, when the reader thread was quicker,
    // already plays from the new position. Either way the file then carries on without a gap.
    engine.requestSeek (0.5);
    rig->renderBlocks (1);
    const auto afterSeek = recordOutput (24000);
    const auto resumed = (int) (std::find_if (afterSeek.begin(), afterSeek.end(), [] (float v) { return v != 0.0f; })
                                - afterSeek.begin());
    ASSERT_LE (resumed, rig->blockSize());
    const std::vector<float> played (afterSeek.begin() + resumed, afterSeek.end());
    int skipped = 0;   // samples of the file the seek block already played
    while (skipped <= rig->blockSize() + 8 && std::abs (played[0] - mono (24000 + skipped)) > 1.0e-6f)
        ++skipped;
    ASSERT_LE (skipped, rig->blockSize() + 8) << "the output does not continue from 0.5 s";
    EXPECT_EQ (countFollowing (played, [&] (int i) { return mono (24000 + skipped + i); }), (int) played.size());
    // The recording stops within a block of what was rendered, plus the device's latency.
    const double rendered = 0.5 + (double) ((size_t) skipped + played.size() + (size_t) rig->reportedLatency()) / 48000.0;
    EXPECT_NEAR (engine.getPlaybackPosition(), rendered, 2 * rig->blockSize() / 48000.0);

    // A file no format reads is refused and the loaded one stays.
    juce::TemporaryFile notAudio (".wav");
    notAudio.getFile().replaceWithText ("not audio");
    EXPECT_FALSE (engine.loadPlaybackFile (notAudio.getFile()));
    EXPECT_EQ (engine.getPlaybackFileName(), wav.file.getFile().getFileName());
}

TEST_F (AudioEngineOnVehicle, PlaysAMonoFileAsItIs)
{
    const auto signal = velq::test::sineWave (48000, 700.0, 48000.0, 0.5, 0.2);
    TestWav wav ({ signal });
    ASSERT_TRUE (engine.loadPlaybackFile (wav.file.getFile()));
    ASSERT_TRUE (engine.start (AudioEngine::modeFile));
    const auto out = recordOutput (16384);
    EXPECT_EQ (countFollowing (out, [&] (int i) { return signal[(size_t) (i % 48000)]; }), 16384);
}

// Files that would crash, hang or blast the program are refused; the loaded file keeps playing.
TEST_F (AudioEngineOnVehicle, FilesThatCannotBePlayedAreRefusedAndThePreviousFileStays)
{
    const auto signal = velq::test::sineWave (4800, 1000.0, 48000.0, 0.5, 0.0);
    TestWav good ({ signal });
    ASSERT_TRUE (engine.loadPlaybackFile (good.file.getFile()));

    const std::vector<short> twoFrames (2 * 65535, 0);
    const auto hugeRate = velq::test::wavBytes (1, 1, 1000000000u, 16, twoFrames.data(), 200);
    struct Case { const char* name; juce::MemoryBlock bytes; const char* problem; };
    const Case cases[] = {
        { "empty.wav", velq::test::wavBytes (3, 1, 48000, 32, nullptr, 0), "it holds no samples" },
        { "channels.wav", velq::test::wavBytes (1, 65535, 48000, 16, twoFrames.data(), twoFrames.size() * 2),
          "it claims an impossible number of channels" },   // the 16-bit field is read as -1
        { "rate.wav", hugeRate, "its sample rate of 1000000000 Hz" },
        { "noise.mp3", velq::test::randomBytes (300000, 42), "not an audio file that can be played" },
        { "noise.wav", velq::test::randomBytes (300000, 43), "not an audio file that can be played" },
    };
    juce::TemporaryFile folder;
    ASSERT_TRUE (folder.getFile().createDirectory());
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = folder.getFile().getChildFile (c.name);
        ASSERT_TRUE (file.replaceWithData (c.bytes.getData(), c.bytes.getSize()));
        juce::String problem;
        EXPECT_FALSE (engine.loadPlaybackFile (file, &problem));
        EXPECT_TRUE (problem.startsWith (c.problem)) << problem;
        EXPECT_EQ (engine.getPlaybackFileName(), good.file.getFile().getFileName());
    }
    folder.getFile().deleteRecursively();

    ASSERT_TRUE (engine.start (AudioEngine::modeFile));
    const auto out = recordOutput (9600);
    EXPECT_EQ (countFollowing (out, [&] (int i) { return signal[(size_t) (i % 4800)]; }), 9600);
}

// Float files can hold anything: what is not finite plays as silence, the rest is held
// within full scale, and the filters go on working after it.
TEST_F (AudioEngineOnVehicle, NonFiniteAndHugeFileSamplesReachTheOutputsWithinFullScale)
{
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<float> samples { std::nanf (""), inf, -inf, 3.0e38f, -3.0e38f, 1.5f, -1.0f, 0.25f };
    for (int i = 0; i < 4792; ++i)
        samples.push_back (0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * i / 48000.0));
    const auto expected = [&] (int i)
    {
        const float v = samples[(size_t) (i % (int) samples.size())];
        return std::isfinite (v) ? juce::jlimit (-1.0f, 1.0f, v) : 0.0f;
    };
    juce::TemporaryFile file (".wav");
    const auto bytes = velq::test::floatWavBytes (samples);
    ASSERT_TRUE (file.getFile().replaceWithData (bytes.getData(), bytes.getSize()));
    ASSERT_TRUE (engine.loadPlaybackFile (file.getFile()));
    ASSERT_TRUE (engine.start (AudioEngine::modeFile));

    const auto straight = recordOutput (3 * (int) samples.size());
    EXPECT_EQ (countFollowing (straight, expected), (int) straight.size());

    // With a +12 dB boost through the graphic EQ and a gain of 2 the outputs still stay
    // finite and within full scale, and the tone after the bad samples still comes through.
    std::array<float, 31> gains {};
    gains.fill (12.0f);
    engine.setEq31Gains (gains);
    engine.setEq31Enabled (true);
    engine.setOutputGain (2.0f);
    const auto boosted = recordOutput (3 * (int) samples.size());
    int atFullScale = 0;
    for (const float v : boosted)
    {
        ASSERT_TRUE (std::isfinite (v));
        ASSERT_LE (std::abs (v), 1.0f);
        atFullScale += std::abs (v) == 1.0f ? 1 : 0;
    }
    EXPECT_GT (atFullScale, 100) << "the boosted tone is held at full scale";
    EXPECT_GT (rmsOf (boosted.data() + boosted.size() - 2400, 2400), 0.5);
}

// A looped 1 kHz file through the output chain, read back on the loopback.
class AudioEngineChain : public AudioEngineOnVehicle
{
protected:
    void SetUp() override
    {
        AudioEngineOnVehicle::SetUp();
        ASSERT_TRUE (engine.loadPlaybackFile (wav.file.getFile()));
        ASSERT_TRUE (engine.start (AudioEngine::modeFile));
    }

    // Level in dB against the file's tone, in steady state.
    double steadyGainDb()
    {
        const auto out = recordOutput (24000);
        return dbOf (rmsOf (out.data() + 14400, 9600) / (0.25 / std::sqrt (2.0)));   // the last 0.2 s, whole cycles
    }

    TestWav wav { { velq::test::sineWave (48000, 1000.0, 48000.0, 0.25, 0.0) } };
};

TEST_F (AudioEngineChain, GraphicEqRaisesTheOneKilohertzBandBySixDecibels)
{
    std::array<float, 31> gains {};
    gains[17] = 6.0f;   // the 1 kHz band
    engine.setEq31Gains (gains);
    EXPECT_NEAR (steadyGainDb(), 0.0, 0.01);   // not enabled yet
    engine.setEq31Enabled (true);
    EXPECT_NEAR (steadyGainDb(), 6.0, 0.02);
}

TEST_F (AudioEngineChain, EveryCrossoverFamilyAndSlopeHasItsLevelAtTheCorner)
{
    // At its own corner a second-order section passes Q: the cascade gives the sum of
    // 20 log10 Q. Linkwitz-Riley is the square of a Butterworth of half the order
    // (-6.02 dB at every slope), Butterworth -3.01 dB, Bessel from its Q table.
    const double besselDb[] = { dbOf (0.5774), dbOf (0.5219 * 0.8055), dbOf (0.506 * 0.5596 * 0.7109),
                                dbOf (0.506 * 0.5596 * 0.7109 * 1.2258) };
    engine.setCrossoverEnabled (true);
    for (const int type : { 0, 1, 2 })
        for (const int slope : { 12, 24, 36, 48 })
            for (const bool highPass : { true, false })
            {
                if (highPass)
                    engine.setCrossover (1000.0f, slope, type, 0.0f, 12, 0, {});
                else
                    engine.setCrossover (0.0f, 12, 0, 1000.0f, slope, type, {});
                const double expected = type == 0 ? dbOf (0.5) : type == 1 ? dbOf (std::sqrt (0.5)) : besselDb[slope / 12 - 1];
                EXPECT_NEAR (steadyGainDb(), expected, 0.02) << "type " << type << " slope " << slope << (highPass ? " HP" : " LP");
            }
}

// Every filter the engine plays keeps its frequency when the device starts at another rate,
// with no edit in between: a 1 kHz tone at the device's own rate reads the filter's level at
// 1 kHz before and after (a peaking band its gain, a cascade its level at the corner).
TEST_F (AudioEngineOnVehicle, EveryFilterKeepsItsFrequencyWhenTheDeviceStartsAtAnotherRate)
{
    struct Case
    {
        const char* name;
        std::function<void (AudioEngine&)> set;
        double levelAt1kHzDb;
    };
    const Case cases[] = {
        { "graphic EQ 1.0k band -10.8 dB",
          [] (AudioEngine& e)
          {
              std::array<float, OutputFilters::numEqBands> gains {};
              gains[17] = -10.8f;   // the 1 kHz band
              e.setEq31Gains (gains);
              e.setEq31Enabled (true);
          },
          -10.8 },
        { "crossover high-pass 1 kHz LR 24",
          [] (AudioEngine& e)
          {
              e.setCrossover (1000.0f, 24, 0, 0.0f, 12, 0, {});
              e.setCrossoverEnabled (true);
          },
          dbOf (0.5) },
        { "crossover low-pass 1 kHz Butterworth 24",
          [] (AudioEngine& e)
          {
              e.setCrossover (0.0f, 12, 0, 1000.0f, 24, 1, {});
              e.setCrossoverEnabled (true);
          },
          dbOf (std::sqrt (0.5)) },
        { "crossover band 1 kHz -6 dB",
          [] (AudioEngine& e)
          {
              e.setCrossover (0.0f, 12, 0, 0.0f, 12, 0, { { 1000.0f, -6.0f, 2.0f } });
              e.setCrossoverEnabled (true);
          },
          -6.0 },
    };
    const std::pair<double, double> rateChanges[] = { { 48000.0, 96000.0 }, { 96000.0, 44100.0 } };

    // The level of a 1 kHz tone made at the device's rate, in steady state (the last 0.2 s of
    // 0.5 s: whole cycles at every rate).
    const auto levelAt1kHzDb = [this]
    {
        const double fs = rig->sampleRate();
        TestWav tone ({ velq::test::sineWave ((int) fs, 1000.0, fs, 0.25, 0.0) }, fs);
        EXPECT_TRUE (engine.loadPlaybackFile (tone.file.getFile()));
        EXPECT_TRUE (engine.start (AudioEngine::modeFile));
        const int n = (int) fs / 2, tail = (int) fs / 5;
        const auto out = recordOutput (n);
        engine.stop();
        return dbOf (rmsOf (out.data() + n - tail, tail) / (0.25 / std::sqrt (2.0)));
    };

    for (const auto& c : cases)
        for (const auto& [from, to] : rateChanges)
        {
            SCOPED_TRACE (std::string (c.name) + ", " + std::to_string ((int) from) + " to " + std::to_string ((int) to));
            engine.setEq31Gains ({});
            engine.setEq31Enabled (false);
            engine.setCrossover (0.0f, 12, 0, 0.0f, 12, 0, {});
            engine.setCrossoverEnabled (false);

            VirtualVehicleRig::Options options;
            options.sampleRate = from;
            rig = std::make_unique<VirtualVehicleRig> (engine.deviceManager, loopbackOnly(), options);
            c.set (engine);
            EXPECT_NEAR (levelAt1kHzDb(), c.levelAt1kHzDb, 0.02) << "at the rate it was set at";

            options.sampleRate = to;
            rig = std::make_unique<VirtualVehicleRig> (engine.deviceManager, loopbackOnly(), options);
            ASSERT_EQ (engine.getSampleRate(), to);
            EXPECT_NEAR (levelAt1kHzDb(), c.levelAt1kHzDb, 0.02) << "after the device started at another rate";
        }
}

TEST_F (AudioEngineOnVehicle, ReferenceAnalyserPublishesABinCentredSine)
{
    const int n = AudioEngine::analyserSize, bin = 341;
    const double fs = 48000.0, f = bin * fs / n;
    TestWav wav ({ velq::test::sineWave (n, f, 48000.0, 1.0, 0.0) });   // loops seamlessly: a whole number of cycles
    ASSERT_TRUE (engine.loadPlaybackFile (wav.file.getFile()));
    ASSERT_TRUE (engine.start (AudioEngine::modeFile));
    recordOutput (n + 4096);

    std::vector<float> spectrum;
    ASSERT_TRUE (engine.referenceAnalyser->getLatest (spectrum));
    ASSERT_EQ ((int) spectrum.size(), n / 2 + 1);
    // Amplitude x mean of the symmetric Hann window ((N-1)/2N) x its gain (1/sqrt(2 mean w^2)).
    const double meanW = (n - 1.0) / (2.0 * n), meanW2 = 3.0 * (n - 1.0) / (8.0 * n);
    EXPECT_NEAR (spectrum[(size_t) bin], dbOf (meanW / std::sqrt (2.0 * meanW2)), 0.01);
    EXPECT_LT (spectrum[(size_t) (bin + 40)], -100.0f);
}

TEST_F (AudioEngineOnVehicle, CallbackAllocatesNothingWhilePlaying)
{
    std::array<float, 31> gains {};
    gains[10] = 3.0f;
    engine.setEq31Gains (gains);
    engine.setEq31Enabled (true);
    engine.setCrossover (80.0f, 24, 0, 5000.0f, 48, 1, { { 1000.0f, -3.0f, 2.0f } });
    engine.setCrossoverEnabled (true);
    ASSERT_TRUE (engine.start (AudioEngine::modePinkNoise));
    rig->renderBlocks (4);   // the device manager sizes its own scratch buffer on the first block

    ScopedAllocationCounter allocations;
    rig->renderBlocks (64);
    EXPECT_EQ (allocations.count(), 0);
}

// Bands added and removed while the preview plays: each design is built on the setter's
// thread and taken by the audio thread between blocks, with nothing allocated there.
TEST_F (AudioEngineOnVehicle, ChangingTheCrossoverWhilePlayingAllocatesNothingOnTheAudioThread)
{
    engine.setCrossoverEnabled (true);
    ASSERT_TRUE (engine.start (AudioEngine::modePinkNoise));
    rig->renderBlocks (4);   // the device manager sizes its own scratch buffer on the first block

    std::vector<ParametricBand> bands;
    for (int step = 0; step < 24; ++step)
    {
        if (step < 12)
            bands.push_back ({ 100.0f * (float) (step + 1), step % 2 == 0 ? 4.0f : -4.0f, 2.0f });
        else
            bands.pop_back();
        engine.setCrossover (60.0f + (float) step, 24, step % 3, 8000.0f, 48, step % 3, bands);

        ScopedAllocationCounter allocations;
        rig->renderBlocks (2);
        EXPECT_EQ (allocations.count(), 0) << "step " << step;
    }
    const auto out = recordOutput (4096);
    EXPECT_GT (rmsOf (out.data(), (int) out.size()), 0.01);
}

// A file whose data chunk claims ten times what it holds plays what it holds, in a loop, and
// says so; cut short while it plays, it loops over what is left (never silence) and says that.
TEST_F (AudioEngineOnVehicle, AFileHoldingLessThanItClaimsPlaysWhatItHoldsAndSaysSo)
{
    const auto signal = velq::test::sineWave (24000, 700.0, 48000.0, 0.5, 0.2);
    const auto dataBytes = signal.size() * sizeof (float);
    juce::TemporaryFile file (".wav");
    const auto bytes = velq::test::wavBytes (3, 1, 48000, 32, signal.data(), dataBytes, 10 * (juce::int64) dataBytes);
    ASSERT_TRUE (file.getFile().replaceWithData (bytes.getData(), bytes.getSize()));

    ASSERT_TRUE (engine.loadPlaybackFile (file.getFile()));
    EXPECT_DOUBLE_EQ (engine.getPlaybackLength(), 0.5);
    EXPECT_EQ (engine.getPlaybackNotice(), PlaybackFile::shorterThanClaimedNotice (24000, 48000.0));
    ASSERT_TRUE (engine.start (AudioEngine::modeFile));
    const auto looped = recordOutput (3 * 24000);
    EXPECT_EQ (countFollowing (looped, [&] (int i) { return signal[(size_t) (i % 24000)]; }), (int) looped.size());
    EXPECT_FALSE (engine.playbackEndedEarly());

    ASSERT_EQ (::truncate (file.getFile().getFullPathName().toRawUTF8(), 44 + 6000 * 4), 0);
    const auto cut = recordOutput (48000);
    for (int at = 0; at + 2400 <= (int) cut.size(); at += 2400)
        EXPECT_GT (rmsOf (cut.data() + at, 2400), 0.3) << "silence at " << at;
    EXPECT_TRUE (engine.playbackEndedEarly());
    EXPECT_DOUBLE_EQ (engine.getPlaybackLength(), 0.125);
    EXPECT_EQ (engine.getPlaybackNotice(), PlaybackFile::endedEarlyNotice (6000, 48000.0));
    EXPECT_TRUE (engine.isPlaying());
}

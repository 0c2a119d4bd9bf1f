#include "core/TransferFunctionEngine.h"
#include "support/AllocationCounter.h"
#include "support/Polling.h"

#include <juce_dsp/juce_dsp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <random>
#include <thread>

namespace
{
constexpr double pi = 3.14159265358979323846;
using Params = TransferFunctionEngine::Params;
using Results = TransferFunctionEngine::Results;

std::vector<float> whiteNoise (size_t n, unsigned seed, float rms = 1.0f)
{
    std::mt19937 rng (seed);
    std::normal_distribution<float> d (0.0f, rms);
    std::vector<float> x (n);
    for (auto& v : x)
        v = d (rng);
    return x;
}

// x delayed by 'delay' samples (any fraction) as a periodic signal: every frame taken from it is
// an exact delayed copy of the same frame of x.
std::vector<float> circularDelay (const std::vector<float>& x, double delay)
{
    const int n = (int) x.size();
    const juce::dsp::FFT fft ((int) std::lround (std::log2 (n)));
    std::vector<float> buf ((size_t) n * 2, 0.0f);
    std::copy (x.begin(), x.end(), buf.begin());
    fft.performRealOnlyForwardTransform (buf.data(), true);
    for (int k = 0; k <= n / 2; ++k)
    {
        const std::complex<float> X (buf[(size_t) (2 * k)], buf[(size_t) (2 * k + 1)]);
        const double phase = -2.0 * pi * k * delay / n;
        auto Y = X * std::complex<float> ((float) std::cos (phase), (float) std::sin (phase));
        if (k == n / 2)
            Y = std::complex<float> (Y.real(), 0.0f);
        buf[(size_t) (2 * k)] = Y.real();
        buf[(size_t) (2 * k + 1)] = Y.imag();
    }
    fft.performRealOnlyInverseTransform (buf.data());
    return { buf.begin(), buf.begin() + n };
}

// Peaking EQ section (gain dB at f0, quality q): coefficients and closed-form magnitude.
struct Peaking
{
    double b0, b1, b2, a1, a2;

    Peaking (double f0, double gainDb, double q, double sr)
    {
        const double A = std::pow (10.0, gainDb / 40.0), w0 = 2.0 * pi * f0 / sr, alpha = std::sin (w0) / (2.0 * q);
        const double a0 = 1.0 + alpha / A;
        b0 = (1.0 + alpha * A) / a0;
        b1 = -2.0 * std::cos (w0) / a0;
        b2 = (1.0 - alpha * A) / a0;
        a1 = -2.0 * std::cos (w0) / a0;
        a2 = (1.0 - alpha / A) / a0;
    }

    double magnitudeDb (double f, double sr) const
    {
        const auto z = std::polar (1.0, -2.0 * pi * f / sr);
        return 20.0 * std::log10 (std::abs ((b0 + b1 * z + b2 * z * z) / (1.0 + a1 * z + a2 * z * z)));
    }

    std::vector<float> process (const std::vector<float>& x) const
    {
        std::vector<float> y (x.size());
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        for (size_t i = 0; i < x.size(); ++i)
        {
            const double v = b0 * x[i] + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
            x2 = x1; x1 = x[i]; y2 = y1; y1 = v;
            y[i] = (float) v;
        }
        return y;
    }
};

Params makeParams (int order, float alpha, int minFrames)
{
    Params p;
    p.fftOrder = order;
    p.alpha = alpha;
    p.minFrames = minFrames;
    return p;
}

// Feeds frames of n samples every n/2 samples from 'start', as the worker takes them.
bool runFrames (TransferFunctionEngine::Analyser& a, const std::vector<float>& x, const std::vector<float>& y,
                const Params& p, double sr, int frames, Results& out, size_t start = 0)
{
    const size_t n = (size_t) 1 << p.fftOrder.load();
    bool published = false;
    for (int f = 0; f < frames; ++f)
    {
        const size_t at = start + (size_t) f * n / 2;
        published = a.processFrame (x.data() + at, y.data() + at, p, sr, out);
    }
    return published;
}

// Pushes x[from..to) and y[from..to) in blocks, letting the worker catch up every eight
// blocks, so that it never falls a ring behind however busy the machine is.
void push (TransferFunctionEngine& e, const std::vector<float>& x, const std::vector<float>& y, size_t from, size_t to,
           int block = 512)
{
    for (size_t i = from; i < to; i += (size_t) block)
    {
        const int count = (int) std::min ((size_t) block, to - i);
        e.pushSamples (x.data() + i, y.data() + i, count);
        if ((i / (size_t) block) % 8 == 7)
            EXPECT_TRUE (velq::test::waitUntil ([&e] { return e.hasCaughtUp(); })) << "the worker hung";
    }
}

// Feeds the periodic signals x and y round and round, as an audio callback would, until the
// engine publishes a result (the bound only ends a hang).
bool pushUntilResult (TransferFunctionEngine& e, const std::vector<float>& x, const std::vector<float>& y)
{
    const size_t block = 2048;
    size_t at = 0;
    return velq::test::waitUntil ([&] { return e.hasNewResults(); }, [&]
    {
        push (e, x, y, at, std::min (at + block, x.size()));
        at = (at + block) % x.size();
    });
}

// In-place radix-2 transform in double (sign -1 forward, +1 inverse, unscaled).
void transformInDouble (std::vector<std::complex<double>>& a, int sign)
{
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i)
    {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap (a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1)
    {
        const double angle = sign * 2.0 * pi / (double) len;
        for (size_t i = 0; i < n; i += len)
            for (size_t k = 0; k < len / 2; ++k)
            {
                const auto w = std::polar (1.0, angle * (double) k);
                const auto u = a[i + k], v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
            }
    }
}

// The frame's arithmetic written out in double, without shortcuts: averaged spectra, H1, phase,
// level, coherence, group delay and the full periodic impulse response of the frame.
struct DoubleReference
{
    std::vector<double> cr, ci, ar, am;
    int frames = 0;

    std::vector<double> magnitudeDb, phaseDeg, coherence, groupDelayMs, impulse;

    void add (const float* x, const float* y, int n, int D, int windowType, double alpha)
    {
        const int bins = n / 2 + 1;
        std::vector<std::complex<double>> X ((size_t) n), Y ((size_t) n);
        for (int j = 0; j < n; ++j)
        {
            const double w = TransferFunctionEngine::Analyser::windowValue (windowType, j, n);
            X[(size_t) j] = j >= D ? w * x[j - D] : 0.0;
            Y[(size_t) j] = w * y[j];
        }
        transformInDouble (X, -1);
        transformInDouble (Y, -1);
        if (frames == 0)
            cr = ci = ar = am = std::vector<double> ((size_t) bins, 0.0);
        const double e = frames < 2 ? 1.0 / (frames + 1) : 1.0 - alpha;
        for (size_t k = 0; k < (size_t) bins; ++k)
        {
            const auto g = std::conj (X[k]) * Y[k];
            cr[k] = (1.0 - e) * cr[k] + e * g.real();
            ci[k] = (1.0 - e) * ci[k] + e * g.imag();
            ar[k] = (1.0 - e) * ar[k] + e * std::norm (X[k]);
            am[k] = (1.0 - e) * am[k] + e * std::norm (Y[k]);
        }
        ++frames;
    }

    void finish (int n, double sr)
    {
        const size_t bins = cr.size(), half = bins - 1;
        magnitudeDb.assign (bins, 0.0);
        phaseDeg = coherence = groupDelayMs = magnitudeDb;
        std::vector<std::complex<double>> z ((size_t) n, 0.0);
        for (size_t k = 0; k < bins; ++k)
        {
            const std::complex<double> h (cr[k] / (ar[k] + 1e-20), ci[k] / (ar[k] + 1e-20));
            magnitudeDb[k] = 20.0 * std::log10 (std::abs (h) + 1e-10);
            phaseDeg[k] = std::atan2 (h.imag(), h.real()) * 180.0 / pi;
            coherence[k] = std::clamp ((cr[k] * cr[k] + ci[k] * ci[k]) / (ar[k] * am[k] + 1e-20), 0.0, 1.0);
            z[k] = coherence[k] * coherence[k] * h;
            if (k > 0 && k < half)
                z[(size_t) n - k] = std::conj (z[k]);
        }
        const double deltaF = (sr / 2.0) / (double) bins;
        for (size_t k = 1; k < half; ++k)
        {
            double d = phaseDeg[k + 1] - phaseDeg[k - 1];
            d = d > 180.0 ? d - 360.0 : (d < -180.0 ? d + 360.0 : d);
            groupDelayMs[k] = -(d * pi / 180.0) / (4.0 * pi * deltaF) * 1000.0;
        }
        groupDelayMs[0] = groupDelayMs[1];
        groupDelayMs[half] = groupDelayMs[half - 1];
        transformInDouble (z, 1);
        impulse.resize ((size_t) n);
        for (int i = 0; i < n; ++i)
            impulse[(size_t) i] = z[(size_t) i].real();
    }
};

// Difference of two angles in degrees, brought into -180..180.
double angleDifference (double a, double b)
{
    return std::remainder (a - b, 360.0);
}
} // namespace

TEST (TransferFunctionEngineTest, FilterDelayAndPolarityAreRecovered)
{
    struct Case { double sr; float gain; };
    for (const auto c : { Case { 44100.0, 0.5f }, Case { 48000.0, 0.5f }, Case { 48000.0, -0.5f } })
    {
        SCOPED_TRACE (testing::Message() << c.sr << " Hz, gain " << c.gain);
        const double sr = c.sr;
        const Peaking eq (1000.0, 6.0, 1.0, sr);
        const auto x = whiteNoise ((size_t) (12 * sr), 1);
        auto y = eq.process (x);
        for (auto& v : y)
            v *= c.gain;
        std::vector<float> delayed (y.size(), 0.0f);
        std::copy (y.begin(), y.end() - 100, delayed.begin() + 100);

        TransferFunctionEngine::Analyser a;
        Results r;
        const auto p = makeParams (14, 0.85f, 20);
        ASSERT_TRUE (runFrames (a, x, delayed, p, sr, 25, r, (size_t) sr));
        EXPECT_EQ (a.getDelaySamples(), 100);   // GCC-PHAT, whatever the polarity
        EXPECT_FLOAT_EQ (r.delayMs, (float) (100 * 1000.0 / sr));
        EXPECT_EQ (r.peakIndex, 0.0f);
        // The taper leaves a peak at the very start alone; its sign is the path's polarity.
        EXPECT_FLOAT_EQ (r.impulse[0], c.gain > 0.0f ? 1.0f : -1.0f);
        ASSERT_EQ (r.magnitudeDb.size(), 8193u);

        int checked = 0;
        for (size_t k = 10; k < r.magnitudeDb.size() - 50; ++k)
        {
            EXPECT_GT (r.coherence[k], 0.98f) << k;
            if (r.coherence[k] < 0.95f)
                continue;
            const double f = k * sr / 16384.0;
            EXPECT_NEAR (r.magnitudeDb[k], eq.magnitudeDb (f, sr) + 20.0 * std::log10 (std::abs (c.gain)), 0.5) << f;
            ++checked;
        }
        EXPECT_GT (checked, 7000);
    }
}

TEST (TransferFunctionEngineTest, CoherenceFallsWithAddedNoise)
{
    // Flat path with uncorrelated noise of variance s^2 on a unit-variance reference: coherence 1 / (1 + s^2).
    const double sr = 48000.0;
    const auto x = whiteNoise ((size_t) (12 * sr), 2);
    double previous = 2.0;
    for (const float s : { 0.0f, 0.3f, 1.0f, 2.0f })
    {
        SCOPED_TRACE (s);
        const auto noise = whiteNoise (x.size(), 3, s);
        std::vector<float> y (x.size(), 0.0f);
        for (size_t i = 37; i < y.size(); ++i)
            y[i] = x[i - 37] + (s > 0.0f ? noise[i] : 0.0f);

        TransferFunctionEngine::Analyser a;
        Results r;
        ASSERT_TRUE (runFrames (a, x, y, makeParams (13, 0.95f, 20), sr, 120, r));
        EXPECT_EQ (a.getDelaySamples(), 37);
        double mean = 0.0;
        for (size_t k = 5; k < r.coherence.size() - 5; ++k)
            mean += r.coherence[k];
        mean /= (double) (r.coherence.size() - 10);
        EXPECT_NEAR (mean, 1.0 / (1.0 + s * s), s == 0.0f ? 0.001 : 0.05);
        EXPECT_LT (mean, previous);
        previous = mean;
    }
}

TEST (TransferFunctionEngineTest, AveragingWeightsAreOneHalfThenOneMinusAlpha)
{
    // The same reference frame each time and y = g x: H1 is the weighted mean of the gains.
    const int n = 1 << 12;
    const auto x = whiteNoise ((size_t) n, 4);
    TransferFunctionEngine::Analyser a;
    Results r;
    const auto p = makeParams (12, 0.85f, 1);
    double expected = 0.0;
    const double gains[] = { 1.0, 3.0, 5.0, 7.0, 9.0 };
    for (int f = 0; f < 5; ++f)
    {
        std::vector<float> y (x);
        for (auto& v : y)
            v *= (float) gains[f];
        const double e = f == 0 ? 1.0 : (f == 1 ? 0.5 : 0.15);
        expected = (1.0 - e) * expected + e * gains[f];
        ASSERT_TRUE (a.processFrame (x.data(), y.data(), p, 48000.0, r));
        EXPECT_NEAR (r.magnitudeDb[100], 20.0 * std::log10 (expected), 1e-3) << f;
    }

    // A change of frame length restarts the averages but keeps the delay estimate.
    const int delay = a.getDelaySamples();
    const auto longer = whiteNoise ((size_t) n * 2, 5);
    ASSERT_TRUE (a.processFrame (longer.data(), longer.data(), makeParams (13, 0.85f, 1), 48000.0, r));
    EXPECT_EQ (a.getFrameCount(), 1);
    EXPECT_EQ (a.getDelaySamples(), delay);
    EXPECT_NEAR (r.magnitudeDb[100], 0.0f, 1e-3);
}

TEST (TransferFunctionEngineTest, ResidualDelayShowsInPeakAndGroupDelay)
{
    // The delay is estimated once (0 here); a path that then moves by 3.4 samples shows as an
    // impulse peak at 3.4 (nearest sample 3), and as a group delay of 3.4 samples.
    const double sr = 48000.0;
    const int n = 1 << 14;
    const int frames = 80;
    const auto x = whiteNoise ((size_t) n * 64, 6);   // a power of two, for the circular delay
    const auto moved = circularDelay (x, 3.4);
    TransferFunctionEngine::Analyser a;
    Results r;
    const auto p = makeParams (14, 0.9f, 1);
    ASSERT_TRUE (a.processFrame (x.data(), x.data(), p, sr, r));
    EXPECT_EQ (a.getDelaySamples(), 0);
    EXPECT_EQ (r.peakIndex, 0.0f);
    EXPECT_FLOAT_EQ (r.impulse[0], 1.0f);

    for (int f = 1; f < frames; ++f)
        ASSERT_TRUE (a.processFrame (x.data() + f * n / 2, moved.data() + f * n / 2, p, sr, r));

    EXPECT_EQ (a.getDelaySamples(), 0);
    EXPECT_FLOAT_EQ (r.delayMs, (float) (3 * 1000.0 / sr));
    EXPECT_EQ (r.peakIndex, 3.0f);
    EXPECT_FLOAT_EQ (std::abs (r.impulse[3]), 1.0f);

    // The sub-sample peak of the band-limited impulse is the path's 3.4 samples (a parabola
    // through the three samples around it would read 3.2).
    EXPECT_NEAR (r.peakMs, 3.4 * 1000.0 / sr, 0.01 * 1000.0 / sr);

    const size_t half = r.groupDelayMs.size() - 1;
    EXPECT_EQ (r.groupDelayMs[0], r.groupDelayMs[1]);
    EXPECT_EQ (r.groupDelayMs[half], r.groupDelayMs[half - 1]);
    double mean = 0.0;
    int count = 0;
    for (size_t k = 50; k < half - 50; ++k, ++count)
        mean += r.groupDelayMs[k];
    EXPECT_NEAR (mean / count, 3.4 * 1000.0 / sr, 0.02 * 1000.0 / sr);
}

// Once the delay estimate has aligned the frames, what is left of a path is a fraction of a
// sample either way: the peak sits at the frame's first sample (or its last, for a path
// shorter than the estimate) and its sub-sample position still comes out, so that the phase
// can be corrected by it.
TEST (TransferFunctionEngineTest, FractionalResidualAtTheFrameStartIsRefined)
{
    const double sr = 48000.0;
    const int n = 1 << 14;
    const auto x = whiteNoise ((size_t) n * 16, 9);
    for (const double residual : { 0.3, 0.5, -0.3, -0.7, 0.0 })
    {
        SCOPED_TRACE (residual);
        const auto moved = circularDelay (x, residual);
        TransferFunctionEngine::Analyser a;
        Results r;
        const auto p = makeParams (14, 0.5f, 1);
        ASSERT_TRUE (a.processFrame (x.data(), x.data(), p, sr, r));
        for (int f = 1; f < 12; ++f)
            ASSERT_TRUE (a.processFrame (x.data() + f * n / 2, moved.data() + f * n / 2, p, sr, r));
        EXPECT_NEAR (r.peakMs * sr / 1000.0, residual, 0.02);   // the shared peak finder's accuracy for full-band signals
        EXPECT_LE (std::abs (r.delayMs * sr / 1000.0 - residual), 0.5 + 1.0e-3);   // the nearest whole sample
    }
}

TEST (TransferFunctionEngineTest, ImpulseWindowTaperAndNormalisation)
{
    // A path delayed by 300 samples more than the estimate: a peak well inside the frame, with
    // pre samples before it, faded in and out, and the peak itself untouched at 1.
    const double sr = 48000.0;
    const int n = 1 << 14;
    const auto x = whiteNoise ((size_t) n * 4, 8);
    const auto moved = circularDelay (x, 300.0);
    TransferFunctionEngine::Analyser a;
    Results r;
    auto p = makeParams (14, 0.0f, 1);
    p.preMs = 2.0f;     // 96 samples
    p.postMs = 40.0f;   // 1920 samples
    ASSERT_TRUE (a.processFrame (x.data(), x.data(), p, sr, r));
    for (const size_t at : { (size_t) n / 2, (size_t) n })
        ASSERT_TRUE (a.processFrame (x.data() + at, moved.data() + at, p, sr, r));

    ASSERT_EQ (r.impulse.size(), 96u + 1920u);
    EXPECT_EQ (r.peakIndex, 96.0f);
    EXPECT_FLOAT_EQ (r.impulse[96], 1.0f);
    EXPECT_EQ (r.impulse[0], 0.0f);   // the fade-in starts at 0
    EXPECT_FLOAT_EQ (r.delayMs, (float) (300 * 1000.0 / sr));
    EXPECT_NEAR (r.peakMs, 300 * 1000.0 / sr, 1e-4);
}

TEST (TransferFunctionEngineTest, WindowsAndDelayEstimate)
{
    struct Case { int type; double at0, atQuarter, atHalf; };
    const Case cases[] = { { 0, 0.0, 0.5, 1.0 }, { 1, 0.08, 0.54, 1.0 }, { 2, 0.0, 0.34, 1.0 }, { 3, 1.0, 1.0, 1.0 }, { 7, 0.0, 0.5, 1.0 } };
    for (const auto& c : cases)
    {
        EXPECT_NEAR (TransferFunctionEngine::Analyser::windowValue (c.type, 0, 1024), c.at0, 1e-6) << c.type;
        EXPECT_NEAR (TransferFunctionEngine::Analyser::windowValue (c.type, 256, 1024), c.atQuarter, 1e-6) << c.type;
        EXPECT_NEAR (TransferFunctionEngine::Analyser::windowValue (c.type, 512, 1024), c.atHalf, 1e-6) << c.type;
    }

    const auto x = whiteNoise (8192, 9);
    std::vector<float> y (x.size(), 0.0f);
    std::copy (x.begin(), x.end() - 250, y.begin() + 250);
    EXPECT_EQ (TransferFunctionEngine::Analyser::estimateDelay (x.data(), y.data(), 8192, 48000.0), 250);
    EXPECT_EQ (TransferFunctionEngine::Analyser::estimateDelay (x.data(), y.data(), 256, 48000.0), 0);
    const std::vector<float> silence (8192, 0.0f);
    EXPECT_EQ (TransferFunctionEngine::Analyser::estimateDelay (silence.data(), silence.data(), 8192, 48000.0), 0);
}

// Everything a frame publishes agrees, within float precision, with the same arithmetic done in
// double: a filtered path with noise, its delay fixed by the first frame and then moved (a longer
// path, the same, a shorter one), through each window.
TEST (TransferFunctionEngineTest, FrameMatchesTheArithmeticInDouble)
{
    struct Case { double sr; int order; int window; int estimatedDelay; int pathDelay; float noise; };
    const Case cases[] = { { 48000.0, 12, 0, 0, 300, 0.3f }, { 44100.0, 13, 2, 40, 40, 1.0f },
                           { 48000.0, 12, 3, 120, 100, 0.1f }, { 96000.0, 12, 1, 7, 57, 0.5f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.sr << " Hz, 2^" << c.order << ", window " << c.window << ", delay "
                                         << c.estimatedDelay << " then " << c.pathDelay);
        const int n = 1 << c.order, half = n / 2;
        const int frames = 9;
        const size_t length = (size_t) n * (frames + 2);
        const auto x = whiteNoise (length, 31);
        const Peaking eq (2000.0, -9.0, 2.0, c.sr);
        const auto filtered = eq.process (x);
        const auto noise = whiteNoise (length, 32, c.noise);
        const auto delayed = [&] (int delay)
        {
            std::vector<float> y (length, 0.0f);
            for (size_t i = (size_t) delay; i < length; ++i)
                y[i] = filtered[i - (size_t) delay] + noise[i];
            return y;
        };
        const auto first = delayed (c.estimatedDelay), later = delayed (c.pathDelay);

        auto p = makeParams (c.order, 0.7f, 1);
        p.window = c.window;
        TransferFunctionEngine::Analyser a;
        Results r;
        DoubleReference reference;
        for (int f = 0; f < frames; ++f)
        {
            const size_t at = (size_t) n + (size_t) f * (size_t) half;
            const float* y = (f == 0 ? first : later).data() + at;
            ASSERT_TRUE (a.processFrame (x.data() + at, y, p, c.sr, r));
            reference.add (x.data() + at, y, n, a.getDelaySamples(), c.window, 0.7);
        }
        ASSERT_EQ (a.getDelaySamples(), c.estimatedDelay);
        reference.finish (n, c.sr);

        ASSERT_EQ (r.magnitudeDb.size(), (size_t) half + 1);
        ASSERT_EQ (r.phaseDeg.size(), (size_t) half + 1);
        ASSERT_EQ (r.coherence.size(), (size_t) half + 1);
        ASSERT_EQ (r.groupDelayMs.size(), (size_t) half + 1);
        double worstLevel = 0.0, worstPhase = 0.0, worstCoherence = 0.0, worstGroupDelay = 0.0;
        for (size_t k = 0; k <= (size_t) half; ++k)
        {
            worstLevel = std::max (worstLevel, std::abs (r.magnitudeDb[k] - reference.magnitudeDb[k]));
            worstPhase = std::max (worstPhase, std::abs (angleDifference (r.phaseDeg[k], reference.phaseDeg[k])));
            worstCoherence = std::max (worstCoherence, std::abs (r.coherence[k] - reference.coherence[k]));
            EXPECT_GE (r.phaseDeg[k], -180.0f);
            EXPECT_LE (r.phaseDeg[k], 180.0f);
            EXPECT_GE (r.coherence[k], 0.0f);
            EXPECT_LE (r.coherence[k], 1.0f);
            // The group delay as the phase step over two bins it stands for, in degrees: where
            // the phase wraps, a step of nearly 360 degrees may come out on either side.
            const double degreesPerMs = 720.0 * (c.sr / 2.0) / (double) (half + 1) / 1000.0;
            worstGroupDelay = std::max (worstGroupDelay, std::abs (angleDifference (r.groupDelayMs[k] * degreesPerMs,
                                                                                    reference.groupDelayMs[k] * degreesPerMs)));
        }
        EXPECT_LT (worstLevel, 2e-3);        // dB
        EXPECT_LT (worstPhase, 0.01);        // degrees
        EXPECT_LT (worstCoherence, 1e-4);
        EXPECT_LT (worstGroupDelay, 0.02);   // degrees of phase step

        // The impulse: the reference's largest sample is the published peak; between the fades
        // the published samples are the reference's, scaled to that peak.
        const auto& h = reference.impulse;
        int peak = 0;
        for (int i = 1; i < n; ++i)
            if (std::abs (h[(size_t) i]) > std::abs (h[(size_t) peak]))
                peak = i;
        const int lag = peak > half ? peak - n : peak;
        EXPECT_EQ (lag, c.pathDelay - c.estimatedDelay);
        EXPECT_FLOAT_EQ (r.delayMs, (float) ((lag + c.estimatedDelay) * 1000.0 / c.sr));
        const int q = (int) r.peakIndex;
        const int len = (int) r.impulse.size();
        const double scale = 1.0 / std::abs (h[(size_t) peak]);
        double worstImpulse = 0.0;
        for (int i = len / 8; i < len - len / 4; ++i)
            worstImpulse = std::max (worstImpulse, std::abs (r.impulse[(size_t) i] - h[(size_t) (((peak - q + i) % n + n) % n)] * scale));
        EXPECT_LT (worstImpulse, 1e-5);
        EXPECT_FLOAT_EQ (std::abs (r.impulse[(size_t) q]), 1.0f);
    }
}

// Once the averages and the published result have their sizes, a frame allocates nothing.
TEST (TransferFunctionEngineTest, AFrameAllocatesNothing)
{
    const double sr = 48000.0;
    const int n = 1 << 13;
    const auto x = whiteNoise ((size_t) n * 8, 41);
    auto y = Peaking (1000.0, 6.0, 1.0, sr).process (x);
    TransferFunctionEngine::Analyser a;
    Results r;
    const auto p = makeParams (13, 0.9f, 1);
    ASSERT_TRUE (a.processFrame (x.data(), y.data(), p, sr, r));   // delay estimate, buffers, result sizes
    for (int f = 1; f < 10; ++f)
    {
        const size_t at = (size_t) f * (size_t) n / 2;
        ScopedAllocationCounter allocations;
        ASSERT_TRUE (a.processFrame (x.data() + at, y.data() + at, p, sr, r));
        EXPECT_EQ (allocations.count(), 0) << f;
    }
}

//==============================================================================
TEST (TransferFunctionEngineTest, NothingIsPublishedWhileCaptureIsOffOrTooFewFrames)
{
    const auto x = whiteNoise (1 << 16, 10);
    {
        TransferFunctionEngine e;
        e.params = makeParams (12, 0.9f, 1);
        push (e, x, x, 0, x.size());
        ASSERT_TRUE (velq::test::waitUntil ([&] { return e.hasCaughtUp(); }));
        EXPECT_FALSE (e.hasNewResults());
        Results r;
        e.getResults (r);
        EXPECT_FALSE (r.valid);
    }
    {
        // 1.25 N + 3 N/2 samples allow at most four frames: one short of minFrames.
        TransferFunctionEngine e;
        e.params = makeParams (12, 0.9f, 5);
        e.captureEnabled = true;
        const size_t n = 4096;
        push (e, x, x, 0, n + n / 4 + 3 * n / 2, 256);
        ASSERT_TRUE (velq::test::waitUntil ([&] { return e.hasCaughtUp(); }));
        EXPECT_FALSE (e.hasNewResults());
    }
}

TEST (TransferFunctionEngineTest, WorkerPublishesDelayAndResponse)
{
    const double sr = 44100.0;
    const auto x = whiteNoise ((size_t) 1 << 18, 11);
    auto y = circularDelay (x, 100.0);
    for (auto& v : y)
        v *= -0.5f;

    TransferFunctionEngine e;
    e.sampleRate = sr;
    e.params = makeParams (14, 0.85f, 5);
    e.captureEnabled = true;
    ASSERT_TRUE (pushUntilResult (e, x, y));
    Results r;
    e.getResults (r);
    EXPECT_FALSE (e.hasNewResults());
    ASSERT_TRUE (r.valid);
    EXPECT_EQ (r.sampleRate, sr);
    EXPECT_FLOAT_EQ (r.delayMs, (float) (100 * 1000.0 / sr));
    EXPECT_EQ (r.peakIndex, 0.0f);
    EXPECT_FLOAT_EQ (r.impulse[0], -1.0f);
    EXPECT_NEAR (r.magnitudeDb[1000], -6.02f, 0.1f);
    EXPECT_NEAR (std::abs (r.phaseDeg[1000]), 180.0f, 1.0f);
    EXPECT_GT (r.coherence[1000], 0.99f);
}

TEST (TransferFunctionEngineTest, ResetFromAnotherThreadRestartsTheMeasurement)
{
    // Each round the path's delay changes at the moment of the reset; every result published after
    // the reset must show the new delay, and until then the old result stays readable.
    const double sr = 48000.0;
    const auto x = whiteNoise ((size_t) 1 << 18, 12);
    TransferFunctionEngine e;
    e.params = makeParams (13, 0.5f, 3);
    e.captureEnabled = true;

    std::atomic<bool> stop { false };
    std::thread tweaker ([&]
    {
        // The owner's thread writes the settings while the worker runs.
        for (int i = 0; ! stop.load(); ++i)
        {
            e.params.alpha = (i % 2) ? 0.5f : 0.6f;
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }
    });

    float previousDelay = -1.0f;
    for (const int delay : { 100, 250, 40, 1000 })
    {
        SCOPED_TRACE (delay);
        const auto y = circularDelay (x, delay);

        std::thread resetter ([&] { e.reset(); });
        resetter.join();
        EXPECT_FALSE (e.hasNewResults());
        Results old;
        e.getResults (old);
        if (previousDelay >= 0.0f)
        {
            EXPECT_FLOAT_EQ (old.delayMs, previousDelay);
        }

        ASSERT_TRUE (pushUntilResult (e, x, y));
        Results r;
        e.getResults (r);
        EXPECT_FLOAT_EQ (r.delayMs, (float) (delay * 1000.0 / sr));
        previousDelay = r.delayMs;
    }
    stop = true;
    tweaker.join();
}

TEST (TransferFunctionEngineTest, FrameLengthIsClampedToTheSupportedRange)
{
    struct Case { int order; size_t bins; };
    const auto x = whiteNoise ((size_t) 1 << 18, 13);
    for (const auto c : { Case { 30, (1u << 17) / 2 + 1 }, Case { 2, (1u << 8) / 2 + 1 }, Case { -5, (1u << 8) / 2 + 1 } })
    {
        SCOPED_TRACE (c.order);
        TransferFunctionEngine e;
        e.params = makeParams (c.order, 0.5f, 1);
        e.captureEnabled = true;
        ASSERT_TRUE (pushUntilResult (e, x, x));
        Results r;
        e.getResults (r);
        EXPECT_EQ (r.magnitudeDb.size(), c.bins);
    }
}

TEST (TransferFunctionEngineTest, DestroyedRightAfterConstruction)
{
    for (int i = 0; i < 50; ++i)
        TransferFunctionEngine e;
}

// A delay estimated a sample late puts the peak at the very end of the aligned frame: that is a
// lag of -1, not of a whole frame, and the published impulse still peaks with its pre-roll.
TEST (TransferFunctionEngineTest, ADelayEstimatedLateCountsAsANegativeLag)
{
    const double sr = 48000.0;
    const int order = 12, n = 1 << order;
    TransferFunctionEngine::Params p;
    p.fftOrder = order;
    p.minFrames = 1;
    p.alpha = 0.0f;   // from the third frame on, the newest frame alone
    // The first frame (y late by 301) fixes D = 301; the later ones are late by 300.
    juce::Random random (3);
    std::vector<float> x ((size_t) n + 400), y ((size_t) n + 400, 0.0f);
    for (auto& v : x)
        v = random.nextFloat() * 2.0f - 1.0f;
    for (size_t i = 300; i < y.size(); ++i)
        y[i] = x[i - 300];
    std::vector<float> late ((size_t) n, 0.0f);
    for (int i = 301; i < n; ++i)
        late[(size_t) i] = x[(size_t) (i - 301)];

    TransferFunctionEngine::Analyser analyser;
    TransferFunctionEngine::Results r;
    ASSERT_EQ (TransferFunctionEngine::Analyser::estimateDelay (x.data(), late.data(), n, sr), 301);
    analyser.processFrame (x.data(), late.data(), p, sr, r);   // fixes D = 301
    ASSERT_EQ (analyser.getDelaySamples(), 301);
    analyser.processFrame (x.data(), y.data(), p, sr, r);
    ASSERT_TRUE (analyser.processFrame (x.data(), y.data(), p, sr, r));
    EXPECT_NEAR (r.delayMs * sr / 1000.0, 300.0, 0.5);
    EXPECT_NEAR (r.peakMs * sr / 1000.0, -1.0, 0.05);
    const int pre = (int) (p.preMs.load() * sr / 1000.0);
    EXPECT_EQ (r.peakIndex, (float) pre);
    EXPECT_NEAR (std::abs (r.impulse[(size_t) pre]), 1.0f, 1e-6f);
}

// A device round trip of up to 0.3 s is found at every rate, from one frame of any length:
// the estimate reaches back over everything since the reset, and the frames align with it.
TEST (TransferFunctionEngineTest, RoundTripsUpToThreeTenthsOfASecondAreFound)
{
    struct Case { double sr; int order; double seconds; };
    const Case cases[] = { { 48000.0, 14, 0.1 }, { 48000.0, 14, 0.25 }, { 44100.0, 12, 0.25 },
                           { 96000.0, 14, 0.299 }, { 192000.0, 16, 0.25 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.sr << " Hz, 2^" << c.order << ", " << c.seconds << " s");
        const int delay = (int) std::lround (c.seconds * c.sr);
        const auto x = whiteNoise ((size_t) 1 << 18, 21);
        auto y = circularDelay (x, delay);
        for (auto& v : y)
            v *= 0.5f;

        // The estimate alone, on a stretch a third longer than the round trip.
        const int stretch = delay + delay / 3 + 64;
        EXPECT_EQ (TransferFunctionEngine::Analyser::estimateDelay (x.data(), y.data(), stretch, c.sr), delay);

        TransferFunctionEngine e;
        e.sampleRate = c.sr;
        e.params = makeParams (c.order, 0.5f, 4);
        e.captureEnabled = true;
        ASSERT_TRUE (pushUntilResult (e, x, y));
        Results r;
        e.getResults (r);
        EXPECT_FLOAT_EQ (r.delayMs, (float) (delay * 1000.0 / c.sr));
        EXPECT_NEAR (r.magnitudeDb[r.magnitudeDb.size() / 4], -6.02f, 0.1f);
        EXPECT_GT (r.coherence[r.coherence.size() / 4], 0.99f);
    }
}

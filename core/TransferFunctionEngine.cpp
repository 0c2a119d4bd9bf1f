#include "core/TransferFunctionEngine.h"


#include "core/DspCommon.h"
#include "core/RealFft.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <complex>

namespace
{
constexpr auto relaxed = std::memory_order_relaxed;
constexpr uint32_t ringMask = TransferFunctionEngine::ringSize - 1;

int clampedOrder (int order) noexcept
{
    return juce::jlimit (TransferFunctionEngine::minOrder, TransferFunctionEngine::maxOrder, order);
}

// Samples each side of the largest one on which the impulse's peak is read.
constexpr int peakWindow = 48;

// The per-bin passes below are plain loops over arrays without branches, so that they vectorise
// (this file is compiled without trapping maths, which lets the selects become masks).

// out[j] = window[j] in[j] for j = 0 .. count - 1.
VELQ_WIDE_LOOPS
void applyWindow (const float* __restrict window, const float* __restrict in, int count, float* __restrict out) noexcept
{
    for (int j = 0; j < count; ++j)
        out[j] = window[j] * in[j];
}

// Each average becomes (1 - e) old + e new, in double.
VELQ_WIDE_LOOPS
void accumulate (const std::complex<float>* X, const std::complex<float>* Y, double e, int bins,
                 double* __restrict cr, double* __restrict ci, double* __restrict ar, double* __restrict am) noexcept
{
    const auto* x = reinterpret_cast<const float*> (X);
    const auto* y = reinterpret_cast<const float*> (Y);
    const double keep = 1.0 - e;
    for (int k = 0; k < bins; ++k)
    {
        const double xr = x[2 * k], xi = x[2 * k + 1];
        const double yr = y[2 * k], yi = y[2 * k + 1];
        cr[k] = keep * cr[k] + e * (xr * yr + xi * yi);
        ci[k] = keep * ci[k] + e * (xr * yi - xi * yr);
        ar[k] = keep * ar[k] + e * (xr * xr + xi * xi);
        am[k] = keep * am[k] + e * (yr * yr + yi * yi);
    }
}

// H = Gxy / Gxx as float, and the coherence |Gxy|^2 / (Gxx Gyy) limited to 0..1, both from one
// division in double.
VELQ_WIDE_LOOPS
void transferAndCoherence (const double* __restrict cr, const double* __restrict ci, const double* __restrict ar,
                           const double* __restrict am, int bins,
                           float* __restrict re, float* __restrict im, float* __restrict coherence) noexcept
{
    for (int k = 0; k < bins; ++k)
    {
        const double gxx = ar[k] + 1.0e-20, cross = ar[k] * am[k] + 1.0e-20;
        const double inverse = 1.0 / (gxx * cross);
        const double inverseGxx = cross * inverse;
        re[k] = (float) (cr[k] * inverseGxx);
        im[k] = (float) (ci[k] * inverseGxx);
        const double c = (cr[k] * cr[k] + ci[k] * ci[k]) * (gxx * inverse);
        coherence[k] = (float) (c > 1.0 ? 1.0 : (c < 0.0 ? 0.0 : c));
    }
}

// Phase in degrees and level in dB of H; Z = coherence^2 H (interleaved), so that bins with little
// coherence add little to the impulse response.
VELQ_WIDE_LOOPS
void phaseLevelAndWeighted (const float* __restrict re, const float* __restrict im, const float* __restrict coherence,
                            int bins, float* __restrict phase, float* __restrict magnitude, float* __restrict z) noexcept
{
    constexpr float degreesPerRadian = 180.0f / juce::MathConstants<float>::pi;
    for (int k = 0; k < bins; ++k)
    {
        const float hr = re[k], hi = im[k];
        phase[k] = velq::dsp::fastAtan2 (hi, hr) * degreesPerRadian;
        // 20 log10 (|H| + 1e-10) = 20 log10 (2) log2 (...).
        magnitude[k] = 6.02059991f * velq::dsp::fastLog2 (std::sqrt (hr * hr + hi * hi) + 1.0e-10f);
        const float c2 = coherence[k] * coherence[k];
        z[2 * k] = c2 * hr;
        z[2 * k + 1] = c2 * hi;
    }
}

// Group delay from the phase difference of the neighbours (brought into -180..180), for bins 1 .. half - 1.
VELQ_WIDE_LOOPS
void groupDelay (const float* __restrict phase, int half, float scale, float* __restrict out) noexcept
{
    for (int k = 1; k < half; ++k)
    {
        float d = phase[k + 1] - phase[k - 1];
        d = d > 180.0f ? d - 360.0f : d;
        d = d < -180.0f ? d + 360.0f : d;
        out[k] = d * scale;
    }
}

} // namespace

//==============================================================================
TransferFunctionEngine::Params& TransferFunctionEngine::Params::operator= (const Params& other) noexcept
{
    fftOrder.store (other.fftOrder.load (relaxed), relaxed);
    alpha.store (other.alpha.load (relaxed), relaxed);
    minFrames.store (other.minFrames.load (relaxed), relaxed);
    preMs.store (other.preMs.load (relaxed), relaxed);
    postMs.store (other.postMs.load (relaxed), relaxed);
    window.store (other.window.load (relaxed), relaxed);
    return *this;
}

//==============================================================================
TransferFunctionEngine::Analyser::Work::Work (int size)
    : n (size), x ((size_t) size), y ((size_t) size), spectrumX ((size_t) size / 2 + 1), spectrumY ((size_t) size / 2 + 1),
      re ((size_t) size / 2 + 1), im ((size_t) size / 2 + 1) {}

TransferFunctionEngine::Analyser::Analyser() = default;
TransferFunctionEngine::Analyser::~Analyser() = default;

void TransferFunctionEngine::Analyser::reset()
{
    crossRe.clear();
    crossIm.clear();
    autoRef.clear();
    autoMeas.clear();
    frameCount = 0;
    delaySamples = -1;
}

float TransferFunctionEngine::Analyser::windowValue (int type, int j, int n) noexcept
{
    const float theta = 2.0f * juce::MathConstants<float>::pi * (float) j / (float) n;
    switch (type)
    {
        case 1:  return 0.54f - 0.46f * std::cos (theta);
        case 2:  return 0.42f - 0.5f * std::cos (theta) + 0.08f * std::cos (2.0f * theta);
        case 3:  return 1.0f;
        default: return 0.5f * (1.0f - std::cos (theta));
    }
}

int TransferFunctionEngine::Analyser::maxDelaySamples (double sampleRate) noexcept
{
    return sampleRate > 0.0 ? (int) (sampleRate * maxDelaySeconds) : 0;
}

int TransferFunctionEngine::Analyser::estimateDelay (const float* x, const float* y, int n, double sampleRate)
{
    if (n < 512)
        return 0;

    // Linear (zero-padded) correlation of the whole stretch, so that a lag of most of the
    // stretch still finds the reference's sound in the measured signal: every lag searched
    // keeps at least a quarter of the stretch in common.
    const int lags = std::min (maxDelaySamples (sampleRate), n - n / 4);
    const int m = velq::dsp::nextPowerOfTwo ((int64_t) n + lags);
    const auto& fft = velq::dsp::fftOfOrder (velq::dsp::orderOf (m));
    std::vector<float> a ((size_t) m * 2, 0.0f), b ((size_t) m * 2, 0.0f);
    std::copy_n (x, n, a.begin());
    std::copy_n (y, n, b.begin());
    fft.performRealOnlyForwardTransform (a.data(), true);
    fft.performRealOnlyForwardTransform (b.data(), true);

    // Phase transform: conj(X) Y / (|X| |Y|) over bins 0 .. m/2 - 1, into a.
    for (int k = 0; k < m / 2; ++k)
    {
        const std::complex<float> X (a[(size_t) (2 * k)], a[(size_t) (2 * k + 1)]);
        const std::complex<float> Y (b[(size_t) (2 * k)], b[(size_t) (2 * k + 1)]);
        const auto c = std::conj (X) * Y / (std::abs (X) * std::abs (Y) + 1e-15f);
        a[(size_t) (2 * k)] = c.real();
        a[(size_t) (2 * k + 1)] = c.imag();
    }
    std::fill (a.begin() + m, a.end(), 0.0f);
    fft.performRealOnlyInverseTransform (a.data());

    // Only non-negative lags: the measured signal comes after the reference. The largest
    // magnitude, not the largest value: a path with inverted polarity correlates at -1, and its
    // sign belongs in the transfer function, not in a wrong delay.
    return velq::dsp::findPeak (a.data(), lags).index;
}

bool TransferFunctionEngine::Analyser::processFrame (const float* x, const float* y, const Params& p,
                                                     double sampleRate, Results& out, int history)
{
    const int order = clampedOrder (p.fftOrder.load (relaxed));
    const int n = 1 << order;
    const int half = n / 2;
    const int bins = half + 1;

    // Once per reset: the measured signal's delay, so that both frames see the same sound.
    if (delaySamples < 0)
        delaySamples = estimateDelay (x, y, n, sampleRate);
    // The reference delayed by D: from the samples before the frame where the caller has them,
    // otherwise zeros (then at most half the frame).
    history = std::max (history, 0);
    const int D = juce::jlimit (0, std::max (half, history), delaySamples);

    const int type = p.window.load (relaxed);
    if ((int) window.size() != n || type != windowType)
    {
        windowType = type;
        window.resize ((size_t) n);
        for (int j = 0; j < n; ++j)
            window[(size_t) j] = windowValue (type, j, n);
    }

    // Transforms on aligned buffers of their own, out of place.
    const auto& transform = RealFft::ofOrder (order);
    if (work == nullptr || work->n != n)
        work = std::make_unique<Work> (n);
    float* fx = work->x.data();
    float* fy = work->y.data();
    // Samples before the frame's start are read when the ring holds them (a delay beyond half a frame).
    const int first = std::max (0, D - history);
    std::fill (fx, fx + first, 0.0f);
    applyWindow (window.data() + first, x + first - D, n - first, fx + first);
    applyWindow (window.data(), y, n, fy);
    std::complex<float>* X = work->spectrumX.data();
    std::complex<float>* Y = work->spectrumY.data();
    transform.forward (fx, X);
    transform.forward (fy, Y);

    // The first frame counts fully, the second half, then exponentially.
    double e;
    if ((int) crossRe.size() != bins)
    {
        crossRe.assign ((size_t) bins, 0.0);
        crossIm.assign ((size_t) bins, 0.0);
        autoRef.assign ((size_t) bins, 0.0);
        autoMeas.assign ((size_t) bins, 0.0);
        frameCount = 0;
        e = 1.0;
    }
    else
    {
        e = frameCount < 2 ? 1.0 / (frameCount + 1) : 1.0 - (double) p.alpha.load (relaxed);
    }

    accumulate (X, Y, e, bins, crossRe.data(), crossIm.data(), autoRef.data(), autoMeas.data());

    ++frameCount;
    if (frameCount < p.minFrames.load (relaxed))
        return false;

    out.magnitudeDb.resize ((size_t) bins);
    out.phaseDeg.resize ((size_t) bins);
    out.coherence.resize ((size_t) bins);
    out.groupDelayMs.resize ((size_t) bins);

    float* re = work->re.data();
    float* im = work->im.data();
    transferAndCoherence (crossRe.data(), crossIm.data(), autoRef.data(), autoMeas.data(), bins, re, im, out.coherence.data());
    // Z goes into X's buffer, which the inverse transform reads.
    phaseLevelAndWeighted (re, im, out.coherence.data(), bins, out.phaseDeg.data(), out.magnitudeDb.data(),
                           reinterpret_cast<float*> (X));

    const double deltaF = (sampleRate / 2.0) / bins;
    const auto gdScale = (float) (-(juce::MathConstants<double>::pi / 180.0) / (4.0 * juce::MathConstants<double>::pi * deltaF) * 1000.0);
    groupDelay (out.phaseDeg.data(), half, gdScale, out.groupDelayMs.data());
    out.groupDelayMs[0] = out.groupDelayMs[1];
    out.groupDelayMs[(size_t) half] = out.groupDelayMs[(size_t) (half - 1)];

    // The response is left unscaled: only the published part is normalised, and the peak's
    // position does not depend on the scale.
    transform.inverse (X, fx);
    const float* h = fx;

    // The response is periodic in the frame. Once the delay estimate has aligned the frames the
    // peak sits at 0 (or just before it, at the frame's end), so it is read on a window with the
    // ends wrapped round.
    const int rawPeak = velq::dsp::absPeakIndex (h, n);
    std::array<float, 2 * peakWindow + 1> around {};
    for (int i = 0; i < (int) around.size(); ++i)
        around[(size_t) i] = h[(size_t) (((rawPeak - peakWindow + i) % n + n) % n)];
    const auto found = velq::dsp::findPeak (around.data(), (int) around.size());
    int peak = ((rawPeak + found.index - peakWindow) % n + n) % n;
    const double fraction = found.position - found.index;

    const int pre = std::max (0, (int) (p.preMs.load (relaxed) * sampleRate / 1000.0));
    const int post = std::max (1, (int) (p.postMs.load (relaxed) * sampleRate / 1000.0));

    // A peak in the second half of the frame is a path shorter than the estimate (a negative
    // lag). The frame is read rotated so that the peak keeps its pre-roll, and the lag counts negative.
    int lagShift = 0;
    if (peak > half)
    {
        lagShift = n - peak + std::min (pre, half / 2);
        peak = peak + lagShift - n;
    }

    const int start = std::max (peak - pre, 0);
    const int end = std::min (peak + post, n);
    const int len = end - start;
    const int q = peak - start;   // the peak inside the published window

    out.impulse.resize ((size_t) len);
    const int from = (start - lagShift + n) % n;
    const int unwrapped = std::min (len, n - from);
    std::copy_n (h + from, unwrapped, out.impulse.data());
    std::copy_n (h, len - unwrapped, out.impulse.data() + unwrapped);
    // Raised-cosine fades that stay off the peak: the fade-in ends before it, the fade-out
    // starts after it (a peak at the very start or end of the frame keeps its value).
    const int fadeIn = std::min ({ len / 8, pre, q });
    const int fadeOut = std::min ({ len / 4, post / 4, len - 1 - q });
    velq::dsp::fadeEnds (out.impulse.data(), len, fadeIn, fadeOut);
    velq::dsp::normaliseToPeak (out.impulse.data(), len);

    out.delayMs = (float) ((peak - lagShift + D) * 1000.0 / sampleRate);
    out.peakMs = (float) ((peak - lagShift + fraction) * 1000.0 / sampleRate);
    out.peakIndex = (float) q;
    out.sampleRate = sampleRate;
    out.valid = true;
    return true;
}

//==============================================================================
TransferFunctionEngine::TransferFunctionEngine()
    : refRing ((size_t) ringSize), measRing ((size_t) ringSize)
{
    // Set before the thread starts, so that a destructor right after construction cannot be
    // overtaken by the worker setting it.
    running.store (true);
    worker = std::make_unique<std::thread> ([this] { workerLoop(); });
}

TransferFunctionEngine::~TransferFunctionEngine()
{
    running.store (false);
    {
        const std::lock_guard<std::mutex> lock (workerMutex);
    }
    wakeUp.notify_all();
    worker->join();
}

void TransferFunctionEngine::pushSamples (const float* reference, const float* measured, int count) noexcept
{
    if (! captureEnabled.load() || reference == nullptr || measured == nullptr || count <= 0)
        return;

    const uint32_t w = writePos.load (relaxed);
    for (int i = 0; i < count; ++i)
    {
        const auto index = (size_t) ((w + (uint32_t) i) & ringMask);
        refRing[index].store (reference[i], relaxed);
        measRing[index].store (measured[i], relaxed);
    }
    writePos.store (w + (uint32_t) count, std::memory_order_release);
    dataReady.exchange (true);
    wakeUp.notify_one();
}

int64_t TransferFunctionEngine::samplesToFirstResult (int fftOrder, int minFrames, double sampleRate) noexcept
{
    const int64_t n = int64_t { 1 } << clampedOrder (fftOrder);
    const int64_t hop = n / 4;
    const int longest = Analyser::maxDelaySamples (std::max (sampleRate, 1.0));
    const int64_t delayStretch = longest + longest / 3 + 1;
    // A frame is due once n + hop samples lie past the read mark, which each frame sets
    // n - hop behind its end: frames follow each other every 2 hops.
    return std::max (n + hop, delayStretch) + (int64_t) std::max (minFrames - 1, 0) * 2 * hop;
}

void TransferFunctionEngine::getResults (Results& out)
{
    const std::lock_guard<std::mutex> lock (resultsMutex);
    resultsNew.exchange (false);
    out = results;
}

void TransferFunctionEngine::reset()
{
    {
        const std::lock_guard<std::mutex> lock (resultsMutex);
        resetMark.store (writePos.load (std::memory_order_acquire));
        resetRequested.exchange (true);
        resultsNew.exchange (false);
    }
    wakeUp.notify_one();
}

bool TransferFunctionEngine::estimateDelayUpTo (uint32_t w, int n, double sr)
{
    // Every lag up to the longest round trip keeps a quarter of the stretch in common; the
    // stretch is everything since the reset, within a bound on the transform.
    const int longest = Analyser::maxDelaySamples (sr);
    const uint32_t needed = (uint32_t) (longest + longest / 3 + 1);
    const uint32_t have = w - readMark;
    if (have < needed)
        return false;

    const int span = (int) std::min<uint32_t> (have, (uint32_t) std::max (4 * longest, n));
    std::vector<float> x ((size_t) span), y ((size_t) span);
    const uint32_t first = w - (uint32_t) span;
    for (int i = 0; i < span; ++i)
    {
        const auto index = (size_t) ((first + (uint32_t) i) & ringMask);
        x[(size_t) i] = refRing[index].load (relaxed);
        y[(size_t) i] = measRing[index].load (relaxed);
    }
    const int D = Analyser::estimateDelay (x.data(), y.data(), span, sr);
    analyser.setDelaySamples (D);
    // The first frame's reference starts D samples before its measured signal, after the reset.
    readMark += (uint32_t) std::max (0, D - n / 4);
    return true;
}

void TransferFunctionEngine::carryOutReset()
{
    resetRequested.exchange (false);
    readMark = resetMark.load();
    analyser.reset();
}

void TransferFunctionEngine::workerLoop()
{
    uint32_t seen = writePos.load();
    while (running.load())
    {
        {
            std::unique_lock<std::mutex> lock (workerMutex);
            const auto due = [this] { return dataReady.load() || ! running.load() || resetRequested.load(); };
            // The audio thread notifies without the lock, so a wake-up can slip past: while
            // blocks come in, look again now and then. While none come (the reset and the
            // destructor notify under the lock) an idle worker rarely looks.
            const uint32_t now = writePos.load();
            const bool flowing = now != seen;
            seen = now;
            wakeUp.wait_for (lock, std::chrono::milliseconds (flowing ? 100 : 2000), due);
        }
        if (! running.load())
            break;

        if (resetRequested.load())
            carryOutReset();

        if (! dataReady.exchange (false))
            continue;
        const uint32_t w = writePos.load (std::memory_order_acquire);
        handleUpTo (w);
        handledPos.store (w, std::memory_order_release);
    }
    running.store (false);
}

void TransferFunctionEngine::handleUpTo (uint32_t w)
{
    if (! captureEnabled.load())
        return;

    // One copy of the settings and the rate for the whole frame.
    Params p = params;
    p.fftOrder.store (clampedOrder (p.fftOrder.load (relaxed)), relaxed);
    const double sr = sampleRate.load();
    if (! (sr > 0.0))
        return;

    const int n = 1 << p.fftOrder.load (relaxed);
    const uint32_t hop = (uint32_t) n / 4;
    if (w - readMark < (uint32_t) n + hop)
        return;

    if (analyser.getDelaySamples() < 0 && ! estimateDelayUpTo (w, n, sr))
        return;
    const int D = analyser.getDelaySamples();
    if (w - readMark < (uint32_t) n + hop)   // the first frame's reference reaches back D samples
        return;

    // The newest n samples, the reference from D samples earlier; frames that the worker
    // cannot keep up with are skipped.
    refFrame.resize ((size_t) (n + D));
    measFrame.resize ((size_t) n);
    const uint32_t first = w - (uint32_t) n;
    for (int i = 0; i < n + D; ++i)
        refFrame[(size_t) i] = refRing[(size_t) ((first - (uint32_t) D + (uint32_t) i) & ringMask)].load (relaxed);
    for (int i = 0; i < n; ++i)
        measFrame[(size_t) i] = measRing[(size_t) ((first + (uint32_t) i) & ringMask)].load (relaxed);
    readMark = w + hop - (uint32_t) n;

    // Written over while it was copied (more than a quarter ring of room taken, which
    // leaves any block in flight room too): a torn frame, dropped.
    if (writePos.load (std::memory_order_acquire) - (first - (uint32_t) D) > (uint32_t) (ringSize - ringSize / 4))
        return;

    const bool complete = analyser.processFrame (refFrame.data() + D, measFrame.data(), p, sr, pending, D);
    framesAnalysed.fetch_add (1);
    if (! complete)
        return;

    const std::lock_guard<std::mutex> lock (resultsMutex);
    if (! resetRequested.load())   // a reset during this frame discards it
    {
        std::swap (results, pending);
        resultsNew.exchange (true);
    }
}

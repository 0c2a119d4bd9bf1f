#include "panels/response/AcousticsAnalysis.h"

#include "core/DspCommon.h"
#include "core/RealFft.h"

#include <algorithm>
#include <cmath>
#include <complex>

int decayFitLimit (int n, int tail, float postMs, double sampleRate)
{
    const int p = (int) (postMs * sampleRate / 1000.0);
    const int quarter = std::min (n / 4, p / 4);
    return std::clamp (tail - quarter, 0, tail);
}

float meanCoherence (const std::vector<float>& coherence, double sampleRate)
{
    const int bins = (int) coherence.size();
    if (bins < 2 || sampleRate <= 0.0)
        return 0.0f;

    const double binHz = sampleRate / (2.0 * (bins - 1));
    const int lo = std::clamp ((int) std::ceil (100.0 / binHz), 0, bins - 1);
    const int hi = std::clamp ((int) (std::min (10000.0, 0.45 * sampleRate) / binHz), lo, bins - 1);
    double sum = 0.0;
    for (int k = lo; k <= hi; ++k)
        sum += coherence[(size_t) k];
    return (float) (sum / (hi - lo + 1));
}

DecaySegment decaySegment (const TransferFunctionEngine::Results& r, int count)
{
    DecaySegment d;
    const int bins = (int) r.magnitudeDb.size();
    if (bins < 3 || (int) r.phaseDeg.size() != bins || count <= 0)
        return d;
    const int n = 2 * (bins - 1);
    const int order = velq::dsp::orderOf (n);
    if ((1 << order) != n)
        return d;

    RealFft::ComplexBuffer spectrum ((size_t) bins);
    RealFft::RealBuffer h ((size_t) n);
    constexpr double radiansPerDegree = 3.14159265358979323846 / 180.0;
    for (int k = 0; k < bins; ++k)
        spectrum.data()[k] = std::polar ((float) std::pow (10.0, r.magnitudeDb[(size_t) k] / 20.0),
                                         (float) (r.phaseDeg[(size_t) k] * radiansPerDegree));
    RealFft::ofOrder (order).inverse (spectrum.data(), h.data());

    // The main peak starts the decay; a peak in the frame's second half is a negative lag.
    const int peak = velq::dsp::absPeakIndex (h.data(), n);
    const float scale = h.data()[peak];
    if (! (std::abs (scale) > 0.0f) || ! std::isfinite (scale))
        return d;
    count = std::min (count, n);
    d.samples.resize ((size_t) count);
    for (int i = 0; i < count; ++i)
        d.samples[(size_t) i] = h.data()[(peak + i) % n] / scale;
    d.weighting = { (double) (peak > n / 2 ? peak - n : peak), n };
    return d;
}

void AcousticsAnalysis::restart()
{
    results = {};
    heldSti = {};
    resultCount = 0;
}

AcousticsUpdate AcousticsAnalysis::analyse (const TransferFunctionEngine::Results& r, float postMs)
{
    AcousticsUpdate u;
    if (! r.valid || r.impulse.empty())
        return u;

    const int n = (int) r.impulse.size();
    const int peak = std::clamp ((int) r.peakIndex, 0, n - 1);
    const int tail = n - peak;
    const double sr = r.sampleRate;

    const float* segment = r.impulse.data() + peak;

    double energy = 0.0;
    for (int i = 0; i < tail; ++i)
        energy += (double) segment[i] * segment[i];

    // The engine normalises whatever it finds to a peak of 1: a silent input, or one that
    // carries none of the noise, would otherwise read as a valid, perfectly dry room.
    if (tail < minTailSamples || ! (energy > 1.0e-20) || ! std::isfinite (energy) || sr <= 0.0
        || (! r.coherence.empty() && meanCoherence (r.coherence, sr) < minCoherence))
    {
        // The screen then shows no figures, and the record must hold none either: stale ones
        // would reach the session and the reports as if measured now.
        u.kind = AcousticsUpdate::Kind::noSignal;
        restart();
        return u;
    }

    const int limit = decayFitLimit (n, tail, postMs, sr);
    u.kind = AcousticsUpdate::Kind::analysed;
    u.sampleRate = sr;
    // The decay is read from the plain transfer function where the engine publishes it; its
    // impulse, weighted by the coherence, reads a long decay short.
    const auto plain = decaySegment (r, tail);
    const float* decaying = plain.samples.empty() ? segment : plain.samples.data();
    const MeasuredDecay decay (decaying, tail, sr, limit, plain.weighting);
    u.edt = decay.fit (0.0f, -10.0f);
    u.t20 = decay.fit (-5.0f, -25.0f);
    u.t30 = decay.fit (-5.0f, -35.0f);
    u.curve = decay.curveDb();
    u.clarity = decay.clarity();

    // The first response brings the bands and the STI with the other figures (none of them
    // waits at 0 beside valid ones); later ones renew them on every bandInterval-th.
    ++resultCount;
    if (resultCount == 1 || resultCount % bandInterval == 0)
    {
        heldSti = estimateSti (decaying, tail, sr, limit, plain.weighting);
        u.bands = octaveBandDecay (decaying, tail, sr, limit, plain.weighting);
        u.bandsComputed = true;
        results.bandCentres.clear();
        results.bandT20Ms.clear();
        for (const auto& b : u.bands)
        {
            results.bandCentres.push_back (b.centreHz);
            results.bandT20Ms.push_back (b.t20Valid ? b.t20Ms : 0.0f);
        }
    }

    results.valid = true;
    results.edtMs = u.edt.valid ? u.edt.timeMs : 0.0f;
    results.t20Ms = u.t20.valid ? u.t20.timeMs : 0.0f;
    results.t30Ms = u.t30.valid ? u.t30.timeMs : 0.0f;
    results.c50Db = u.clarity.c50Db;
    results.c80Db = u.clarity.c80Db;
    results.d50Pct = u.clarity.d50Pct;
    results.tsMs = u.clarity.tsMs;
    results.sti = heldSti.sti;
    return u;
}

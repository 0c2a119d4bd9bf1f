#include "panels/response/AcousticsAnalysis.h"

#include <algorithm>
#include <cmath>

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
    // The engine's Hann-windowed frames weigh the response by the window's autocorrelation at
    // each lag: a decay is read only where that weight is at least a half.
    const int frameLength = r.magnitudeDb.size() > 1 ? 2 * ((int) r.magnitudeDb.size() - 1) : 0;
    const int frameEnd = frameWindowEnd (tail, r.peakMs * sr / 1000.0, frameLength);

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
        results = {};
        heldSti = {};
        resultCount = 0;
        return u;
    }

    const int limit = decayFitLimit (n, tail, postMs, sr);
    u.kind = AcousticsUpdate::Kind::analysed;
    u.sampleRate = sr;
    u.curve = schroederIntegral (segment, tail);

    auto fit = [&] (float startDb, float endDb)
    {
        return fitCheckedDecay (segment, tail, u.curve, sr, startDb, endDb, limit, frameEnd);
    };
    u.edt = fit (0.0f, -10.0f);
    u.t20 = fit (-5.0f, -25.0f);
    u.t30 = fit (-5.0f, -35.0f);
    u.clarity = computeClarityMetrics (segment, tail, sr);

    if (++resultCount >= bandInterval)
    {
        resultCount = 0;
        heldSti = estimateSti (segment, tail, sr);
        u.bands = octaveBandDecay (segment, tail, sr, limit, frameEnd);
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

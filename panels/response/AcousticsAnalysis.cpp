#include "panels/response/AcousticsAnalysis.h"

#include <algorithm>
#include <cmath>

int decayFitLimit (int n, int tail, float postMs, double sampleRate)
{
    const int p = (int) (postMs * sampleRate / 1000.0);
    const int quarter = std::min (n / 4, p / 4);
    return std::clamp (tail - quarter, 0, tail);
}

bool decayRangeClearOfNoise (const float* h, int count, int limit, const std::vector<float>& curveDb,
                             const DecayFit& fit, float endDb, double sampleRate)
{
    if (! fit.valid || h == nullptr || sampleRate <= 0.0)
        return false;

    limit = std::min ({ limit, count, (int) curveDb.size() });
    const auto end = std::find_if (curveDb.begin(), curveDb.begin() + std::max (limit, 0),
                                   [endDb] (float v) { return v <= endDb; });
    const int e = (int) (end - curveDb.begin());
    if (e >= limit)
        return false;

    // The floor is the quietest tenth after the fit's end: a steady floor reads the same in
    // each, and the estimate's own error, which grows towards the end of the window, is not
    // taken for noise under the decay.
    const int stretch = std::max (limit / 10, 1);
    double noise = -1.0;
    for (int from = e; from + stretch <= limit; from += stretch)
    {
        double sum = 0.0;
        for (int i = from; i < from + stretch; ++i)
            sum += (double) h[i] * h[i];
        noise = noise < 0.0 ? sum / stretch : std::min (noise, sum / stretch);
    }
    if (noise < 0.0)   // the fit ends in the last tenth: the floor is read just before the limit
    {
        noise = 0.0;
        for (int i = std::max (limit - stretch, 0); i < limit; ++i)
            noise += (double) h[i] * h[i];
        noise /= stretch;
    }
    if (noise == 0.0)
        return true;

    double total = 0.0;
    for (int i = 0; i < count; ++i)
        total += (double) h[i] * h[i];

    // The Schroeder integral runs to the end of the segment, so the noise after the fit's end
    // is part of the level there: once it outweighs the decay (the curve lifted by 3 dB or
    // more), the line is read from the noise.
    const double remaining = total * std::pow (10.0, *end / 10.0);
    const double noiseAfter = noise * (double) (count - e);
    // And the decay's own level where the fit ends (energy left times the fitted decay rate
    // per sample) stands at least 10 dB above the floor.
    const double lambda = std::log (1.0e6) / (fit.timeMs * 0.001 * sampleRate);
    return noiseAfter <= remaining && remaining * lambda >= 10.0 * noise;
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
    const float* segment = r.impulse.data() + peak;
    const double sr = r.sampleRate;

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
        auto f = fitDecayTime (u.curve, sr, startDb, endDb, limit);
        if (f.valid && ! decayRangeClearOfNoise (segment, tail, limit, u.curve, f, endDb, sr))
            f = {};
        return f;
    };
    u.edt = fit (0.0f, -10.0f);
    u.t20 = fit (-5.0f, -25.0f);
    u.t30 = fit (-5.0f, -35.0f);
    u.clarity = computeClarityMetrics (segment, tail, sr);

    if (++resultCount >= bandInterval)
    {
        resultCount = 0;
        heldSti = estimateSti (segment, tail, sr);
        u.bands = octaveBandDecay (segment, tail, sr, limit);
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

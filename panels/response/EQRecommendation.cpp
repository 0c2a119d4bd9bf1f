#include "panels/response/EQRecommendation.h"

#include "core/CrossoverChain.h"
#include "core/NumberText.h"
#include "core/OutputFilters.h"
#include "panels/response/ResponseMatching.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace EQRecommendation
{
namespace
{
constexpr float defaultBinWidth = 48000.0f / 16384.0f;
constexpr float lowestBandHz = 30.0f;
constexpr float highestBandHz = 18000.0f;

struct Candidate
{
    int bin;
    float frequency;
    float deviation;
};

/** A peak or dip is one correction, however finely it is sampled: local maxima that only
    ripple on it (the same sign, no valley of minDb below the smaller of the two between
    them and the largest so far, within a third of an octave of the first) give one
    candidate, the largest, the lowest of equal ones. Several full-size bands on one feature
    would add up in an equaliser to several times the deviation. Candidates come and go in
    ascending frequency. */
template <typename Deviation>
std::vector<Candidate> oneCandidatePerFeature (const std::vector<Candidate>& candidates, Deviation deviation, float minDb)
{
    static const float featureWidth = std::exp2 (1.0f / 3.0f);
    std::vector<Candidate> features;
    float featureStartHz = 0.0f;
    float lowest = 0.0f;   // smallest |deviation| since the feature's largest candidate
    int scanned = 0;       // bins up to here are in lowest
    for (const auto& c : candidates)
    {
        for (int i = scanned + 1; i < c.bin; ++i)
            lowest = std::min (lowest, std::abs (deviation (i)));
        scanned = c.bin;

        const float size = std::abs (c.deviation);
        const bool sameFeature = ! features.empty()
                                 && (c.deviation > 0.0f) == (features.back().deviation > 0.0f)
                                 && c.frequency <= featureStartHz * featureWidth
                                 && lowest > std::min (size, std::abs (features.back().deviation)) - minDb;
        if (! sameFeature)
        {
            features.push_back (c);
            featureStartHz = c.frequency;
        }
        else if (size > std::abs (features.back().deviation))
        {
            features.back() = c;
        }
        else
        {
            lowest = std::min (lowest, size);
            continue;
        }
        lowest = std::numeric_limits<float>::max();
    }
    return features;
}

/** A band of the given gain at f, its Q and note by the size of the gain: the larger the
    correction, the narrower the band. */
EQBand bandWithGain (float frequency, float gainDb)
{
    const float size = std::abs (gainDb);
    if (size > 6.0f)
        return { frequency, gainDb, 2.0f, "Major correction" };
    if (size > 3.0f)
        return { frequency, gainDb, 1.5f, "Moderate" };
    return { frequency, gainDb, 1.0f, "Minor" };
}

/** The largest gain a band of Q q may have and keep that Q. */
float largestGainOfQ (float q, float maxDb)
{
    return q < 1.25f ? std::min (3.0f, maxDb) : q < 1.75f ? std::min (6.0f, maxDb) : maxDb;
}

/** Where a proposal is fitted and judged: where the speaker plays, within what is heard
    (20 Hz .. 20 kHz; beyond, a measurement falls towards half its rate, which no band could
    bring up and none should chase) and the measured bins. */
struct Span
{
    double lowHz = 0.0, highHz = 0.0;
    bool isEmpty() const noexcept { return ! (highHz > lowHz); }
};

Span judgedSpan (const Passband& playing, int numBins, float binWidth)
{
    Span s { 20.0, 20000.0 };
    if (playing.found)
    {
        s.lowHz = std::max (s.lowHz, (double) playing.lowHz);
        s.highHz = std::min (s.highHz, (double) playing.highHz);
    }
    s.lowHz = std::max (s.lowHz, (double) binWidth);
    s.highHz = std::min (s.highHz, (double) (numBins - 1) * binWidth);
    return s;
}

/** The value of a list per bin at any frequency: linear between the bins, ends held. */
double valueAt (const std::vector<float>& perBin, float binWidth, double hz)
{
    const double x = std::clamp (hz / binWidth, 0.0, (double) perBin.size() - 1.0);
    const auto i = std::min ((size_t) x, perBin.size() - 1);
    const auto j = std::min (i + 1, perBin.size() - 1);
    return perBin[i] + (x - (double) i) * (perBin[j] - perBin[i]);
}

/** One band's peaking section, designed as the equaliser's, in dB at the given frequencies. */
std::vector<double> bandCurveDb (const EQBand& band, const std::vector<double>& hz, double sampleRate)
{
    Biquad section;
    OutputFilters::designPeaking (section, band.frequency, band.gainDb, band.q, sampleRate);
    std::vector<double> curve (hz.size());
    for (size_t c = 0; c < hz.size(); ++c)
        curve[c] = 10.0 * std::log10 (std::max (1.0e-20, CrossoverChain::powerGain (section, 6.283185307179586 * hz[c] / sampleRate)));
    return curve;
}

/** The deviation (target - measured) on cells 1/48 octave wide across the span: each cell the
    mean of the bins in it, or the value at its centre where no bin falls in it (low down,
    where bins lie further apart than cells). Every cell counts alike, so does every octave.
    Values that are not finite are left out. */
struct Cells
{
    std::vector<double> hz, deviationDb, weight;
};

Cells fitCells (const std::vector<float>& deviation, float binWidth, const Span& span)
{
    Cells cells;
    const double step = std::exp2 (1.0 / 48.0);
    for (double lo = span.lowHz; lo < span.highHz; lo *= step)
    {
        const double hi = std::min (lo * step, span.highHz);
        double sum = 0.0;
        int count = 0;
        for (auto i = (size_t) std::ceil (lo / binWidth); i < deviation.size() && (double) i * binWidth < hi; ++i)
            if (std::isfinite (deviation[i]))
            {
                sum += deviation[i];
                ++count;
            }
        const double centre = std::sqrt (lo * hi);
        const double value = count > 0 ? sum / count : valueAt (deviation, binWidth, centre);
        if (! std::isfinite (value))
            continue;   // a record with holes: no band is fitted to them
        cells.hz.push_back (centre);
        cells.deviationDb.push_back (value);
    }
    cells.weight.assign (cells.hz.size(), 1.0);
    return cells;
}

/** z for the free unknowns of h z = rhs (h symmetric positive definite, k x k), the others
    left as they are: Gaussian elimination on the free rows and columns. */
void solveFree (const std::vector<double>& h, size_t k, const std::vector<size_t>& free, const std::vector<double>& rhs,
                std::vector<double>& z)
{
    const size_t m = free.size();
    std::vector<double> a (m * (m + 1));
    for (size_t r = 0; r < m; ++r)
    {
        for (size_t c = 0; c < m; ++c)
            a[r * (m + 1) + c] = h[free[r] * k + free[c]];
        a[r * (m + 1) + m] = rhs[r];
    }
    for (size_t col = 0; col < m; ++col)
    {
        size_t pivot = col;
        for (size_t r = col + 1; r < m; ++r)
            if (std::abs (a[r * (m + 1) + col]) > std::abs (a[pivot * (m + 1) + col]))
                pivot = r;
        if (pivot != col)
            for (size_t c = 0; c <= m; ++c)
                std::swap (a[col * (m + 1) + c], a[pivot * (m + 1) + c]);
        const double p = a[col * (m + 1) + col];
        for (size_t r = col + 1; r < m; ++r)
        {
            const double f = a[r * (m + 1) + col] / p;
            for (size_t c = col; c <= m; ++c)
                a[r * (m + 1) + c] -= f * a[col * (m + 1) + c];
        }
    }
    for (size_t r = m; r-- > 0;)
    {
        double v = a[r * (m + 1) + m];
        for (size_t c = r + 1; c < m; ++c)
            v -= a[r * (m + 1) + c] * z[free[c]];
        z[free[r]] = v / a[r * (m + 1) + r];
    }
}

/** x in [0, ceiling] (per column) that minimises sum_c w_c (y_c - sum_k x_k columns_k,c)^2,
    from a start x: an active-set solve of the normal equations (unknowns held at a bound
    until the slope says freeing one lowers the sum), exact in a few steps for a few dozen
    columns. */
std::vector<double> boundedLeastSquares (const std::vector<std::vector<double>>& columns, const std::vector<double>& y,
                                         const std::vector<double>& w, const std::vector<double>& ceiling, std::vector<double> x)
{
    const size_t k = columns.size(), cells = y.size();
    std::vector<double> h (k * k, 0.0), b (k, 0.0), weighted (cells);
    double trace = 0.0;
    for (size_t i = 0; i < k; ++i)
    {
        const double* column = columns[i].data();
        for (size_t c = 0; c < cells; ++c)
            weighted[c] = w[c] * column[c];
        for (size_t j = i; j < k; ++j)
        {
            const double* other = columns[j].data();
            double dot = 0.0;
            for (size_t c = 0; c < cells; ++c)
                dot += weighted[c] * other[c];
            h[i * k + j] = h[j * k + i] = dot;
        }
        for (size_t c = 0; c < cells; ++c)
            b[i] += weighted[c] * y[c];
        trace += h[i * k + i];
    }
    // Bands on one frequency would make the equations singular: a touch of damping.
    for (size_t i = 0; i < k; ++i)
        h[i * k + i] += 1.0e-9 * trace / (double) std::max<size_t> (k, 1) + 1.0e-12;

    enum State { isFree, atZero, atCeiling };
    std::vector<State> state (k, isFree);
    for (size_t i = 0; i < k; ++i)
        x[i] = std::clamp (x[i], 0.0, ceiling[i]);

    std::vector<double> z (k);
    std::vector<size_t> free;
    std::vector<double> rhs;
    for (size_t step = 0; step < 8 * k + 8; ++step)
    {
        free.clear();
        rhs.clear();
        for (size_t i = 0; i < k; ++i)
        {
            z[i] = x[i];
            if (state[i] == isFree)
                free.push_back (i);
        }
        for (const auto i : free)
        {
            double r = b[i];
            for (size_t j = 0; j < k; ++j)
                if (state[j] != isFree)
                    r -= h[i * k + j] * x[j];
            rhs.push_back (r);
        }
        solveFree (h, k, free, rhs, z);

        // As far towards the free solution as the bounds allow; what reaches one is held there.
        double reach = 1.0;
        for (const auto i : free)
        {
            if (z[i] < 0.0)
                reach = std::min (reach, x[i] / (x[i] - z[i]));
            else if (z[i] > ceiling[i])
                reach = std::min (reach, (ceiling[i] - x[i]) / (z[i] - x[i]));
        }
        for (const auto i : free)
        {
            x[i] += reach * (z[i] - x[i]);
            if (reach < 1.0 && (z[i] < 0.0 || z[i] > ceiling[i]) && (x[i] <= 1.0e-12 || x[i] >= ceiling[i] - 1.0e-12))
            {
                state[i] = z[i] < 0.0 ? atZero : atCeiling;
                x[i] = state[i] == atZero ? 0.0 : ceiling[i];
            }
        }
        if (reach < 1.0)
            continue;

        // At the free optimum: free the held unknown whose slope points most into the box.
        size_t release = k;
        double steepest = 1.0e-9 * (1.0 + std::abs (*std::max_element (b.begin(), b.end())));
        for (size_t i = 0; i < k; ++i)
        {
            if (state[i] == isFree)
                continue;
            double slope = -b[i];   // d/dx_i of x'hx/2 - b'x
            for (size_t j = 0; j < k; ++j)
                slope += h[i * k + j] * x[j];
            const double gain = state[i] == atZero ? -slope : slope;
            if (gain > steepest)
            {
                steepest = gain;
                release = i;
            }
        }
        if (release == k)
            break;
        state[release] = isFree;
    }
    return x;
}

/** The next narrower Q class. */
float narrowerQ (float q)
{
    return q < 1.25f ? 1.5f : 2.0f;
}

/** Sizes (dB, one per candidate, from start) for bands of the given Qs that bring their summed
    filters as close to the deviation on the cells as they can, each within [0, its Q's
    largest gain]. A filter's dB shape changes a little with its gain, so the fit is repeated
    with the shapes of its own result until the sizes settle. mismatch is what is left: the
    weighted sum of squares of the deviation less the filters. */
std::vector<double> fitSizes (const std::vector<Candidate>& candidates, const Cells& cells, double sampleRate, float maxDb,
                              const std::vector<float>& q, std::vector<double> size, double& mismatch)
{
    const size_t k = candidates.size();
    std::vector<double> ceiling (k);
    for (size_t i = 0; i < k; ++i)
        ceiling[i] = largestGainOfQ (q[i], maxDb);
    const auto signOf = [&] (size_t i) { return candidates[i].deviation > 0.0f ? 1.0f : -1.0f; };

    std::vector<std::vector<double>> columns (k);
    for (int iteration = 0; iteration < 10; ++iteration)
    {
        for (size_t i = 0; i < k; ++i)
        {
            // The shape per dB of gain around the current size (tiny gains design no filter).
            const double reference = std::max (size[i], 0.5);
            columns[i] = bandCurveDb ({ candidates[i].frequency, signOf (i) * (float) reference, q[i], {} }, cells.hz, sampleRate);
            for (auto& v : columns[i])
                v /= reference;
        }
        const auto next = boundedLeastSquares (columns, cells.deviationDb, cells.weight, ceiling, size);
        double largestStep = 0.0;
        for (size_t i = 0; i < k; ++i)
            largestStep = std::max (largestStep, std::abs (next[i] - size[i]));
        size = next;
        if (largestStep < 0.01)
            break;
    }

    auto left = cells.deviationDb;
    for (size_t i = 0; i < k; ++i)
    {
        const auto curve = bandCurveDb ({ candidates[i].frequency, signOf (i) * (float) size[i], q[i], {} }, cells.hz, sampleRate);
        for (size_t c = 0; c < left.size(); ++c)
            left[c] -= curve[c];
    }
    mismatch = 0.0;
    for (size_t c = 0; c < left.size(); ++c)
        mismatch += cells.weight[c] * left[c] * left[c];
    return size;
}

/** Gains for bands at the candidates' frequencies, fitted together (fitSizes): a peak is only
    cut, a dip only filled, no gain beyond maxDb, and each band's Q the one of its gain's
    class. A band whose gain falls into a smaller class takes that class's wider Q; one held
    at the largest gain of its Q tries the narrower Q of the next class, kept only where the
    fit comes closer with it. start holds the sizes (dB) to begin from, one per candidate. */
std::vector<EQBand> fitGains (const std::vector<Candidate>& candidates, const Cells& cells, double sampleRate, float maxDb,
                              std::vector<double> size)
{
    const size_t k = candidates.size();
    std::vector<float> q (k);
    std::vector<bool> triedNarrower (k, false);
    for (size_t i = 0; i < k; ++i)
    {
        size[i] = std::min (size[i], (double) maxDb);
        q[i] = bandWithGain (0.0f, (float) size[i]).q;
    }

    double mismatch = 0.0;
    for (int round = 0; round < 12; ++round)
    {
        size = fitSizes (candidates, cells, sampleRate, maxDb, q, size, mismatch);

        bool wider = false;
        for (size_t i = 0; i < k; ++i)
            if (const float classQ = bandWithGain (0.0f, (float) size[i]).q; classQ < q[i])
            {
                q[i] = classQ;
                wider = true;
            }
        if (wider)
            continue;

        auto trialQ = q;
        bool trying = false;
        for (size_t i = 0; i < k; ++i)
            if (! triedNarrower[i] && q[i] < 1.75f && largestGainOfQ (q[i], maxDb) < maxDb
                && size[i] >= largestGainOfQ (q[i], maxDb) - 1.0e-6)
            {
                trialQ[i] = narrowerQ (q[i]);
                triedNarrower[i] = trying = true;
            }
        if (! trying)
            break;
        double trialMismatch = 0.0;
        const auto trialSize = fitSizes (candidates, cells, sampleRate, maxDb, trialQ, size, trialMismatch);
        if (trialMismatch < mismatch)
        {
            q = trialQ;
            size = trialSize;
            mismatch = trialMismatch;
        }
    }

    std::vector<EQBand> bands;
    for (size_t i = 0; i < k; ++i)
        bands.push_back (bandWithGain (candidates[i].frequency, (candidates[i].deviation > 0.0f ? 1.0f : -1.0f) * (float) size[i]));
    return bands;
}

/** fitGains, then the bands under minDb left out and the rest fitted again from where they
    were, until every band left is at least minDb: the smallest goes first, with all that the
    fit set to nothing. */
std::vector<EQBand> fitAndPrune (std::vector<Candidate> candidates, const Cells& cells, double sampleRate,
                                 float minDb, float maxDb)
{
    std::vector<double> start;
    for (const auto& c : candidates)
        start.push_back (std::abs (c.deviation));
    while (! candidates.empty())
    {
        const auto bands = fitGains (candidates, cells, sampleRate, maxDb, start);
        size_t smallest = 0;
        for (size_t i = 1; i < bands.size(); ++i)
            if (std::abs (bands[i].gainDb) < std::abs (bands[smallest].gainDb))
                smallest = i;
        if (std::abs (bands[smallest].gainDb) >= minDb)
            return bands;

        std::vector<Candidate> kept;
        start.clear();
        for (size_t i = 0; i < bands.size(); ++i)
            if (i != smallest && std::abs (bands[i].gainDb) >= 0.01f)
            {
                kept.push_back (candidates[i]);
                start.push_back (std::abs (bands[i].gainDb));
            }
        candidates = std::move (kept);
    }
    return {};
}

/** How an installer would judge a proposal across the span, on the measured bins and on a
    1/24-octave grid (which sees between the sparse low bins): it holds when the prediction's
    RMS deviation from the target is smaller than the measurement's on both, and no
    frequency ends more than allowedWorseningDb further from the target than measured. */
struct Judgement
{
    bool holds = false;
    double worstHz = 0.0;   ///< where the prediction moved furthest away from the target
    double mismatch = 0.0;  ///< the prediction's summed squared deviation on the grid
};

// A little inside the 1.5 dB an installer would accept, so that the judgement holds however
// finely the curves are read between the bins.
constexpr double allowedWorseningDb = 1.4;
constexpr int reweightRounds = 3;

Judgement judge (const std::vector<float>& measuredDb, const std::vector<float>& targetDb, const std::vector<EQBand>& bands,
                 float binWidth, const Span& span, bool findWorst)
{
    const double sampleRate = 2.0 * (double) measuredDb.size() * binWidth;
    CrossoverSettings settings;
    for (const auto& b : bands)
        settings.bands.push_back ({ b.frequency, b.gainDb, b.q });
    const CrossoverChain chain (settings, sampleRate);

    Judgement j;
    double worst = -std::numeric_limits<double>::max();
    const auto look = [&] (double hz, double measured, double target, double& before, double& after)
    {
        if (! std::isfinite (measured - target))
            return;
        const double was = std::abs (measured - target), is = std::abs (measured + chain.magnitudeDb (hz) - target);
        before += was * was;
        after += is * is;
        if (is - was > worst)
        {
            worst = is - was;
            j.worstHz = hz;
        }
    };

    double before = 0.0, after = 0.0;
    for (double hz = span.lowHz; hz <= span.highHz; hz *= std::exp2 (1.0 / 24.0))
        look (hz, valueAt (measuredDb, binWidth, hz), valueAt (targetDb, binWidth, hz), before, after);
    j.mismatch = after;
    // The grid is the quicker look; what fails there needs no second, unless asked where.
    if (! findWorst && (after >= before || worst > allowedWorseningDb))
        return j;
    bool better = after < before;

    before = after = 0.0;
    for (auto i = (size_t) std::max (1.0, std::ceil (span.lowHz / binWidth)); i < measuredDb.size() && (double) i * binWidth <= span.highHz; ++i)
        look ((double) i * binWidth, measuredDb[i], targetDb[i], before, after);
    better = better && after < before;

    j.holds = better && worst <= allowedWorseningDb;
    return j;
}

/** The band that pushes the prediction furthest the wrong way at hz. */
size_t worstBandAt (const std::vector<EQBand>& bands, const std::vector<float>& measuredDb, const std::vector<float>& targetDb,
                    float binWidth, double hz)
{
    const double sampleRate = 2.0 * (double) measuredDb.size() * binWidth;
    std::vector<double> share (bands.size());
    double total = 0.0;
    for (size_t i = 0; i < bands.size(); ++i)
        total += share[i] = bandCurveDb (bands[i], { hz }, sampleRate)[0];
    const double away = valueAt (measuredDb, binWidth, hz) + total - valueAt (targetDb, binWidth, hz) > 0.0 ? 1.0 : -1.0;
    size_t worst = 0;
    for (size_t i = 1; i < bands.size(); ++i)
        if (share[i] * away > share[worst] * away)
            worst = i;
    return worst;
}

/** The fitted bands, or when the installer's judgement finds them making the response worse,
    the best that holds of: the same bands scaled back, the fit without the band most to
    blame, that one scaled back, and so on; nothing at all when none holds. */
std::vector<EQBand> bandsThatHold (std::vector<Candidate> candidates, const std::vector<float>& measuredDb,
                                   const std::vector<float>& targetDb, float binWidth, const Limits& limits)
{
    const int n = (int) measuredDb.size();
    const auto span = judgedSpan (limits.playing, n, binWidth);
    if (span.isEmpty())
        return {};
    std::vector<float> deviation ((size_t) n);
    for (size_t i = 0; i < deviation.size(); ++i)
        deviation[i] = targetDb[i] - measuredDb[i];
    const auto cells = fitCells (deviation, binWidth, span);
    const double sampleRate = 2.0 * (double) n * binWidth;

    // Of all that hold, the one that leaves the response closest to the target.
    std::vector<EQBand> best;
    double bestMismatch = std::numeric_limits<double>::max();
    const auto consider = [&] (const std::vector<EQBand>& bands, bool findWorst)
    {
        const auto judgement = judge (measuredDb, targetDb, bands, binWidth, span, findWorst);
        if (judgement.holds && judgement.mismatch < bestMismatch)
        {
            best = bands;
            bestMismatch = judgement.mismatch;
        }
        return judgement;
    };

    while (! candidates.empty())
    {
        // Where a fit moves the response too far from the target, that stretch counts for more
        // in the next; each fit's scaled-back gains are tried too.
        auto weighted = cells;
        std::vector<EQBand> blamedFit;
        Judgement blamedJudgement;
        for (int round = 0; round < reweightRounds; ++round)
        {
            const auto bands = fitAndPrune (candidates, weighted, sampleRate, limits.minDb, limits.maxDb);
            if (bands.empty())
                break;
            const auto judgement = consider (bands, round == 0);
            if (judgement.holds)
                return best;
            if (round == 0)
            {
                blamedFit = bands;
                blamedJudgement = judgement;
            }
            for (const float scale : { 0.9f, 0.8f, 0.7f, 0.6f, 0.5f })
            {
                std::vector<EQBand> scaled;
                for (const auto& b : bands)
                    if (std::abs (b.gainDb * scale) >= limits.minDb)
                        scaled.push_back (bandWithGain (b.frequency, b.gainDb * scale));
                if (! scaled.empty())
                    consider (scaled, false);
            }
            for (size_t c = 0; c < weighted.hz.size(); ++c)
                if (std::abs (std::log2 (weighted.hz[c] / judgement.worstHz)) <= 1.0 / 6.0)
                    weighted.weight[c] *= 3.0;
        }
        if (blamedFit.empty())
            break;

        const float blamed = blamedFit[worstBandAt (blamedFit, measuredDb, targetDb, binWidth, blamedJudgement.worstHz)].frequency;
        candidates.erase (std::remove_if (candidates.begin(), candidates.end(),
                                          [blamed] (const Candidate& c) { return c.frequency == blamed; }),
                          candidates.end());
    }
    return best;
}
} // namespace

int bandCountForItem (int itemId)
{
    static constexpr int counts[] = { 5, 7, 10, 15, 31 };
    return itemId >= 1 && itemId <= 5 ? counts[itemId - 1] : 7;
}

std::vector<float> binFrequencies (int n, double sampleRate)
{
    const double binHz = sampleRate * 0.5 / (double) std::max (n, 1);
    std::vector<float> f ((size_t) std::max (n, 0));
    for (size_t i = 0; i < f.size(); ++i)
        f[i] = (float) ((double) i * binHz);
    return f;
}

float binWidthOf (const std::vector<float>& frequencies)
{
    return frequencies.size() >= 2 ? frequencies[1] - frequencies[0] : defaultBinWidth;
}

std::vector<float> targetPerBin (int choice, int numBins, float binWidth,
                                 const std::vector<float>& targetFreqs, const std::vector<float>& targetDb)
{
    std::vector<float> t ((size_t) std::max (numBins, 0), 0.0f);
    if (choice == flat)
        return t;

    const bool applied = choice == currentTarget && ! targetDb.empty() && targetFreqs.size() == targetDb.size();
    for (size_t i = 0; i < t.size(); ++i)
    {
        const float f = (float) i * binWidth;
        t[i] = applied ? interpolateTable (targetFreqs, targetDb, f) : defaultLiveTarget (f);
    }
    return t;
}

Proposal propose (const std::vector<float>& measuredDb, const std::vector<float>& targetDb,
                  float binWidth, const Limits& limits)
{
    Proposal p;
    const int n = (int) std::min (measuredDb.size(), targetDb.size());

    auto deviation = [&] (int i) { return targetDb[(size_t) i] - measuredDb[(size_t) i]; };

    // Local maxima of the absolute deviation, ties allowed, in ascending frequency.
    std::vector<Candidate> candidates;
    for (int i = 2; i < n - 2; ++i)
    {
        const float f = (float) i * binWidth;
        if (! (f >= lowestBandHz && f <= highestBandHz))
            continue;
        const float d = deviation (i), size = std::abs (d);
        if (d > 0.0f && limits.playing.found && ! limits.playing.contains (f))
            continue;
        if (size >= limits.minDb && size >= std::abs (deviation (i - 1)) && size >= std::abs (deviation (i + 1)))
            candidates.push_back ({ i, f, d });
    }

    candidates = oneCandidatePerFeature (candidates, deviation, limits.minDb);

    // Stable, so that of equal deviations the lower frequencies are kept: the same
    // measurement always gives the same bands.
    std::stable_sort (candidates.begin(), candidates.end(),
                      [] (const Candidate& a, const Candidate& b) { return std::abs (a.deviation) > std::abs (b.deviation); });
    candidates.resize (std::min (candidates.size(), (size_t) std::max (limits.maxBands, 0)));
    std::sort (candidates.begin(), candidates.end(),
               [] (const Candidate& a, const Candidate& b) { return a.bin < b.bin; });

    if (measuredDb.size() == targetDb.size())
        p.bands = bandsThatHold (std::move (candidates), measuredDb, targetDb, binWidth, limits);
    else
        p.bands = bandsThatHold (std::move (candidates), { measuredDb.begin(), measuredDb.begin() + n },
                                 { targetDb.begin(), targetDb.begin() + n }, binWidth, limits);
    p.predictedDb = predict (measuredDb, p.bands, binWidth);
    return p;
}

std::vector<float> bandsResponseDb (const std::vector<EQBand>& bands, int numBins, float binWidth)
{
    std::vector<float> response ((size_t) std::max (numBins, 0), 0.0f);
    const double sampleRate = 2.0 * (double) response.size() * (double) binWidth;
    if (bands.empty() || ! (sampleRate > 0.0) || ! std::isfinite (sampleRate))
        return response;

    // The sections the equaliser would run, and their magnitude from the same coefficients.
    CrossoverSettings settings;
    for (const auto& b : bands)
        settings.bands.push_back ({ b.frequency, b.gainDb, b.q });
    const CrossoverChain chain (settings, sampleRate);
    for (size_t i = 0; i < response.size(); ++i)
        response[i] = (float) chain.magnitudeDb ((double) ((float) i * binWidth));
    return response;
}

std::vector<float> predict (const std::vector<float>& measuredDb, const std::vector<EQBand>& bands, float binWidth)
{
    auto predicted = measuredDb;
    const auto response = bandsResponseDb (bands, (int) measuredDb.size(), binWidth);
    for (size_t i = 0; i < predicted.size(); ++i)
        predicted[i] += response[i];
    return predicted;
}

std::vector<float> alignTargetToPassband (std::vector<float> targetDb, const std::vector<float>& measuredDb,
                                          float binWidth, const Passband& playing)
{
    if (! playing.found || playing.contains (1000.0f) || ! (binWidth > 0.0f))
        return targetDb;
    double difference = 0.0;
    int count = 0;
    const size_t n = std::min (targetDb.size(), measuredDb.size());
    for (size_t i = 1; i < n; ++i)
        if (playing.contains ((float) i * binWidth))
        {
            difference += measuredDb[i] - targetDb[i];
            ++count;
        }
    if (count == 0)
        return targetDb;
    const float shift = (float) (difference / count);
    for (auto& v : targetDb)
        v += shift;
    return targetDb;
}

juce::String clipboardText (const std::vector<EQBand>& bands)
{
    juce::String text ("Freq(Hz),Gain(dB),Q,Note\n");
    for (const auto& b : bands)
        text << formatTruncated (b.frequency) << "," << formatDecimals (b.gainDb, 2) << ","
             << formatDecimals (b.q, 2) << "," << b.note << "\n";
    return text;
}

juce::String bandRowText (const EQBand& band)
{
    const juce::String freq = band.frequency >= 1000.0f ? formatDecimals (band.frequency / 1000.0f, 1) + "k "
                                                        : formatTruncated (band.frequency) + "  ";
    return freq + formatDecimals (band.gainDb, 1) + "dB  Q" + formatDecimals (band.q, 1);
}

std::vector<std::pair<float, float>> eqCurvePoints (const std::vector<EQBand>& bands)
{
    std::vector<std::pair<float, float>> points;
    points.reserve (bands.size());
    for (const auto& b : bands)
        points.emplace_back (b.frequency, b.gainDb);
    return points;
}
} // namespace EQRecommendation

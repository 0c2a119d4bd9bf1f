#include "panels/response/EQFeatureFit.h"

#include "panels/response/EQBandSearch.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>

namespace EQRecommendation
{
namespace
{
// The bumps: peaking curves of this Q (between the classes' widest and narrowest), this many
// to the octave, reaching this far each side of their centre (beyond it a bump's curve is a
// few hundredths of a dB), and up to an octave beyond the judged points.
constexpr float bumpQ = 1.5f;
constexpr double bumpsPerOctave = 24.0;
constexpr double bumpReachOctaves = 1.5;
constexpr double bumpsBeyondOctaves = 1.0;
// What each bump pays for its size: a bump is kept only where it takes this much more off the
// deviation than it costs, so a bump that would follow noise alone shrinks to nothing, and a
// real feature's height comes out this much lower than the deviation's.
static double envOr0 (const char* n, double d) { return std::getenv (n) ? std::atof (std::getenv (n)) : d; }
static const double bumpPriceDb = envOr0 ("C_PRICE", 0.3);
// The fit's sweeps: it stops where no bump moves by more than settledDb, or after maxSweeps.
constexpr int maxSweeps = 2000;
constexpr int sweepsBetweenSolves = 20;
constexpr double settledDb = 1.0e-4;
// A feature stands out by at least this share of its own height.
static double envOr (const char* n, double d) { return std::getenv (n) ? std::atof (std::getenv (n)) : d; }
static const double relativeProminence = envOr ("C_RELPROM", 0.35);
static const double promShare = envOr ("C_PROM", 0.7);

struct Bumps
{
    std::vector<long> first, last;      // the points each bump reaches
    std::vector<size_t> offset;         // where its curve begins in `curves`
    std::vector<double> curves, norms;  // per dB of gain; norms: the squared curve summed where chased
    std::vector<long> centres;
    std::vector<double> wholeNorms;     // the squared curve summed over all its reach, as if all were chased

    std::vector<double> chasedCurves;   // the curves where the fit follows the deviation, 0 elsewhere

    double at (size_t k, long c) const { return curves[offset[k] + (size_t) (c - first[k])]; }
    const double* chasedFrom (size_t k, long c) const { return chasedCurves.data() + offset[k] + (size_t) (c - first[k]); }
    const double* from (size_t k, long c) const { return curves.data() + offset[k] + (size_t) (c - first[k]); }
};

Bumps bumpsFor (const Grid& grid, double sampleRate)
{
    Bumps b;
    // Measuring switch: bumps of the same shape in log frequency everywhere (read at a rate far
    // above the measurement's, so no warping near Nyquist), up to an octave beyond the points.
    static const bool analogBumps = std::getenv ("C_ANALOG") != nullptr;
    const double bumpRate = analogBumps ? std::atof (std::getenv ("C_ANALOG")) * sampleRate : sampleRate;
    std::vector<double> gridPhi;
    if (analogBumps)
        for (const double hz : grid.hz)
            gridPhi.push_back (phiAt (hz, bumpRate));
    const auto& phiOfPoints = analogBumps ? gridPhi : grid.phi;
    const auto m = (long) grid.judged();
    const double lowest = grid.hz.front() * std::exp2 (-bumpsBeyondOctaves);
    const double highest = std::min (grid.hz.back() * std::exp2 (bumpsBeyondOctaves), 0.45 * bumpRate);
    const auto reach = (long) std::lround (bumpReachOctaves * pointsPerOctave);
    std::vector<double> phi;
    std::vector<char> chased (grid.judged());
    for (size_t c = 0; c < chased.size(); ++c)
        chased[c] = grid.chased (c) ? 1 : 0;
    for (double f = lowest; f <= highest; f *= std::exp2 (1.0 / bumpsPerOctave))
    {
        const auto centre = std::lround (std::log2 (f / grid.hz.front()) * pointsPerOctave);
        const long from = std::max (0L, centre - reach), to = std::min (m - 1, centre + reach);
        if (from > to)
            continue;
        b.centres.push_back (centre);
        b.first.push_back (from);
        b.last.push_back (to);
        b.offset.push_back (b.curves.size());
        phi.assign (phiOfPoints.begin() + from, phiOfPoints.begin() + to + 1);
        std::vector<double> curve (phi.size());
        bandCurveDb ((float) f, 1.0f, bumpQ, phi, bumpRate, curve.data());
        double norm = 0.0;
        for (long c = from; c <= to; ++c)
        {
            const double v = chased[(size_t) c] ? curve[(size_t) (c - from)] : 0.0;
            norm += v * v;
            b.chasedCurves.push_back (v);
        }
        b.curves.insert (b.curves.end(), curve.begin(), curve.end());
        b.norms.push_back (norm);
        phi.clear();
        for (long o = -reach; o <= reach; ++o)
            if (const double hz = f * std::exp2 ((double) o / pointsPerOctave); hz < 0.5 * bumpRate)
                phi.push_back (phiAt (hz, bumpRate));
        curve.resize (phi.size());
        bandCurveDb ((float) f, 1.0f, bumpQ, phi, bumpRate, curve.data());
        double whole = 0.0;
        for (const double v : curve)
            whole += v * v;
        b.wholeNorms.push_back (whole);
    }
    return b;
}

/** The bumps' products over the chased points, each bump with those it overlaps: a band of
    the full matrix, row k holding columns k - width .. k + width. */
struct Products
{
    size_t count = 0, width = 0;
    std::vector<double> band;

    double& at (size_t k, size_t j) { return band[k * (2 * width + 1) + (j + width - k)]; }
    double at (size_t k, size_t j) const { return band[k * (2 * width + 1) + (j + width - k)]; }
    bool overlap (size_t k, size_t j) const { return (k > j ? k - j : j - k) <= width; }
};

Products productsOf (const Bumps& b)
{
    Products g;
    g.count = b.norms.size();
    g.width = (size_t) std::ceil (2.0 * bumpReachOctaves * bumpsPerOctave);
    g.band.assign (g.count * (2 * g.width + 1), 0.0);
    for (size_t k = 0; k < g.count; ++k)
        for (size_t j = k; j < std::min (g.count, k + g.width + 1); ++j)
        {
            const long from = std::max (b.first[k], b.first[j]), to = std::min (b.last[k], b.last[j]);
            double sum = 0.0;
            if (from <= to)
            {
                const double* x = b.chasedFrom (k, from);
                const double* y = b.from (j, from);
                for (long c = 0; c <= to - from; ++c)
                    sum += x[c] * y[c];
            }
            g.at (k, j) = sum;
            g.at (j, k) = sum;
        }
    return g;
}

/** The gains of the bumps paying price[k] each for their size, against their products with the
    deviation (towards): coordinate sweeps find which bumps count, then the gains of those are
    solved exactly; where that keeps their signs and no other bump would pay, it is the fit. */
class SparseFit
{
public:
    SparseFit (const Products& products, std::vector<double> towardsDeviation, std::vector<double> prices)
        : g (products), towards (std::move (towardsDeviation)), price (std::move (prices)), gains (g.count, 0.0), left (towards)
    {
    }

    std::vector<double> solve()
    {
        for (int sweeps = 0; sweeps < maxSweeps;)
        {
            double moved = 0.0;
            for (int s = 0; s < sweepsBetweenSolves && sweeps < maxSweeps; ++s, ++sweeps)
            {
                moved = 0.0;
                for (size_t k = 0; k < g.count; ++k)
                    moved = std::max (moved, step (k));
                if (moved < settledDb)
                    break;
            }
            if (moved < settledDb || solveTheActive())
            {
                if (std::getenv ("EQDBG"))
                    std::fprintf (stderr, "sweeps %d moved %g\n", sweeps, moved);
                break;
            }
        }
        return gains;
    }

private:
    const Products& g;
    const std::vector<double> towards, price;
    std::vector<double> gains, left;   // left[k]: towards[k] less what the gains take of it

    double step (size_t k)
    {
        const double norm = g.at (k, k);
        if (norm <= 0.0)
            return 0.0;
        const double rho = left[k] + norm * gains[k];
        const double gain = rho > price[k] ? (rho - price[k]) / norm : rho < -price[k] ? (rho + price[k]) / norm : 0.0;
        const double moved = gain - gains[k];
        if (moved != 0.0)
            move (k, moved);
        return std::abs (moved);
    }

    void move (size_t k, double by)
    {
        gains[k] += by;
        for (size_t j = k > g.width ? k - g.width : 0; j < std::min (g.count, k + g.width + 1); ++j)
            left[j] -= g.at (j, k) * by;
    }

    /** The active bumps' gains solved exactly (Cholesky), their signs held: where the solution
        would turn a bump's sign, the gains move towards it only until that bump reaches 0, it
        leaves, and the rest are solved again. True where the result is the fit: no bump left
        out would pay. */
    bool solveTheActive()
    {
        constexpr int maxSolves = 40;
        for (int solve = 0; solve < maxSolves; ++solve)
        {
            std::vector<size_t> active;
            for (size_t k = 0; k < g.count; ++k)
                if (gains[k] != 0.0)
                    active.push_back (k);
            if (active.empty())
                break;
            std::vector<double> x;
            if (! solveWithSigns (active, x))
                return false;
            // How far towards x the gains go before the first of them reaches 0.
            double t = 1.0;
            size_t leaving = active.size();
            for (size_t i = 0; i < active.size(); ++i)
            {
                const double now = gains[active[i]];
                if (x[i] * now <= 0.0 && now / (now - x[i]) < t)
                {
                    t = now / (now - x[i]);
                    leaving = i;
                }
            }
            for (size_t i = 0; i < active.size(); ++i)
                move (active[i], i == leaving ? -gains[active[i]] : t * (x[i] - gains[active[i]]));
            if (leaving == active.size())
                break;
        }
        for (size_t k = 0; k < g.count; ++k)
            if (gains[k] == 0.0 && std::abs (left[k]) > price[k] * (1.0 + 1.0e-9))
                return false;
        return true;
    }

    /** The gains of the active bumps with their present signs that minimise the priced fit. */
    bool solveWithSigns (const std::vector<size_t>& active, std::vector<double>& x) const
    {
        const size_t a = active.size();
        std::vector<double> l (a * a, 0.0);
        x.resize (a);
        for (size_t i = 0; i < a; ++i)
            x[i] = towards[active[i]] - (gains[active[i]] > 0.0 ? price[active[i]] : -price[active[i]]);
        for (size_t i = 0; i < a; ++i)
            for (size_t j = 0; j <= i; ++j)
            {
                double sum = g.overlap (active[i], active[j]) ? g.at (active[i], active[j]) : 0.0;
                for (size_t k = 0; k < j; ++k)
                    sum -= l[i * a + k] * l[j * a + k];
                if (i == j)
                {
                    if (! (sum > 1.0e-12 * g.at (active[i], active[i])))
                        return false;
                    l[i * a + i] = std::sqrt (sum);
                }
                else
                    l[i * a + j] = sum / l[j * a + j];
            }
        for (size_t i = 0; i < a; ++i)
        {
            for (size_t k = 0; k < i; ++k)
                x[i] -= l[i * a + k] * x[k];
            x[i] /= l[i * a + i];
        }
        for (size_t i = a; i-- > 0;)
        {
            for (size_t k = i + 1; k < a; ++k)
                x[i] -= l[k * a + i] * x[k];
            x[i] /= l[i * a + i];
        }
        return true;
    }
};
} // namespace

static std::vector<double> lastGains;
static std::vector<long> lastCentres;
static std::vector<double> smoothDeviationRelaxed (const Grid& grid, double sampleRate, double relaxShare);

std::vector<double> smoothDeviation (const Grid& grid, double sampleRate)
{
    return smoothDeviationRelaxed (grid, sampleRate, std::getenv ("C_RELAX") ? std::atof (std::getenv ("C_RELAX")) : -1.0);
}

/** The smooth curve; with relaxShare >= 0, the bumps the price kept fitted again at that share of it. */
static std::vector<double> smoothDeviationRelaxed (const Grid& grid, double sampleRate, double relaxShare)
{
    const size_t m = grid.judged();
    if (m == 0)
        return {};
    const auto bumps = bumpsFor (grid, sampleRate);
    const auto products = productsOf (bumps);
    std::vector<double> towards (products.count, 0.0), prices (products.count);
    for (size_t k = 0; k < products.count; ++k)
    {
        for (long c = bumps.first[k]; c <= bumps.last[k]; ++c)
            if (grid.chased ((size_t) c))
                towards[k] += bumps.at (k, c) * grid.meanDev[(size_t) c];
        static const bool wholePrice = std::getenv ("C_WHOLE") != nullptr;
        prices[k] = bumpPriceDb * (wholePrice ? bumps.wholeNorms[k] : products.at (k, k));
    }
    auto gains = SparseFit (products, towards, prices).solve();
    // Measuring switch: the bumps the price kept fitted again at a share of it, so a real
    // feature keeps more of its height while a bump the price dropped stays out.
    if (relaxShare >= 0.0)
    {
        const double share = relaxShare;
        for (size_t k = 0; k < prices.size(); ++k)
            prices[k] = gains[k] != 0.0 ? share * prices[k] : 1.0e30;
        gains = SparseFit (products, std::move (towards), std::move (prices)).solve();
    }
    lastGains = gains;
    lastCentres = bumps.centres;

    std::vector<double> smooth (m, 0.0);
    for (size_t k = 0; k < gains.size(); ++k)
        if (gains[k] != 0.0)
            for (long c = bumps.first[k]; c <= bumps.last[k]; ++c)
                smooth[(size_t) c] += gains[k] * bumps.at (k, c);
    return smooth;
}

std::vector<Feature> featuresOf (const std::vector<double>& smooth, double minProminenceDb)
{
    std::vector<Feature> features;
    const size_t m = smooth.size();
    for (const double sign : { 1.0, -1.0 })
    {
        const auto v = [&] (size_t c) { return sign * smooth[c]; };
        for (size_t c = 0; c < m; ++c)
        {
            const double h = v (c);
            // A plateau's first point stands for it.
            if (h <= 0.0 || (c > 0 && v (c - 1) >= h) || (c + 1 < m && v (c + 1) > h))
                continue;
            // Either side, the lowest it falls to before it meets a higher point (or the end).
            double lowLeft = h, lowRight = h;
            size_t l = c, r = c;
            while (l > 0 && v (l - 1) <= h)
                lowLeft = std::min (lowLeft, v (--l));
            while (r + 1 < m && v (r + 1) <= h)
                lowRight = std::min (lowRight, v (++r));
            // The saddle it stands out from: the higher of the two sides' lows (a side that runs
            // to the end counts its lowest; an extreme at the end has one side), 0 where it crosses.
            double base = 0.0;
            static const bool openEnds = std::getenv ("C_OPEN") != nullptr;
            const bool leftBound = l > 0 || ! openEnds || r + 1 >= m, rightBound = r + 1 < m || ! openEnds || l == 0;
            if (c > 0 && leftBound)
                base = std::max (base, lowLeft);
            if (c + 1 < m && rightBound)
                base = std::max (base, lowRight);
            const double prominence = h - base;
            if (prominence < minProminenceDb || prominence < relativeProminence * h)
                continue;
            Feature f;
            f.point = c;
            f.sign = sign;
            f.prominenceDb = prominence;
            // Its top: where it stands above its saddle by at least half its prominence.
            const double topFloor = base + 0.5 * prominence;
            f.first = c;
            f.last = c;
            while (f.first > 0 && v (f.first - 1) >= topFloor && v (f.first - 1) <= h)
                --f.first;
            while (f.last + 1 < m && v (f.last + 1) >= topFloor && v (f.last + 1) <= h)
                ++f.last;
            for (size_t p = f.first; p <= f.last; ++p)
                f.weight += smooth[p] * smooth[p] / pointsPerOctave;
            features.push_back (f);
        }
    }
    return features;
}

/** The deviation at the points averaged over a twelfth of an octave either side. */
static std::vector<double> averagedDeviation (const Grid& grid)
{
    const long m = (long) grid.judged(), half = (long) (pointsPerOctave / 12.0);
    std::vector<double> averaged ((size_t) m, 0.0);
    for (long p = 0; p < m; ++p)
    {
        double sum = 0.0;
        int count = 0;
        for (long q = std::max (0L, p - half); q <= std::min (m - 1, p + half); ++q, ++count)
            sum += grid.meanDev[(size_t) q];
        averaged[(size_t) p] = sum / count;
    }
    return averaged;
}

std::vector<Candidate> featureCandidates (const Grid& grid, const std::vector<Candidate>& binCandidates, const std::vector<float>& deviation,
                                          float binWidth, float minDb, double sampleRate,
                                          const std::function<bool (int bin, float deviationDb)>& bandMayLieAt)
{
    const auto smooth = smoothDeviation (grid, sampleRate);
    if (std::getenv ("EQS"))
        for (size_t c = 0; c < smooth.size(); c += 4)
            if (grid.hz[c] >= std::atof (std::getenv ("EQS")) / 2 && grid.hz[c] <= std::atof (std::getenv ("EQS")) * 2)
                std::fprintf (stderr, "S %.1f %.3f %.3f\n", grid.hz[c], smooth[c], grid.meanDev[c]);
    // Where the fit does not follow the deviation (a slope under the target), the smooth curve
    // only carries the bumps' skirts on: an extreme there is none of the measurement's, and a
    // mode beside a high-pass would be read as the slope's. Its features are read on the chased
    // points alone.
    static const int chasedOnly = std::getenv ("C_CHASED") ? std::atoi (std::getenv ("C_CHASED")) : 0;
    std::vector<Feature> features, chasedFeatures;
    if (chasedOnly)
    {
        std::vector<double> onChased;
        std::vector<size_t> at;
        for (size_t c = 0; c < smooth.size(); ++c)
            if (grid.chased (c))
            {
                onChased.push_back (smooth[c]);
                at.push_back (c);
            }
        auto read = featuresOf (onChased, minDb * promShare);
        for (auto& f : read)
        {
            f.point = at[f.point];
            f.first = at[f.first];
            f.last = at[f.last];
        }
        if (chasedOnly == 1)
            features = read;
        else if (chasedOnly >= 4)
        {
            features = featuresOf (smooth, minDb * promShare);
            chasedFeatures = std::move (read);
        }
        else
        {
            // 2: the whole curve's features, those of a cut whose extreme lies where the fit
            // does not follow replaced by the chased points' features they span.
            // 3: the same for either sign.
            const auto whole = featuresOf (smooth, minDb * promShare);
            for (const auto& f : whole)
            {
                if (grid.chased (f.point) || (chasedOnly == 2 && f.sign > 0.0))
                {
                    features.push_back (f);
                    continue;
                }
                for (const auto& r : read)
                    if (r.sign == f.sign && r.first <= f.last && f.first <= r.last
                        && std::none_of (features.begin(), features.end(), [&] (const Feature& o) { return o.point == r.point && o.sign == r.sign; }))
                        features.push_back (r);
            }
        }
    }
    else
        features = featuresOf (smooth, minDb * promShare);
    // Measuring switch: the features of the curve fitted again at C_RELAXADD of the price (so
    // less shrunk) where the curve itself has none of their sign, added to its own.
    if (std::getenv ("C_RELAXADD"))
    {
        const auto ownGains = lastGains;
        const auto relaxed = smoothDeviationRelaxed (grid, sampleRate, std::atof (std::getenv ("C_RELAXADD")));
        lastGains = ownGains;
        const auto own = features;
        for (const auto& f : featuresOf (relaxed, minDb * promShare))
            if (std::none_of (own.begin(), own.end(), [&f] (const Feature& o)
                              { return o.sign == f.sign && f.point >= o.first && f.point <= o.last; }))
            {
                if (std::getenv ("EQDBG"))
                    std::fprintf (stderr, "added feature %s %.0f Hz prom %.2f\n", f.sign > 0 ? "+" : "-", grid.hz[f.point], f.prominenceDb);
                features.push_back (f);
            }
    }
    if (std::getenv ("C_CLUSTER"))
    {
        features.clear();
        const int gap = std::atoi (std::getenv ("C_CLUSTER"));
        const long m = (long) smooth.size();
        size_t k = 0;
        while (k < lastGains.size())
        {
            if (lastGains[k] == 0.0) { ++k; continue; }
            const double sign = lastGains[k] > 0.0 ? 1.0 : -1.0;
            size_t end = k, j = k + 1;
            int zeros = 0;
            for (; j < lastGains.size(); ++j)
            {
                if (lastGains[j] * sign > 0.0) { end = j; zeros = 0; }
                else if (lastGains[j] == 0.0 && ++zeros <= gap) continue;
                else break;
            }
            double sum = 0.0, at = 0.0;
            for (size_t i = k; i <= end; ++i) { sum += std::abs (lastGains[i]); at += std::abs (lastGains[i]) * (double) lastCentres[i]; }
            const long centre = std::lround (at / sum);
            const long lo = lastCentres[k], hi = lastCentres[end];
            k = end + 1;
            if (centre < 0 || centre >= m) continue;
            Feature f;
            f.sign = sign;
            f.point = (size_t) centre;
            f.prominenceDb = sign * smooth[(size_t) centre];
            if (f.prominenceDb < minDb * promShare) continue;
            const long half = 4;
            f.first = (size_t) std::clamp (lo - half, 0L, m - 1);
            f.last = (size_t) std::clamp (hi + half, 0L, m - 1);
            for (size_t p = f.first; p <= f.last; ++p)
                f.weight += smooth[p] * smooth[p] / pointsPerOctave;
            features.push_back (f);
        }
    }
    // The reading's noise: the median step from one bin to the next over the judged points.
    double noiseDb = 0.0;
    {
        std::vector<float> steps;
        const auto lo = (size_t) std::max (1.0, std::ceil (grid.hz.front() / binWidth));
        const auto hi = std::min (deviation.size() - 1, (size_t) std::floor (grid.hz.back() / binWidth));
        for (size_t i = lo; i < hi; ++i)
            steps.push_back (std::abs (deviation[i + 1] - deviation[i]));
        if (! steps.empty())
        {
            std::nth_element (steps.begin(), steps.begin() + (long) steps.size() / 2, steps.end());
            noiseDb = steps[steps.size() / 2];
        }
        if (std::getenv ("EQDBG"))
            std::fprintf (stderr, "noise %.4f\n", noiseDb);
    }
    // A cell's edges: half a point either side of its centre.
    static const double halfPoint = std::exp2 (0.5 / pointsPerOctave);
    // The bins' top on a feature (0 for none): of an edge feature, only where a band may lie.
    const auto topOf = [&] (const Feature& f)
    {
        const double lowHz = grid.hz[f.first] / halfPoint, highHz = grid.hz[f.last] * halfPoint;
        const auto lowBin = (size_t) std::max (1.0, std::ceil (lowHz / binWidth));
        const auto highBin = std::min (deviation.size() - 1, (size_t) std::floor (highHz / binWidth));
        size_t top = 0;
        for (size_t i = lowBin; i <= highBin; ++i)
            if (deviation[i] * f.sign > 0.0 && (! f.edge || bandMayLieAt ((int) i, deviation[i]))
                && (top == 0 || std::abs (deviation[i]) > std::abs (deviation[top])))
                top = i;
        return top;
    };

    // A shelf or roll-off still growing at an end of the judged points, its bins largest where
    // no band may lie, is read on the smooth curve cut where bands end: where that curve is
    // largest at its edge, the feature's band goes on its top there. A bump whose extreme lies
    // inside the points, however near the edge, keeps no band beyond. C_EDGE=2: the top end
    // only, C_EDGE=3: the bottom end only; C_EDGECHASED: cut also where the fit stops following
    // the deviation, and only where it does not follow it at the end; C_EDGETOP: the band at the
    // bins' top, not at a bin candidate.
    static const bool edges = std::getenv ("C_EDGE") != nullptr;
    if (edges && ! smooth.empty())
    {
        const size_t m = smooth.size();
        const auto binOf = [&] (size_t c) { return (int) std::lround (grid.hz[c] / binWidth); };
        size_t a = 0, b = m - 1;
        // Read only where the fit follows the deviation: beyond, the curve is the bumps' guess.
        static const bool chasedOnly = std::getenv ("C_EDGECHASED") != nullptr;
        while (a < m && (! bandMayLieAt (binOf (a), 0.0f) || (chasedOnly && ! grid.chased (a))))
            ++a;
        while (b > a && (! bandMayLieAt (binOf (b), 0.0f) || (chasedOnly && ! grid.chased (b))))
            --b;
        if (a < b)
        {
            const std::vector<double> cut (smooth.begin() + (long) a, smooth.begin() + (long) b + 1);
            const auto cutFeatures = featuresOf (cut, minDb * promShare);
            for (auto& f : features)
            {
                static const int which = std::atoi (std::getenv ("C_EDGE"));
                const bool atLow = f.point == 0 && a > 0 && which != 2 && ! (chasedOnly && grid.chased (0)),
                           atHigh = f.point == m - 1 && b + 1 < m && which != 3 && ! (chasedOnly && grid.chased (m - 1));
                if (! (atLow || atHigh))
                    continue;
                if (const auto top = topOf (f); top != 0 && bandMayLieAt ((int) top, deviation[top]))
                    continue;
                for (auto g : cutFeatures)
                    if (g.sign == f.sign && g.point == (atHigh ? b - a : 0))
                    {
                        g.point += a;
                        g.first += a;
                        g.last += a;
                        g.edge = true;
                        if (std::getenv ("EQDBG"))
                            std::fprintf (stderr, "edge %s %.0f Hz for %.0f Hz prom %.2f w %.3f\n", g.sign > 0 ? "+" : "-", grid.hz[g.point], grid.hz[f.point],
                                          g.prominenceDb, g.weight);
                        f = g;
                    }
            }
        }
    }
    const auto averaged = averagedDeviation (grid);
    // Measuring switch: a feature weighs the square of the averaged deviation's extreme on its
    // top (the bumps' shapes, warped near Nyquist, then change no weight).
    if (std::getenv ("C_PEAKWEIGHT"))
        for (auto& f : features)
        {
            f.weight = 0.0;
            for (size_t p = f.first; p <= f.last; ++p)
                f.weight = std::max (f.weight, f.sign * averaged[p]);
            f.weight *= f.weight;
        }
    std::stable_sort (features.begin(), features.end(), [] (const Feature& a, const Feature& b) { return a.weight > b.weight; });
    // Measuring switch: features weighing within a share of the heaviest left count as equal,
    // the lowest frequency of them first (a weight's own small errors then change no order).
    if (std::getenv ("C_RANKTOL"))
    {
        static const double within = 1.0 + std::atof (std::getenv ("C_RANKTOL"));
        std::vector<Feature> ordered;
        while (! features.empty())
        {
            size_t pick = 0;
            for (size_t k = 1; k < features.size(); ++k)
                if (features[k].weight * within >= features[0].weight && features[k].point < features[pick].point)
                    pick = k;
            ordered.push_back (features[pick]);
            features.erase (features.begin() + (long) pick);
        }
        features = std::move (ordered);
    }


    std::vector<Candidate> ranked;
    // 4: a cut's feature whose extreme lies where the fit does not follow, and that gives no
    // candidate, is replaced by the chased points' features it spans (5: either sign).
    const auto replaced = [&] (size_t at)
    {
        const auto f = features[at];
        if (chasedOnly < 4 || grid.chased (f.point) || (chasedOnly == 4 && f.sign > 0.0))
            return;
        std::vector<Feature> in;
        for (const auto& r : chasedFeatures)
            if (r.sign == f.sign && r.first <= f.last && f.first <= r.last)
                in.push_back (r);
        features.insert (features.begin() + (long) at + 1, in.begin(), in.end());
    };
    for (size_t at = 0; at < features.size(); ++at)
    {
        auto f = features[at];
        const double lowHz = grid.hz[f.first] / halfPoint, highHz = grid.hz[f.last] * halfPoint;
        // The bins' top on the feature, where a band may lie or not.
        size_t top = topOf (f);
        static const double inside = std::getenv ("C_INSIDE") ? std::atof (std::getenv ("C_INSIDE")) : -1.0;
        if (inside >= 0.0 && top != 0 && ! f.edge)
        {
            const double topHz = (double) top * binWidth, extremeHz = grid.hz[f.point];
            const double margin = std::exp2 (inside / pointsPerOctave);
            if (topHz > highestBandHz && extremeHz * margin <= highestBandHz)
            {
                f.edge = true;
                top = topOf (f);
            }
        }
        if (top == 0 || ! bandMayLieAt ((int) top, deviation[top]))
        {
            replaced (at);
            if (std::getenv ("EQDBG"))
                std::fprintf (stderr, "skipped %s %.0f Hz prom %.2f w %.3f [%.0f..%.0f] top %zu (%.0f Hz %.2f)\n", f.sign > 0 ? "+" : "-", grid.hz[f.point],
                              f.prominenceDb, f.weight, lowHz, highHz, top, top * binWidth, top ? deviation[top] : 0.0f);
            continue;
        }
        // The bins' own peak or dip nearest the feature's extreme: the smooth curve says where
        // the feature is, the bins where a band shapes it best.
        const Candidate* pick = nullptr;
        const double extremeHz = grid.hz[f.point];
        const auto apart = [extremeHz] (const Candidate& c) { return std::abs (std::log2 (c.frequency / extremeHz)); };
        static const bool byLargest = std::getenv ("C_LARGEST") != nullptr;
        for (const auto& c : binCandidates)
            if ((c.deviation > 0.0f) == (f.sign > 0.0) && c.frequency >= lowHz && c.frequency <= highHz
                && (pick == nullptr || (byLargest ? std::abs (c.deviation) > std::abs (pick->deviation) : apart (c) < apart (*pick))))
                pick = &c;
        static const double centroidSnap = std::getenv ("C_CENTROID") ? std::atof (std::getenv ("C_CENTROID")) : -1.0;
        Candidate atCentroid {};
        static const double ambiguity = std::getenv ("C_AMBIG") ? std::atof (std::getenv ("C_AMBIG")) : -1.0;
        bool ambiguous = true;
        if (ambiguity >= 0.0 && pick != nullptr)
        {
            ambiguous = false;
            for (const auto& c : binCandidates)
                if (&c != pick && (c.deviation > 0.0f) == (f.sign > 0.0) && c.frequency >= lowHz && c.frequency <= highHz
                    && std::abs (c.deviation) >= std::abs (pick->deviation) - ambiguity * noiseDb && noiseDb > 0.0)
                    ambiguous = true;
        }
        static const double noiseFloor = std::getenv ("C_NOISEFLOOR") ? std::atof (std::getenv ("C_NOISEFLOOR")) : -1.0;
        if (noiseFloor >= 0.0)
            ambiguous = noiseDb > noiseFloor;
        if (centroidSnap >= 0.0 && ambiguous)
        {
            double sum = 0.0, at = 0.0;
            for (size_t p = f.first; p <= f.last; ++p)
            {
                const double w = std::max (0.0, f.sign * smooth[p]);
                sum += w;
                at += w * std::log2 (grid.hz[p]);
            }
            const double hz = std::exp2 (at / sum);
            pick = nullptr;
            const auto apartC = [hz] (const Candidate& c) { return std::abs (std::log2 (c.frequency / hz)); };
            for (const auto& c : binCandidates)
                if ((c.deviation > 0.0f) == (f.sign > 0.0) && apartC (c) <= centroidSnap && (pick == nullptr || apartC (c) < apartC (*pick)))
                    pick = &c;
            if (pick == nullptr)
            {
                const int bin = (int) std::lround (hz / binWidth);
                const size_t pnt = (size_t) (std::lower_bound (grid.hz.begin(), grid.hz.end(), hz) - grid.hz.begin());
                const float dev = deviation[(size_t) bin] * f.sign > 0.0 ? deviation[(size_t) bin] : (float) smooth[std::min (pnt, smooth.size() - 1)];
                atCentroid = { bin, (float) bin * binWidth, dev };
                if (bandMayLieAt (bin, dev) && std::abs (dev) >= minDb)
                    pick = &atCentroid;
            }
        }
        if (std::getenv ("EQDBG"))
            std::fprintf (stderr, "feature %s %.0f Hz prom %.2f w %.3f [%.0f..%.0f] top %zu pick %d\n", f.sign > 0 ? "+" : "-", grid.hz[f.point],
                          f.prominenceDb, f.weight, lowHz, highHz, top, pick ? pick->bin : -1);
        // An edge feature's bins climb to the edge: its band goes at their top there, which no
        // bin candidate need mark (the bins' peak lies beyond).
        static const bool edgeAtTop = std::getenv ("C_EDGETOP") != nullptr;
        const Candidate edgeTop { (int) top, (float) top * binWidth, deviation[top] };
        if (f.edge && edgeAtTop)
            pick = &edgeTop;
        if (pick == nullptr)
            replaced (at);
        if (pick != nullptr
            && std::none_of (ranked.begin(), ranked.end(), [pick] (const Candidate& r) { return r.bin == pick->bin; }))
        {
            ranked.push_back (*pick);
            static const double ramp = std::getenv ("C_RAMP") ? std::atof (std::getenv ("C_RAMP")) : 0.0;
            if (ramp > 0.0)
            {
                static const double rampPerNoise = std::getenv ("C_RAMPN") ? std::atof (std::getenv ("C_RAMPN")) : -1.0;
                const double low = minDb * promShare, high = rampPerNoise >= 0.0 ? low + rampPerNoise * noiseDb + 1.0e-9 : minDb * ramp;
                const double strength = std::clamp ((f.prominenceDb - low) / (high - low), 0.0, 1.0);
                const double size = std::abs (pick->deviation);
                if (size > minDb)
                    ranked.back().deviation = (float) (f.sign * (minDb + (size - minDb) * strength));
            }
        }
    }
    // Measuring switch: a broad feature may carry more than one peak of the bins (a shoulder the
    // smooth curve runs over); after all features, each feature's largest bin candidates at
    // least C_SPLIT octaves from those already taken on it.
    if (std::getenv ("C_SPLIT"))
    {
        static const double apartOctaves = std::atof (std::getenv ("C_SPLIT"));
        const size_t picked = ranked.size();
        // Only a peak of the bins the deviation dips from on its way to the others counts: the
        // deviation averaged over a twelfth of an octave either side falls between them by
        // C_SPLITDIP x Min (noise on a broad top does not).
        static const double dipShare = std::getenv ("C_SPLITDIP") ? std::atof (std::getenv ("C_SPLITDIP")) : 0.5;
        const auto dipsBetween = [&] (const Candidate& a, const Candidate& b, double sign)
        {
            const size_t pa = pointNearest (grid, a.frequency), pb = pointNearest (grid, b.frequency);
            double saddle = sign * averaged[pa];
            for (size_t p = std::min (pa, pb); p <= std::max (pa, pb); ++p)
                saddle = std::min (saddle, sign * averaged[p]);
            return std::min (sign * averaged[pa], sign * averaged[pb]) - saddle >= dipShare * minDb;
        };
        for (const auto& f : features)
        {
            const double lowHz = grid.hz[f.first] / halfPoint, highHz = grid.hz[f.last] * halfPoint;
            std::vector<Candidate> onIt;
            for (size_t r = 0; r < picked; ++r)
                if (ranked[r].frequency >= lowHz && ranked[r].frequency <= highHz && (ranked[r].deviation > 0.0f) == (f.sign > 0.0))
                    onIt.push_back (ranked[r]);
            if (onIt.empty())
                continue;
            for (const auto& c : binCandidates)   // largest first
            {
                if ((c.deviation > 0.0f) != (f.sign > 0.0) || c.frequency < lowHz || c.frequency > highHz
                    || ! bandMayLieAt (c.bin, c.deviation))
                    continue;
                if (std::any_of (onIt.begin(), onIt.end(), [&] (const Candidate& o)
                                 { return std::abs (std::log2 (o.frequency / c.frequency)) < apartOctaves || ! dipsBetween (c, o, f.sign); }))
                    continue;
                if (std::any_of (ranked.begin(), ranked.end(), [&] (const Candidate& r) { return r.bin == c.bin; }))
                    continue;
                if (std::getenv ("EQDBG"))
                    std::fprintf (stderr, "split %.0f Hz %.2f on feature %.0f\n", c.frequency, c.deviation, grid.hz[f.point]);
                onIt.push_back (c);
                ranked.push_back (c);
            }
        }
    }
    if (std::getenv ("C_TAIL"))
    {
        const double sixth = std::exp2 (std::atof (std::getenv ("C_TAIL")));
        const size_t features = ranked.size();
        for (const auto& c : binCandidates)
            if (std::none_of (ranked.begin(), ranked.begin() + (long) features, [&] (const Candidate& r)
                              { return (r.deviation > 0.0f) == (c.deviation > 0.0f) && r.frequency <= c.frequency * sixth && c.frequency <= r.frequency * sixth; }))
            {
                static const double excessDb = std::getenv ("C_TAILX") ? std::atof (std::getenv ("C_TAILX")) : 0.0;
                const auto at = std::lower_bound (grid.hz.begin(), grid.hz.end(), (double) c.frequency) - grid.hz.begin();
                if ((size_t) at >= smooth.size())
                    continue;
                if (std::abs (c.deviation) - std::abs (smooth[(size_t) at]) >= excessDb || c.deviation * smooth[(size_t) at] < 0.0)
                    ranked.push_back (c);
            }
    }
    return ranked;
}
} // namespace EQRecommendation

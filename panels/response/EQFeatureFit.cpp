#include "panels/response/EQFeatureFit.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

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
// What each bump pays for its size: it is kept only where it takes this much more off the
// deviation than it costs, so a bump that would follow noise alone shrinks to nothing.
constexpr double bumpPriceDb = 0.3;
// The fit's sweeps: whole sweeps find the bumps that count, then those are solved exactly.
constexpr int maxSweeps = 2000;
constexpr int sweepsBetweenSolves = 80;
constexpr double settledDb = 1.0e-4;

// A feature stands out of its surroundings by at least this share of Min, and of its height.
constexpr double prominenceShareOfMin = 0.85;
constexpr double relativeProminence = 0.2;
// The curve fitted again at this share of the price shows features the price shrank.
constexpr double relaxedPriceShare = 0.7;
// Features weighing within this share of the heaviest left count as equal (the lower first).
constexpr double equalWeightShare = 0.3;
// A reading whose bins step more than this from one to the next (the median) is noisy: its
// largest bin on a feature is partly the noise's, and the band goes to the top's centre, or to
// a bin candidate this close to it.
constexpr double noisyStepDb = 0.05;
constexpr double centreSnapOctaves = 1.0 / 24.0;
// A feature asks for all its bins' deviation only where it stands out this many times the
// reading's noise beyond the threshold.
constexpr double certainAtNoiseSteps = 24.0;
// Peaks of a feature's top within this of its largest tie: the band goes to their centre, so
// which of them a reading's noise puts first moves it by nothing.
constexpr double tieDb = 0.1;
// The widest span of tied peaks one band at their centre still covers (octaves).
constexpr double tiedSpanOctaves = 1.0 / 3.0;
// A boost's feature where the fit does not follow the deviation stands for what the measurement
// shows only where the deviation there is this share of the curve or more.
constexpr double followedShare = 0.5;
// A treble feature whose extreme lies this far within the bands' range has its band there.
constexpr double withinRangePoints = 1.0;
// A shoulder on a feature's top: a further bin peak at least this far from those taken on it,
// with the deviation averaged over a twelfth of an octave either side dipping by this share
// of Min between them.
constexpr double shoulderApartOctaves = 0.5;
constexpr double shoulderDipShareOfMin = 1.5;
// ... and standing this share of Min above the smooth curve: a narrow peak the curve runs over,
// not a ripple on a broad hump (whose bands would only lift the hump as a whole).
constexpr double shoulderOverCurveShareOfMin = 1.0;

struct Bumps
{
    std::vector<long> first, last;      // the points each bump reaches
    std::vector<size_t> offset;         // where its curve begins in `curves`
    std::vector<double> curves, norms;  // per dB of gain; norms: the squared curve summed where chased
    std::vector<double> chasedCurves;   // the curves where the fit follows the deviation, 0 elsewhere

    const double* from (size_t k, long c) const { return curves.data() + offset[k] + (size_t) (c - first[k]); }
    const double* chasedFrom (size_t k, long c) const { return chasedCurves.data() + offset[k] + (size_t) (c - first[k]); }
    double at (size_t k, long c) const { return *from (k, c); }
};

Bumps bumpsFor (const Grid& grid, double sampleRate)
{
    Bumps b;
    const auto m = (long) grid.judged();
    const double lowest = grid.hz.front() * std::exp2 (-bumpsBeyondOctaves);
    const double highest = std::min (grid.hz.back() * std::exp2 (bumpsBeyondOctaves), 0.45 * sampleRate);
    const auto reach = (long) std::lround (bumpReachOctaves * pointsPerOctave);
    std::vector<char> chased (grid.judged());
    for (size_t c = 0; c < chased.size(); ++c)
        chased[c] = grid.chased (c) ? 1 : 0;
    std::vector<double> phi;
    for (double f = lowest; f <= highest; f *= std::exp2 (1.0 / bumpsPerOctave))
    {
        const auto centre = std::lround (std::log2 (f / grid.hz.front()) * pointsPerOctave);
        const long from = std::max (0L, centre - reach), to = std::min (m - 1, centre + reach);
        if (from > to)
            continue;
        b.first.push_back (from);
        b.last.push_back (to);
        b.offset.push_back (b.curves.size());
        phi.assign (grid.phi.begin() + from, grid.phi.begin() + to + 1);
        std::vector<double> curve (phi.size());
        bandCurveDb ((float) f, 1.0f, bumpQ, phi, sampleRate, curve.data());
        double norm = 0.0;
        for (long c = from; c <= to; ++c)
        {
            const double v = chased[(size_t) c] ? curve[(size_t) (c - from)] : 0.0;
            norm += v * v;
            b.chasedCurves.push_back (v);
        }
        b.curves.insert (b.curves.end(), curve.begin(), curve.end());
        b.norms.push_back (norm);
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
                break;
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

    /** The gains of the active bumps with their present signs that minimise the priced fit: a
        Cholesky solve over the band of bumps that overlap (the others' products are 0). */
    bool solveWithSigns (const std::vector<size_t>& active, std::vector<double>& x) const
    {
        const size_t a = active.size();
        std::vector<size_t> firstOf (a);   // the first active bump row i overlaps
        for (size_t i = 0, j = 0; i < a; ++i)
        {
            while (! g.overlap (active[i], active[j]))
                ++j;
            firstOf[i] = j;
        }
        std::vector<double> l (a * a, 0.0);
        x.resize (a);
        for (size_t i = 0; i < a; ++i)
            x[i] = towards[active[i]] - (gains[active[i]] > 0.0 ? price[active[i]] : -price[active[i]]);
        for (size_t i = 0; i < a; ++i)
            for (size_t j = firstOf[i]; j <= i; ++j)
            {
                double sum = g.at (active[i], active[j]);
                for (size_t k = std::max (firstOf[i], firstOf[j]); k < j; ++k)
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
            for (size_t k = firstOf[i]; k < i; ++k)
                x[i] -= l[i * a + k] * x[k];
            x[i] /= l[i * a + i];
        }
        for (size_t i = a; i-- > 0;)
        {
            for (size_t k = i + 1; k < a && firstOf[k] <= i; ++k)
                x[i] -= l[k * a + i] * x[k];
            x[i] /= l[i * a + i];
        }
        return true;
    }
};

/** The smooth curve at the price, and at relaxedShare of it for the bumps the price kept. */
std::pair<std::vector<double>, std::vector<double>> pricedAndRelaxed (const Grid& grid, double sampleRate, double relaxedShare)
{
    const size_t m = grid.judged();
    if (m == 0)
        return {};
    const auto bumps = bumpsFor (grid, sampleRate);
    const auto products = productsOf (bumps);
    std::vector<double> towards (products.count, 0.0), prices (products.count);
    for (size_t k = 0; k < products.count; ++k)
    {
        const double* curve = bumps.chasedFrom (k, bumps.first[k]);
        for (long c = bumps.first[k]; c <= bumps.last[k]; ++c)
            towards[k] += curve[c - bumps.first[k]] * grid.meanDev[(size_t) c];
        prices[k] = bumpPriceDb * products.at (k, k);
    }
    const auto curveOf = [&] (const std::vector<double>& gains)
    {
        std::vector<double> smooth (m, 0.0);
        for (size_t k = 0; k < gains.size(); ++k)
            if (gains[k] != 0.0)
                for (long c = bumps.first[k]; c <= bumps.last[k]; ++c)
                    smooth[(size_t) c] += gains[k] * bumps.at (k, c);
        return smooth;
    };
    const auto gains = SparseFit (products, towards, prices).solve();
    auto priced = curveOf (gains);
    if (relaxedShare >= 1.0)
        return { priced, priced };
    // No bump the price left out comes back: it would have to pay more than any could.
    for (size_t k = 0; k < prices.size(); ++k)
        prices[k] = gains[k] != 0.0 ? relaxedShare * prices[k] : std::numeric_limits<double>::max();
    return { std::move (priced), curveOf (SparseFit (products, std::move (towards), std::move (prices)).solve()) };
}
} // namespace

std::vector<double> smoothDeviation (const Grid& grid, double sampleRate, double relaxedShare)
{
    return pricedAndRelaxed (grid, sampleRate, relaxedShare).second;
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
            // The saddle it stands out from: the higher of the two sides' lows (an extreme at
            // an end has one side), 0 where it crosses. A side that runs out at an end still half
            // as high or more, where the other crosses, has no saddle: the curve is cut there,
            // not turning (a treble shelf easing off past where the judged range ends).
            const bool leftCut = l == 0 && lowLeft >= 0.5 * h, rightCut = r + 1 == m && lowRight >= 0.5 * h;
            double base = 0.0;
            if (c > 0 && ! (leftCut && lowRight <= 0.0))
                base = std::max (base, lowLeft);
            if (c + 1 < m && ! (rightCut && lowLeft <= 0.0))
                base = std::max (base, lowRight);
            const double prominence = h - base;
            if (prominence < minProminenceDb || prominence < relativeProminence * h)
                continue;
            Feature f;
            f.point = c;
            f.sign = sign;
            f.prominenceDb = prominence;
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

namespace
{
/** The median step of the deviation from one bin to the next over the judged points: what a
    reading's noise moves a bin by (a smooth response steps by hundredths of a dB at most). */
double readingNoiseDb (const Grid& grid, const std::vector<float>& deviation, float binWidth)
{
    std::vector<float> steps;
    const auto lo = (size_t) std::max (1.0, std::ceil (grid.hz.front() / binWidth));
    const auto hi = std::min (deviation.size() - 1, (size_t) std::floor (grid.hz.back() / binWidth));
    for (size_t i = lo; i < hi; ++i)
        steps.push_back (std::abs (deviation[i + 1] - deviation[i]));
    if (steps.empty())
        return 0.0;
    std::nth_element (steps.begin(), steps.begin() + (long) steps.size() / 2, steps.end());
    return steps[steps.size() / 2];
}

/** The features of the curve read on the chased points alone, at the grid's points. */
std::vector<Feature> featuresOfTheChasedPoints (const Grid& grid, const std::vector<double>& smooth, double minProminenceDb)
{
    std::vector<double> onChased;
    std::vector<size_t> at;
    for (size_t c = 0; c < smooth.size(); ++c)
        if (grid.chased (c))
        {
            onChased.push_back (smooth[c]);
            at.push_back (c);
        }
    auto read = featuresOf (onChased, minProminenceDb);
    for (auto& f : read)
    {
        f.point = at[f.point];
        f.first = at[f.first];
        f.last = at[f.last];
    }
    return read;
}

/** The deviation at the points averaged over a twelfth of an octave either side. */
std::vector<double> averagedDeviation (const Grid& grid)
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

/** Heaviest first; features within equalWeightShare of the heaviest left count as equal, and
    of those the lowest in frequency goes first (a weight's own small errors change no order). */
std::vector<Feature> byWeight (std::vector<Feature> features)
{
    std::stable_sort (features.begin(), features.end(), [] (const Feature& a, const Feature& b) { return a.weight > b.weight; });
    std::vector<Feature> ordered;
    while (! features.empty())
    {
        size_t pick = 0;
        for (size_t k = 1; k < features.size(); ++k)
            if (features[k].weight * (1.0 + equalWeightShare) >= features[0].weight && features[k].point < features[pick].point)
                pick = k;
        ordered.push_back (features[pick]);
        features.erase (features.begin() + (long) pick);
    }
    return ordered;
}

/** A deviation read for its features, and the candidate each feature gives. */
class FeatureReading
{
public:
    FeatureReading (const Grid& g, const std::vector<Candidate>& bins, const std::vector<float>& perBin, float width, float min,
                    double rate, const BandPlace& mayLieAt)
        : grid (g), binCandidates (bins), deviation (perBin), binWidth (width), minDb (min), bandMayLieAt (mayLieAt),
          curves (pricedAndRelaxed (g, rate, relaxedPriceShare)), smooth (curves.first), noiseDb (readingNoiseDb (g, perBin, width)),
          threshold (prominenceShareOfMin * min), averaged (averagedDeviation (g)), levelDb (responseOffsetDb (g))
    {
        features = featuresOf (smooth, threshold);
        chasedFeatures = featuresOfTheChasedPoints (grid, smooth, threshold);
        addTheRelaxedCurvesFeatures (curves.second);
        readTheTopEndsShelf();
        features = byWeight (std::move (features));
    }

    std::vector<Candidate> candidates()
    {
        std::vector<Candidate> ranked;
        for (size_t at = 0; at < features.size(); ++at)
        {
            const auto c = candidateOf (features[at]);
            if (! c)
                insertTheChasedFeaturesOf (at);
            else if (std::none_of (ranked.begin(), ranked.end(), [&c] (const Candidate& r) { return r.bin == c->bin; }))
                ranked.push_back (*c);
        }
        addShoulders (ranked);
        addTheReadingsOwnFeatures (ranked);
        return ranked;
    }

private:
    const Grid& grid;
    const std::vector<Candidate>& binCandidates;   // largest first
    const std::vector<float>& deviation;
    const float binWidth, minDb;
    const BandPlace& bandMayLieAt;
    const std::pair<std::vector<double>, std::vector<double>> curves;   // priced, relaxed
    const std::vector<double>& smooth;
    const double noiseDb, threshold;
    const std::vector<double> averaged;
    const double levelDb;   // the deviation's median over the chased points: the response's offset as a whole
    std::vector<Feature> features, chasedFeatures;

    bool noisy() const { return noiseDb > noisyStepDb; }
    double lowHzOf (const Feature& f) const { return grid.hz[f.first] / std::exp2 (0.5 / pointsPerOctave); }
    double highHzOf (const Feature& f) const { return grid.hz[f.last] * std::exp2 (0.5 / pointsPerOctave); }
    bool onTop (const Feature& f, const Candidate& c) const
    {
        return (c.deviation > 0.0f) == (f.sign > 0.0) && c.frequency >= lowHzOf (f) && c.frequency <= highHzOf (f);
    }

    /** The bins' top on a feature (0 for none): of an edge feature, only where a band may lie. */
    size_t topOf (const Feature& f) const
    {
        const auto lowBin = (size_t) std::max (1.0, std::ceil (lowHzOf (f) / binWidth));
        const auto highBin = std::min (deviation.size() - 1, (size_t) std::floor (highHzOf (f) / binWidth));
        size_t top = 0;
        for (size_t i = lowBin; i <= highBin; ++i)
            if (deviation[i] * f.sign > 0.0 && (! f.edge || bandMayLieAt ((int) i, deviation[i]))
                && (top == 0 || std::abs (deviation[i]) > std::abs (deviation[top])))
                top = i;
        return top;
    }

    /** Features of the curve fitted at less of the price where the curve has none of their sign:
        between opposite features the price shrinks each below the threshold. */
    void addTheRelaxedCurvesFeatures (const std::vector<double>& relaxed)
    {
        const auto own = features;
        for (const auto& f : featuresOf (relaxed, threshold))
            if (std::none_of (own.begin(), own.end(), [&f] (const Feature& o) { return o.sign == f.sign && f.point >= o.first && f.point <= o.last; }))
                features.push_back (f);
    }

    /** A shelf or roll-off still growing at the top end of the points, its bins largest where no
        band may lie: read on the curve cut where bands end and the fit stops following, where
        that curve is largest at its end (a bump's skirt may turn it by hundredths of a dB within
        a 48th of an octave of the end: the cut then ends where it turns); where it turns before,
        the heaviest feature of that cut curve on the top takes its place (its band at the
        reading's own peak there, as where the top's largest bin lies within). */
    void readTheTopEndsShelf()
    {
        const size_t m = smooth.size();
        if (m < 2)
            return;
        const auto usable = [this] (size_t c) { return grid.chased (c) && bandMayLieAt ((int) std::lround (grid.hz[c] / binWidth), 0.0f); };
        size_t a = 0, b = m - 1;
        while (a < m && ! usable (a))
            ++a;
        while (b > a && ! usable (b))
            --b;
        if (a >= b)
            return;
        const auto turn = (size_t) (pointsPerOctave / 48.0);
        for (auto& f : features)
        {
            // A shelf still growing at the top end, or one whose extreme lies beyond where bands end.
            if (f.point != m - 1 && f.point <= b)
                continue;
            if (const auto top = topOf (f); top != 0 && bandMayLieAt ((int) top, deviation[top]))
                continue;
            size_t end = b;
            while (end > a && b - end < turn && f.sign * smooth[end - 1] > f.sign * smooth[end])
                --end;
            std::optional<Feature> within;
            for (auto g : featuresOf (std::vector<double> (smooth.begin() + (long) a, smooth.begin() + (long) end + 1), threshold))
            {
                g.edge = g.point == end - a;
                g.point += a;
                g.first += a;
                g.last += a;
                // Where the cut curve turns short of the end, its own hump on the top stands for
                // the feature: the reading's noise moves the top's largest bin across where bands
                // end, not what lies within. A shelf still growing to the end goes first.
                const bool onTheTop = g.point >= f.first && g.point <= f.last;
                if (g.sign != f.sign || ! (g.edge || onTheTop) || ! standsInTheDeviation (g))
                    continue;
                if (! within || (g.edge && ! within->edge) || (! within->edge && g.weight > within->weight))
                    within = g;
            }
            if (within)
                f = *within;
        }
    }

    /** A cut's feature whose extreme lies where the fit does not follow the deviation gave no
        candidate: the features of the chased points it spans are read next in its place. */
    void insertTheChasedFeaturesOf (size_t at)
    {
        const auto f = features[at];
        if (grid.chased (f.point) || f.sign > 0.0)
            return;
        std::vector<Feature> in;
        for (const auto& r : chasedFeatures)
            if (r.sign == f.sign && r.first <= f.last && f.first <= r.last)
                in.push_back (r);
        features.insert (features.begin() + (long) at + 1, in.begin(), in.end());
    }

    /** Whether the measurement shows a boost's feature where its extreme lies. Where the fit
        does not follow the deviation (a slope under the target) the curve is free: a bump lying
        mostly there costs almost nothing, so its skirts may stand far out over a response on the
        target. There the deviation itself must stand at least half as far out as the curve. */
    bool measuredThere (const Feature& f) const { return grid.chased (f.point) || standsInTheDeviation (f); }

    /** Whether a boost's feature stands in the deviation at its extreme: the deviation there,
        above the response's offset as a whole (levelDb, which no band corrects), at least
        followedShare of the curve (a cut always does: the fit follows any excess). */
    bool standsInTheDeviation (const Feature& f) const
    {
        return f.sign < 0.0 || grid.meanDev[f.point] - std::max (0.0, levelDb) >= followedShare * smooth[f.point];
    }

    std::optional<Candidate> candidateOf (Feature f) const
    {
        if (! measuredThere (f))
            return std::nullopt;
        size_t top = topOf (f);
        // A treble feature rising past 18 kHz whose extreme lies within it: its band at the top
        // the bands may reach.
        if (top != 0 && ! f.edge && (double) top * binWidth > highestBandHz
            && grid.hz[f.point] * std::exp2 (withinRangePoints / pointsPerOctave) <= highestBandHz)
        {
            f.edge = true;
            top = topOf (f);
        }
        // A bass feature whose extreme lies under where bands begin is left alone, whichever bin
        // the noise puts largest on its top.
        if (top == 0 || ! bandMayLieAt ((int) top, deviation[top]) || grid.hz[f.point] < lowestBandHz)
            return std::nullopt;
        auto c = f.edge    ? std::optional<Candidate> ({ (int) top, (float) top * binWidth, deviation[top] })
                 : noisy() ? atTheCentre (f)
                           : atTheReadingsPeak (f);
        if (! c || ! callsForABand (*c, deviation[(size_t) c->bin], minDb))
            return std::nullopt;
        const double sure = certainty (f);
        if (std::abs (c->deviation) > minDb)
            c->deviation = (float) (f.sign * (minDb + (std::abs (c->deviation) - minDb) * sure));
        c->certainty = (float) sure;
        return c;
    }

    /** On a clean reading, at its own peak (or dip) on the feature's top; where peaks there tie
        (within tieDb of the largest), at their centre, each weighted by how far it stands into
        the tie: which of them the reading's noise puts first moves the band by nothing, and one
        growing out of the tie moves it smoothly. A flat top (a run of equal bins) stands at its
        middle, so it gets its band there. */
    std::optional<Candidate> atTheReadingsPeak (const Feature& f) const
    {
        const auto lowBin = (size_t) std::max (2.0, std::ceil (lowHzOf (f) / binWidth));
        const auto highBin = std::min (deviation.size() - 3, (size_t) std::floor (highHzOf (f) / binWidth));
        const auto size = [&] (size_t i) { return f.sign * (double) deviation[i]; };
        std::vector<size_t> peaks;
        double largest = 0.0;
        for (size_t i = lowBin; i <= highBin; ++i)
            if (size (i) > 0.0 && size (i) >= size (i - 1) && size (i) >= size (i + 1) && bandMayLieAt ((int) i, deviation[i]))
            {
                peaks.push_back (i);
                largest = std::max (largest, size (i));
            }
        double sum = 0.0, at = 0.0;
        size_t tiedLow = 0, tiedHigh = 0, top = 0;
        for (size_t k = 0; k < peaks.size();)
        {
            size_t end = k;   // a run of neighbouring bins is one flat top
            double w = size (peaks[k]) - (largest - tieDb);
            while (end + 1 < peaks.size() && peaks[end + 1] == peaks[end] + 1)
                w = std::max (w, size (peaks[++end]) - (largest - tieDb));
            if (w > 0.0)
            {
                sum += w;
                at += w * 0.5 * (std::log2 ((double) peaks[k]) + std::log2 ((double) peaks[end]));
                tiedLow = tiedLow == 0 ? peaks[k] : tiedLow;
                tiedHigh = peaks[end];
            }
            for (size_t j = k; j <= end; ++j)
                top = top == 0 || size (peaks[j]) > size (top) ? peaks[j] : top;
            k = end + 1;
        }
        if (! (sum > 0.0))
            return std::nullopt;
        // Tied peaks further apart than one band spans, with a valley of Min between them, are
        // features of their own: the band goes on the largest, and the other gets its own as one
        // of the reading's own features. A flat or rippling top keeps its band at its centre.
        bool apart = std::log2 ((double) tiedHigh / (double) tiedLow) > tiedSpanOctaves;
        if (apart)
        {
            double valley = largest;
            for (size_t i = tiedLow; i <= tiedHigh; ++i)
                valley = std::min (valley, size (i));
            apart = valley <= largest - minDb;
        }
        const auto bin = apart ? (int) top : (int) std::lround (std::exp2 (at / sum));
        if (! bandMayLieAt (bin, deviation[(size_t) bin]))
            return std::nullopt;
        return Candidate { bin, (float) bin * binWidth, deviation[(size_t) bin] };
    }

    /** At the top's centre (the smooth curve's own weighting): a bin candidate of the sign
        close to it, else its bin, where it may take a band of at least Min. */
    std::optional<Candidate> atTheCentre (const Feature& f) const
    {
        double sum = 0.0, at = 0.0;
        for (size_t p = f.first; p <= f.last; ++p)
        {
            const double w = std::max (0.0, f.sign * smooth[p]);
            sum += w;
            at += w * std::log2 (grid.hz[p]);
        }
        const double hz = std::exp2 (at / sum);
        const auto apart = [hz] (const Candidate& c) { return std::abs (std::log2 (c.frequency / hz)); };
        const Candidate* near = nullptr;
        for (const auto& c : binCandidates)
            if ((c.deviation > 0.0f) == (f.sign > 0.0) && apart (c) <= centreSnapOctaves && (near == nullptr || apart (c) < apart (*near)))
                near = &c;
        if (near != nullptr)
            return *near;
        const int bin = (int) std::lround (hz / binWidth);
        const auto point = std::min ((size_t) (std::lower_bound (grid.hz.begin(), grid.hz.end(), hz) - grid.hz.begin()), smooth.size() - 1);
        const float d = deviation[(size_t) bin] * f.sign > 0.0 ? deviation[(size_t) bin] : (float) smooth[point];
        if (bandMayLieAt (bin, d))
            return Candidate { bin, (float) bin * binWidth, d };
        return std::nullopt;
    }

    /** How far a feature stands out beyond the threshold against the reading's noise: 1 where
        no noise could have made or unmade it. */
    double certainty (const Feature& f) const
    {
        const double span = certainAtNoiseSteps * noiseDb;
        return span > 0.0 ? std::clamp ((f.prominenceDb - threshold) / span, 0.0, 1.0) : 1.0;
    }

    /** After the smooth curve's features, the reading's own peaks and dips that none of them
        covers, largest first: a feature narrower than the bumps (a band of Q 2 shapes what a
        Q 1.5 bump fitted at its price passes over) gets its band at its own peak or dip. Each
        stands out of its surroundings and of the smooth curve by Min; a boost's lies off the top
        of any smooth feature of its sign and stands twice Min beyond the response's offset as a
        whole (so a ripple on a broad shortfall, whose band would only lift it as a whole, makes
        none). A noisy reading gives none. */
    void addTheReadingsOwnFeatures (std::vector<Candidate>& ranked) const
    {
        if (noisy())
            return;   // on a noisy reading its own peaks are partly the noise's
        std::vector<Candidate> own;
        for (const auto& f : featuresOf (grid.meanDev, minDb))
        {
            if (! grid.chased (f.point) || f.sign * (grid.meanDev[f.point] - smooth[f.point]) < shoulderOverCurveShareOfMin * minDb
                || (f.sign > 0.0 && (grid.meanDev[f.point] - std::max (0.0, levelDb) < 2.0 * minDb
                                     || std::any_of (features.begin(), features.end(), [&f] (const Feature& g)
                                                     { return g.sign > 0.0 && f.point >= g.first && f.point <= g.last; })))
                || std::any_of (ranked.begin(), ranked.end(), [&] (const Candidate& r) { return onTop (f, r); }))
                continue;
            const auto c = atTheReadingsPeak (f);
            if (c && callsForABand (*c, deviation[(size_t) c->bin], minDb)
                && std::none_of (own.begin(), own.end(), [&c] (const Candidate& o) { return o.bin == c->bin; }))
            {
                own.push_back (*c);
                own.back().narrow = true;
            }
        }
        std::stable_sort (own.begin(), own.end(), [] (const Candidate& a, const Candidate& b) { return std::abs (a.deviation) > std::abs (b.deviation); });
        ranked.insert (ranked.end(), own.begin(), own.end());
    }

    /** Whether the deviation averaged about a point dips between two candidates' points. */
    bool dipsBetween (const Candidate& a, const Candidate& b, double sign) const
    {
        const size_t pa = pointNearest (grid, a.frequency), pb = pointNearest (grid, b.frequency);
        double saddle = sign * averaged[pa];
        for (size_t p = std::min (pa, pb); p <= std::max (pa, pb); ++p)
            saddle = std::min (saddle, sign * averaged[p]);
        return std::min (sign * averaged[pa], sign * averaged[pb]) - saddle >= shoulderDipShareOfMin * minDb;
    }

    /** After every feature's own, the bins' further peaks or dips on a feature's top that the
        deviation dips between and that stand out of the smooth curve (a narrow peak the curve
        runs over), largest first. */
    void addShoulders (std::vector<Candidate>& ranked) const
    {
        const size_t picked = ranked.size();
        for (const auto& f : features)
        {
            std::vector<Candidate> onIt;
            for (size_t r = 0; r < picked; ++r)
                if (onTop (f, ranked[r]))
                    onIt.push_back (ranked[r]);
            if (onIt.empty())
                continue;
            for (const auto& c : binCandidates)
            {
                if (! onTop (f, c) || ! bandMayLieAt (c.bin, c.deviation)
                    || std::abs (c.deviation) - f.sign * smooth[pointNearest (grid, c.frequency)] < shoulderOverCurveShareOfMin * minDb
                    || std::any_of (onIt.begin(), onIt.end(), [&] (const Candidate& o)
                                    { return std::abs (std::log2 (o.frequency / c.frequency)) < shoulderApartOctaves || ! dipsBetween (c, o, f.sign); })
                    || std::any_of (ranked.begin(), ranked.end(), [&] (const Candidate& r) { return r.bin == c.bin; }))
                    continue;
                onIt.push_back (c);
                ranked.push_back (c);
            }
        }
    }
};
} // namespace

double responseOffsetDb (const Grid& grid)
{
    std::vector<double> at;
    for (const auto c : grid.chasedPoints)
        at.push_back (grid.meanDev[c]);
    if (at.empty())
        return 0.0;
    std::nth_element (at.begin(), at.begin() + (long) (at.size() / 2), at.end());
    return at[at.size() / 2];
}

bool noisyReading (const Grid& grid, const std::vector<float>& deviation, float binWidth)
{
    return readingNoiseDb (grid, deviation, binWidth) > noisyStepDb;
}

std::vector<Candidate> featureCandidates (const Grid& grid, const std::vector<Candidate>& binCandidates, const std::vector<float>& deviation,
                                          float binWidth, float minDb, double sampleRate, const BandPlace& bandMayLieAt)
{
    if (grid.judged() == 0)
        return {};
    return FeatureReading (grid, binCandidates, deviation, binWidth, minDb, sampleRate, bandMayLieAt).candidates();
}
} // namespace EQRecommendation

#include "core/QuadraticProgram.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

namespace QuadraticProgram
{
namespace
{
/** One side of a row or a bound as n' x >= b: the side's id tells which. Ids 0 .. 2 rows - 1
    are the rows' lower (even) and upper (odd) sides; from 2 rows on the bounds of x. */
struct Side
{
    const Problem& p;

    /** The normal n of side id into out (n values). */
    void normal (int id, std::vector<double>& out) const
    {
        std::fill (out.begin(), out.end(), 0.0);
        const double sign = id % 2 == 0 ? 1.0 : -1.0;
        if (id < 2 * p.rows)
        {
            const auto row = (size_t) (id / 2);
            for (size_t j = 0; j < (size_t) p.n; ++j)
                out[j] = sign * p.columns[j][row];
        }
        else
        {
            out[(size_t) (id - 2 * p.rows) / 2] = sign;
        }
    }

    double bound (int id) const
    {
        const bool lowerSide = id % 2 == 0;
        if (id < 2 * p.rows)
            return lowerSide ? p.lower[(size_t) (id / 2)] : -p.upper[(size_t) (id / 2)];
        const auto j = (size_t) (id - 2 * p.rows) / 2;
        return lowerSide ? p.low[j] : -p.high[j];
    }
};

/** The buffers a solve needs per row, kept from one solve to the next on its thread: a search
    solves many problems of one size one after another, and buffers this large taken from the
    system and handed back each time cost more than the solve itself. */
struct Workspace
{
    std::vector<int> unknown, row, keptIndex;
    std::vector<double> unknownPower, rowPower, largest, reach, smallest, columns;
    std::vector<size_t> kept;
    std::vector<std::pair<size_t, size_t>> runs;
    std::vector<char> isActive;
    std::vector<double> ax, watchedValue, watchedSize;
    std::vector<size_t> watchedRow;
    Problem scaled;
};

Workspace& workspace()
{
    thread_local Workspace w;
    return w;
}

/** The least sine of the angle between a side's normal and the held ones' span, and the least
    share of a held side in a normal, that are taken for more than rounding. */
constexpr double angleOfRounding = 1.0e-7, shareOfRounding = 1.0e-14;

/** (a, b) -> (hypot, 0) by the rotation [c s; -s c]; false when both are 0. */
bool givens (double a, double b, double& c, double& s)
{
    const double h = std::hypot (a, b);
    if (h == 0.0)
        return false;
    c = a / h;
    s = b / h;
    return true;
}

/** The solve of a problem in units of its own (see solve): x, P, q and the rows as given. A
    value that overflowed or became NaN on the way ends it unconverged: a slack that is not a
    number never counts as kept, nor an infinite step as proof that nothing is feasible. Each
    side is kept within tolerance times the size of its own terms (|limit| + sum |a_j x_j|). */
Result solveScaled (const Problem& p, double tolerance)
{
    const auto n = (size_t) p.n;
    const auto m = (size_t) p.rows;
    Result result;
    const auto finite = [] (const double* v, size_t count)
    { return std::all_of (v, v + count, [] (double x) { return std::isfinite (x); }); };

    // P = L L'; J = L^-T, so that J' P J = I.
    std::vector<double> L (n * n, 0.0);
    for (size_t i = 0; i < n; ++i)
        for (size_t j = 0; j <= i; ++j)
        {
            double sum = p.P[i * n + j];
            for (size_t k = 0; k < j; ++k)
                sum -= L[i * n + k] * L[j * n + k];
            if (i == j)
            {
                if (! (sum > 0.0))
                    return result;
                L[i * n + i] = std::sqrt (sum);
            }
            else
            {
                L[i * n + j] = sum / L[j * n + j];
            }
        }
    // J column by column (J[c * n + r] is row r of column c): L' J = I, back substitution.
    std::vector<double> J (n * n, 0.0);
    for (size_t c = 0; c < n; ++c)
        for (size_t r = c + 1; r-- > 0;)
        {
            double sum = r == c ? 1.0 : 0.0;
            for (size_t k = r + 1; k <= c; ++k)
                sum -= L[k * n + r] * J[c * n + k];
            J[c * n + r] = sum / L[r * n + r];
        }

    // The unconstrained minimum x = P^-1 q = J J' q.
    std::vector<double> x (n, 0.0);
    for (size_t c = 0; c < n; ++c)
    {
        double dot = 0.0;
        for (size_t r = 0; r < n; ++r)
            dot += J[c * n + r] * p.q[r];
        for (size_t r = 0; r < n; ++r)
            x[r] += J[c * n + r] * dot;
    }
    if (! finite (x.data(), n) || ! finite (J.data(), n * n))
        return result;

    const Side sides { p };
    const int sideCount = 2 * (int) (m + n);
    auto& isActive = workspace().isActive;
    isActive.assign ((size_t) sideCount, 0);
    std::vector<int> active;     // the sides held, in the order of R's columns
    std::vector<double> u;       // their multipliers
    std::vector<double> R (n * n, 0.0);   // upper triangular, R[c * n + r]
    auto& ax = workspace().ax;
    ax.assign (m, 0.0);
    std::vector<double> np (n), d (n), z (n), r (n);
    std::vector<size_t> nonZero;
    nonZero.reserve (n);
    std::vector<int> watched;   // the sides the last full read found violated
    auto& watchedValue = workspace().watchedValue;
    auto& watchedRow = workspace().watchedRow;
    auto& watchedSize = workspace().watchedSize;

    const auto dropActive = [&] (size_t l)
    {
        isActive[(size_t) active[l]] = 0;
        const size_t count = active.size();
        for (size_t c = l; c + 1 < count; ++c)
            for (size_t row = 0; row < n; ++row)
                R[c * n + row] = R[(c + 1) * n + row];
        active.erase (active.begin() + (long) l);
        u.erase (u.begin() + (long) l);
        // R is upper Hessenberg from column l: rotate its subdiagonal away, J alike.
        for (size_t i = l; i < active.size(); ++i)
        {
            double cs = 1.0, sn = 0.0;
            if (! givens (R[i * n + i], R[i * n + i + 1], cs, sn))
                continue;
            for (size_t c = i; c < active.size(); ++c)
            {
                const double a = R[c * n + i], b = R[c * n + i + 1];
                R[c * n + i] = cs * a + sn * b;
                R[c * n + i + 1] = -sn * a + cs * b;
            }
            for (size_t row = 0; row < n; ++row)
            {
                const double a = J[i * n + row], b = J[(i + 1) * n + row];
                J[i * n + row] = cs * a + sn * b;
                J[(i + 1) * n + row] = -sn * a + cs * b;
            }
        }
    };

    // The minimum with the active sides held, from its parts: x = J1 R^-T b + J2 J2' q (J' N = [R; 0]
    // and J' P J = I). The sum of the steps that led there is the same point, but where the
    // unconstrained minimum is far out, a step from there back to a near limit cancels away the
    // limit's own digits.
    std::vector<double> w (n);
    const auto minimumOnActive = [&] (std::vector<double>& out)
    {
        const size_t held = active.size();
        for (size_t i = 0; i < held; ++i)
        {
            double sum = sides.bound (active[i]);
            for (size_t c = 0; c < i; ++c)
                sum -= R[i * n + c] * w[c];
            w[i] = sum / R[i * n + i];
        }
        for (size_t c = held; c < n; ++c)
        {
            double dot = 0.0;
            for (size_t row = 0; row < n; ++row)
                dot += J[c * n + row] * p.q[row];
            w[c] = dot;
        }
        std::fill (out.begin(), out.end(), 0.0);
        for (size_t c = 0; c < n; ++c)
            for (size_t row = 0; row < n; ++row)
                out[row] += J[c * n + row] * w[c];
    };

    const int maxSteps = 50 * (int) n + 200;
    size_t nextHint = 0;
    for (int step = 0; step < maxSteps; ++step)
    {
        // The size of a row's terms, read only for a row that may be taken in.
        const auto rowTerms = [&] (size_t i)
        {
            double sum = 0.0;
            for (size_t j = 0; j < n; ++j)
                sum += std::abs (p.columns[j][i] * x[j]);
            return sum;
        };
        // How far a side of the given value is violated (below 0), by the same test as the full
        // read (+inf where it is kept); a row's terms are summed only where the first test fails.
        const auto violationAt = [&] (int id, double value, auto&& rowSize)
        {
            const bool lowerSide = id % 2 == 0, isRow = id < 2 * (int) m;
            const auto i = (size_t) (isRow ? id / 2 : (id - 2 * (int) m) / 2);
            const double limit = isRow ? (lowerSide ? p.lower[i] : p.upper[i]) : (lowerSide ? p.low[i] : p.high[i]);
            const double slack = lowerSide ? value - limit : limit - value;
            if (! (slack < -tolerance * std::abs (limit)))
                return unbounded;
            const double size = isRow ? rowSize (i) : std::abs (value);
            return slack < -tolerance * (size + std::abs (limit)) ? slack : unbounded;
        };
        // One side read alone (+inf where it is held).
        const auto violation = [&] (int id)
        {
            if (id < 0 || id >= sideCount || isActive[(size_t) id])
                return unbounded;
            double value = 0.0;
            if (id < 2 * (int) m)
                for (size_t j = 0; j < n; ++j)
                    value += p.columns[j][(size_t) (id / 2)] * x[j];
            else
                value = x[(size_t) (id - 2 * (int) m) / 2];
            return violationAt (id, value, rowTerms);
        };
        // A side the caller expects to be held is taken in while it is violated.
        int violated = -1;
        while (violated < 0 && nextHint < p.tryFirst.size())
        {
            const int id = p.tryFirst[nextHint++];
            if (violation (id) < 0.0)
                violated = id;
        }
        // Then the most violated of the sides the last full read found violated, while any still
        // is: the rows are read again in full only when none is.
        if (violated < 0 && ! watched.empty())
        {
            // Those no longer violated leave the list. The rows' values and the sizes of their
            // terms are summed side by side, each in the order violation() sums it (the rows
            // come first, as the full read found them).
            const size_t count = watched.size();
            size_t rows = 0;
            while (rows < count && watched[rows] < 2 * (int) m)
                ++rows;
            watchedValue.assign (rows, 0.0);
            watchedSize.assign (rows, 0.0);
            watchedRow.resize (rows);
            for (size_t k = 0; k < rows; ++k)
                watchedRow[k] = (size_t) (watched[k] / 2);
            for (size_t j = 0; j < n && rows > 0; ++j)
            {
                const double* column = p.columns[j];
                const double xj = x[j];
                for (size_t k = 0; k < rows; ++k)
                {
                    const double term = column[watchedRow[k]] * xj;
                    watchedValue[k] += term;
                    watchedSize[k] += std::abs (term);
                }
            }
            double worst = 0.0;
            size_t kept = 0;
            for (size_t k = 0; k < count; ++k)
                if (const int id = watched[k]; k < rows && isActive[(size_t) id])
                    continue;
                else if (const double v = k < rows ? violationAt (id, watchedValue[k], [&watchedSize, k] (size_t) { return watchedSize[k]; })
                                                   : violation (id);
                         v < 0.0)
                {
                    watched[kept++] = id;
                    if (v < worst)
                    {
                        worst = v;
                        violated = id;
                    }
                }
            watched.resize (kept);
        }
        if (violated < 0)
        {
            ++result.scans;
            // The most violated side. A x is summed column by column (the order of the terms fixed),
            // four columns to a pass so that each row is read and written once per four.
            std::fill (ax.begin(), ax.end(), 0.0);
            nonZero.clear();
            for (size_t j = 0; j < n && m > 0; ++j)
                if (x[j] != 0.0)
                    nonZero.push_back (j);
            size_t next = 0;
            for (; next + 4 <= nonZero.size(); next += 4)
            {
                const double *c0 = p.columns[nonZero[next]], *c1 = p.columns[nonZero[next + 1]], *c2 = p.columns[nonZero[next + 2]],
                             *c3 = p.columns[nonZero[next + 3]];
                const double x0 = x[nonZero[next]], x1 = x[nonZero[next + 1]], x2 = x[nonZero[next + 2]], x3 = x[nonZero[next + 3]];
                for (size_t i = 0; i < m; ++i)
                {
                    double sum = ax[i];
                    sum += c0[i] * x0;
                    sum += c1[i] * x1;
                    sum += c2[i] * x2;
                    sum += c3[i] * x3;
                    ax[i] = sum;
                }
            }
            for (; next < nonZero.size(); ++next)
            {
                const double* column = p.columns[nonZero[next]];
                const double xj = x[nonZero[next]];
                for (size_t i = 0; i < m; ++i)
                    ax[i] += column[i] * xj;
            }
            double worst = 0.0;
            bool numbers = true;
            watched.clear();
            const auto consider = [&] (int id, double slack, double limit, auto&& size)
            {
                numbers = numbers && ! std::isnan (slack);
                if (slack < -tolerance * std::abs (limit) && ! isActive[(size_t) id])
                {
                    watched.push_back (id);
                    if (slack < worst && slack < -tolerance * (size() + std::abs (limit)))
                    {
                        worst = slack;
                        violated = id;
                    }
                }
            };
            const double *lower = p.lower.data(), *upper = p.upper.data(), *rowValue = ax.data();
            for (size_t i = 0; i < m; ++i)
            {
                const double below = rowValue[i] - lower[i], above = upper[i] - rowValue[i];
                if (below >= 0.0 && above >= 0.0)
                    continue;   // a row kept (NaN goes on, to be caught)
                const auto size = [&rowTerms, i] { return rowTerms (i); };
                consider (2 * (int) i, below, lower[i], size);
                consider (2 * (int) i + 1, above, upper[i], size);
            }
            for (size_t j = 0; j < n; ++j)
            {
                const auto size = [&x, j] { return std::abs (x[j]); };
                consider (2 * (int) (m + j), x[j] - p.low[j], p.low[j], size);
                consider (2 * (int) (m + j) + 1, p.high[j] - x[j], p.high[j], size);
            }
            if (! numbers)
                return result;
        }
        if (violated < 0)
        {
            result.outcome = Outcome::solved;
            result.x = x;
            result.steps = step;
            result.held = active;
            return result;
        }

        sides.normal (violated, np);
        const double b = sides.bound (violated);
        double newMultiplier = 0.0;
        bool added = false;
        for (; step < maxSteps && ! added; ++step)
        {
            const size_t q = active.size();
            for (size_t c = 0; c < n; ++c)
            {
                double dot = 0.0;
                for (size_t row = 0; row < n; ++row)
                    dot += J[c * n + row] * np[row];
                d[c] = dot;
            }
            // The primal step direction z = J2 d2, and the multipliers' r = R^-1 d1.
            std::fill (z.begin(), z.end(), 0.0);
            double zz = 0.0, dd = 0.0;
            for (size_t c = 0; c < n; ++c)
                dd += d[c] * d[c];
            for (size_t c = q; c < n; ++c)
            {
                zz += d[c] * d[c];
                for (size_t row = 0; row < n; ++row)
                    z[row] += J[c * n + row] * d[c];
            }
            for (size_t i = q; i-- > 0;)
            {
                double sum = d[i];
                for (size_t c = i + 1; c < q; ++c)
                    sum -= R[c * n + i] * r[c];
                r[i] = sum / R[i * n + i];
            }

            if (! std::isfinite (dd) || ! finite (r.data(), q))
                return result;
            // Both tests are relative, as the angles they stand for: the side's normal lies in the
            // span of the held ones when its part outside is rounding (|d2| to |d|), and a held
            // side gives way only where its share of the normal is more than rounding. Each
            // length is the P^-1 norm of a normal, which no scaling of the unknowns or the rows
            // changes.
            double partial = unbounded;
            size_t leaving = q;
            for (size_t i = 0; i < q; ++i)
            {
                double heldLength = 0.0;
                for (size_t row = 0; row <= i; ++row)
                    heldLength += R[i * n + row] * R[i * n + row];
                if (r[i] * std::sqrt (heldLength) > shareOfRounding * std::sqrt (dd) && u[i] / r[i] < partial)
                {
                    partial = u[i] / r[i];
                    leaving = i;
                }
            }
            const bool inSpan = ! (zz > angleOfRounding * angleOfRounding * dd);
            double full = unbounded;
            if (! inSpan)
            {
                double slack = -b;
                for (size_t row = 0; row < n; ++row)
                    slack += np[row] * x[row];
                full = std::max (0.0, -slack / zz);
                if (! std::isfinite (full))
                    return result;
            }
            const double t = std::min (partial, full);
            if (std::isnan (t))
                return result;
            if (t == unbounded)
            {
                // The side is a combination of held ones that no step can loosen: Farkas's proof.
                result.outcome = Outcome::infeasible;
                result.steps = step + 1;
                return result;
            }

            for (size_t i = 0; i < q; ++i)
                u[i] -= t * r[i];
            newMultiplier += t;
            if (full == unbounded)
            {
                dropActive (leaving);
                continue;
            }
            for (size_t row = 0; row < n; ++row)
                x[row] += t * z[row];
            if (! finite (x.data(), n) || ! finite (u.data(), q) || ! std::isfinite (newMultiplier))
                return result;
            if (full <= partial)
            {
                // Take the side in: rotate d's tail into d[q], J alike; d's head is R's new column.
                for (size_t i = n - 1; i > q; --i)
                {
                    double cs = 1.0, sn = 0.0;
                    if (! givens (d[i - 1], d[i], cs, sn))
                        continue;
                    d[i - 1] = std::hypot (d[i - 1], d[i]);
                    d[i] = 0.0;
                    for (size_t row = 0; row < n; ++row)
                    {
                        const double a = J[(i - 1) * n + row], c = J[i * n + row];
                        J[(i - 1) * n + row] = cs * a + sn * c;
                        J[i * n + row] = -sn * a + cs * c;
                    }
                }
                for (size_t row = 0; row <= q; ++row)
                    R[q * n + row] = d[row];
                active.push_back (violated);
                u.push_back (newMultiplier);
                isActive[(size_t) violated] = 1;
                added = true;
                minimumOnActive (x);
                if (! finite (x.data(), n))
                    return result;
            }
            else
            {
                dropActive (leaving);
            }
        }
        --step;   // the inner loop's last increment
    }
    result.steps = maxSteps;
    return result;
}

// Powers of two read and made from the bits of a normal double: a call to ilogb or ldexp for
// each of a few thousand rows costs as much as the solve's steps.
constexpr int exponentBias = 1023;

/** e of the power of two 2^e <= |v| < 2^(e+1) (0 for 0). */
int exponentOf (double v)
{
    if (! std::isnormal (v))
        return v == 0.0 ? 0 : std::ilogb (v);
    std::uint64_t bits;
    std::memcpy (&bits, &v, sizeof bits);
    return (int) ((bits >> 52) & 0x7ff) - exponentBias;
}

/** 2^e, or 0 where it is no normal double. */
double powerOfTwo (int e)
{
    if (e < 1 - exponentBias || e > exponentBias)
        return 0.0;
    const auto bits = (std::uint64_t) (e + exponentBias) << 52;
    double v;
    std::memcpy (&v, &bits, sizeof v);
    return v;
}

/** v 2^e, exact: by the product with power (2^e or 0) where that is a normal double. */
inline double timesPowerOfTwo (double v, double power, int e)
{
    if (v == 0.0 || std::isinf (v))
        return v;
    const double product = v * power;
    return std::isnormal (product) ? product : std::ldexp (v, e);
}

/** Each row's largest and smallest non-zero coefficient in the new units (times power) and its
    reach within the bounds of x, over `count` more columns: the rows' values are read and
    written once for them all, each summed in the order of the columns. */
template <size_t count>
void readColumns (const double* const* columns, const double* power, const double* bound, size_t m, double* __restrict largest,
                  double* __restrict smallest, double* __restrict reach)
{
    const double* __restrict a[count];
    for (size_t c = 0; c < count; ++c)
        a[c] = columns[c];
    for (size_t i = 0; i < m; ++i)
    {
        double top = largest[i], least = smallest[i], most = reach[i];
        for (size_t c = 0; c < count; ++c)
        {
            const double size = std::abs (a[c][i]), scaled = size * power[c];
            top = scaled > top ? scaled : top;
            least = scaled < least && size != 0.0 ? scaled : least;
            most += size * bound[c];
        }
        largest[i] = top;
        smallest[i] = least;
        reach[i] = most;
    }
}

} // namespace

Result solve (const Problem& p, double tolerance)
{
    const auto n = (size_t) p.n;
    const auto m = (size_t) p.rows;
    Result result;
    if (n == 0)
    {
        result.outcome = Outcome::solved;
        return result;
    }
    // NaN passes every comparison as kept: a row, bound or q of NaN would give a "solved" x
    // that is not a number or ignores a limit.
    const auto finite = [] (const double* v, size_t count)
    { return std::all_of (v, v + count, [] (double x) { return std::isfinite (x); }); };
    const auto noNaN = [] (const std::vector<double>& v)
    { return std::none_of (v.begin(), v.end(), [] (double x) { return std::isnan (x); }); };
    if (! finite (p.P.data(), n * n) || ! finite (p.q.data(), n) || ! noNaN (p.lower) || ! noNaN (p.upper) || ! noNaN (p.low)
        || ! noNaN (p.high))
        return result;
    for (size_t j = 0; j < n; ++j)
        if (! (p.P[j * n + j] > 0.0))
            return result;

    // Solved in units of its own: x = D y with P's diagonal near 1, and each row divided by its
    // largest coefficient in those units, so that no scale of the unknowns, the rows or the
    // objective moves a threshold or overflows a row's value. The factors are powers of two, so
    // the scaling itself rounds nothing.
    auto& w = workspace();
    auto& unknown = w.unknown;
    auto& row = w.row;
    auto& unknownPower = w.unknownPower;
    auto& rowPower = w.rowPower;
    auto& largest = w.largest;
    unknown.assign (n, 0);
    row.assign (m, 0);
    unknownPower.assign (n, 0.0);
    rowPower.assign (m, 1.0);
    largest.assign (m, 0.0);
    for (size_t j = 0; j < n; ++j)
    {
        unknown[j] = -exponentOf (p.P[j * n + j]) / 2;
        unknownPower[j] = powerOfTwo (unknown[j]);
    }
    // One read of the rows' coefficients, four columns to a pass: each row's largest in the new
    // units and its reach within the bounds of x, and whether every product by a power of two
    // stays a normal double (its smallest non-zero one tells), so that the products are exact;
    // else each is made by its exponent.
    int inexact = 0;
    auto& reach = w.reach;   // the most |A x| of each row within the bounds of x
    reach.assign (m, 0.0);
    auto& smallest = w.smallest;
    smallest.assign (m, std::numeric_limits<double>::infinity());
    for (size_t first = 0; first < n && m > 0; first += 4)
    {
        double power[4], bound[4];
        const double* a[4];
        const size_t count = std::min<size_t> (4, n - first);
        for (size_t c = 0; c < count; ++c)
        {
            a[c] = p.columns[first + c];
            power[c] = unknownPower[first + c];
            bound[c] = std::max (std::abs (p.low[first + c]), std::abs (p.high[first + c]));
        }
        if (count == 4)
            readColumns<4> (a, power, bound, m, largest.data(), smallest.data(), reach.data());
        else if (count == 3)
            readColumns<3> (a, power, bound, m, largest.data(), smallest.data(), reach.data());
        else if (count == 2)
            readColumns<2> (a, power, bound, m, largest.data(), smallest.data(), reach.data());
        else
            readColumns<1> (a, power, bound, m, largest.data(), smallest.data(), reach.data());
    }
    // A coefficient that is not a finite number leaves a reach that is none either (0 x inf, or a
    // product too large, make one too: those columns are read again).
    if (! finite (reach.data(), m))
        for (size_t j = 0; j < n; ++j)
            if (! finite (p.columns[j], m))
                return result;
    for (size_t i = 0; i < m; ++i)
        inexact |= (int) (largest[i] > std::numeric_limits<double>::max()) | (int) (smallest[i] < std::numeric_limits<double>::min());
    // A row that no x within the bounds can break is left out: the minimiser keeps it, whatever
    // it is (with room for rounding and for bounds met only within tolerance).
    const double reachMargin = 1.0 + std::max (1.0e-6, 8.0 * tolerance);
    auto& kept = w.kept;
    auto& keptIndex = w.keptIndex;
    kept.clear();
    keptIndex.assign (m, -1);
    for (size_t i = 0; i < m; ++i)
        if (const double most = reach[i] * reachMargin; ! (most < p.upper[i] && -most > p.lower[i]))
        {
            keptIndex[i] = (int) kept.size();
            kept.push_back (i);
        }
    const size_t mk = kept.size();
    for (size_t r = 0; r < mk && ! inexact; ++r)
        if (const size_t i = kept[r]; largest[i] > 0.0)
        {
            row[i] = -exponentOf (largest[i]);
            rowPower[i] = powerOfTwo (row[i]);
            inexact |= (int) (rowPower[i] == 0.0);
        }
    if (inexact)
        for (const size_t i : kept)
        {
            int top = std::numeric_limits<int>::min();
            for (size_t j = 0; j < n; ++j)
                if (p.columns[j][i] != 0.0)
                    top = std::max (top, exponentOf (p.columns[j][i]) + unknown[j]);
            row[i] = top == std::numeric_limits<int>::min() ? 0 : -top;
            rowPower[i] = powerOfTwo (row[i]);
        }
    w.columns.resize (n * mk);
    double* const columns = w.columns.data();
    // The kept rows lie in runs of neighbours (about the bands' centres): each run is copied
    // straight through.
    auto& runs = w.runs;   // (first kept index, its row)
    runs.clear();
    for (size_t r = 0; r < mk; ++r)
        if (r == 0 || kept[r] != kept[r - 1] + 1)
            runs.emplace_back (r, kept[r]);
    runs.emplace_back (mk, m);
    for (size_t j = 0; j < n && mk > 0; ++j)
    {
        const double* a = p.columns[j];
        double* out = columns + j * mk;
        const double power = unknownPower[j];
        if (inexact)
            for (size_t r = 0; r < mk; ++r)
                out[r] = std::ldexp (a[kept[r]], unknown[j] + row[kept[r]]);
        else
            for (size_t k = 0; k + 1 < runs.size(); ++k)
            {
                const size_t first = runs[k].first, length = runs[k + 1].first - first, i = runs[k].second;
                for (size_t t = 0; t < length; ++t)
                    out[first + t] = a[i + t] * power * rowPower[i + t];
            }
    }
    Problem& s = w.scaled;
    s.tryFirst.clear();
    s.n = p.n;
    s.rows = (int) mk;
    s.P.resize (n * n);
    s.q.resize (n);
    s.low.resize (n);
    s.high.resize (n);
    s.lower.resize (mk);
    s.upper.resize (mk);
    s.columns.resize (n);
    for (size_t j = 0; j < n; ++j)
        s.columns[j] = columns + j * mk;
    // The sides' ids in the rows kept (Result::held), and back.
    const int sideOfBounds = 2 * (int) m, keptSideOfBounds = 2 * (int) mk;
    for (const int id : p.tryFirst)
        if (id >= 0 && id < sideOfBounds && keptIndex[(size_t) (id / 2)] >= 0)
            s.tryFirst.push_back (2 * keptIndex[(size_t) (id / 2)] + id % 2);
        else if (id >= sideOfBounds && id < sideOfBounds + 2 * (int) n)
            s.tryFirst.push_back (id - sideOfBounds + keptSideOfBounds);
    // A limit that leaves the doubles in these units is out of reach of any x (lower +inf) or
    // kept by every x (lower -inf); the first has no minimiser to claim.
    const auto scaleLimit = [] (double limit, double power, int e, bool isLower, bool& reachable)
    {
        const double v = timesPowerOfTwo (limit, power, e);
        if (std::isinf (v) && std::isfinite (limit) && (v > 0.0) == isLower)
            reachable = false;
        return v;
    };
    bool reachable = true;
    for (size_t j = 0; j < n; ++j)
    {
        for (size_t k = 0; k < n; ++k)
            s.P[j * n + k] = std::ldexp (p.P[j * n + k], unknown[j] + unknown[k]);
        s.q[j] = std::ldexp (p.q[j], unknown[j]);
        s.low[j] = scaleLimit (p.low[j], powerOfTwo (-unknown[j]), -unknown[j], true, reachable);
        s.high[j] = scaleLimit (p.high[j], powerOfTwo (-unknown[j]), -unknown[j], false, reachable);
    }
    for (size_t r = 0; r < mk; ++r)
    {
        const size_t i = kept[r];
        s.lower[r] = scaleLimit (p.lower[i], rowPower[i], row[i], true, reachable);
        s.upper[r] = scaleLimit (p.upper[i], rowPower[i], row[i], false, reachable);
    }
    if (! reachable || ! finite (s.q.data(), n))
        return result;

    constexpr double rounding = 64.0 * std::numeric_limits<double>::epsilon();
    result = solveScaled (s, std::max (tolerance, rounding));
    if (result.outcome != Outcome::solved)
        return result;
    for (size_t j = 0; j < n; ++j)
        result.x[j] = std::ldexp (result.x[j], unknown[j]);
    for (auto& id : result.held)
        id = id < keptSideOfBounds ? 2 * (int) kept[(size_t) (id / 2)] + id % 2 : id - keptSideOfBounds + sideOfBounds;
    if (! finite (result.x.data(), n))
    {
        result.outcome = Outcome::notConverged;
        result.x.clear();
    }
    return result;
}
} // namespace QuadraticProgram

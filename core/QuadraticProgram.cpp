#include "core/QuadraticProgram.h"

#include <algorithm>
#include <cmath>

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

/** The solve on the problem as it stands. A value that overflowed or became NaN on the way
    (an unconstrained minimum too large for a double, say) sets `overflowed` and ends it
    unconverged: a slack that is not a number never counts as kept, nor an infinite step as
    proof that nothing is feasible. */
Result solveAsGiven (const Problem& p, double tolerance, bool fromParts, bool& overflowed)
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
    for (size_t j = 0; j < n && m > 0; ++j)
        if (! finite (p.columns[j], m))
            return result;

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
    const auto overflow = [&overflowed, &result]
    {
        overflowed = true;
        return result;
    };
    if (! finite (x.data(), n) || ! finite (J.data(), n * n))
        return overflow();

    const Side sides { p };
    const int sideCount = 2 * (int) (m + n);
    std::vector<char> isActive ((size_t) sideCount, 0);
    std::vector<int> active;     // the sides held, in the order of R's columns
    std::vector<double> u;       // their multipliers
    std::vector<double> R (n * n, 0.0);   // upper triangular, R[c * n + r]
    std::vector<double> ax (m), np (n), d (n), z (n), r (n);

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
    // unconstrained minimum is far out (`fromParts`), a step from there back to a near limit
    // cancels away the limit's own digits.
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
    for (int step = 0; step < maxSteps; ++step)
    {
        // The most violated side.
        std::fill (ax.begin(), ax.end(), 0.0);
        for (size_t j = 0; j < n && m > 0; ++j)
            if (x[j] != 0.0)
            {
                const double* column = p.columns[j];
                const double xj = x[j];
                for (size_t i = 0; i < m; ++i)
                    ax[i] += column[i] * xj;
            }
        int violated = -1;
        double worst = -tolerance;
        bool numbers = true;
        const auto consider = [&] (int id, double slack)
        {
            numbers = numbers && ! std::isnan (slack);
            if (slack < worst && ! isActive[(size_t) id])
            {
                worst = slack;
                violated = id;
            }
        };
        for (size_t i = 0; i < m; ++i)
        {
            consider (2 * (int) i, ax[i] - p.lower[i]);
            consider (2 * (int) i + 1, p.upper[i] - ax[i]);
        }
        for (size_t j = 0; j < n; ++j)
        {
            consider (2 * (int) (m + j), x[j] - p.low[j]);
            consider (2 * (int) (m + j) + 1, p.high[j] - x[j]);
        }
        if (! numbers)
            return overflow();
        if (violated < 0)
        {
            result.outcome = Outcome::solved;
            result.x = x;
            result.steps = step;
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
            double zz = 0.0;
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

            if (! std::isfinite (zz) || ! finite (r.data(), q))
                return overflow();
            double partial = unbounded;
            size_t leaving = q;
            for (size_t i = 0; i < q; ++i)
                if (r[i] > 1.0e-14 && u[i] / r[i] < partial)
                {
                    partial = u[i] / r[i];
                    leaving = i;
                }
            double full = unbounded;
            if (zz > 1.0e-14)
            {
                double slack = -b;
                for (size_t row = 0; row < n; ++row)
                    slack += np[row] * x[row];
                full = std::max (0.0, -slack / zz);
            }
            const double t = std::min (partial, full);
            if (std::isnan (t))
                return overflow();
            if (t == unbounded)
            {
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
                return overflow();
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
                if (fromParts)
                    minimumOnActive (x);
                if (! finite (x.data(), n))
                    return overflow();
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

bool keepsEveryLimit (const Problem& p, const std::vector<double>& x, double tolerance)
{
    const auto n = (size_t) p.n;
    for (size_t i = 0; i < (size_t) p.rows; ++i)
    {
        double ax = 0.0;
        for (size_t j = 0; j < n; ++j)
            ax += p.columns[j][i] * x[j];
        if (! (ax >= p.lower[i] - tolerance && ax <= p.upper[i] + tolerance))
            return false;
    }
    for (size_t j = 0; j < n; ++j)
        if (! (std::isfinite (x[j]) && x[j] >= p.low[j] - tolerance && x[j] <= p.high[j] + tolerance))
            return false;
    return true;
}
} // namespace

Result solve (const Problem& p, double tolerance)
{
    bool overflowed = false;
    auto result = solveAsGiven (p, tolerance, false, overflowed);
    if (! overflowed)
        return result;

    // A diagonal of P far from 1 overflows the factor or the unconstrained minimum: solved
    // again with each unknown scaled to a unit diagonal (x = D y), the minimum may be finite.
    // The answer is taken only when it keeps every limit in the problem's own units.
    const auto n = (size_t) p.n;
    std::vector<double> D (n);
    for (size_t j = 0; j < n; ++j)
        D[j] = 1.0 / std::sqrt (p.P[j * n + j]);
    Problem scaled = p;
    std::vector<std::vector<double>> columns (n);
    for (size_t i = 0; i < n; ++i)
    {
        for (size_t j = 0; j < n; ++j)
            scaled.P[i * n + j] = p.P[i * n + j] * D[i] * D[j];
        scaled.q[i] = p.q[i] * D[i];
        scaled.low[i] = p.low[i] / D[i];
        scaled.high[i] = p.high[i] / D[i];
        if (p.rows > 0)
        {
            columns[i].assign (p.columns[i], p.columns[i] + p.rows);
            for (auto& a : columns[i])
                a *= D[i];
            scaled.columns[i] = columns[i].data();
        }
    }
    bool scaledOverflowed = false;
    auto again = solveAsGiven (scaled, tolerance, true, scaledOverflowed);
    result.steps += again.steps;
    if (again.outcome == Outcome::infeasible)
        result.outcome = Outcome::infeasible;
    if (again.outcome != Outcome::solved)
        return result;
    for (size_t j = 0; j < n; ++j)
        again.x[j] *= D[j];
    if (keepsEveryLimit (p, again.x, tolerance))
    {
        result.outcome = Outcome::solved;
        result.x = std::move (again.x);
    }
    return result;
}
} // namespace QuadraticProgram

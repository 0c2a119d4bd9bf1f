#include "core/QuadraticProgram.h"

#include <algorithm>
#include <cmath>

namespace QuadraticProgram
{
namespace
{
/** Rounding a limit's check allows beside the tolerance: this share of the magnitudes that
    meet there (the bound and the row's terms), so that a limit of 1e8 is met as well as one
    of 1. */
constexpr double roundingShare = 1.0e-12;

/** Below this share of the step's own size a direction counts as none: the side's normal lies
    in the span of the sides held, or a multiplier does not move. */
constexpr double negligible = 1.0e-14;

/** The problem solved in the units it is posed in, each unknown scaled to a unit diagonal of P
    (x = D y) and each row to a unit normal: then every test compares numbers of like size, so
    a problem and the same problem in other units (P = 1e16, rows of 1e-7) are solved alike. */
struct Scaled
{
    const Problem& p;
    std::vector<double> D;      ///< x = D y
    std::vector<double> norm;   ///< each row's normal in y, before it is made a unit

    /** The normal n of side id in y into out (n values). Ids 0 .. 2 rows - 1 are the rows'
        lower (even) and upper (odd) sides, as n' y >= b; from 2 rows on the bounds of y. */
    void normal (int id, std::vector<double>& out) const
    {
        std::fill (out.begin(), out.end(), 0.0);
        const double sign = id % 2 == 0 ? 1.0 : -1.0;
        if (id < 2 * p.rows)
        {
            const auto row = (size_t) (id / 2);
            for (size_t j = 0; j < (size_t) p.n; ++j)
                out[j] = sign * p.columns[j][row] * D[j] / norm[row];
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
        {
            const auto row = (size_t) (id / 2);
            return (lowerSide ? p.lower[row] : -p.upper[row]) / norm[row];
        }
        const auto j = (size_t) (id - 2 * p.rows) / 2;
        return (lowerSide ? p.low[j] : -p.high[j]) / D[j];
    }

    /** The tolerance in the problem's units, as y's units measure it at side id. */
    double tolerance (int id, double given) const
    {
        return id < 2 * p.rows ? given / norm[(size_t) (id / 2)] : given / D[(size_t) (id - 2 * p.rows) / 2];
    }

    /** The sum of the sizes of the terms of side id's value at y (n' y). */
    double magnitude (int id, const std::vector<double>& y) const
    {
        if (id >= 2 * p.rows)
            return std::abs (y[(size_t) (id - 2 * p.rows) / 2]);
        const auto row = (size_t) (id / 2);
        double sum = 0.0;
        for (size_t j = 0; j < (size_t) p.n; ++j)
            sum += std::abs (p.columns[j][row] * D[j] * y[j]);
        return sum / norm[row];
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

bool finite (const double* v, size_t count)
{
    return std::all_of (v, v + count, [] (double x) { return std::isfinite (x); });
}

/** The solve in y. A value that overflowed or became NaN on the way (a minimiser too large
    for a double, say) ends it unconverged: a slack that is not a number never counts as
    kept, nor an infinite step as proof that nothing is feasible. */
Result solveScaled (const Scaled& s, double tolerance)
{
    const auto& p = s.p;
    const auto n = (size_t) p.n;
    const auto m = (size_t) p.rows;
    Result result;

    // P' = D P D = L L'; J = L^-T, so that J' P' J = I.
    std::vector<double> L (n * n, 0.0);
    for (size_t i = 0; i < n; ++i)
        for (size_t j = 0; j <= i; ++j)
        {
            double sum = p.P[i * n + j] * s.D[i] * s.D[j];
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

    std::vector<double> q (n);
    for (size_t j = 0; j < n; ++j)
        q[j] = p.q[j] * s.D[j];
    if (! finite (q.data(), n) || ! finite (J.data(), n * n))
        return result;

    const int sideCount = 2 * (int) (m + n);
    std::vector<char> isActive ((size_t) sideCount, 0);
    std::vector<int> active;     // the sides held, in the order of R's columns
    std::vector<double> u;       // their multipliers
    std::vector<double> R (n * n, 0.0);   // upper triangular, R[c * n + r]
    std::vector<double> y (n), x (n), ax (m), np (n), d (n), z (n), r (n), w (n);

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

    // The minimum with the active sides held, from its parts: y = J1 R^-T b + J2 J2' q (J' N = [R; 0]
    // and J' P' J = I); with none held, the unconstrained minimum. The sum of the steps that led
    // there is the same point, but where the minimum before was far out, a step from there back
    // to a near limit cancels away the limit's own digits.
    const auto minimumOnActive = [&]
    {
        const size_t held = active.size();
        for (size_t i = 0; i < held; ++i)
        {
            double sum = s.bound (active[i]);
            for (size_t c = 0; c < i; ++c)
                sum -= R[i * n + c] * w[c];
            w[i] = sum / R[i * n + i];
        }
        for (size_t c = held; c < n; ++c)
        {
            double dot = 0.0;
            for (size_t row = 0; row < n; ++row)
                dot += J[c * n + row] * q[row];
            w[c] = dot;
        }
        std::fill (y.begin(), y.end(), 0.0);
        for (size_t c = 0; c < n; ++c)
            for (size_t row = 0; row < n; ++row)
                y[row] += J[c * n + row] * w[c];
        return finite (y.data(), n);
    };
    if (! minimumOnActive())
        return result;

    const int maxSteps = 50 * (int) n + 200;
    for (int step = 0; step < maxSteps; ++step)
    {
        // The most violated side, by its slack in y (rows of unit normal). A side counts as
        // violated past the tolerance and the rounding of its own magnitudes.
        for (size_t j = 0; j < n; ++j)
            x[j] = s.D[j] * y[j];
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
        double worst = 0.0;
        bool numbers = true;
        const auto consider = [&] (int id, double slack)
        {
            numbers = numbers && ! std::isnan (slack);
            if (slack < worst && ! isActive[(size_t) id])
            {
                const double allowed = s.tolerance (id, tolerance)
                                     + roundingShare * (std::abs (s.bound (id)) + s.magnitude (id, y));
                if (slack < -allowed)
                {
                    worst = slack;
                    violated = id;
                }
            }
        };
        for (size_t i = 0; i < m; ++i)
        {
            const double value = ax[i] / s.norm[i];
            consider (2 * (int) i, value - s.bound (2 * (int) i));
            consider (2 * (int) i + 1, -s.bound (2 * (int) i + 1) - value);
        }
        for (size_t j = 0; j < n; ++j)
        {
            const int id = 2 * (int) (m + j);
            consider (id, y[j] - s.bound (id));
            consider (id + 1, -s.bound (id + 1) - y[j]);
        }
        if (! numbers)
            return result;
        if (violated < 0)
        {
            result.outcome = Outcome::solved;
            result.x = x;
            result.steps = step;
            return result;
        }

        s.normal (violated, np);
        const double b = s.bound (violated);
        double newMultiplier = 0.0;
        bool added = false;
        for (; step < maxSteps && ! added; ++step)
        {
            const size_t held = active.size();
            double dd = 0.0;
            for (size_t c = 0; c < n; ++c)
            {
                double dot = 0.0;
                for (size_t row = 0; row < n; ++row)
                    dot += J[c * n + row] * np[row];
                d[c] = dot;
                dd += dot * dot;
            }
            // The primal step direction z = J2 d2, and the multipliers' r = R^-1 d1.
            std::fill (z.begin(), z.end(), 0.0);
            double zz = 0.0;
            for (size_t c = held; c < n; ++c)
            {
                zz += d[c] * d[c];
                for (size_t row = 0; row < n; ++row)
                    z[row] += J[c * n + row] * d[c];
            }
            for (size_t i = held; i-- > 0;)
            {
                double sum = d[i];
                for (size_t c = i + 1; c < held; ++c)
                    sum -= R[c * n + i] * r[c];
                r[i] = sum / R[i * n + i];
            }
            if (! std::isfinite (dd) || ! finite (r.data(), held))
                return result;

            // The sizes are measured against d's own: R r = d1, so r[i] R[i][i] is of d's size.
            const double dNorm = std::sqrt (dd);
            double partial = unbounded;
            size_t leaving = held;
            for (size_t i = 0; i < held; ++i)
                if (r[i] * std::abs (R[i * n + i]) > negligible * dNorm)
                {
                    const double ratio = u[i] / r[i];
                    if (! std::isfinite (ratio))
                        return result;   // a step too long for a double proves nothing
                    if (ratio < partial)
                    {
                        partial = ratio;
                        leaving = i;
                    }
                }
            double full = unbounded;
            if (zz > negligible * dd)
            {
                double slack = -b;
                for (size_t row = 0; row < n; ++row)
                    slack += np[row] * y[row];
                full = std::max (0.0, -slack / zz);
                if (! std::isfinite (full))
                    return result;   // a step too long for a double proves nothing
            }
            const double t = std::min (partial, full);
            if (std::isnan (t))
                return result;
            if (t == unbounded)
            {
                // The side's normal lies in the span of the sides held, and no multiplier
                // can give way: no y keeps them all.
                result.outcome = Outcome::infeasible;
                result.steps = step + 1;
                return result;
            }

            for (size_t i = 0; i < held; ++i)
                u[i] -= t * r[i];
            newMultiplier += t;
            if (full == unbounded)
            {
                dropActive (leaving);
                continue;
            }
            for (size_t row = 0; row < n; ++row)
                y[row] += t * z[row];
            if (! finite (y.data(), n) || ! finite (u.data(), held) || ! std::isfinite (newMultiplier))
                return result;
            if (full <= partial)
            {
                // Take the side in: rotate d's tail into d[held], J alike; d's head is R's new column.
                for (size_t i = n - 1; i > held; --i)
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
                for (size_t row = 0; row <= held; ++row)
                    R[held * n + row] = d[row];
                active.push_back (violated);
                u.push_back (newMultiplier);
                isActive[(size_t) violated] = 1;
                added = true;
                if (! minimumOnActive())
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
    const auto noNaN = [] (const std::vector<double>& v)
    { return std::none_of (v.begin(), v.end(), [] (double x) { return std::isnan (x); }); };
    if (! finite (p.P.data(), n * n) || ! finite (p.q.data(), n) || ! noNaN (p.lower) || ! noNaN (p.upper) || ! noNaN (p.low)
        || ! noNaN (p.high))
        return result;
    for (size_t j = 0; j < n && m > 0; ++j)
        if (! finite (p.columns[j], m))
            return result;

    Scaled scaled { p, std::vector<double> (n), std::vector<double> (m) };
    for (size_t j = 0; j < n; ++j)
    {
        if (! (p.P[j * n + j] > 0.0))
            return result;   // not positive definite
        scaled.D[j] = 1.0 / std::sqrt (p.P[j * n + j]);
    }
    for (size_t i = 0; i < m; ++i)
    {
        // The norm from the largest term, so that neither its squares nor the sum overflow.
        double largest = 0.0;
        for (size_t j = 0; j < n; ++j)
            largest = std::max (largest, std::abs (p.columns[j][i] * scaled.D[j]));
        double sum = 0.0;
        if (largest > 0.0)
            for (size_t j = 0; j < n; ++j)
                {
                    const double v = p.columns[j][i] * scaled.D[j] / largest;
                    sum += v * v;
                }
        // A row of zeros stays as it is: 0 against its limits.
        scaled.norm[i] = largest > 0.0 ? largest * std::sqrt (sum) : 1.0;
        if (! std::isfinite (scaled.norm[i]))
            return result;
    }

    result = solveScaled (scaled, tolerance);
    // x = D y may pass the largest double: then there is no minimiser to give.
    if (result.outcome == Outcome::solved && ! finite (result.x.data(), n))
    {
        result.outcome = Outcome::notConverged;
        result.x.clear();
    }
    return result;
}
} // namespace QuadraticProgram

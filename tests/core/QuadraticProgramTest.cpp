#include "core/QuadraticProgram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <tuple>

using namespace QuadraticProgram;

namespace
{
Problem problemOf (int n, std::vector<double> P, std::vector<double> q)
{
    Problem p;
    p.n = n;
    p.P = std::move (P);
    p.q = std::move (q);
    p.low.assign ((size_t) n, -unbounded);
    p.high.assign ((size_t) n, unbounded);
    return p;
}

/** A random problem of n unknowns without limits: P = B'B + 0.05 I for B within +-1, q within +-3. */
Problem randomProblem (int n, std::mt19937& rng)
{
    std::uniform_real_distribution<double> u (-1.0, 1.0);
    std::vector<double> B ((size_t) (n * n)), P ((size_t) (n * n), 0.0), q ((size_t) n);
    for (auto& v : B)
        v = u (rng);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
        {
            for (int k = 0; k < n; ++k)
                P[(size_t) (i * n + j)] += B[(size_t) (k * n + i)] * B[(size_t) (k * n + j)];
            if (i == j)
                P[(size_t) (i * n + j)] += 0.05;
        }
    for (auto& v : q)
        v = 3.0 * u (rng);
    return problemOf (n, std::move (P), std::move (q));
}

/** Appends a row a' x within [lower, upper]: its coefficients go to the columns the problem
    points to, kept in `storage` (one vector per unknown). */
void addRow (Problem& p, std::vector<std::vector<double>>& storage, const std::vector<double>& a, double lower, double upper)
{
    storage.resize ((size_t) p.n);
    p.columns.clear();
    for (int j = 0; j < p.n; ++j)
    {
        storage[(size_t) j].push_back (a[(size_t) j]);
        p.columns.push_back (storage[(size_t) j].data());
    }
    ++p.rows;
    p.lower.push_back (lower);
    p.upper.push_back (upper);
}

double objective (const Problem& p, const std::vector<double>& x)
{
    double v = 0.0;
    for (int i = 0; i < p.n; ++i)
    {
        v -= p.q[(size_t) i] * x[(size_t) i];
        for (int j = 0; j < p.n; ++j)
            v += 0.5 * x[(size_t) i] * p.P[(size_t) (i * p.n + j)] * x[(size_t) j];
    }
    return v;
}

bool keepsEveryLimit (const Problem& p, const std::vector<double>& x, double tolerance)
{
    for (int i = 0; i < p.rows; ++i)
    {
        double v = 0.0;
        for (int j = 0; j < p.n; ++j)
            v += p.columns[(size_t) j][i] * x[(size_t) j];
        if (v < p.lower[(size_t) i] - tolerance || v > p.upper[(size_t) i] + tolerance)
            return false;
    }
    for (int j = 0; j < p.n; ++j)
        if (x[(size_t) j] < p.low[(size_t) j] - tolerance || x[(size_t) j] > p.high[(size_t) j] + tolerance)
            return false;
    return true;
}

/** Appends `rows` random rows: coefficients within +-1 about a centre within +-1, half-widths of
    narrowest + spread |u|; some one-sided (every third from below, every third from above). */
void addRandomRows (Problem& p, std::vector<std::vector<double>>& storage, int rows, double narrowest, double spread, std::mt19937& rng)
{
    std::uniform_real_distribution<double> u (-1.0, 1.0);
    for (int i = 0; i < rows; ++i)
    {
        std::vector<double> a ((size_t) p.n);
        for (auto& v : a)
            v = u (rng);
        const double centre = u (rng), width = narrowest + spread * std::abs (u (rng));
        addRow (p, storage, a, i % 3 == 2 ? -unbounded : centre - width, i % 3 == 1 ? unbounded : centre + width);
    }
}

/** The minimiser by brute force: every choice of limits held with equality, each solved from
    its optimality equations; the best of those that keep every limit. Empty when none does. */
std::vector<double> bruteForce (const Problem& p)
{
    struct Limit { std::vector<double> a; double value; };
    std::vector<std::vector<Limit>> choices;   // per row or bound: none, its lower, its upper
    for (int i = 0; i < p.rows + p.n; ++i)
    {
        std::vector<double> a ((size_t) p.n, 0.0);
        double lo, hi;
        if (i < p.rows)
        {
            for (int j = 0; j < p.n; ++j)
                a[(size_t) j] = p.columns[(size_t) j][i];
            lo = p.lower[(size_t) i];
            hi = p.upper[(size_t) i];
        }
        else
        {
            a[(size_t) (i - p.rows)] = 1.0;
            lo = p.low[(size_t) (i - p.rows)];
            hi = p.high[(size_t) (i - p.rows)];
        }
        // An equality is held at every feasible point: it is never left out.
        std::vector<Limit> c;
        if (lo == hi)
        {
            choices.push_back ({ { a, lo } });
            continue;
        }
        c.push_back ({ {}, 0.0 });
        if (std::isfinite (lo))
            c.push_back ({ a, lo });
        if (std::isfinite (hi))
            c.push_back ({ a, hi });
        choices.push_back (c);
    }

    std::vector<double> best;
    double bestValue = unbounded;
    std::vector<size_t> pick (choices.size(), 0);
    for (;;)
    {
        std::vector<const Limit*> held;
        for (size_t i = 0; i < choices.size(); ++i)
            if (! choices[i][pick[i]].a.empty())
                held.push_back (&choices[i][pick[i]]);
        // [P A'; A 0] [x; mu] = [q; values]
        const size_t k = held.size(), size = (size_t) p.n + k;
        if (k <= (size_t) p.n)
        {
            std::vector<double> M (size * (size + 1), 0.0);
            for (size_t r = 0; r < (size_t) p.n; ++r)
            {
                for (size_t c = 0; c < (size_t) p.n; ++c)
                    M[r * (size + 1) + c] = p.P[r * (size_t) p.n + c];
                for (size_t h = 0; h < k; ++h)
                    M[r * (size + 1) + (size_t) p.n + h] = held[h]->a[r];
                M[r * (size + 1) + size] = p.q[r];
            }
            for (size_t h = 0; h < k; ++h)
            {
                for (size_t c = 0; c < (size_t) p.n; ++c)
                    M[((size_t) p.n + h) * (size + 1) + c] = held[h]->a[c];
                M[((size_t) p.n + h) * (size + 1) + size] = held[h]->value;
            }
            bool singular = false;
            for (size_t col = 0; col < size && ! singular; ++col)
            {
                size_t pivot = col;
                for (size_t r = col + 1; r < size; ++r)
                    if (std::abs (M[r * (size + 1) + col]) > std::abs (M[pivot * (size + 1) + col]))
                        pivot = r;
                if (std::abs (M[pivot * (size + 1) + col]) < 1.0e-10)
                {
                    singular = true;
                    break;
                }
                for (size_t c = 0; c <= size; ++c)
                    std::swap (M[col * (size + 1) + c], M[pivot * (size + 1) + c]);
                for (size_t r = 0; r < size; ++r)
                    if (r != col)
                    {
                        const double f = M[r * (size + 1) + col] / M[col * (size + 1) + col];
                        for (size_t c = col; c <= size; ++c)
                            M[r * (size + 1) + c] -= f * M[col * (size + 1) + c];
                    }
            }
            if (! singular)
            {
                std::vector<double> x ((size_t) p.n);
                for (size_t r = 0; r < x.size(); ++r)
                    x[r] = M[r * (size + 1) + size] / M[r * (size + 1) + r];
                if (keepsEveryLimit (p, x, 1.0e-9) && objective (p, x) < bestValue)
                {
                    bestValue = objective (p, x);
                    best = x;
                }
            }
        }
        size_t i = 0;
        while (i < pick.size() && ++pick[i] == choices[i].size())
            pick[i++] = 0;
        if (i == pick.size())
            break;
    }
    return best;
}

/** Bounds within 0.5 of a feasible point, so that they bind: by the trial, low, high, both or none
    on each unknown. */
void boundsAround (Problem& p, const std::vector<double>& feasible, int trial, std::mt19937& rng)
{
    std::uniform_real_distribution<double> u (-1.0, 1.0);
    for (size_t j = 0; j < (size_t) p.n; ++j)
    {
        const int kind = (int) ((trial + (int) j) % 4);
        if (kind == 1 || kind == 3)
            p.low[j] = feasible[j] - 0.5 * std::abs (u (rng));
        if (kind == 2 || kind == 3)
            p.high[j] = feasible[j] + 0.5 * std::abs (u (rng));
    }
}

/** A problem with its known outcome and minimiser (none unless solved). */
struct Case
{
    const char* what;
    Problem problem;
    Outcome outcome;
    std::vector<double> x;
};

void expectSolvedAsKnown (const Case& c)
{
    SCOPED_TRACE (c.what);
    const auto r = solve (c.problem);
    EXPECT_EQ (r.outcome, c.outcome);
    ASSERT_EQ (r.x.size(), c.x.size());
    for (size_t i = 0; i < c.x.size(); ++i)
        EXPECT_NEAR (r.x[i], c.x[i], 1.0e-9) << "x" << i;
}
} // namespace

TEST (QuadraticProgram, KnownSolutions)
{
    std::vector<Case> cases;
    std::vector<std::vector<std::vector<double>>> storage (8);   // the rows' coefficients of each case
    {
        // 1/2 (x^2 + y^2) - 3x - y: at (3, 1) without limits.
        cases.push_back ({ "unconstrained", problemOf (2, { 1, 0, 0, 1 }, { 3, 1 }), Outcome::solved, { 3, 1 } });
    }
    {
        auto p = problemOf (2, { 1, 0, 0, 1 }, { 3, 1 });
        p.high = { 1.0, unbounded };
        cases.push_back ({ "a bound holds x", p, Outcome::solved, { 1, 1 } });
    }
    {
        // The nearest point to the origin with x + y >= 2.
        auto p = problemOf (2, { 1, 0, 0, 1 }, { 0, 0 });
        addRow (p, storage[1], { 1, 1 }, 2.0, unbounded);
        cases.push_back ({ "a row's lower side", p, Outcome::solved, { 1, 1 } });
    }
    {
        // The nearest point to (4, 4) with x + 2y <= 3 and x - y within [-1, 1].
        auto p = problemOf (2, { 1, 0, 0, 1 }, { 4, 4 });
        addRow (p, storage[2], { 1, 2 }, -unbounded, 3.0);
        addRow (p, storage[2], { 1, -1 }, -1.0, 1.0);
        cases.push_back ({ "two rows at once", p, Outcome::solved, { 5.0 / 3.0, 2.0 / 3.0 } });
    }
    {
        // Equal sides: x - y = 0.5.
        auto p = problemOf (2, { 2, 0, 0, 2 }, { 0, 0 });
        addRow (p, storage[3], { 1, -1 }, 0.5, 0.5);
        cases.push_back ({ "an equality", p, Outcome::solved, { 0.25, -0.25 } });
    }
    {
        auto p = problemOf (1, { 1 }, { 0 });
        p.low = { 2.0 };
        addRow (p, storage[4], { 1 }, -unbounded, 1.0);
        cases.push_back ({ "a bound against a row", p, Outcome::infeasible, {} });
    }
    {
        auto p = problemOf (2, { 1, 2, 2, 1 }, { 0, 0 });
        cases.push_back ({ "not positive definite", p, Outcome::notConverged, {} });
    }

    for (const auto& c : cases)
        expectSolvedAsKnown (c);
}

// Random small problems, feasible and not, against the brute-force minimiser.
TEST (QuadraticProgram, AgreesWithBruteForceOnRandomProblems)
{
    std::mt19937 rng (20261214);
    std::uniform_real_distribution<double> u (-1.0, 1.0);
    int infeasible = 0;
    for (int trial = 0; trial < 300; ++trial)
    {
        const int n = 1 + trial % 4, rows = trial % 5;
        auto p = randomProblem (n, rng);
        std::vector<std::vector<double>> rowStorage;
        addRandomRows (p, rowStorage, rows, 0.2, 1.0, rng);
        for (int j = 0; j < n; ++j)
            if (trial % 3 == 0)
            {
                p.low[(size_t) j] = -0.5 - std::abs (u (rng));
                p.high[(size_t) j] = trial % 2 == 0 ? 0.5 + std::abs (u (rng)) : unbounded;
            }

        const auto expected = bruteForce (p);
        const auto r = solve (p);
        SCOPED_TRACE (trial);
        if (expected.empty())
        {
            EXPECT_EQ (r.outcome, Outcome::infeasible);
            ++infeasible;
            continue;
        }
        ASSERT_EQ (r.outcome, Outcome::solved);
        EXPECT_TRUE (keepsEveryLimit (p, r.x, 1.0e-7));
        EXPECT_NEAR (objective (p, r.x), objective (p, expected), 1.0e-7);
        for (int j = 0; j < n; ++j)
            EXPECT_NEAR (r.x[(size_t) j], expected[(size_t) j], 1.0e-5);
    }
    EXPECT_GT (infeasible, 0) << "the family holds infeasible problems too";
}

// Equality rows beside bounds: a limit let go while another is taken in hands its multiplier on,
// and one forgotten there ends at a point that keeps every limit but is not the minimum. The
// case below, then random small problems built around a feasible point, against brute force.
TEST (QuadraticProgram, AgreesWithBruteForceWithEqualityRowsAndBounds)
{
    const auto check = [] (const Problem& p)
    {
        const auto expected = bruteForce (p);
        const auto r = solve (p);
        if (expected.empty())
        {
            EXPECT_EQ (r.outcome, Outcome::infeasible);
            return false;
        }
        EXPECT_EQ (r.outcome, Outcome::solved);
        if (r.outcome != Outcome::solved)
            return true;
        EXPECT_TRUE (keepsEveryLimit (p, r.x, 1.0e-7));
        EXPECT_NEAR (objective (p, r.x), objective (p, expected), 1.0e-7);
        for (int j = 0; j < p.n; ++j)
            EXPECT_NEAR (r.x[(size_t) j], expected[(size_t) j], 1.0e-5);
        return true;
    };
    {
        SCOPED_TRACE ("a multiplier handed on");
        std::vector<std::vector<double>> storage;
        auto p = problemOf (3, { 1.238, -0.832, -1.057, -0.832, 0.976, 0.529, -1.057, 0.529, 1.164 }, { 1.936, 2.740, -2.223 });
        addRow (p, storage, { 0.340, -0.059, 0.652 }, 0.117861, 0.117861);
        p.low[0] = -0.724571;
        p.high = { 0.165695, -0.524033, 0.293333 };
        ASSERT_TRUE (check (p));
        EXPECT_NEAR (objective (p, bruteForce (p)), 1.423, 0.001);
    }

    std::mt19937 rng (1412);
    std::uniform_real_distribution<double> u (-1.0, 1.0);
    int solved = 0, infeasible = 0;
    for (int trial = 0; trial < 600; ++trial)
    {
        SCOPED_TRACE (trial);
        const int n = 1 + trial % 4, equalities = (trial / 4) % n, inequalities = (trial / 7) % 3;
        auto p = randomProblem (n, rng);
        std::vector<double> feasible ((size_t) n);
        for (auto& v : feasible)
            v = u (rng);
        std::vector<std::vector<double>> storage;
        for (int i = 0; i < equalities + inequalities; ++i)
        {
            std::vector<double> a ((size_t) n);
            double at = 0.0;
            for (size_t j = 0; j < a.size(); ++j)
            {
                a[j] = u (rng);
                at += a[j] * feasible[j];
            }
            const double width = i < equalities ? 0.0 : 0.3 * std::abs (u (rng));
            addRow (p, storage, a, i % 2 == 1 ? -unbounded : at - width, i % 3 == 2 ? unbounded : at + width);
        }
        // Bounds close to the feasible point, so that they bind; one in nine pushed past it,
        // which may leave nothing feasible.
        boundsAround (p, feasible, trial, rng);
        if (trial % 9 == 4)
            p.high[0] = feasible[0] - 0.3;
        (check (p) ? solved : infeasible) += 1;
    }
    EXPECT_GT (solved, 400);
    EXPECT_GT (infeasible, 0) << "the family holds infeasible problems too";
}

// A minimiser or a step too large for a double is not a result: a slack of inf times 0 is not a
// number, and an infinite step proves nothing infeasible. Where the minimum is finite it is
// found; where it is not, nothing is claimed.
TEST (QuadraticProgram, ResultsTooLargeForADoubleAreNeverClaimed)
{
    std::vector<std::vector<double>> rowOnly, rowAndBound;
    auto tiny = problemOf (2, { 1.0e-300, 0, 0, 1 }, { 1.0e10, 5 });
    addRow (tiny, rowOnly, { 0, 1 }, -unbounded, 1.0);
    auto bounded = problemOf (2, { 1.0e-300, 0, 0, 1 }, { 1.0e10, 5 });
    addRow (bounded, rowAndBound, { 0, 1 }, -unbounded, 1.0);
    bounded.high[0] = 2.0;
    auto one = problemOf (1, { 1.0e-10 }, { 1.0e300 });
    auto oneBounded = one;
    oneBounded.high[0] = 1.0;
    const Case cases[] = {
        { "the minimum past the largest double", tiny, Outcome::notConverged, {} },
        { "a bound keeps it finite", bounded, Outcome::solved, { 2.0, 1.0 } },
        { "one unknown, unbounded", one, Outcome::notConverged, {} },
        { "one unknown, bounded", oneBounded, Outcome::solved, { 1.0 } },
    };
    for (const auto& c : cases)
        expectSolvedAsKnown (c);
}

// The steps a solve reports are the limits it took in (and let go): none at the unconstrained
// minimum, one per limit that binds.
TEST (QuadraticProgram, StepsCountTheLimitsTakenIn)
{
    std::vector<std::vector<double>> storage;
    auto free = problemOf (2, { 1, 0, 0, 1 }, { 3, 1 });
    auto oneBound = free;
    oneBound.high = { 1.0, unbounded };
    auto twoRows = problemOf (2, { 1, 0, 0, 1 }, { 4, 4 });
    addRow (twoRows, storage, { 1, 2 }, -unbounded, 3.0);
    addRow (twoRows, storage, { 1, -1 }, -1.0, 1.0);
    EXPECT_EQ (solve (free).steps, 0);
    EXPECT_EQ (solve (oneBound).steps, 1);
    EXPECT_EQ (solve (twoRows).steps, 2);
}

// A value that is not a number (or an infinite one where only a number can stand) makes no
// minimiser: the solve says it did not converge instead of returning a "solved" x that is not a
// number or ignores a limit.
TEST (QuadraticProgram, ValuesThatAreNotNumbersSolveNothing)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const auto base = [] (std::vector<std::vector<double>>& storage)
    {
        // The nearest point to (4, 4) with x + 2y <= 3 and x within [-1, 1].
        auto p = problemOf (2, { 1, 0, 0, 1 }, { 4, 4 });
        p.low[0] = -1.0;
        p.high[0] = 1.0;
        addRow (p, storage, { 1, 2 }, -unbounded, 3.0);
        return p;
    };
    struct Case
    {
        const char* what;
        std::function<void (Problem&)> spoil;
    } cases[] = {
        { "q", [&] (Problem& p) { p.q[1] = nan; } },
        { "q infinite", [&] (Problem& p) { p.q[0] = unbounded; } },
        { "P", [&] (Problem& p) { p.P[1] = p.P[2] = nan; } },
        { "a row's coefficient", [&] (Problem& p) { const_cast<double*> (p.columns[1])[0] = nan; } },
        { "a row's limit", [&] (Problem& p) { p.upper[0] = nan; } },
        { "a bound", [&] (Problem& p) { p.high[0] = nan; } },
    };
    {
        std::vector<std::vector<double>> storage;
        const auto r = solve (base (storage));
        ASSERT_EQ (r.outcome, Outcome::solved);
        EXPECT_NEAR (r.x[0], 1.0, 1.0e-9);
        EXPECT_NEAR (r.x[1], 1.0, 1.0e-9);
    }
    for (const auto& c : cases)
    {
        std::vector<std::vector<double>> storage;
        auto p = base (storage);
        c.spoil (p);
        const auto r = solve (p);
        EXPECT_EQ (r.outcome, Outcome::notConverged) << c.what;
        EXPECT_TRUE (r.x.empty()) << c.what;
    }
}

namespace
{
/** Whether x keeps every limit within rel times the size of the limit's own terms
    (|limit| + sum |a_j x_j|): the same test at any scale of the rows and the unknowns. */
bool keepsEveryLimitRelative (const Problem& p, const std::vector<double>& x, double rel)
{
    const auto kept = [rel] (double value, double size, double lower, double upper)
    {
        return value >= lower - rel * (size + (std::isfinite (lower) ? std::abs (lower) : 0.0))
               && value <= upper + rel * (size + (std::isfinite (upper) ? std::abs (upper) : 0.0));
    };
    for (int i = 0; i < p.rows; ++i)
    {
        double v = 0.0, size = 0.0;
        for (int j = 0; j < p.n; ++j)
        {
            v += p.columns[(size_t) j][i] * x[(size_t) j];
            size += std::abs (p.columns[(size_t) j][i] * x[(size_t) j]);
        }
        if (! kept (v, size, p.lower[(size_t) i], p.upper[(size_t) i]))
            return false;
    }
    for (int j = 0; j < p.n; ++j)
        if (! std::isfinite (x[(size_t) j]) || ! kept (x[(size_t) j], std::abs (x[(size_t) j]), p.low[(size_t) j], p.high[(size_t) j]))
            return false;
    return true;
}
} // namespace

// A problem's scale is no evidence: a large P, a row of small coefficients or a minimum far past a
// row of large ones leaves each of these feasible, and each is solved. The same scales with limits
// that contradict each other stay infeasible; a limit no double can reach is not converged.
TEST (QuadraticProgram, ProblemsOfAnyScaleAreJudgedByTheirLimits)
{
    std::vector<std::vector<double>> storage[12];
    std::vector<Case> cases;
    const auto one = [] (double P, double q) { return problemOf (1, { P }, { q }); };
    for (const auto& [P, bound, row] : { std::tuple { 1.0e14, "P = 1e14, bound x >= 1", "P = 1e14, row x >= 1" },
                                         std::tuple { 1.0e16, "P = 1e16, bound x >= 1", "P = 1e16, row x >= 1" } })
    {
        auto byBound = one (P, 0.0);
        byBound.low = { 1.0 };
        cases.push_back ({ bound, byBound, Outcome::solved, { 1.0 } });
        auto byRow = one (P, 0.0);
        addRow (byRow, storage[P < 1.0e15 ? 0 : 1], { 1 }, 1.0, unbounded);
        cases.push_back ({ row, byRow, Outcome::solved, { 1.0 } });
    }
    {
        auto p = one (1.0, 0.0);
        addRow (p, storage[2], { 1.0e-7 }, 1.0e-7, unbounded);
        cases.push_back ({ "P = 1, row 1e-7 x >= 1e-7", p, Outcome::solved, { 1.0 } });
    }
    {
        auto p = one (1.0, 1.0e300);
        addRow (p, storage[3], { 1.0e10 }, -unbounded, 1.0);
        cases.push_back ({ "P = 1, q = 1e300, row 1e10 x <= 1", p, Outcome::solved, { 1.0e-10 } });
    }
    {
        // Coefficients that overflow in P's units (1e300 times 2^498).
        auto p = one (1.0e-300, 0.0);
        addRow (p, storage[10], { 1.0e300 }, 1.0e300, unbounded);
        cases.push_back ({ "P = 1e-300, row 1e300 x >= 1e300", p, Outcome::solved, { 1.0 } });
    }
    {
        // Two unknowns 1e16 apart in units: 1e16 x^2 + 1e-16 y^2 with 1e8 x + 1e-8 y >= 2, the
        // nearest point to the origin in units of 1e-8 and 1e8.
        auto p = problemOf (2, { 2.0e16, 0, 0, 2.0e-16 }, { 0, 0 });
        addRow (p, storage[4], { 1.0e8, 1.0e-8 }, 2.0, unbounded);
        cases.push_back ({ "two unknowns 1e16 apart", p, Outcome::solved, { 1.0e-8, 1.0e8 } });
    }
    {
        auto p = one (1.0e16, 0.0);
        p.low = { 1.0 };
        addRow (p, storage[5], { 1.0e-7 }, -unbounded, 0.5e-7);
        cases.push_back ({ "P = 1e16, x >= 1 against 1e-7 x <= 0.5e-7", p, Outcome::infeasible, {} });
    }
    {
        auto p = one (1.0, 1.0e300);
        p.low = { 1.0 };
        addRow (p, storage[6], { 1.0e10 }, -unbounded, 1.0);
        cases.push_back ({ "q = 1e300, x >= 1 against 1e10 x <= 1", p, Outcome::infeasible, {} });
    }
    {
        auto p = one (1.0e14, 0.0);
        addRow (p, storage[7], { 1.0e8 }, 1.0e8, unbounded);
        addRow (p, storage[7], { -1.0e-8 }, -0.999999e-8, unbounded);
        cases.push_back ({ "parallel rows 1e16 apart in scale", p, Outcome::infeasible, {} });
    }
    {
        // x + y >= 1e8 with x <= 1e7 and 1e-8 y <= 1e-1.
        auto p = problemOf (2, { 1.0e-8, 0, 0, 1.0e8 }, { 0, 0 });
        p.high[0] = 1.0e7;
        addRow (p, storage[8], { 1, 1 }, 1.0e8, unbounded);
        addRow (p, storage[8], { 0, 1.0e-8 }, -unbounded, 0.1);
        cases.push_back ({ "three limits, large and small", p, Outcome::infeasible, {} });
    }
    {
        // Feasible, but only at x >= 1e310: no double is the minimiser.
        auto p = one (1.0, 1.0e300);
        addRow (p, storage[9], { 1.0e-300 }, 1.0e10, unbounded);
        cases.push_back ({ "a minimiser past the largest double", p, Outcome::notConverged, {} });
    }

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto r = solve (c.problem);
        EXPECT_EQ ((int) r.outcome, (int) c.outcome);
        EXPECT_EQ (r.x.size(), c.x.size());
        if (r.x.size() != c.x.size())
            continue;
        for (size_t i = 0; i < c.x.size(); ++i)
            EXPECT_NEAR (r.x[i], c.x[i], 1.0e-9 * std::abs (c.x[i])) << "x" << i;
        if (c.outcome == Outcome::solved)
        {
            EXPECT_TRUE (keepsEveryLimitRelative (c.problem, r.x, 1.0e-9));
        }
    }
}

// The same problems in other units: each unknown, each row and the objective scaled by 10^k for k
// within -8..8. Most are feasible by construction (limits around a feasible point), some hold two
// limits that contradict each other. Each outcome is the one brute force finds in the first
// units, and each minimiser, taken back to them, is brute force's minimiser there.
TEST (QuadraticProgram, ProblemsInOtherUnitsHaveTheSameMinimiser)
{
    std::mt19937 rng (58005);
    std::uniform_real_distribution<double> u (-1.0, 1.0);
    std::uniform_int_distribution<int> power (-8, 8);
    const auto powerOfTen = [&] { return std::pow (10.0, power (rng)); };
    int solved = 0, infeasible = 0;
    for (int trial = 0; trial < 360; ++trial)
    {
        SCOPED_TRACE (trial);
        const int n = 1 + trial % 6, rows = (trial / 6) % 4;
        auto base = randomProblem (n, rng);
        std::vector<double> feasible ((size_t) n);
        for (auto& v : feasible)
            v = u (rng);
        std::vector<std::vector<double>> baseRows, scaledRows, coefficients;
        const auto add = [&] (const std::vector<double>& a, double lower, double upper)
        {
            addRow (base, baseRows, a, lower, upper);
            coefficients.push_back (a);
        };
        for (int i = 0; i < rows; ++i)
        {
            std::vector<double> a ((size_t) n);
            double at = 0.0;
            for (size_t j = 0; j < a.size(); ++j)
            {
                a[j] = u (rng);
                at += a[j] * feasible[j];
            }
            const double width = i == 0 && trial % 3 == 0 ? 0.0 : 0.3 * std::abs (u (rng));
            add (a, i % 2 == 1 ? -unbounded : at - width, i % 3 == 2 ? unbounded : at + width);
        }
        boundsAround (base, feasible, trial, rng);
        // One in six: a row that contradicts the first unknown's range, or another row.
        if (trial % 6 == 5)
        {
            std::vector<double> a ((size_t) n, 0.0);
            a[0] = 1.0;
            if (rows > 0)
                a = coefficients[0];
            double at = 0.0;
            for (size_t j = 0; j < a.size(); ++j)
                at += a[j] * feasible[j];
            add (a, at + 1.0 + std::abs (u (rng)), unbounded);
            if (rows == 0)
                base.high[0] = feasible[0] + 0.5;
            else if (std::isfinite (base.upper[0]))
                base.upper[0] = std::min (base.upper[0], at + 0.5);
            else
                add (a, -unbounded, at + 0.5);
        }
        const auto expected = bruteForce (base);

        // x_j = S_j xb_j; the objective times c; row i times rho_i.
        std::vector<double> S ((size_t) n);
        for (auto& v : S)
            v = powerOfTen();
        const double c = powerOfTen();
        auto scaled = base;
        for (int i = 0; i < n; ++i)
        {
            for (int j = 0; j < n; ++j)
                scaled.P[(size_t) (i * n + j)] = c * base.P[(size_t) (i * n + j)] / (S[(size_t) i] * S[(size_t) j]);
            scaled.q[(size_t) i] = c * base.q[(size_t) i] / S[(size_t) i];
            scaled.low[(size_t) i] = base.low[(size_t) i] * S[(size_t) i];
            scaled.high[(size_t) i] = base.high[(size_t) i] * S[(size_t) i];
        }
        scaled.rows = 0;
        scaled.lower.clear();
        scaled.upper.clear();
        for (size_t i = 0; i < coefficients.size(); ++i)
        {
            const double rho = powerOfTen();
            std::vector<double> a ((size_t) n);
            for (int j = 0; j < n; ++j)
                a[(size_t) j] = rho * coefficients[i][(size_t) j] / S[(size_t) j];
            addRow (scaled, scaledRows, a, rho * base.lower[i], rho * base.upper[i]);
        }

        const auto r = solve (scaled);
        if (expected.empty())
        {
            EXPECT_EQ ((int) r.outcome, (int) Outcome::infeasible);
            infeasible += r.outcome == Outcome::infeasible;
            continue;
        }
        EXPECT_EQ ((int) r.outcome, (int) Outcome::solved);
        if (r.outcome != Outcome::solved)
            continue;
        ++solved;
        EXPECT_TRUE (keepsEveryLimitRelative (scaled, r.x, 1.0e-8));
        std::vector<double> back ((size_t) n);
        for (int j = 0; j < n; ++j)
            back[(size_t) j] = r.x[(size_t) j] / S[(size_t) j];
        EXPECT_TRUE (keepsEveryLimit (base, back, 1.0e-7));
        EXPECT_NEAR (objective (base, back), objective (base, expected), 1.0e-7 * (1.0 + std::abs (objective (base, expected))));
        for (int j = 0; j < n; ++j)
            EXPECT_NEAR (back[(size_t) j], expected[(size_t) j], 1.0e-6) << "x" << j;
    }
    EXPECT_GE (solved, 280);
    EXPECT_GE (infeasible, 40) << "the family holds infeasible problems too";
}

namespace
{
/** Whether every side the result says it holds is a side of the problem at its limit. */
void expectHeldSidesAtTheirLimits (const Problem& p, const Result& r)
{
    for (const int id : r.held)
    {
        ASSERT_GE (id, 0);
        ASSERT_LT (id, 2 * (p.rows + p.n));
        const bool lowerSide = id % 2 == 0;
        double value, limit;
        if (id < 2 * p.rows)
        {
            value = 0.0;
            for (int j = 0; j < p.n; ++j)
                value += p.columns[(size_t) j][id / 2] * r.x[(size_t) j];
            limit = lowerSide ? p.lower[(size_t) (id / 2)] : p.upper[(size_t) (id / 2)];
        }
        else
        {
            value = r.x[(size_t) ((id - 2 * p.rows) / 2)];
            limit = lowerSide ? p.low[(size_t) ((id - 2 * p.rows) / 2)] : p.high[(size_t) ((id - 2 * p.rows) / 2)];
        }
        EXPECT_NEAR (value, limit, 1.0e-7 * (1.0 + std::abs (limit))) << "side " << id;
    }
}
} // namespace

// The sides tried first only save reads: whatever list is given (the sides held last time, in
// another order, wrong ones, ids of no side), the outcome and the minimiser are the same, and
// the sides said to be held are at their limits.
TEST (QuadraticProgram, SidesTriedFirstChangeNoMinimiser)
{
    std::mt19937 rng (20261215);
    std::uniform_real_distribution<double> u (-1.0, 1.0);
    int solvedWithHeldRows = 0, infeasible = 0;
    for (int trial = 0; trial < 200; ++trial)
    {
        const int n = 1 + trial % 4, rows = 1 + trial % 6;
        auto p = randomProblem (n, rng);
        std::vector<std::vector<double>> rowStorage;
        addRandomRows (p, rowStorage, rows, 0.1, 0.5, rng);
        if (trial % 2 == 0)
            for (int j = 0; j < n; ++j)
            {
                p.low[(size_t) j] = -0.3 - std::abs (u (rng));
                p.high[(size_t) j] = 0.3 + std::abs (u (rng));
            }
        SCOPED_TRACE (trial);
        const auto plain = solve (p);
        std::vector<std::vector<int>> lists { plain.held, std::vector<int> (plain.held.rbegin(), plain.held.rend()), { -5, 1000, 7 } };
        std::vector<int> every;
        for (int id = 2 * (p.rows + p.n); id-- > 0;)
            every.push_back (id);
        lists.push_back (every);
        std::uniform_int_distribution<int> side (0, 2 * (p.rows + p.n) - 1);
        lists.push_back ({ side (rng), side (rng), side (rng) });
        if (plain.outcome == Outcome::infeasible)
            ++infeasible;
        if (plain.outcome == Outcome::solved)
        {
            expectHeldSidesAtTheirLimits (p, plain);
            solvedWithHeldRows += std::any_of (plain.held.begin(), plain.held.end(), [&] (int id) { return id < 2 * p.rows; });
        }
        for (const auto& list : lists)
        {
            auto hinted = p;
            hinted.tryFirst = list;
            const auto r = solve (hinted);
            ASSERT_EQ ((int) r.outcome, (int) plain.outcome);
            if (r.outcome != Outcome::solved)
                continue;
            EXPECT_TRUE (keepsEveryLimit (p, r.x, 1.0e-7));
            for (int j = 0; j < n; ++j)
                EXPECT_NEAR (r.x[(size_t) j], plain.x[(size_t) j], 1.0e-6) << "x" << j;
            expectHeldSidesAtTheirLimits (p, r);
        }
    }
    EXPECT_GT (solvedWithHeldRows, 50) << "the family has rows that bind";
    EXPECT_GT (infeasible, 0) << "the family holds infeasible problems too";
}

// Rows no x within the bounds can break are left out of the work, and change nothing: the
// minimiser is the one without them, and a row held beyond them is named by its own index.
TEST (QuadraticProgram, RowsOutOfReachOfTheBoundsChangeNothing)
{
    // Minimise (x0 - 2)^2 + (x1 - 2)^2 within [-1, 1]^2, and x0 + x1 <= 1.5 as the last row.
    auto base = problemOf (2, { 2, 0, 0, 2 }, { 4, 4 });
    base.low = { -1.0, -1.0 };
    base.high = { 1.0, 1.0 };
    std::vector<std::vector<double>> storage, farStorage;
    auto withFar = base;
    addRow (base, storage, { 1.0, 1.0 }, -unbounded, 1.5);
    std::mt19937 rng (7);
    std::uniform_real_distribution<double> u (-1.0, 1.0);
    for (int i = 0; i < 40; ++i)
    {
        // |a x| <= |a0| + |a1| < 2 within the bounds: limits at +-2.5 and beyond never bind.
        const double a0 = u (rng), a1 = u (rng);
        addRow (withFar, farStorage, { a0, a1 }, i % 2 == 0 ? -2.5 - std::abs (u (rng)) : -unbounded, 2.5 + std::abs (u (rng)));
    }
    addRow (withFar, farStorage, { 1.0, 1.0 }, -unbounded, 1.5);

    const auto expected = solve (base), r = solve (withFar);
    ASSERT_EQ ((int) expected.outcome, (int) Outcome::solved);
    ASSERT_EQ ((int) r.outcome, (int) Outcome::solved);
    EXPECT_NEAR (r.x[0], 0.75, 1.0e-9);
    EXPECT_NEAR (r.x[1], 0.75, 1.0e-9);
    EXPECT_NEAR (r.x[0], expected.x[0], 1.0e-12);
    EXPECT_NEAR (r.x[1], expected.x[1], 1.0e-12);
    EXPECT_EQ (r.held, std::vector<int> { 2 * 40 + 1 }) << "the upper side of the last row";
    expectHeldSidesAtTheirLimits (withFar, r);
    auto hinted = withFar;
    hinted.tryFirst = r.held;
    const auto again = solve (hinted);
    EXPECT_EQ (again.held, r.held);
    EXPECT_EQ (again.scans, 1) << "the side held last time is taken in without a search; one read confirms it";
}

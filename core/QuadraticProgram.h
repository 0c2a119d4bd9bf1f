#pragma once

// A small dense convex quadratic program:
//     minimise 1/2 x'Px - q'x  subject to  lower <= A x <= upper  and  low <= x <= high
// for a few dozen unknowns and a few thousand rows, solved by the dual active-set method of
// Goldfarb and Idnani: it starts from the unconstrained minimum and adds the most violated
// row until none is violated, so rows that never bind cost only their check. Rows that no x
// within the bounds can break are not read at all; the rows a full read found violated are
// read again alone until none of them is; sides the caller names are tried first.

#include <limits>
#include <vector>

namespace QuadraticProgram
{
constexpr double unbounded = std::numeric_limits<double>::infinity();

struct Problem
{
    int n = 0;                       ///< unknowns
    std::vector<double> P;           ///< n x n, symmetric positive definite, row-major
    std::vector<double> q;           ///< n
    /** The rows of A by column: columns[j] points to the coefficients of x_j in every row
        (`rows` values, owned by the caller). Each row i keeps lower[i] <= (A x)_i <= upper[i];
        +-unbounded for no limit. */
    int rows = 0;
    std::vector<const double*> columns;
    std::vector<double> lower, upper;
    std::vector<double> low, high;   ///< n bounds of x; +-unbounded for none
    /** Sides the caller expects to be held (as Result::held gives them, e.g. from a problem much
        like this one): each, while violated, is taken in before any search for the most violated
        side, which reads every row. Any list gives the same minimiser; a good one saves reads. */
    std::vector<int> tryFirst;
};

enum class Outcome
{
    solved,
    infeasible,     ///< no x keeps every limit
    notConverged    ///< P not positive definite, a value NaN (or infinite in P, q or A), a minimiser or a step
                    ///< too large for a double (never read as infeasible), or the steps ran out
                    ///< (rounding): nothing is claimed
};

struct Result
{
    Outcome outcome = Outcome::notConverged;
    std::vector<double> x;   ///< the minimiser when solved
    int steps = 0;           ///< active-set steps taken (limits taken in or let go)
    int scans = 0;           ///< searches for the most violated side: each reads every row once (rows x n)
    /** The sides held at the minimiser when solved: a row's lower side is 2 row, its upper side
        2 row + 1; x_j's low bound 2 (rows + j), its high bound 2 (rows + j) + 1. */
    std::vector<int> held;
};

/** The minimiser of the problem. Each row and bound is met within tolerance times the size of its
    own terms (|limit| + sum |a_j x_j|), so no scale of the unknowns, the rows or the objective
    changes what counts as met, found or infeasible. */
Result solve (const Problem& problem, double tolerance = 1.0e-9);
} // namespace QuadraticProgram

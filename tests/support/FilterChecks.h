#pragma once

#include <algorithm>
#include <cmath>

namespace velq::test
{
/** Largest pole radius of a second-order section 1 + a1 z^-1 + a2 z^-2 (the roots of
    z^2 + a1 z + a2): below 1 exactly when the section is stable. */
inline double poleRadius (double a1, double a2)
{
    const double disc = a1 * a1 - 4.0 * a2;
    if (disc < 0.0)
        return std::sqrt (a2);
    return (std::abs (a1) + std::sqrt (disc)) / 2.0;
}
}

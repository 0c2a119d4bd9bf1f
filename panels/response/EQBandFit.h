#pragma once

// The fit of an EQ proposal: the sizes of a set of bands (each at its place, sign and class of
// gain), set together by least squares of their real filter curves against the deviation at
// the points that count, with the installer's rule as linear limits inside the fit. A fit
// that breaks the rule with the real curves is tightened where it broke and made again; a fit
// of the same bands from the same start is made once; the work all fits take is counted.

#include "panels/response/EQProposalRule.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace EQRecommendation
{
// A small price per dB^2 of gain: opposite large gains in neighbouring bands, which only buy
// a little RMS, do not pay.
constexpr double ridgePerDb2 = 0.1;
// No band goes beyond its own frequency's deviation by more than this: where a boost meets a
// cut, neither outgrows what the measurement has there.
constexpr double gainOverDeviationDb = 0.5;
// Where a boost lies, the bands' summed curve stays at least this high: its dip never ends
// deeper (the margin covers the real filters' difference from the fit's curves).
constexpr double notchMarginDb = 0.02;
// A band this far short of what its deviation asks for is held (by the rule, or by Max).
constexpr double heldDb = 1.0;

struct KnownFit;

/** The fits' work so far against Limits::workAllowed, in multiply-adds: the fit's matrices,
    each search for the most violated limit reading every row of the fit once, and each
    active-set step. */
struct Work
{
    double used = 0.0, allowed = 0.0;
    const std::atomic<bool>* abandoned = nullptr;
    bool spent() const noexcept
    {
        return used >= allowed || (abandoned != nullptr && abandoned->load (std::memory_order_relaxed));
    }

    // The fits' sums over the followed points, by the shapes they were read from: a band's
    // shape, read once, is summed once, however many fits it takes part in.
    std::uint32_t shapesRead = 0;
    std::unordered_map<std::uint64_t, double> products;        // (later id, earlier id)
    std::unordered_map<std::uint32_t, double> towardsDeviation;
    // The shapes read so far with their reading's id, by the band they were read for (its
    // frequency, sign, size and class): a band tried again at a size it had before is not read
    // again.
    std::unordered_map<std::string, std::pair<std::shared_ptr<const std::vector<double>>, std::uint32_t>> shapes;
    // The limits the last fit held: the next fit, much like it, tries them first.
    std::vector<int> lastHeld;
    // What each fit came to, by the bands it started from.
    std::unordered_map<std::string, std::shared_ptr<const KnownFit>> fits;
    // The fits' columns, kept from one fit to the next: each is a few thousand values, and
    // taking them from the system and handing them back for every fit costs more than the fit.
    std::vector<std::vector<double>> columns;
};

/** A band in a fit: its size (|gain|, dB), the sign of its candidate's deviation, its class
    of gain (so its Q) held through a fit, and its curve per dB of size at the grid's points,
    taken at shapeSize (a filter's shape changes with its gain, so the fit reads it again as
    it moves). */
struct FitBand
{
    Candidate candidate;
    double sign = 1.0, size = 0.0;
    double smallestDb = 0.0, largestDb = 0.0;   ///< Min, and the most it may take
    double askedDb = 0.0;                       ///< the most its deviation asks for, whatever Max
    /** A cut's hold on its peak: the summed curve stays at least this far down at the peak's
        point (0: none), so that bands added later never give back what the peak has lost. */
    double peakHoldDb = 0.0;
    /** The hold a later fit that admits no fit with peakHoldDb falls back to (at most half of
        the peak's excess): a cut held near all one band takes off leaves the bands beside it
        room only where their skirts allow. */
    double fallbackHoldDb = 0.0;
    size_t peakPoint = 0;
    int gainClass = 0;
    std::shared_ptr<const std::vector<double>> shape;   // shared by the copies of a band in the trials
    double shapeSize = -1.0;
    int shapeClass = -1;
    std::uint32_t shapeId = 0;   // which reading of a shape this is (Work::shapesRead)

    float gainDb() const noexcept { return (float) (sign * size); }
    /** The sizes its class allows: (3, 6] for "Moderate", within [smallestDb, largestDb]. */
    double lowDb() const noexcept { return std::max (smallestDb, gainClasses[gainClass].lowDb + (gainClass > 0 ? 1.0e-3 : 0.0)); }
    double highDb() const noexcept { return std::min (largestDb, gainClasses[gainClass].highDb); }
    bool classFits() const noexcept { return lowDb() <= highDb(); }
    /** Held: well short of what its deviation asks for (by the rule, a class, or Max: which
        bands are tried beside it does not depend on a Max that binds nothing). */
    bool held() const noexcept { return askedDb - size >= heldDb; }
};

/** Whether a band at the candidate would clash with any of the bands. */
bool clashesWithAny (const Candidate& c, const std::vector<FitBand>& taken);

struct FitResult
{
    std::vector<double> curve;   ///< the bands' summed curve at the grid's points
    double cost = 0.0;           ///< costOf
};

/** What a fit leaves: the squared deviation at the judged points plus the gains' price. */
double costOf (const Grid& grid, const std::vector<FitBand>& bands, const std::vector<double>& curve);

/** Sizes for the bands, fitted together (each within its class, Min and the most it may take),
    with the rule at every point; the real curves read at the sizes found, and the limits
    tightened where they break the rule, until they keep it. Nothing when no fit keeps the
    rule, or when it holds a boost and a cut that only undo each other. A fit of the same bands
    from the same start is made once: what it came to is taken again, with the work it took. */
std::optional<FitResult> fitKeepingTheRule (std::vector<FitBand>& bands, const Grid& grid, double sampleRate, Work& work);

/** The fitted bands as the proposal lists them, ascending in frequency. */
std::vector<EQBand> toBands (const std::vector<FitBand>& fitted);
} // namespace EQRecommendation

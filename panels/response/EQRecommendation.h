#pragma once

// The EQ proposal: parametric bands that bring a measured magnitude response towards a
// target, the response they predict, and the texts the screen shows and copies.
// Plain functions, free of GUI modules, so tests can call them without a window.

#include "panels/response/ResponseMatching.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <utility>
#include <vector>

/** One proposed parametric band. */
struct EQBand
{
    float frequency = 0.0f;   ///< centre in Hz, a bin frequency of the measurement
    float gainDb = 0.0f;      ///< positive boosts
    float q = 1.0f;           ///< 1.0, 1.5 or 2.0
    juce::String note;        ///< "Minor", "Moderate" or "Major correction"
};

namespace EQRecommendation
{
/** Item ids of the target choice. Anything else (no choice yet) is the Harman In-Car formula. */
enum TargetChoice
{
    harmanInCar = 1,
    flat = 2,
    currentTarget = 3
};

/** Band counts of the band-count items 1..5 (5, 7, 10, 15, 31); 7 for any other id. */
int bandCountForItem (int itemId);

/** The frequencies (Hz) of n values from 0 to half the sample rate: i * (sampleRate / 2) / n
    (n taken as 1 when smaller). */
std::vector<float> binFrequencies (int n, double sampleRate);

/** Bin width in Hz of a measurement's frequencies (f1 - f0); 48000 / 16384 with fewer than two. */
float binWidthOf (const std::vector<float>& frequencies);

/** The target in dB for bins 0..numBins-1 at i * binWidth Hz: the applied curve (linear in Hz,
    ends held) for "Current Target" when it is valid, 0 for "Flat", otherwise the default
    target (flat to 2 kHz, -3 dB per octave above). */
std::vector<float> targetPerBin (int choice, int numBins, float binWidth,
                                 const std::vector<float>& targetFreqs, const std::vector<float>& targetDb);

/** What the proposal may do. */
struct Limits
{
    int maxBands = 7;       ///< at most this many bands, the largest deviations first
    float minDb = 1.0f;     ///< smaller deviations (dB) become no band
    float maxDb = 6.0f;     ///< gains are clamped to +-maxDb
    /** The fits' work at most, in multiply-adds (the default takes a few tenths of a second):
        the proposal runs when the button is pressed, so a measurement whose fits take many
        steps (a rough, unsmoothed one) keeps the bands taken by then. */
    double workAllowed = 1.0e9;
    /** Set from another thread when the proposal is no longer wanted: the fits stop as if
        the work allowed were spent. None: the work allowed alone stops them. */
    const std::atomic<bool>* abandoned = nullptr;
    /** Where the measured speaker plays. Its outer third of an octave and beyond are its
        crossover slopes, where the target is not chased: a boost there would only raise noise
        or drive the speaker where it cannot play, so none is centred there and nothing beyond
        it is raised more than 0.5 dB (cuts still are proposed, and may lower a slope). Not
        found: no such limit. */
    Passband playing;
};

/** The one analysis a proposal reads a measurement through, whatever a screen shows: power
    means over a sixth of an octave (the finest detail a band of Q 2 or less shapes), so an
    unsmoothed measurement, a comb of reflections included, reads as its smoothing does. A
    measurement whose bins lie close to that smoothing already (the median scatter within
    0.6 dB over 20 Hz .. 20 kHz, as a measurement smoothed so finely does) is read on its own
    bins: smoothing it again would blunt it further. Passband, target level and bands all read
    this. */
std::vector<float> analysed (std::vector<float> measuredDb, float binWidth);

/** findPassband of the analysed measurement: where the speaker plays, for the proposal. Its
    ends rest on no knife edge: the level it plays at is read so that no one band tips it, and a
    third of an octave within a dB of the line passbandDropDb under that level counts by its
    share, moving the edge by a part of a third (on a grid of a 96th of an octave). */
Passband passbandOf (const std::vector<float>& measuredDb, float binWidth);

/** How far above what its own noise reads there a measurement's third of an octave must lie to
    be read: the noise then moves the analysis by a fraction of a dB, and one reading of it
    agrees with the next. */
constexpr float clearOfNoiseDb = 12.0f;

/** Where a proposal may read a measurement, given noiseDb, what the measurement's noise alone
    reads on its scale (one value per bin, as the sweep analysis estimates it; empty: not known,
    and the passband is passbandOf's). */
struct Reading
{
    /** Where the speaker plays, read only over the third-octave bands of the analysed
        measurement that lie clearOfNoiseDb or more above the noise's level there (passbandOf's
        reading of those; where a band inside is not clear, the longest run of clear bands): neither
        the passband nor the proposal reads the noise. A band at an end that clears the noise by
        less than a dB more counts by its share. Not found where no band is clear. */
    Passband playing;
    /** The noise took away some of what the measurement, noise and all, reads as playing. */
    bool noiseLimited = false;
    /** Too noisy to propose for: noise-limited to less than an octave (or nothing), or where
        the speaker plays its median third of an octave clears the noise by less than
        clearOfNoiseDb + 2 dB (its bands would come clear at random from one reading to the next). */
    bool tooNoisy = false;
};
Reading readingOf (const std::vector<float>& measuredDb, float binWidth, const std::vector<float>& noiseDb);

/** What the EQ screen says of a channel too noisy to propose for, and what to do. */
juce::String tooNoisyText (const juce::String& channelName);

/** The target moved to the measurement's own level over its passband within 20 Hz .. 20 kHz
    (all of that where none is found), whatever the level at one bin (a record's 0 dB is its 1 kHz bin): the level
    (levelOfDifferences) of the analysed measurement's difference from the target there, each octave
    counting alike, which one peak or dip does not move.
    So a measurement read louder or quieter gets the same bands: a level is the channel's gain
    to set, not the EQ's. One value per bin. */
std::vector<float> alignTargetToPassband (std::vector<float> targetDb, const std::vector<float>& measuredDb,
                                          float binWidth, const Passband& playing);

/** Why a proposal has the bands it has. */
enum class Outcome
{
    bandsProposed,
    alreadyWithinMin,   ///< no frequency judged lies minDb or more off the target
    noBandHolds         ///< some do, but no band brings the response closer without making some frequency worse
};

struct Proposal
{
    std::vector<EQBand> bands;          ///< ascending in frequency
    Outcome outcome = Outcome::alreadyWithinMin;
    std::vector<float> predictedDb;     ///< the measurement with the bands' filters applied (predict)
};

/** The summed magnitude in dB of the bands' peaking filters, designed as the equaliser's own
    sections are, at the sample rate of a measurement of numBins values binWidth apart
    (2 x numBins x binWidth), at bins 0..numBins-1 (i * binWidth Hz). All 0 without bands. */
std::vector<float> bandsResponseDb (const std::vector<EQBand>& bands, int numBins, float binWidth);

/** What the bands would make of the measurement: each bin plus the bands' summed filter
    response there (dB). */
std::vector<float> predict (const std::vector<float>& measuredDb, const std::vector<EQBand>& bands, float binWidth);

/** The deviation the bands follow is target minus analysed(): no band of Q 2 or less can
    shape finer detail, so an unsmoothed measurement and the same one smoothed get the same
    bands. The
    installer's rule below is kept on the bins of that deviation: a proposal is judged on what
    a band can correct, not on the measurement's noise.
    Where bands go: the bins' own peaks and dips (bins 2..n-3, 30 Hz..18 kHz, at least minDb,
    no boost on a crossover slope of limits.playing, nor where the reading's top falls to its last
    bin within a third of an octave under 20 kHz: a sweep's own top), one per peak or dip: maxima of the same
    sign within a third of an octave with no valley of minDb between them count once, at the
    largest, the lowest of equal ones; a flat top (a run of bins within 0.02 dB of it spanning
    at least a 24th of an octave) gives its band at the run's geometric middle.
    Which of them take bands, and in what order, the deviation's features say (EQFeatureFit):
    the deviation at the points fitted as a sparse sum of smooth bumps (Q 1.5, a 24th of an
    octave apart, each paying 0.3 dB of its gain), whose peaks and dips standing out by
    0.85 minDb are the features, the heaviest first (within 30 % the lower frequency first).
    A feature's band lies at the reading's own peak on its top, or, where peaks there tie
    (within a tenth of a dB), at their centre, so the reading's noise does not pick one; on a
    noisy reading at the top's centre; a feature that noise could have made asks for no more than its certainty; a treble
    shelf rising past 18 kHz gets its band at the top within it (an excess whose largest bin lies
    past 18 kHz, at its own hump within, whichever bin the noise puts largest); a shoulder the smooth curve runs
    over gets its own after all features. Where the fit does not
    follow the deviation, or at the top end, a boost comes only where the deviation itself, above
    the response's offset as a whole, stands half as far out as the curve. What ripples only from bin to bin makes no
    feature, so the same speaker measured again gets the same bands.
    Every band needs a cause at its centre (callsForABand): its deviation Min or more, and there
    the response at least Min/2 short of the target for a boost, over it for a cut.
    The bands are grown in that order up to maxBands: each candidate is tried together with
    every band taken so far, all gains fitted again at once (least squares of the bands' own
    filter curves against the deviation at points 1/96 octave apart, each octave counting
    alike, over where the speaker plays within 20 Hz .. 20 kHz, with a small price per dB^2 of
    gain), and taken when that fit leaves the response closer to the target; after each band
    taken, the candidates that did not pay are tried again. Once every candidate has had its
    try, what the bands leave of the deviation (on a clean reading; with no band taken, the
    deviation itself) is read on its bins for its peaks and dips where a band may still lie, each
    still Min off the target where the measurement itself stands off it the same way (a boost
    also twice Min beyond the response's offset as a whole): a broad excess beside a band at its
    edge or one the features' smooth curve puts just under Min, a peak a neighbouring boost
    lifted. One within a 48th of an octave of a candidate is that candidate. A broad
    shortfall is read there too, smoothly: the mean of what is left over the octave around each
    point (each point weighing by a raised cosine of its distance, points on a slope counting as
    on the target); where that mean is highest within half an octave and it, and the
    measurement's own mean there, stand Min or more beyond the response's offset, a boost of that
    mean's size is a candidate at the bin within a twelfth of an octave lying lowest under the
    target (where a boost may lie there, and none within half an octave of a boost taken, which
    it would only stack past Max), and the fit decides as for any other. Each is tried
    once, and read again after the next band taken; from then on a band taken sends only the
    candidates within an octave of it back to be tried. Last, while bands remain, every peak a
    quick look at its band alone turned away gets a fit (its cut may make room for a boost
    beside it that the rule holds). No candidate is tried within a
    twelfth of an octave of a band taken (the two would act as one band of their summed gain,
    beyond maxDb), nor of the other sign within a sixth of an octave of one (they would only
    cancel); as the fit keeps each band's sign, no proposal holds such a pair. The sequence is
    the same for every band count and stops where the next step would take more than
    maxBands, so a larger count only adds bands to a smaller one (save where a boost and the cut
    beside it would take the last two bands together). The installer's rule is part of that fit, as linear limits
    at every point: between the slopes no frequency more than 1.5 dB further from the target
    than measured (at any bin the point stands for); nowhere a point standing minDb or more over
    the target (a peak, heard more than a dip) raised more than 0.5 dB, and one over it by less
    raised no more than 1.5 dB less 1 dB for each minDb it stands over (so no boost that
    fills a dip lifts the peak beside it, and no limit steps as a reading crosses minDb); a boost
    that would is tried with the cut of the peak beside it; on a slope none raised more than 1.5 dB
    (a cut's skirt lowering it does not count), and beyond the passband none raised more than
    0.5 dB (a boost's skirt included). The fit follows the deviation between the slopes, and on
    a slope only where the measurement stands above the target; a high-pass's roll-off that goes
    on past its slope under the target (up to an octave, while it falls) is not followed either,
    so a cabin mode beside it gets its cut. Yet the response between the slopes of the passband
    the measurement shows, that roll-off included, ends no further from the target in RMS, nor
    the response above the high-pass, a low-pass slope included, per bin: where
    a fit not chasing the roll-off would leave it further, the bands are fitted again chasing it
    too, the new cut then held on its peak nearer what it took, as far as that leaves room for. The curves are read again at the fitted gains
    until they settle, and what the real filters break tightens the limits where they broke.
    Within the fit a peak is only cut and a dip only filled, every band taken keeps at least
    minDb with its sign (so more bands never drop one fewer had), no gain goes beyond maxDb or
    more than 0.5 dB beyond the deviation at its own frequency, and each band's Q and note are
    those of its gain's class (1.0 "Minor" up to 3 dB, 1.5 "Moderate" up to 6 dB, 2.0 "Major
    correction"; every class a new band may take is tried, the closest fit kept, so a Max that
    binds no band changes none; a band leaves the class it holds only for a fit clearly closer,
    by a tenth of its own squared curve, so a reading a few tenths of a dB off keeps its Q). Where a boost lies its dip never ends deeper than measured, and
    no fit holds a boost and a cut whose summed curve moves the response by less than half the
    smaller gain (they only undo each other). A peak given a cut loses half of its excess, or,
    where the rule allows less, at least three quarters of what one cut (any class, on a bin
    within a quarter of an octave of it) takes off there alone; within an octave of a
    high-pass's end (where a fitted cut's skirt meets the slope), nearly all that one cut within
    Max takes off, as far as its excess. Short of that, that one cut takes the new cut's place;
    every later fit keeps what the peak has lost (where a later band admits no fit otherwise,
    as far as half of the excess). The fits stop where their
    work reaches limits.workAllowed, as if at a smaller band count. The result is checked once
    more on every bin: what breaks the rule there, or is not closer to the target read as the
    fit reads it (its points, slopes and roll-off), loses its last bands taken. targetDb has
    one value per measured bin. The prediction is predict() of the bands; outcome says why
    there are none. */
Proposal propose (const std::vector<float>& measuredDb, const std::vector<float>& targetDb,
                  float binWidth, const Limits& limits);

/** "Freq(Hz),Gain(dB),Q,Note" and one line per band: integer Hz, gain and Q with two decimals. */
juce::String clipboardText (const std::vector<EQBand>& bands);

/** A row of the band list: the frequency in whole Hz (truncated, as copied) right-aligned in
    five places, the gain with one decimal right-aligned in five, then Q with one decimal, such
    as " 3589   1.0dB  Q1.0" or "12345  -4.5dB  Q1.5". Frequencies at least 1 Hz apart (any two
    bands of a proposal) never read alike. */
juce::String bandRowText (const EQBand& band);

/** The band list's header, its columns over those of bandRowText. */
juce::String bandListHeader();

/** The bands as (frequency Hz, gain dB) pairs for the graphic EQ, in list order. */
std::vector<std::pair<float, float>> eqCurvePoints (const std::vector<EQBand>& bands);
} // namespace EQRecommendation

#pragma once

#include <cstddef>
#include <vector>

/** Per-bin power mean of dB spectra over time (the level of the mean power, as a level meter
    averages): over the newest maxFrames spectra, or, for a limit of continuousFrames or more,
    over every spectrum since the last reset. A mean of the dB values would read noise low, the
    more so the fewer bins a band holds (by 2.5 dB for one bin), so pink noise would not read flat.

    Keeps running power sums per bin, so adding a spectrum costs one pass over its bins whatever
    the length of the average (a windowed one sums its frames anew once per round of the ring, and
    a bin whose sum a loud frame leaving has all but emptied, so rounding does not build up). A windowed average keeps its frames in a ring that stops growing at
    the limit; a continuous one keeps no frames at all, so its memory stays flat however long
    it runs. After the frames have been allocated once, nothing is allocated again. */
class SpectrumAverage
{
public:
    /** A limit this large (the "Continuous" choice) averages everything since the reset. */
    static constexpr int continuousFrames = 100000;

    /** Sets the number of spectra averaged (at least 1) and starts again from none. */
    void setMaxFrames (int maxFrames);
    int getMaxFrames() const noexcept { return maxFrames; }
    bool isContinuous() const noexcept { return maxFrames >= continuousFrames; }

    /** Forgets every spectrum; keeps the memory for the next ones. */
    void reset() noexcept;

    /** Adds one spectrum (dB per bin), dropping the oldest beyond the limit, and updates the
        mean. A spectrum with another bin count than the ones before starts the average again. */
    void add (const std::vector<float>& spectrumDb);

    /** The power mean in dB per bin of the spectra held; empty before the first one. */
    const std::vector<float>& mean() const noexcept { return meanDb; }

    /** Number of spectra the mean is taken over. */
    int count() const noexcept { return frameCount; }

private:
    /** Sums bin k's power over the frames held, from the ring. */
    double ringPower (std::size_t k) const noexcept;

    int maxFrames = 150;
    int frameCount = 0;
    std::size_t bins = 0;
    std::vector<double> sums;               // power per bin, summed over the frames held
    std::vector<std::vector<float>> ring;   // windowed only: frames as powers, the oldest at 'oldest' once full
    std::size_t oldest = 0;
    std::vector<float> meanDb;
};

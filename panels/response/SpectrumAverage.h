#pragma once

#include <cstddef>
#include <vector>

/** Per-bin arithmetic mean of dB spectra over time: over the newest maxFrames spectra, or,
    for a limit of continuousFrames or more, over every spectrum since the last reset.

    Keeps running sums per bin, so adding a spectrum costs one pass over its bins whatever the
    length of the average. A windowed average keeps its frames in a ring that stops growing at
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

    /** The mean in dB per bin of the spectra held; empty before the first one. */
    const std::vector<float>& mean() const noexcept { return meanDb; }

    /** Number of spectra the mean is taken over. */
    int count() const noexcept { return frameCount; }

private:
    int maxFrames = 150;
    int frameCount = 0;
    std::size_t bins = 0;
    std::vector<double> sums;
    std::vector<std::vector<float>> ring;   // windowed only: frames, the oldest at 'oldest' once full
    std::size_t oldest = 0;
    std::vector<float> meanDb;
};

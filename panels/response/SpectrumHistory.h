#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <vector>

/** The newest spectra of the last 400 ms with the time each was taken, so a trace can be
    drawn late by a chosen delay. A fixed ring: no allocation once every slot has held a
    spectrum of the analyser's length. */
class SpectrumHistory
{
public:
    static constexpr int capacity = 32;            // 400 ms hold about 13 spectra at 33 ms
    static constexpr juce::int64 keepMs = 400;

    /** Forgets every entry. */
    void clear() noexcept { first = count = 0; }

    int size() const noexcept { return count; }

    /** Adds a spectrum taken at nowMs and drops the entries more than 400 ms old (the newest
        always stays). Returns the newest entry at least delayMs old, or the new one when
        delayMs is 0 or none is old enough yet. */
    const std::vector<float>& push (juce::int64 nowMs, const std::vector<float>& spectrum, int delayMs);

private:
    struct Entry
    {
        juce::int64 timeMs = 0;
        std::vector<float> spectrum;
    };

    Entry& at (int i) noexcept { return entries[(size_t) ((first + i) % capacity)]; }

    std::array<Entry, capacity> entries;
    int first = 0, count = 0;
};

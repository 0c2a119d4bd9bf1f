#pragma once

#include "platform/VirtualVehicle.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <vector>

/** The driver's impulse response without its delay: its second-order Butterworth passband
    and its resonances, from a unit impulse through the framework's own filter designs. */
inline std::vector<double> driverImpulseResponse (float highPassHz, float lowPassHz, double fs,
                                                  const std::vector<VirtualVehicle::Resonance>& resonances = {})
{
    std::vector<double> h ((size_t) (0.3 * fs), 0.0);
    h[0] = 1.0;
    const auto run = [&h] (juce::dsp::IIR::Coefficients<double>::Ptr c)
    {
        juce::dsp::IIR::Filter<double> f (c);
        for (auto& x : h)
            x = f.processSample (x);
    };
    if (highPassHz > 0.0f)
        run (juce::dsp::IIR::Coefficients<double>::makeHighPass (fs, highPassHz));
    if (lowPassHz > 0.0f)
        run (juce::dsp::IIR::Coefficients<double>::makeLowPass (fs, lowPassHz));
    for (const auto& r : resonances)
        run (juce::dsp::IIR::Coefficients<double>::makePeakFilter (fs, r.frequencyHz, r.q, std::pow (10.0, r.gainDb / 20.0)));
    return h;
}

/** Where the driver's filter puts the top of its impulse, in samples after the direct sound:
    the filter's impulse response (the framework's second-order Butterworth sections and
    peaking sections for its resonances) read between its samples by a plain sinc sum on a
    1/200-sample grid. */
inline double filterLagSamples (float highPassHz, float lowPassHz, double fs,
                                const std::vector<VirtualVehicle::Resonance>& resonances = {})
{
    const auto h = driverImpulseResponse (highPassHz, lowPassHz, fs, resonances);

    const auto at = [&h] (double t)
    {
        double sum = 0.0;
        const int centre = (int) std::floor (t);
        for (int k = std::max (0, centre - 2000); k < std::min ((int) h.size(), centre + 2000); ++k)
        {
            const double x = juce::MathConstants<double>::pi * (t - k);
            sum += h[(size_t) k] * (std::abs (x) < 1e-12 ? 1.0 : std::sin (x) / x);
        }
        return sum;
    };

    size_t raw = 0;
    for (size_t i = 1; i < h.size(); ++i)
        if (std::abs (h[i]) > std::abs (h[raw]))
            raw = i;
    double best = 0.0, bestAbs = -1.0;
    for (double t = std::max (0.0, (double) raw - 8.0); t <= (double) raw + 8.0; t += 0.005)
        if (std::abs (at (t)) > bestAbs)
        {
            bestAbs = std::abs (at (t));
            best = t;
        }
    return best;
}


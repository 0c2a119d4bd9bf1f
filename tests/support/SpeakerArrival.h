#pragma once

#include "platform/VirtualVehicle.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <vector>

namespace velq::test
{
/** A speaker's impulse response without its delay: its second-order Butterworth passband
    and its resonances, from a unit impulse through the framework's own filter designs. */
inline std::vector<double> passbandResponse (const VirtualVehicle::Speaker& sp, double fs)
{
    std::vector<double> h ((size_t) (0.3 * fs), 0.0);
    h[0] = 1.0;
    auto run = [&h] (juce::dsp::IIR::Coefficients<double>::Ptr c)
    {
        juce::dsp::IIR::Filter<double> f (c);
        for (auto& x : h)
            x = f.processSample (x);
    };
    if (sp.highPassHz > 0.0f)
        run (juce::dsp::IIR::Coefficients<double>::makeHighPass (fs, sp.highPassHz));
    if (sp.lowPassHz > 0.0f)
        run (juce::dsp::IIR::Coefficients<double>::makeLowPass (fs, sp.lowPassHz));
    for (const auto& r : sp.resonances)
        run (juce::dsp::IIR::Coefficients<double>::makePeakFilter (fs, r.frequencyHz, r.q, std::pow (10.0, r.gainDb / 20.0)));
    return h;
}

/** Index of the largest magnitude. */
inline size_t peakIndex (const std::vector<double>& h)
{
    size_t p = 0;
    for (size_t i = 1; i < h.size(); ++i)
        if (std::abs (h[i]) > std::abs (h[p]))
            p = i;
    return p;
}

/** Where a speaker's impulse peaks after its direct sound, in ms, with the peak refined by
    a parabola: the driver's filter lag. */
inline double passbandPeakLagMs (const VirtualVehicle::Speaker& sp, double fs)
{
    const auto h = passbandResponse (sp, fs);
    const size_t p = peakIndex (h);
    double pos = (double) p;
    if (p > 0)
    {
        const double a = std::abs (h[p - 1]), b = std::abs (h[p]), c = std::abs (h[p + 1]);
        pos += 0.5 * (a - c) / (a - 2.0 * b + c);
    }
    return pos * 1000.0 / fs;
}

/** The direct sound's flight time in ms. */
inline double directMs (const VirtualVehicle::Speaker& sp)
{
    return sp.distanceMetres / VirtualVehicle::speedOfSound * 1000.0;
}
} // namespace velq::test

#pragma once

#include "panels/timephase/DriverFilterLag.h"
#include "platform/VirtualVehicle.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <vector>

namespace velq::test
{
/** A speaker's impulse response without its delay: its passband and its resonances. */
inline std::vector<double> passbandResponse (const VirtualVehicle::Speaker& sp, double fs)
{
    return driverImpulseResponse (sp.highPassHz, sp.lowPassHz, fs, sp.resonances);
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

/** Where a speaker's impulse peaks after its direct sound, in ms: the driver's filter lag,
    read between samples. */
inline double passbandPeakLagMs (const VirtualVehicle::Speaker& sp, double fs)
{
    return filterLagSamples (sp.highPassHz, sp.lowPassHz, fs, sp.resonances) * 1000.0 / fs;
}

/** The direct sound's flight time in ms. */
inline double directMs (const VirtualVehicle::Speaker& sp)
{
    return sp.distanceMetres / VirtualVehicle::speedOfSound * 1000.0;
}
} // namespace velq::test

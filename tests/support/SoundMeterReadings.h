#pragma once

#include "panels/setup/SoundMeterPanel.h"
#include "support/VirtualVehicleRig.h"

#include <cmath>

namespace velq::test
{
/** What an installer watching the running sound meter for a few seconds takes away: the
    power mean (dB) of its readings, one per 66 ms timer tick over `ticks` ticks of audio. */
inline double soundMeterPowerMeanDb (SoundMeterPanel& meter, VirtualVehicleRig& rig, int ticks = 45)
{
    double power = 0.0;
    for (int i = 0; i < ticks; ++i)
    {
        rig.renderSeconds (0.066);
        meter.timerCallback();
        power += std::pow (10.0, meter.currentSpl() / 10.0);
    }
    return 10.0 * std::log10 (power / ticks);
}
} // namespace velq::test

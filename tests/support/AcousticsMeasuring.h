#pragma once

#include "panels/response/AcousticsPanel.h"
#include "support/Polling.h"
#include "support/VirtualVehicleRig.h"

#include <gtest/gtest.h>

#include <cmath>

namespace velq::test
{
// Renders block by block, lets the engine's worker take in each block, and runs the screen's
// timer whenever a response was published, until `responses` were analysed or the audio
// runs out. Returns the number of responses the timer saw.
inline int runUntilAnalysed (AcousticsPanel& panel, VirtualVehicleRig& rig, int responses, double maxSeconds)
{
    auto& tf = panel.getTransferFunctionEngine();
    const int maxBlocks = (int) std::ceil (maxSeconds * rig.sampleRate() / rig.blockSize());
    int seen = 0;
    for (int b = 0; b < maxBlocks && seen < responses; ++b)
    {
        rig.renderBlocks (1);
        EXPECT_TRUE (velq::test::waitUntil ([&] { return tf.hasCaughtUp(); }));
        if (tf.hasNewResults())
        {
            ++seen;
            panel.timerCallback();
        }
    }
    return seen;
}
} // namespace velq::test

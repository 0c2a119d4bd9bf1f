#pragma once

#include "app/MainComponent.h"
#include "core/ReferenceLevels.h"
#include "tests/core/TempFolder.h"

#include <gtest/gtest.h>

namespace velq::test
{
/** The main component on reference-level settings of its own in a temporary folder, so the
    user's levels and calibration are never read or changed. */
struct MainOnOwnSettings : ::testing::Test
{
    TempFolder temp;
    ReferenceLevels settings { temp.file ("Velq Reference Levels.settings") };
    MicCalibration calibration { settings };
    MainComponent main { calibration };
};
} // namespace velq::test

#pragma once

#include "core/SweepDistortion.h"

#include <juce_core/juce_core.h>

// The distortion sweep screen's texts of one result, as plain functions.

/** "최대 THD (사용 대역) 0.52% @ 1200 Hz", with the worst Rub&Buzz when it is above 0. */
juce::String distortionSummaryText (const DistortionResult& result);

/** Three rows (Hz, THD%, Rub%) with a column each for 31.5, 63 .. 4000 Hz; "-" where no point
    lies within 25 % of the column or the column is below the representative band. */
juce::String distortionTableText (const DistortionResult& result);

/** The representative band, the shown band and the noise floor (three lines), with the
    high-order warning when Rub&Buzz dominates; the "cannot compute" text when ok is false. */
juce::String distortionStatusText (const DistortionResult& result);

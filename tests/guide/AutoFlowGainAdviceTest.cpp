#include <gtest/gtest.h>

#include "guide/AutoFlow.h"

// A step whose picture tells how far to turn the input gain ("게인을 약 9 dB 올립니다") says,
// under a microphone calibration, that the turn voids it, whatever its check finds; without a
// calibration, and on a step with no such picture, nothing is added.
TEST (AutoFlowGainAdvice, UnderACalibrationTheInputLevelPictureSaysATurnVoidsIt)
{
    AutoFlow::Snapshot calibrated;
    calibrated.micCalibrated = true;
    calibrated.micCalOffset = 120.0f;
    calibrated.outputRefDBFS = -20.0f;
    auto uncalibrated = calibrated;
    uncalibrated.micCalibrated = false;

    const auto note = AutoFlow::gainVoidsCalibrationNote (120.0f);
    EXPECT_EQ (note, juce::String::fromUTF8 ("지금 마이크 보정(오프셋 +120.0 dB)이 적용되어 있습니다 — 그림처럼 입력 게인을 바꾸면 "
                                             "이 보정은 무효가 되니, 바꿨다면 'Calibrate Mic'로 다시 보정하세요."));
    int withPicture = 0;
    for (const auto& step : AutoFlow::steps())
    {
        SCOPED_TRACE (step.id);
        const bool picture = step.hasFigure && step.figure == AutoFlow::inputLevelFigure;
        withPicture += picture ? 1 : 0;
        EXPECT_EQ (AutoFlow::evaluate (step, calibrated).details.contains (note), picture);
        EXPECT_FALSE (AutoFlow::evaluate (step, uncalibrated).details.joinIntoString (" ").contains (juce::String::fromUTF8 ("무효")));
    }
    EXPECT_EQ (withPicture, 1) << "the reference-level step";
    const auto& reference = AutoFlow::steps()[(size_t) AutoFlow::findStep ("reflevel")];
    const auto v = AutoFlow::evaluate (reference, calibrated);
    EXPECT_EQ (v.state, AutoFlow::Verdict::pass) << v.headline;
    EXPECT_EQ (v.details.joinIntoString ("\n"), note);
}

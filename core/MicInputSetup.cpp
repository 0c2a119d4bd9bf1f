/*
 * Judges a stored microphone calibration against the input set-up open now, and words that verdict
 * for the screens. micCalibrationUse picks the state and keeps the offset only where the state
 * applies; shortNote and note then read only that state, and note names both set-ups through
 * describe.
 */
#include "core/MicInputSetup.h"

juce::String MicInputSetup::describe() const
{
    // Each part is left out when unknown, e.g. device "D", channel 0 and an empty type give "\"D\"
    // input 1", and nothing set gives "no device".
    const auto device = deviceName.isNotEmpty() ? "\"" + deviceName + "\"" : juce::String ("no device");
    const auto input = inputChannel != notKnown ? " input " + juce::String (inputChannel + 1) : juce::String();
    const auto type = deviceType.isNotEmpty() ? " (" + deviceType + ")" : juce::String();
    return device + input + type;
}

MicCalibrationUse micCalibrationUse (bool calibrated, float offsetDb, const MicInputSetup& madeOn, const MicInputSetup& now)
{
    using State = MicCalibrationUse::State;
    MicCalibrationUse use;
    use.madeOn = madeOn;
    use.now = now;
    // Uncalibrated stays notCalibrated with offset 0, yet both set-ups are still filled in.
    if (! calibrated)
        return use;
    // An offset taken through one input's gain says nothing of another input's.
    use.state = ! madeOn.isKnown() ? State::deviceUnknown : madeOn == now ? State::applies : State::otherDevice;
    // applies() is also true for deviceUnknown, so an older calibration keeps its offset; only
    // otherDevice zeroes it.
    use.offsetDb = use.applies() ? offsetDb : 0.0f;
    return use;
}

juce::String MicCalibrationUse::shortNote() const
{
    switch (state)
    {
        case State::otherDevice:   return "the mic calibration belongs to another device";
        case State::deviceUnknown: return "the mic calibration's device is unknown";
        // Both cases say nothing, so a screen shows no note.
        case State::notCalibrated:
        case State::applies:       break;
    }
    return {};
}

juce::String MicCalibrationUse::note() const
{
    switch (state)
    {
        case State::otherDevice:
            return "The mic calibration belongs to another device: " + madeOn.describe() + ", not "
                 + (now.hasDevice() ? now.describe() : "this set-up (no device open)")
                 + ". Readings are uncalibrated -- calibrate again here.";
        case State::deviceUnknown:
            return "The mic calibration's device is unknown (kept from before devices were recorded) -- "
                   "calibrate again to tie it to this one.";
        case State::notCalibrated:
        case State::applies:
            break;
    }
    return {};
}

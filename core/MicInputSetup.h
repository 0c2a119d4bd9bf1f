#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

/** The input a microphone calibration was made on: the device type, the device and the input
    channel the microphone is on (the device's own channel, 0-based). A calibration's offset
    holds for that input's gain alone, as a loopback calibration holds for its set-up. */
struct MicInputSetup
{
    static constexpr int notKnown = -1;

    juce::String deviceType, deviceName;
    int inputChannel = notKnown;

    /** Whether it names a set-up at all (a calibration kept before set-ups were kept names none). */
    bool isKnown() const noexcept { return deviceType.isNotEmpty() || deviceName.isNotEmpty() || inputChannel != notKnown; }
    /** Whether a device is open on it. */
    bool hasDevice() const noexcept { return deviceName.isNotEmpty() && inputChannel != notKnown; }

    /** "Virtual Vehicle" input 1 (Virtual Vehicle): the device, its input counted from 1, its type. */
    juce::String describe() const;

    bool operator== (const MicInputSetup& o) const noexcept
    {
        return deviceType == o.deviceType && deviceName == o.deviceName && inputChannel == o.inputChannel;
    }
    bool operator!= (const MicInputSetup& o) const noexcept { return ! operator== (o); }
};

/** The set-up a manager has open now: its device type, the device and its first active input
    (every screen's input 1, the measuring microphone); no device name and notKnown when no
    device is open. */
MicInputSetup micInputSetupOf (juce::AudioDeviceManager&);

/** A stored microphone calibration judged on the set-up open now: applied only on the one it
    was made on; one kept without its set-up (an older settings file) applies as before, with
    its device unknown. */
struct MicCalibrationUse
{
    enum class State { notCalibrated, applies, deviceUnknown, otherDevice };

    State state = State::notCalibrated;
    float offsetDb = 0.0f;   ///< dB added to dBFS for dB SPL where it applies; 0 otherwise
    MicInputSetup madeOn;    ///< the set-up it was made on
    MicInputSetup now;       ///< the set-up open now

    bool applies() const noexcept { return state == State::applies || state == State::deviceUnknown; }

    /** What a screen says beside its figures: "the mic calibration belongs to another device"
        or "the mic calibration's device is unknown"; empty where it applies on its own set-up
        or none was made. */
    juce::String shortNote() const;

    /** The same at length, naming both set-ups and what to do: for the Reference Level screen. */
    juce::String note() const;

    bool operator== (const MicCalibrationUse& o) const noexcept
    {
        return state == o.state && offsetDb == o.offsetDb && madeOn == o.madeOn && now == o.now;
    }
    bool operator!= (const MicCalibrationUse& o) const noexcept { return ! operator== (o); }
};

/** Where a calibration (calibrated, offset in dB, made on madeOn) stands on the set-up open now. */
MicCalibrationUse micCalibrationUse (bool calibrated, float offsetDb, const MicInputSetup& madeOn, const MicInputSetup& now);

#pragma once

#include "app/PanelActivity.h"
#include "app/PanelShot.h"
#include "app/UiHelpers.h"
#include "core/AudioEngine.h"
#include "panels/setup/RollingRmsMeter.h"

#include <juce_audio_utils/juce_audio_utils.h>
#include <atomic>
#include <memory>

/** The "device" screen: the framework's device selector on the engine's device
    manager (device type, devices, rate, buffer size, active channels), and a
    loopback level monitor of one input channel, either of the main device or of
    a separately chosen input device opened on a device manager of the screen's own.

    On the Virtual Vehicle the selector offers all of its outputs and inputs and
    keeps them when the device is chosen again, and toggles switch its impedance
    bench and a sound calibrator on its microphone (94 or 114 dB SPL) on the running device. */
class DevicePanel : public juce::Component,
                    public juce::Timer,
                    public juce::AudioIODeviceCallback,
                    public PanelActivity,
                    public ManualShotState,
                    public PanelMinimumHeight,
                    private juce::ChangeListener,
                    private juce::ComponentListener
{
public:
    /** Hardware devices are offered at most this many channels each way. */
    static constexpr int maxHardwareChannels = 2;

    explicit DevicePanel (AudioEngine& engine);
    ~DevicePanel() override;

    void startMonitor();
    void stopMonitor();
    /** Stops the monitor when it runs. */
    void deactivate() override;

    std::function<void()> showManualState() override;

    /** Rebuilds the loopback device list from the engine's current device type,
        keeping the chosen device when it is still there. */
    void refreshLoopbackDevices();

    //==============================================================================
    bool isMonitoring() const noexcept { return monitoring; }
    bool usesOwnDeviceManager() const noexcept { return monitorOnOwnManager; }
    float getMonitorLevelDb() const noexcept { return monitorMeter.levelDb.load(); }
    juce::String getLevelText() const { return levelLabel.getText(); }
    juce::Colour getLevelColour() const { return levelLabel.findColour (juce::Label::textColourId); }
    juce::String getInfoText() const { return infoLabel.getText(); }
    juce::AudioDeviceSelectorComponent& getSelector() noexcept { return *selector; }
    juce::AudioDeviceManager& getLoopbackDeviceManager() noexcept { return loopbackDeviceManager; }
    juce::ToggleButton& getLoopbackToggle() noexcept { return loopbackToggle; }
    juce::ComboBox& getLoopbackDeviceBox() noexcept { return deviceBox; }
    juce::ComboBox& getChannelBox() noexcept { return channelBox; }
    juce::TextButton& getMonitorButton() noexcept { return monitorButton; }
    juce::ToggleButton& getImpedanceBenchToggle() noexcept { return benchToggle; }
    juce::ToggleButton& getCalibratorToggle() noexcept { return calibratorToggle; }
    /** The calibrator's level: 94 or 114 dB SPL. */
    juce::ComboBox& getCalibratorLevelBox() noexcept { return calibratorLevelBox; }

    //==============================================================================
    void paint (juce::Graphics&) override;
    void resized() override;
    /** The device selector at the height it takes, the bench switch and the loopback card. */
    int minimumHeight (int width) const override;
    /** Every 66 ms while the monitor runs: the level text and bar. */
    void timerCallback() override;

    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs,
                                           float* const* outputs, int numOutputs, int numSamples,
                                           const juce::AudioIODeviceCallbackContext&) override;
    void audioDeviceAboutToStart (juce::AudioIODevice*) override;
    void audioDeviceStopped() override {}

private:
    /** The monitor's line: a level, or in the warning colour why there is none. */
    void showLevel (const juce::String& text, StatusKind kind);
    /** Device, type or device list changed on the engine's manager. */
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void buildSelector();
    /** The selector sizes itself to its rows as the device changes. */
    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;
    /** Tells the placing component when the screen's least height is no longer what it was told. */
    void reportMinimumHeight();
    void layOut();
    void keepVirtualVehicleChannels();
    /** Shows the Virtual Vehicle's switches (only on that device) as its scene stands. */
    void updateVirtualVehicleSwitches();
    void setImpedanceBench (bool on);
    /** The calibrator on the microphone at the chosen level, or off. */
    void applyCalibrator();
    void updateInfoText();
    void showMonitorStopped();

    AudioEngine& engine;
    std::unique_ptr<juce::AudioDeviceSelectorComponent> selector;
    int selectorMaxOutputs = 0;
    bool laying = false;
    int reportedMinimumHeight = -1;

    juce::ToggleButton loopbackToggle { "Enable Loopback (Level Monitor)" };
    juce::ComboBox deviceBox, channelBox;
    juce::TextButton monitorButton { "Monitor Loopback" };
    juce::Label infoLabel, levelLabel;
    juce::ToggleButton benchToggle { "Impedance bench (Virtual Vehicle)" };
    juce::ToggleButton calibratorToggle { "Sound calibrator (Virtual Vehicle)" };
    juce::ComboBox calibratorLevelBox;

    std::atomic<int> monitorChannel { 0 };
    bool monitoring = false;
    bool monitorOnOwnManager = false;
    juce::AudioDeviceManager loopbackDeviceManager;
    RollingRmsMeter monitorMeter;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DevicePanel)
};

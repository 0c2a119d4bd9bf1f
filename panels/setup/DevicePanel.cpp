/*
 * Shows the framework's device selector for the engine's device manager and adds a loopback level
 * monitor underneath it. The selector is rebuilt only when a switch to or from the Virtual Vehicle
 * changes its channel limits. Every change broadcast from the engine's manager runs the same
 * refresh sequence. Monitoring registers the panel itself as an audio callback, on the engine's
 * manager or on a manager of its own. The audio thread feeds monitorMeter, and a 66 ms timer reads
 * the level for the text and the bar. Height changes reach the placing component through
 * reportMinimumHeight, which runs once per layout pass and again when the selector resizes itself.
 */
#include "panels/setup/DevicePanel.h"

#include "app/UiHelpers.h"
#include "platform/VirtualVehicleDeviceType.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace
{
// Height reserved at the bottom for the loopback card. paint draws its rounded box 188 high
// starting at h - 194, which is inside the 6-pixel margin.
constexpr int cardHeight = 195;
// Reserved above the card only while the Virtual Vehicle switches are visible.
constexpr int benchRowHeight = 28;
// The two levels of a sound calibrator, by the level box's ids.
constexpr float calibratorLevels[] = { 94.0f, 114.0f };

const char* const loopbackAdvice =
    "Loopback taps the playback signal digitally and shows its level here.\n"
    "Enable on Linux: Volume Control (pavucontrol) > Input Devices > Show: All Input Devices > "
    "Monitor of <your output> > Set as fallback";

const char* const virtualVehicleAdvice =
    "Virtual Vehicle: press \"Calibrate Loopback\" on Time Alignment; while \"Loopback\" is among the active "
    "input channels the calibration records it, whatever else is open.";

// Shrinks by 4 pixels sideways and 2 vertically, but never by more than half the cell, so a small
// cell reaches zero rather than a negative size. Example: a 6 by 3 cell is reduced by 3 and 1,
// giving a 0 by 1 cell.
juce::Rectangle<int> inset (juce::Rectangle<int> cell)
{
    return cell.reduced (std::min (4, cell.getWidth() / 2), std::min (2, cell.getHeight() / 2));
}

// Text and toggle state change together, without notification, so the button's onClick is not
// triggered.
void showMonitorButton (juce::TextButton& button, bool monitoring)
{
    button.setButtonText (monitoring ? "Stop Monitor" : "Monitor Loopback");
    button.setToggleState (monitoring, juce::dontSendNotification);
}
} // namespace

DevicePanel::DevicePanel (AudioEngine& e) : engine (e)
{
    loopbackToggle.setColour (juce::ToggleButton::textColourId, juce::Colour (0xff9a9aa2));
    loopbackToggle.setToggleState (false, juce::dontSendNotification);
    // The device, channel and monitor controls follow the toggle. They start disabled further down
    // to match its initial off state.
    loopbackToggle.onClick = [this]
    {
        const bool on = loopbackToggle.getToggleState();
        deviceBox.setEnabled (on);
        channelBox.setEnabled (on);
        monitorButton.setEnabled (on);
    };
    addAndMakeVisible (loopbackToggle);

    deviceBox.setTextWhenNothingSelected ("(Select loopback device)");
    refreshLoopbackDevices();
    // While monitoring, a new choice restarts the monitor so that startMonitor reads the new
    // selection. When not monitoring, the choice simply waits for the next start.
    deviceBox.onChange = [this]
    {
        if (monitoring)
        {
            stopMonitor();
            startMonitor();
        }
    };
    addAndMakeVisible (deviceBox);

    for (int i = 1; i <= 8; ++i)
        channelBox.addItem ("Channel " + juce::String (i), i);
    channelBox.setSelectedId (1, juce::dontSendNotification);
    // Item ids 1 to 8 become zero-based indices 0 to 7, and an id of 0 (nothing selected) is
    // clamped to 0. The value is atomic because the audio callback reads it on the audio thread.
    channelBox.onChange = [this] { monitorChannel.store (std::max (0, channelBox.getSelectedId() - 1)); };
    addAndMakeVisible (channelBox);

    styleStartStopButton (monitorButton);
    monitorButton.onClick = [this]
    {
        if (monitoring)
            stopMonitor();
        else
            startMonitor();
    };
    addAndMakeVisible (monitorButton);

    deviceBox.setEnabled (false);
    channelBox.setEnabled (false);
    monitorButton.setEnabled (false);

    infoLabel.setColour (juce::Label::textColourId, juce::Colour (0xff6e6e76));
    infoLabel.setJustificationType (juce::Justification::topLeft);
    infoLabel.setFont (juce::Font (11.0f));
    addAndMakeVisible (infoLabel);

    showLevel ("Loopback: -- dBFS", StatusKind::info);
    levelLabel.setFont (juce::Font (juce::Font::getDefaultMonospacedFontName(), 11.0f, juce::Font::bold));
    addAndMakeVisible (levelLabel);

    benchToggle.setColour (juce::ToggleButton::textColourId, juce::Colour (0xff9a9aa2));
    benchToggle.onClick = [this] { setImpedanceBench (benchToggle.getToggleState()); };
    // Added hidden. updateVirtualVehicleSwitches shows these three controls only on the Virtual
    // Vehicle.
    addChildComponent (benchToggle);

    calibratorToggle.setColour (juce::ToggleButton::textColourId, juce::Colour (0xff9a9aa2));
    calibratorToggle.onClick = [this] { applyCalibrator(); };
    addChildComponent (calibratorToggle);
    // Item id i + 1 selects calibratorLevels[i], and the label has no decimals, as in "94 dB SPL".
    for (int i = 0; i < (int) std::size (calibratorLevels); ++i)
        calibratorLevelBox.addItem (juce::String (calibratorLevels[i], 0) + " dB SPL", i + 1);
    calibratorLevelBox.setSelectedId (1, juce::dontSendNotification);
    calibratorLevelBox.onChange = [this] { applyCalibrator(); };
    addChildComponent (calibratorLevelBox);

    // The selector and switch visibility are settled before the first layout, and the change
    // listener is registered only once the panel is complete.
    buildSelector();
    updateVirtualVehicleSwitches();
    updateInfoText();
    engine.getDeviceManager().addChangeListener (this);
}

DevicePanel::~DevicePanel()
{
    // Listeners are removed before the monitor stops, so no broadcast reaches a panel that is half
    // torn down. deactivate then unregisters the audio callback before the panel's memory goes
    // away.
    engine.getDeviceManager().removeChangeListener (this);
    if (selector != nullptr)
        selector->removeComponentListener (this);
    deactivate();
    loopbackDeviceManager.closeAudioDevice();
}

//==============================================================================
void DevicePanel::buildSelector()
{
    auto& dm = engine.getDeviceManager();
    // The simulated car has eight speakers and a loopback beside its microphone,
    // all of which the measuring screens use; hardware keeps a stereo pair.
    const bool virtualVehicle = dm.getCurrentAudioDeviceType() == VirtualVehicleDeviceType::typeName;
    const int maxOutputs = virtualVehicle ? VirtualVehicle::numOutputs : maxHardwareChannels;
    const int maxInputs = virtualVehicle ? VirtualVehicle::numInputs : maxHardwareChannels;
    // Rebuilt only when the output limit differs. Changing device within the same kind keeps the
    // existing selector and the choices shown in it.
    if (selector != nullptr && selectorMaxOutputs == maxOutputs)
        return;

    if (selector != nullptr)
    {
        selector->removeComponentListener (this);
        removeChildComponent (selector.get());
    }
    // The arguments are minimum and maximum input channels, minimum and maximum output channels,
    // and four false flags: no MIDI input, no MIDI output, channels not shown as stereo pairs, and
    // advanced options not hidden.
    selector = std::make_unique<juce::AudioDeviceSelectorComponent> (dm, 0, maxInputs, 0, maxOutputs,
                                                                      false, false, false, false);
    selectorMaxOutputs = maxOutputs;
    addAndMakeVisible (*selector);
    // The listener reports the selector's own size changes. resized then places the new selector
    // and reports the height.
    selector->addComponentListener (this);
    resized();
}

void DevicePanel::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // The Virtual Vehicle's channels are restored first, so the selector, the device list and the
    // switches are all built from the reopened device.
    keepVirtualVehicleChannels();
    buildSelector();
    refreshLoopbackDevices();
    updateVirtualVehicleSwitches();
    updateInfoText();
    resized();
}

void DevicePanel::keepVirtualVehicleChannels()
{
    // Choosing the device again (or its type) asks for the default channel count,
    // which would drop six speakers; a channel ticked off by hand stays off.
    auto& dm = engine.getDeviceManager();
    if (VirtualVehicleDeviceType::currentDevice (dm) == nullptr)
        return;
    const auto setup = dm.getAudioDeviceSetup();
    // Reopens only while a default channel count is requested, keeping the current sample rate and
    // buffer size.
    if (setup.useDefaultInputChannels || setup.useDefaultOutputChannels)
        VirtualVehicleDeviceType::openWithAllChannels (dm, setup.sampleRate, setup.bufferSize);
}

void DevicePanel::refreshLoopbackDevices()
{
    // Ids 2 and above are real device names, and only such a name is remembered for reselection.
    const auto chosen = deviceBox.getSelectedId() >= 2 ? deviceBox.getText() : juce::String();

    // Cleared without notification so that deviceBox.onChange, which restarts a running monitor,
    // is not triggered. If the remembered device is missing, nothing stays selected.
    deviceBox.clear (juce::dontSendNotification);
    deviceBox.addItem ("(Select loopback device)", 1);

    auto& dm = engine.getDeviceManager();
    if (dm.getCurrentAudioDevice() != nullptr)
        if (auto* type = dm.getCurrentDeviceTypeObject())
        {
            // Input device names of the engine's current type, listed only while a device is open.
            // Item ids are the index plus 2, because id 1 is the placeholder.
            const auto names = type->getDeviceNames (true);
            for (int i = 0; i < names.size(); ++i)
            {
                deviceBox.addItem (names[i], i + 2);
                if (names[i] == chosen)
                    deviceBox.setSelectedId (i + 2, juce::dontSendNotification);
            }
        }
}

void DevicePanel::updateVirtualVehicleSwitches()
{
    auto* device = VirtualVehicleDeviceType::currentDevice (engine.getDeviceManager());
    for (auto* c : std::initializer_list<juce::Component*> { &benchToggle, &calibratorToggle, &calibratorLevelBox })
        c->setVisible (device != nullptr);
    if (device == nullptr)
        return;

    const auto scene = device->getVehicle().getScene();
    benchToggle.setToggleState (scene.impedanceBench.enabled, juce::dontSendNotification);
    // A calibrator level above 0 means on. A level within 0.05 dB of neither 94 nor 114 leaves the
    // level box unchanged.
    const bool calibratorOn = scene.calibratorDbSpl > 0.0f;
    calibratorToggle.setToggleState (calibratorOn, juce::dontSendNotification);
    if (calibratorOn)
        for (int i = 0; i < (int) std::size (calibratorLevels); ++i)
            if (std::abs (scene.calibratorDbSpl - calibratorLevels[i]) < 0.05f)
                calibratorLevelBox.setSelectedId (i + 1, juce::dontSendNotification);
}

void DevicePanel::setImpedanceBench (bool on)
{
    auto* device = VirtualVehicleDeviceType::currentDevice (engine.getDeviceManager());
    if (device == nullptr)
        return updateVirtualVehicleSwitches();

    auto& vehicle = device->getVehicle();
    // The scene is copied, one field is changed and the whole copy is written back.
    auto scene = vehicle.getScene();
    scene.impedanceBench.enabled = on;
    vehicle.setScene (scene);
}

void DevicePanel::applyCalibrator()
{
    auto* device = VirtualVehicleDeviceType::currentDevice (engine.getDeviceManager());
    if (device == nullptr)
        return updateVirtualVehicleSwitches();

    // Clamped to 0 or 1, so an id of 0 (nothing selected) falls back to 94 dB SPL.
    const int index = juce::jlimit (0, (int) std::size (calibratorLevels) - 1, calibratorLevelBox.getSelectedId() - 1);
    auto& vehicle = device->getVehicle();
    auto scene = vehicle.getScene();
    const float level = calibratorToggle.getToggleState() ? calibratorLevels[index] : 0.0f;
    // Writing 0 switches the calibrator off, which is how updateVirtualVehicleSwitches reads it.
    // Choosing 114 while the toggle is off compares 0 with 0 and writes nothing.
    if (scene.calibratorDbSpl == level)
        return;
    scene.calibratorDbSpl = level;
    vehicle.setScene (scene);
}

void DevicePanel::updateInfoText()
{
    juce::String text (loopbackAdvice);
    if (VirtualVehicleDeviceType::currentDevice (engine.getDeviceManager()) != nullptr)
        text << "\n" << virtualVehicleAdvice;
    infoLabel.setText (text, juce::dontSendNotification);
}

//==============================================================================
void DevicePanel::startMonitor()
{
    // Drops the previous level before a new start, keeping the meter's current ring length (at
    // least 1).
    monitorMeter.reset (std::max (1, (int) monitorMeter.ring.size()));

    auto& dm = engine.getDeviceManager();
    const bool ownDevice = deviceBox.getSelectedId() >= 2;
    const auto name = deviceBox.getText();

    // The device the engine already has open is monitored there: a device is not
    // opened twice, and the simulated car is one cabin.
    if (! ownDevice || (dm.getCurrentAudioDevice() != nullptr && name == dm.getAudioDeviceSetup().inputDeviceName))
    {
        if (dm.getCurrentAudioDevice() == nullptr)
        {
            showLevel ("Loopback: no audio device open", StatusKind::failure);
            return showMonitorStopped();
        }
        dm.addAudioCallback (this);
        monitorOnOwnManager = false;
    }
    else
    {
        // The framework opens the default device when no device of that name
        // exists: only the named device counts as opened.
        const auto error = loopbackDeviceManager.initialise (2, 0, nullptr, false, name);
        auto* device = loopbackDeviceManager.getCurrentAudioDevice();
        // Any of these failures closes the loopback manager, so a device that opened partly or
        // opened a different device is never left running.
        if (error.isNotEmpty() || device == nullptr || ! device->isOpen()
            || loopbackDeviceManager.getAudioDeviceSetup().inputDeviceName != name
            || device->getActiveInputChannels().isZero())
        {
            loopbackDeviceManager.closeAudioDevice();
            showLevel ("Loopback: failed to open " + name, StatusKind::failure);
            return showMonitorStopped();
        }
        loopbackDeviceManager.addAudioCallback (this);
        monitorOnOwnManager = true;
    }

    // The flag is set only after a successful registration, and the 66 ms timer gives about 15
    // level updates per second.
    monitoring = true;
    showMonitorButton (monitorButton, true);
    startTimer (66);
}

void DevicePanel::stopMonitor()
{
    // monitorOnOwnManager records which manager holds the callback. The panel's own device is
    // closed as well, so it does not keep the hardware.
    if (monitorOnOwnManager)
    {
        loopbackDeviceManager.removeAudioCallback (this);
        loopbackDeviceManager.closeAudioDevice();
    }
    else
    {
        engine.getDeviceManager().removeAudioCallback (this);
    }
    showMonitorStopped();
}

// Shared by stop and by failed starts. Stopping the timer keeps the failure text or the last level
// on screen.
void DevicePanel::showMonitorStopped()
{
    stopTimer();
    monitoring = false;
    showMonitorButton (monitorButton, false);
    repaint();
}

std::function<void()> DevicePanel::showManualState()
{
    // The manual shows the button that starts monitoring.
    return showStoppedLookWhileRunning (monitorButton, monitoring, showMonitorButton);
}

void DevicePanel::deactivate()
{
    if (monitoring)
        stopMonitor();
}

//==============================================================================
void DevicePanel::audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs,
                                                    float* const* outputs, int numOutputs, int numSamples,
                                                    const juce::AudioIODeviceCallbackContext&)
{
    // The callback writes silence into every output it is given, so monitoring adds no sound to
    // the device's output.
    for (int c = 0; c < numOutputs; ++c)
        if (outputs[c] != nullptr)
            juce::FloatVectorOperations::clear (outputs[c], numSamples);

    // Clamped to the last input the device has. Example: channel 8 (index 7) on a 2-input device
    // reads index 1. With no inputs c is -1 and nothing is measured.
    const int c = std::min (numInputs - 1, monitorChannel.load());
    if (c < 0)
        return;
    if (inputs[c] != nullptr)
        updateRollingRms (monitorMeter, inputs[c], numSamples);
}

void DevicePanel::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    // Sized from the device's sample rate, with a floor of 1 for a reported rate of 0.
    monitorMeter.reset (std::max (1, (int) device->getCurrentSampleRate()));
}

void DevicePanel::timerCallback()
{
    // The atomic level is read on the message thread with one decimal, and repaint redraws the
    // bar.
    showLevel ("Loopback: " + juce::String (monitorMeter.levelDb.load(), 1) + " dBFS", StatusKind::success);
    repaint();
}

void DevicePanel::showLevel (const juce::String& text, StatusKind kind)
{
    showStatus (levelLabel, text, kind, juce::Colour (0xff0a84ff));
}

//==============================================================================
void DevicePanel::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    g.fillAll (juce::Colour (0xff000000));

    g.setColour (juce::Colour (0xff1c1c1e));
    g.fillRoundedRectangle (6.0f, h - 194.0f, w - 12.0f, 188.0f, 16.0f);
    g.setColour (juce::Colour (0x9938383a));
    g.drawRoundedRectangle (6.5f, h - 193.5f, w - 13.0f, 187.0f, 16.0f, 1.0f);

    g.setColour (juce::Colour (0xff9a9aa2));
    g.setFont (juce::Font (12.0f, juce::Font::bold));
    g.drawText ("Loopback Settings (Level Monitor)", juce::Rectangle<float> (16.0f, h - 186.0f, w - 32.0f, 20.0f),
                juce::Justification::centredLeft, true);

    if (! monitoring)
        return;

    // Maps -60 to 0 dBFS onto 0 to 1. Example: -12 dBFS gives 48 / 60 = 0.8, which is amber.
    // Levels below -24 dBFS are green, and levels above -9 dBFS are red.
    const float u = juce::jlimit (0.0f, 1.0f, (monitorMeter.levelDb.load() + 60.0f) / 60.0f);
    g.setColour (juce::Colour (0xff2c2c2e));
    g.fillRoundedRectangle (16.0f, h - 34.0f, w - 32.0f, 20.0f, 8.0f);
    g.setColour (juce::Colour (u < 0.6f ? 0xff30d158 : u < 0.85f ? 0xffff9f0a : 0xffff453a));
    g.fillRoundedRectangle (18.0f, h - 32.0f, (w - 36.0f) * u, 16.0f, 8.0f);
    g.setColour (juce::Colour (0x9938383a));
    g.drawRoundedRectangle (16.5f, h - 33.5f, w - 33.0f, 19.0f, 8.0f, 1.0f);
}

int DevicePanel::minimumHeight (int) const
{
    // The device selector sizes itself to its rows; the rest of the screen goes below it.
    const int selectorHeight = selector != nullptr ? selector->getHeight() : 0;
    // The 12 pixels are layOut's 6-pixel margin at the top and at the bottom.
    return 12 + selectorHeight + (benchToggle.isVisible() ? benchRowHeight : 0) + cardHeight;
}

void DevicePanel::componentMovedOrResized (juce::Component&, bool, bool wasResized)
{
    // Sizes set during layOut are skipped, since resized reports once afterwards. A resize the
    // selector makes by itself reports at once.
    if (wasResized && ! laying)
        reportMinimumHeight();
}

void DevicePanel::reportMinimumHeight()
{
    const int needed = minimumHeight (getWidth());
    // Only a changed height is reported. The initial -1 guarantees that the first call always
    // reports.
    if (needed == reportedMinimumHeight)
        return;
    reportedMinimumHeight = needed;
    if (minimumHeightChanged != nullptr)
        minimumHeightChanged();
}

void DevicePanel::resized()
{
    {
        // laying is restored to false when the block ends.
        const juce::ScopedValueSetter<bool> layingOut (laying, true);
        layOut();
    }
    // Rows come and go with the device type (another device, no device open): the screen is
    // placed again at its new height, scrolled where the window is lower.
    reportMinimumHeight();
}

void DevicePanel::layOut()
{
    auto area = getLocalBounds().reduced (6);
    area.setSize (std::max (0, area.getWidth()), std::max (0, area.getHeight()));

    // Laid out from the bottom up: the card, then the switch row while it is visible, and the
    // selector takes whatever height is left above them.
    auto card = area.removeFromBottom (std::min (cardHeight, area.getHeight()));
    if (benchToggle.isVisible())
    {
        auto row = area.removeFromBottom (std::min (benchRowHeight, area.getHeight()));
        benchToggle.setBounds (inset (row.removeFromLeft (std::min (320, row.getWidth()))));
        calibratorToggle.setBounds (inset (row.removeFromLeft (std::min (290, row.getWidth()))));
        calibratorLevelBox.setBounds (inset (row.removeFromLeft (std::min (130, row.getWidth()))));
    }
    if (selector != nullptr)
        selector->setBounds (area);

    // The top 32 pixels hold the title that paint draws. Below it come 34 for the toggle, 34 for
    // the device row, 50 for the info text and 24 for the level, 174 of the 195 in all.
    card.removeFromTop (std::min (32, card.getHeight()));
    loopbackToggle.setBounds (inset (card.removeFromTop (std::min (34, card.getHeight()))));
    auto row = card.removeFromTop (std::min (34, card.getHeight()));
    deviceBox.setBounds (inset (row.removeFromLeft (std::min (260, row.getWidth()))));
    channelBox.setBounds (inset (row.removeFromLeft (std::min (120, row.getWidth()))));
    monitorButton.setBounds (inset (row.removeFromLeft (std::min (130, row.getWidth()))));
    infoLabel.setBounds (inset (card.removeFromTop (std::min (50, card.getHeight()))));
    levelLabel.setBounds (inset (card.removeFromTop (std::min (24, card.getHeight()))));
}

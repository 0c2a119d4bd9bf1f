/*
 * Runs a two-channel oscilloscope on the engine's audio device, with an optional built-in signal
 * generator. The audio callback feeds input samples into a capture ring, using generated samples
 * for any missing input while the generator is on, and also writes the generated block or silence
 * to every output. A message-thread timer copies the newest stretch out of that ring, finds a
 * trigger point on CH1, cuts time-aligned CH1 and CH2 windows and pushes them to the display,
 * keeping them for snapshots and the readout. startCapture() registers the callback and starts the
 * timer; deactivate() undoes both and is also called by the destructor. Generator settings cross
 * to the audio thread through relaxed atomics, while view settings are written straight into the
 * display from the UI handlers.
 */
#include "panels/timephase/OscilloscopePanel.h"

#include <algorithm>

#include "app/UiHelpers.h"
#include "panels/timephase/ScopeTables.h"

namespace
{
constexpr juce::uint32 triggerLabelColour = 0xffff9f0a;
constexpr juce::uint32 frequencyLabelColour = 0xff9a9aa2;
constexpr juce::uint32 readoutColour = 0xff6e6e76;

// A button that flips its own toggle state on click. The start state is set without running
// onClick.
void makeToggle (juce::TextButton& button, bool initiallyOn)
{
    button.setClickingTogglesState (true);
    button.setToggleState (initiallyOn, juce::dontSendNotification);
}

void makeSlider (juce::Slider& slider, juce::Slider::SliderStyle style, double lo, double hi, double step)
{
    slider.setSliderStyle (style);
    // No built-in text box; values the user needs appear in separate labels.
    slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    slider.setRange (lo, hi, step);
}
} // namespace

// blockBuffer holds one chunk of generated samples, so the audio callback never allocates.
OscilloscopePanel::OscilloscopePanel (AudioEngine& audioEngine)
    : engine (audioEngine),
      display (std::make_unique<ScopeDisplay>()),
      blockBuffer (static_cast<size_t> (maxChunk), 0.0f)
{
    // Only the display repaints, not the whole panel.
    auto repaintDisplay = [this] { display->repaint(); };

    makeToggle (ch1Button, true);
    ch1Button.onClick = [this, repaintDisplay] { display->ch1On = ch1Button.getToggleState(); repaintDisplay(); };
    makeToggle (ch2Button, true);
    ch2Button.onClick = [this, repaintDisplay] { display->ch2On = ch2Button.getToggleState(); repaintDisplay(); };
    makeToggle (mathButton, false);
    mathButton.onClick = [this, repaintDisplay] { display->mathOn = mathButton.getToggleState(); repaintDisplay(); };

    // Item IDs start at 1, so mathMode 0 is CH1-CH2, 1 is CH1+CH2 and 2 is CH1xCH2.
    mathModeBox.addItemList ({ "CH1-CH2", "CH1+CH2", "CH1xCH2" }, 1);
    mathModeBox.setSelectedId (1, juce::dontSendNotification);
    mathModeBox.onChange = [this] { display->mathMode = mathModeBox.getSelectedId() - 1; };

    // Both channels use the same volts/div table; ID 4 selects table entry 3 at start.
    for (auto* box : { &ch1VoltsBox, &ch2VoltsBox })
    {
        for (size_t i = 0; i < voltsPerDivTable.size(); ++i)
            box->addItem (voltsPerDivText (voltsPerDivTable[i]), static_cast<int> (i) + 1);
        box->setSelectedId (4, juce::dontSendNotification);
    }
    ch1VoltsBox.onChange = [this, repaintDisplay]
    {
        display->ch1VoltsPerDiv = voltsPerDivTable[static_cast<size_t> (ch1VoltsBox.getSelectedId() - 1)];
        repaintDisplay();
    };
    ch2VoltsBox.onChange = [this, repaintDisplay]
    {
        display->ch2VoltsPerDiv = voltsPerDivTable[static_cast<size_t> (ch2VoltsBox.getSelectedId() - 1)];
        repaintDisplay();
    };

    makeSlider (ch1PositionSlider, juce::Slider::LinearVertical, -2.0, 2.0, 0.01);
    ch1PositionSlider.setValue (0.0, juce::dontSendNotification);
    ch1PositionSlider.onValueChange = [this, repaintDisplay]
    {
        display->ch1Position = static_cast<float> (ch1PositionSlider.getValue());
        repaintDisplay();
    };
    makeSlider (ch2PositionSlider, juce::Slider::LinearVertical, -2.0, 2.0, 0.01);
    ch2PositionSlider.setValue (0.0, juce::dontSendNotification);
    ch2PositionSlider.onValueChange = [this, repaintDisplay]
    {
        display->ch2Position = static_cast<float> (ch2PositionSlider.getValue());
        repaintDisplay();
    };

    for (size_t i = 0; i < timeDivTable.size(); ++i)
        timeDivBox.addItem (timeDivText (timeDivTable[i]), static_cast<int> (i) + 1);
    // The box starts on whatever timeDivIndex already holds.
    timeDivBox.setSelectedId (timeDivIndex + 1, juce::dontSendNotification);
    timeDivBox.onChange = [this]
    {
        timeDivIndex = timeDivBox.getSelectedId() - 1;
        timeDivMs = timeDivTable[static_cast<size_t> (timeDivIndex)];
    };
    timeDivDownButton.onClick = [this]
    {
        // Selecting with sendNotification runs timeDivBox.onChange, which also updates timeDivMs.
        // The pre-decrement writes the same index that handler stores.
        if (timeDivIndex > 0)
            timeDivBox.setSelectedId (--timeDivIndex + 1, juce::sendNotification);
    };
    timeDivUpButton.onClick = [this]
    {
        // Stepping up stops once the index reaches 9.
        if (timeDivIndex <= 8)
            timeDivBox.setSelectedId (++timeDivIndex + 1, juce::sendNotification);
    };

    triggerModeBox.addItemList ({ "AUTO", "NORMAL", "SINGLE" }, 1);
    triggerModeBox.setSelectedId (1, juce::dontSendNotification);
    triggerModeBox.onChange = [this]
    {
        // 0 is AUTO, 1 is NORMAL, 2 is SINGLE. Clearing singleDone re-arms SINGLE whenever the
        // mode is picked again.
        triggerMode = triggerModeBox.getSelectedId() - 1;
        singleDone = false;
    };

    makeSlider (triggerLevelSlider, juce::Slider::LinearHorizontal, -1.0, 1.0, 0.01);
    triggerLevelSlider.setValue (0.0, juce::dontSendNotification);
    triggerLevelSlider.onValueChange = [this, repaintDisplay]
    {
        // Kept in the panel for the trigger search and in the display for drawing the level line.
        triggerLevel = static_cast<float> (triggerLevelSlider.getValue());
        display->triggerLevel = triggerLevel;
        repaintDisplay();
        triggerLabel.setText (triggerLevelText (triggerLevel), juce::dontSendNotification);
    };
    // Matches the slider's starting level of 0, since the handler has not run yet.
    triggerLabel.setText ("T:0.00", juce::dontSendNotification);
    triggerLabel.setColour (juce::Label::textColourId, juce::Colour (triggerLabelColour));

    makeToggle (cursorButton, false);
    cursorButton.onClick = [this, repaintDisplay] { display->cursorsOn = cursorButton.getToggleState(); repaintDisplay(); };
    makeToggle (persistButton, false);
    persistButton.onClick = [this] { display->setPersistence (persistButton.getToggleState()); };

    snapButton.onClick = [this] { takeSnapshot(); };
    clearSnapButton.onClick = [this, repaintDisplay]
    {
        // Resetting the count restarts the snapshot colours at the first palette entry.
        snapshots.clear();
        snapshotCount = 0;
        display->setSnapshots (snapshots);
        repaintDisplay();
    };

    styleStartStopButton (startButton);
    startButton.onClick = [this]
    {
        // One button both starts and stops capture.
        if (running)
            deactivate();
        else
            startCapture();
    };

    for (size_t i = 0; i < scopeWaveformNames.size(); ++i)
        waveformBox.addItem (scopeWaveformNames[i], static_cast<int> (i) + 1);
    waveformBox.setSelectedId (1, juce::dontSendNotification);
    waveformBox.onChange = [this]
    {
        // The audio thread reads this; the ID minus one indexes scopeWaveformNames.
        generator.waveform.store (waveformBox.getSelectedId() - 1, std::memory_order_relaxed);
    };

    makeToggle (generatorButton, false);
    generatorButton.onClick = [this]
    {
        const bool on = generatorButton.getToggleState();
        // The audio callback reads this flag once per block.
        generatorOn.store (on, std::memory_order_relaxed);
        generatorButton.setButtonText (on ? "Gen:ON" : "Gen:OFF");
    };

    makeToggle (vibratoButton, false);
    vibratoButton.onClick = [this]
    {
        generator.vibratoOn.store (vibratoButton.getToggleState(), std::memory_order_relaxed);
    };

    // Range first, then the value: the move to 1000 Hz notifies asynchronously,
    // so the handler below writes the label once before the screen is shown.
    makeSlider (frequencySlider, juce::Slider::LinearHorizontal, 20.0, 20000.0, 1.0);
    // Puts 1000 Hz at the slider's midpoint, so the log-like range 20 Hz to 20 kHz is easier to
    // dial.
    frequencySlider.setSkewFactorFromMidPoint (1000.0);
    frequencySlider.setValue (1000.0);
    frequencySlider.onValueChange = [this]
    {
        const float hz = static_cast<float> (frequencySlider.getValue());
        generator.frequency.store (hz, std::memory_order_relaxed);
        frequencyLabel.setText (scopeFrequencyText (hz), juce::dontSendNotification);
    };
    // Written directly so the label reads correctly even before the asynchronous change
    // notification arrives.
    frequencyLabel.setText ("1000 Hz", juce::dontSendNotification);
    frequencyLabel.setColour (juce::Label::textColourId, juce::Colour (frequencyLabelColour));

    readoutLabel.setColour (juce::Label::textColourId, juce::Colour (readoutColour));
    readoutLabel.setFont (juce::Font (juce::Font::getDefaultMonospacedFontName(), 9.5f, juce::Font::plain));

    // Adds the display first so it sits beneath the controls in z-order.
    for (auto* c : std::initializer_list<juce::Component*> {
             display.get(), &ch1Button, &ch2Button, &mathButton, &mathModeBox, &ch1VoltsBox, &ch2VoltsBox,
             &ch1PositionSlider, &ch2PositionSlider, &timeDivBox, &timeDivDownButton, &timeDivUpButton,
             &triggerModeBox, &triggerLevelSlider, &triggerLabel, &cursorButton, &persistButton, &snapButton,
             &clearSnapButton, &startButton, &waveformBox, &generatorButton, &frequencySlider, &frequencyLabel,
             &vibratoButton, &readoutLabel })
        addAndMakeVisible (c);
}

OscilloscopePanel::~OscilloscopePanel()
{
    // Removes the audio callback and stops the timer before the members they touch are destroyed.
    deactivate();
}

//==============================================================================
void OscilloscopePanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff000000));
}

// Hands out cells left to right at their nominal widths, clamped to what remains. Each cell is
// inset 2 px, or less when it is under 4 px.
void OscilloscopePanel::layoutRow (juce::Rectangle<int> row,
                                   std::initializer_list<std::pair<juce::Component*, int>> cells)
{
    for (const auto& [component, width] : cells)
    {
        auto cell = row.removeFromLeft (std::min (width, row.getWidth()));
        component->setBounds (cell.reduced (std::min (2, cell.getWidth() / 2), std::min (2, cell.getHeight() / 2)));
    }
}

void OscilloscopePanel::resized()
{
    // Three 36 px control rows, then the CH1 and CH2 position sliders at the sides, the readout
    // along the bottom, and the display in the rest.
    auto area = getLocalBounds().reduced (4);

    layoutRow (area.removeFromTop (36), { { &ch1Button, 52 }, { &ch1VoltsBox, 80 }, { &ch2Button, 52 },
                                          { &ch2VoltsBox, 80 }, { &mathButton, 60 }, { &mathModeBox, 100 } });
    layoutRow (area.removeFromTop (36), { { &timeDivDownButton, 28 }, { &timeDivBox, 100 }, { &timeDivUpButton, 28 },
                                          { &triggerModeBox, 88 }, { &triggerLevelSlider, 100 }, { &triggerLabel, 56 },
                                          { &cursorButton, 68 }, { &persistButton, 68 }, { &snapButton, 58 },
                                          { &clearSnapButton, 72 }, { &startButton, 76 } });
    layoutRow (area.removeFromTop (36), { { &waveformBox, 110 }, { &frequencySlider, 150 }, { &frequencyLabel, 68 },
                                          { &vibratoButton, 76 }, { &generatorButton, 84 } });
    area.removeFromTop (2);

    ch1PositionSlider.setBounds (area.removeFromLeft (20));
    ch2PositionSlider.setBounds (area.removeFromRight (20));
    readoutLabel.setBounds (area.removeFromBottom (18));
    display->setBounds (area);
}

//==============================================================================
void OscilloscopePanel::startCapture()
{
    // running is set before the callback is added, so a Stop click right after Start finds the
    // state consistent.
    running = true;
    startButton.setButtonText ("Stop");
    startButton.setToggleState (true, juce::dontSendNotification);
    engine.getDeviceManager().addAudioCallback (this);
    startTimer (timerIntervalMs);
}

void OscilloscopePanel::deactivate()
{
    // Returns early when not running, so a second call, or the destructor after Stop, does
    // nothing.
    if (! running)
        return;

    running = false;
    startButton.setButtonText ("Start");
    startButton.setToggleState (false, juce::dontSendNotification);
    stopTimer();
    engine.getDeviceManager().removeAudioCallback (this);
    // Blanks the traces so a later start does not show stale data.
    display->clear();
}

//==============================================================================
void OscilloscopePanel::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    // A device that reports no rate keeps the last one rather than stalling the generator.
    if (device != nullptr && device->getCurrentSampleRate() > 0.0)
        sampleRate.store (device->getCurrentSampleRate(), std::memory_order_relaxed);
}

// Nothing to release; capture state persists across device restarts.
void OscilloscopePanel::audioDeviceStopped() {}

void OscilloscopePanel::generateSignal (float* dest, int numSamples) noexcept
{
    // Uses the rate of the last device start, read atomically from the audio thread.
    generator.generate (dest, numSamples, sampleRate.load (std::memory_order_relaxed));
}

void OscilloscopePanel::audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs,
                                                          float* const* outputs, int numOutputs, int numSamples,
                                                          const juce::AudioIODeviceCallbackContext&)
{
    // Read once, so every chunk of this callback agrees on generating or not.
    const bool generating = generatorOn.load (std::memory_order_relaxed);
    // A missing input is replaced by the generated block when generating, and is otherwise passed
    // on as null.
    const bool hasCh1 = numInputs >= 1 && inputs != nullptr && inputs[0] != nullptr;
    const bool hasCh2 = numInputs >= 2 && inputs != nullptr && inputs[1] != nullptr;
    float* block = blockBuffer.data();

    // Works in chunks of at most maxChunk because blockBuffer holds only that many samples; the
    // last chunk takes the remainder.
    for (int offset = 0; offset < numSamples; offset += maxChunk)
    {
        const int n = std::min (maxChunk, numSamples - offset);

        if (generating)
            generateSignal (block, n);

        // Capture before writing the outputs, in case a device hands out shared buffers.
        const float* ch1 = hasCh1 ? inputs[0] + offset : generating ? block : nullptr;
        const float* ch2 = hasCh2 ? inputs[1] + offset : generating ? block : nullptr;
        capture.append (ch1, ch2, n);

        // Every output channel gets the same generated block, or silence when the generator is
        // off.
        for (int c = 0; c < numOutputs; ++c)
            if (outputs[c] != nullptr)
            {
                if (generating)
                    std::copy (block, block + n, outputs[c] + offset);
                else
                    std::fill (outputs[c] + offset, outputs[c] + offset + n, 0.0f);
            }
    }
}

//==============================================================================
int OscilloscopePanel::findTrigger (const std::vector<float>& ch1, int windowLength) const noexcept
{
    // The search looks back over a span that depends on the window length and the sample rate.
    return findScopeTrigger (ch1.data(), static_cast<int> (ch1.size()), windowLength, triggerLevel,
                             scopeTriggerSearchSpan (windowLength, getSampleRate()));
}

void OscilloscopePanel::timerCallback()
{
    // In SINGLE mode, one window is shown and then held until the mode is chosen again.
    if (triggerMode == 2 && singleDone)
        return;

    const double sr = getSampleRate();
    // Samples per screen width, from the time/div and the rate. A result of zero or less means
    // nothing to draw.
    const int fullLength = scopeWindowLength (timeDivMs, sr);
    if (fullLength <= 0)
        return;

    // Copy only the newest window and the stretch before it that the trigger search looks at.
    const juce::int64 needed = juce::int64 { fullLength } + scopeTriggerSearchSpan (fullLength, sr) + 1;
    // Never asks for more than the ring can hold.
    capture.copyNewest (static_cast<int> (std::min<juce::int64> (needed, ScopeCaptureRing::maxQueued)),
                        ch1Copy, ch2Copy);

    const int n1 = static_cast<int> (ch1Copy.size());
    const int n2 = static_cast<int> (ch2Copy.size());
    // Early after starting, the ring may hold less than a full screen, so the window is shortened
    // to the CH1 samples available.
    const int length = std::min (fullLength, n1);
    if (length == 0)
        return;

    const int s = findTrigger (ch1Copy, length);
    // Samples left from the trigger point, capped at the window length.
    const int m = std::min (length, n1 - s);
    if (m <= 0)
        return;

    std::vector<float> ch1Window (ch1Copy.begin() + s, ch1Copy.begin() + s + m);

    // Both copies end at the same instant: CH2 sample j lines up with CH1 sample j + n1 - n2.
    std::vector<float> ch2Window;
    // Example: n1 1000, n2 800, s 300, m 500. The offset is 200, so CH2 runs from 100 to 600,
    // which is 500 samples matching CH1 300..800. A short CH2 yields a shorter or empty window.
    const int from = std::max (0, s - (n1 - n2));
    const int to = std::min (n2, s - (n1 - n2) + m);
    if (to > from)
        ch2Window.assign (ch2Copy.begin() + from, ch2Copy.begin() + to);

    display->pushTraces (ch1Window, ch2Window);
    // Stored for takeSnapshot() and for the readout below.
    lastCh1 = std::move (ch1Window);
    lastCh2 = std::move (ch2Window);

    if (triggerMode == 2)
        singleDone = true;

    // Measurements are taken from the CH1 window only.
    readoutLabel.setText (formatScopeReadout (measureScopeWindow (lastCh1), timeDivMs), juce::dontSendNotification);
}

//==============================================================================
void OscilloscopePanel::takeSnapshot()
{
    // No snapshot is taken before the first trace has been captured.
    if (lastCh1.empty())
        return;

    // The colour cycles through four palette entries, so the fifth snapshot reuses the first
    // colour.
    const auto colour = snapshotPalette[static_cast<size_t> (snapshotCount % 4)];
    ++snapshotCount;
    // Stores copies, so later traces do not alter a snapshot.
    snapshots.push_back ({ lastCh1, lastCh2, colour });
    display->setSnapshots (snapshots);
}

/*
 * The level-matching screen: each of six rows plays pink noise on the chosen output while the
 * microphone's rolling half-second RMS is read, shown and saved for that row. The message thread
 * changes what plays through playRow, outputChosen and stopPlayback, which all step playEpoch
 * through restartLevel. The audio callback sees the new epoch, restarts the meter and the
 * round-trip settle, and publishes readyEpoch once enough of the new sound alone has been
 * measured. The 100 ms timer copies the meter's level into the playing row only while readyEpoch
 * equals playEpoch, so a reading never mixes two sounds. toggleMic registers the audio callback,
 * analyser feeder and timer; deactivate undoes them, and a device stop reaches it through an async
 * update.
 */
#include "panels/setup/LRLevelPanel.h"

#include "app/UiHelpers.h"
#include "panels/setup/LevelMatchBoard.h"
#include "panels/setup/MicSpectrum.h"

#include <algorithm>
#include <cmath>

namespace
{
// rowHeight is a card's height and rowPitch its step, so cards stand 8 px apart.
constexpr int margin = 12;
constexpr int rowHeight = 50;
constexpr int rowPitch = 58;
constexpr juce::uint32 micColour = 0xff64d2ff;

// Tooltip of the output box, kept as UTF-8 bytes and converted by juce::String::fromUTF8 when it
// is set.
const char* const outputTooltip =
    "테스트 신호를 인터페이스의 어느 출력으로 내보낼지 고릅니다.\n"
    "All = 모든 출력으로 동시에. 1~8 = 그 출력 하나로만.\n"
    "채널을 하나씩 재려면 그 스피커가 연결된 출력 번호를 고르세요.";

} // namespace

// The order here fixes each row's index, which the Play and Save lambdas capture and playingRow
// stores.
const std::vector<LRLevelPanel::Source> LRLevelPanel::sourceTable = {
    { "fl", "Front Left", 0xff5eead4 },
    { "fr", "Front Right", 0xfffbbf24 },
    { "rl", "Rear Left", 0xffa78bfa },
    { "rr", "Rear Right", 0xfff87171 },
    { "ce", "Center", 0xff34d399 },
    { "sub", "Subwoofer", 0xff60a5fa },
};

LRLevelPanel::LRLevelPanel (AudioEngine& e)
    : engine (e), display (makeMicSpectrumDisplay())
{
    // A random seed by default; setNoiseSeed replaces it when a run must repeat.
    random.setSeedRandomly();
    addAndMakeVisible (*display);

    for (size_t i = 0; i < sourceTable.size(); ++i)
    {
        const auto& s = sourceTable[i];
        SourceRow row;
        row.id = s.id;
        row.name = s.name;
        row.colour = juce::Colour (s.colour);

        row.playButton = std::make_unique<juce::TextButton> ("Play " + row.name);
        row.playButton->setClickingTogglesState (false);
        // Captures the index, not the row, because the row is moved into rows and its address
        // changes as the vector grows.
        row.playButton->onClick = [this, i] { playRow ((int) i); };
        addAndMakeVisible (*row.playButton);

        row.saveButton = std::make_unique<juce::TextButton> ("Save");
        row.saveButton->onClick = [this, i] { saveRow ((int) i); };
        addAndMakeVisible (*row.saveButton);

        row.levelLabel = std::make_unique<juce::Label> (juce::String(), "--");
        row.levelLabel->setColour (juce::Label::textColourId, row.colour);
        row.levelLabel->setJustificationType (juce::Justification::centredRight);
        row.levelLabel->setFont (juce::Font (juce::Font::getDefaultMonospacedFontName(), 17.0f, juce::Font::bold));
        addAndMakeVisible (*row.levelLabel);

        // The controls are held by unique_ptr, so the components already added as children keep
        // their addresses after the move.
        rows.push_back (std::move (row));
    }
    // Nothing plays yet, so every button gets its Play text and green colours.
    updatePlayButtons();

    styleStartStopButton (startMicButton);
    startMicButton.onClick = [this] { toggleMic(); };
    addAndMakeVisible (startMicButton);

    // Item IDs: 1 is every output, i + 1 is output i; outputChosen maps them back, so "Out: 3" (ID
    // 4) becomes channel 2.
    outputBox.addItem ("Out: All", 1);
    for (int i = 1; i <= 8; ++i)
        outputBox.addItem ("Out: " + juce::String (i), i + 1);
    outputBox.setSelectedId (1, juce::dontSendNotification);
    outputBox.setTooltip (juce::String::fromUTF8 (outputTooltip));
    outputBox.onChange = [this] { outputChosen(); };
    addAndMakeVisible (outputBox);

    noticeLabel.setColour (juce::Label::textColourId, juce::Colour (0xffff9f0a));
    noticeLabel.setFont (juce::Font (13.0f));
    noticeLabel.setJustificationType (juce::Justification::centredLeft);
    addAndMakeVisible (noticeLabel);

    clearButton.onClick = [this] { clearLevels(); };
    addAndMakeVisible (clearButton);
    // Lets a refusal notice clear when the device changes; removed in the destructor.
    engine.getDeviceManager().addChangeListener (this);
}

LRLevelPanel::~LRLevelPanel()
{
    engine.getDeviceManager().removeChangeListener (this);
    // Removes the audio callback, the analyser feeder and the timer if the microphone still runs.
    deactivate();
    // Drops a deactivation still queued by audioDeviceStopped so it cannot run on a destroyed
    // panel.
    cancelPendingUpdate();
}

//==============================================================================
juce::String LRLevelPanel::levelText (float levelDb)
{
    // -120 marks "no level"; the -119 threshold shows it as "--". For example -23.46 reads "-23.5
    // dB".
    return levelDb <= -119.0f ? juce::String ("--") : juce::String (levelDb, 1) + " dB";
}

juce::String LRLevelPanel::outputTagText (const SourceRow& row) const
{
    // A row is live while it plays, or while nothing is saved; otherwise the tag names the saved
    // output.
    const bool live = &row == playingRowPointer() || ! row.saved;
    if (live && row.pending)
        return "pending  " + levelOutputTag (row.output);
    if (live)
        return displayedLevel (row) > -119.0f ? levelOutputTag (row.levelOutput) : juce::String();
    return "saved  " + levelOutputTag (row.savedOutput);
}

const LRLevelPanel::SourceRow* LRLevelPanel::playingRowPointer() const noexcept
{
    const int r = playingRow.load();
    // playingRow is checked against the range because it holds -1 when nothing plays.
    return playing.load() && r >= 0 && r < (int) rows.size() ? &rows[(size_t) r] : nullptr;
}

float LRLevelPanel::displayedLevel (const SourceRow& row) const noexcept
{
    const int r = playingRow.load();
    // Compared by address, so only the playing row shows its live level even when it also has a
    // saved one.
    if (playing.load() && r >= 0 && r < (int) rows.size() && &rows[(size_t) r] == &row)
        return row.level;
    return row.saved ? row.savedLevel : row.level;
}

void LRLevelPanel::updatePlayButtons()
{
    // -1 while nothing plays, so every button shows Play.
    const int r = playing.load() ? playingRow.load() : -1;
    for (int i = 0; i < (int) rows.size(); ++i)
    {
        auto& b = *rows[(size_t) i].playButton;
        const bool on = i == r;
        b.setButtonText ((on ? "Stop " : "Play ") + rows[(size_t) i].name);
        b.setColour (juce::TextButton::buttonColourId, juce::Colour (on ? 0xffff453a : 0xff1e8638));
        b.setColour (juce::TextButton::textColourOffId, juce::Colour (on ? 0xffffffff : 0xff70df8b));
        b.setColour (juce::TextButton::buttonOnColourId, juce::Colour (on ? 0xffff453a : 0xff30d158));
        b.setColour (juce::TextButton::textColourOnId, juce::Colour (0xffffffff));
        b.repaint();
    }
}

void LRLevelPanel::updateLevelLabels()
{
    for (auto& row : rows)
        row.levelLabel->setText (levelText (displayedLevel (row)), juce::dontSendNotification);
}

//==============================================================================
void LRLevelPanel::playRow (int r)
{
    if (r < 0 || r >= (int) rows.size())
        return;

    // A second press on the playing row stops it.
    if (playing.load() && playingRow.load() == r)
        return stopPlayback();

    // The row plays the output the box shows now.
    if (! outputPlayable())
        return stopPlayback();

    auto& row = rows[(size_t) r];
    // The row remembers the output it plays on, which the pending tag names.
    row.output = outputChannel.load();
    // Set before restartLevel, which marks only the playing row pending and blanks its level.
    playingRow.store (r);
    playing.store (true);
    restartLevel();
    for (int i = 0; i < (int) rows.size(); ++i)
        rows[(size_t) i].playButton->setToggleState (i == r, juce::dontSendNotification);
    // Starts the microphone through the button's own click path, so its text and state follow.
    if (! micRunning.load())
        startMicButton.triggerClick();
    updatePlayButtons();
}

void LRLevelPanel::outputChosen()
{
    const int id = outputBox.getSelectedId();
    // ID 1 (or none) gives -1 for every output; ID 5 gives 0-based output 3.
    outputChannel.store (id <= 1 ? -1 : id - 2);
    if (! outputPlayable())
    {
        // Another output is never played in its place.
        if (playing.load())
            stopPlayback();
        return;
    }
    const int r = playingRow.load();
    // A playing row moves to the new output and starts its level over.
    if (playing.load() && r >= 0 && r < (int) rows.size())
    {
        rows[(size_t) r].output = outputChannel.load();
        restartLevel();
    }
}

void LRLevelPanel::restartLevel()
{
    // The new epoch makes the audio thread restart the meter and settle; every pending mark is
    // cleared and only the playing row's is set again.
    playEpoch.fetch_add (1);
    for (auto& row : rows)
        row.pending = false;
    const int r = playingRow.load();
    if (playing.load() && r >= 0 && r < (int) rows.size())
    {
        // What the row read before belongs to another output or to the silence before it played.
        auto& row = rows[(size_t) r];
        row.level = -120.0f;
        row.levelOutput = row.output;
        row.pending = true;
    }
    updateLevelLabels();
    repaint();
}

bool LRLevelPanel::outputPlayable()
{
    // An empty refusal means the output can play; the notice is set either way, so a playable
    // choice clears an older one.
    const auto refused = DeviceOutputs::refusal (engine.getDeviceManager().getCurrentAudioDevice(), outputChannel.load(),
                                                 MessageLanguage::english);
    noticeLabel.setText (refused, juce::dontSendNotification);
    return refused.isEmpty();
}

// Only clears a notice, never sets one, so a refusal still in force stays visible.
void LRLevelPanel::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // A notice that no longer holds goes; one that still holds stays until the user acts.
    if (noticeLabel.getText().isNotEmpty()
        && DeviceOutputs::refusal (engine.getDeviceManager().getCurrentAudioDevice(), outputChannel.load(),
                                   MessageLanguage::english).isEmpty())
        noticeLabel.setText ({}, juce::dontSendNotification);
}

void LRLevelPanel::stopPlayback()
{
    // playing is cleared before restartLevel, so no row is marked pending, yet the epoch still
    // steps and the meter restarts on the silence.
    playing.store (false);
    playingRow.store (-1);
    restartLevel();
    for (auto& row : rows)
        row.playButton->setToggleState (false, juce::dontSendNotification);
    updatePlayButtons();
}

void LRLevelPanel::saveRow (int r)
{
    if (r < 0 || r >= (int) rows.size())
        return;
    auto& row = rows[(size_t) r];
    // A figure not yet heard alone, or none, never replaces a saved one.
    if (row.pending || row.level <= -119.0f)
        return;
    // The level is kept with the output it was measured on, which the saved tag shows.
    row.savedLevel = row.level;
    row.savedOutput = row.levelOutput;
    row.saved = true;
    repaint();
}

// Playback is untouched: a row still playing and ready gets a level again at the next timer tick.
void LRLevelPanel::clearLevels()
{
    for (auto& row : rows)
    {
        row.saved = false;
        row.savedLevel = -120.0f;
        row.level = -120.0f;
        row.levelLabel->setText ("--", juce::dontSendNotification);
    }
    repaint();
}

void LRLevelPanel::toggleMic()
{
    if (micRunning.load())
        return deactivate();

    // A stop flagged during an earlier run must not deactivate this one.
    deviceStopped.store (false);
    // A spectrum left from another screen's run is not this microphone's.
    engine.inputAnalyser->reset();
    engine.addInputAnalyserFeeder();
    micRunning.store (true);
    // Registered after the analyser feeder is in place and micRunning is set.
    engine.getDeviceManager().addAudioCallback (this);

    startMicButton.setButtonText ("Stop Mic");
    startMicButton.setToggleState (true, juce::dontSendNotification);
    // Drives the level readings, labels and spectrum every 100 ms.
    startTimer (100);
}

void LRLevelPanel::deactivate()
{
    if (! micRunning.load())
        return;

    // Cleared first: the stop notice of the removal below is not a device stopping.
    micRunning.store (false);
    // Stops the test signal with the microphone; no row is left playing or pending.
    playing.store (false);
    playingRow.store (-1);
    for (auto& row : rows)
        row.pending = false;
    for (auto& row : rows)
        row.playButton->setToggleState (false, juce::dontSendNotification);
    updatePlayButtons();
    startMicButton.setButtonText ("Start Mic");
    startMicButton.setToggleState (false, juce::dontSendNotification);
    engine.getDeviceManager().removeAudioCallback (this);
    // The feeder is removed after the callback, so nothing still pushes into the analyser.
    engine.removeInputAnalyserFeeder();
    stopTimer();
}

void LRLevelPanel::handleAsyncUpdate()
{
    // exchange clears the flag, so one device stop deactivates once.
    if (deviceStopped.exchange (false))
        deactivate();
}

//==============================================================================
void LRLevelPanel::timerCallback()
{
    // A level is taken only once the meter holds what plays now, heard alone.
    const int r = playingRow.load();
    // readyEpoch reaches playEpoch only after the audio thread restarted the meter for this epoch
    // and heard firstReadingSamples past the settle.
    if (r >= 0 && r < (int) rows.size() && readyEpoch.load() == playEpoch.load())
    {
        auto& row = rows[(size_t) r];
        row.level = meter.levelDb.load();
        // Records the output the level came from, for the tag and for Save.
        row.levelOutput = outputChannel.load();
        row.pending = false;
    }
    updateLevelLabels();

    const double fs = sampleRate.load();
    std::vector<float> spectrum;
    // The previous trace stays while no new spectrum is available.
    if (latestMicSpectrum (engine, fs, spectrum))
    {
        display->sampleRate = fs;
        display->setTrace (0, spectrum, juce::Colour (micColour), "Mic", true, false);
    }
    repaint();
}

//==============================================================================
void LRLevelPanel::audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs,
                                                     float* const* outputs, int numOutputs, int numSamples,
                                                     const juce::AudioIODeviceCallbackContext&)
{
    // Every output is cleared first, so channels not written stay silent, including when nothing
    // plays.
    for (int c = 0; c < numOutputs; ++c)
        if (outputs[c] != nullptr)
            juce::FloatVectorOperations::clear (outputs[c], numSamples);

    const int epoch = playEpoch.load();
    // meterEpoch is read relaxed: apart from the reset in audioDeviceAboutToStart, only this
    // callback writes it.
    if (epoch != meterEpoch.load (std::memory_order_relaxed))
    {
        meter.restart();
        settle.restart();
        meterEpoch.store (epoch);
    }

    // Zero until audioDeviceAboutToStart sizes the buffer, so nothing plays before then.
    const int chunk = (int) noiseBuffer.size();
    if (playing.load() && playingRow.load() >= 0 && chunk > 0)
    {
        // Maps the chosen device output to this callback's channel through the route prepared as
        // the device starts.
        const int channel = route.channelOf (outputChannel.load());
        // Blocks longer than the buffer run in pieces: a 4096-sample block with a 2048-sample
        // buffer renders twice.
        for (int offset = 0; offset < numSamples; offset += chunk)
        {
            const int n = std::min (chunk, numSamples - offset);
            renderPinkNoise (random, pinkState, noiseBuffer.data(), n, noiseLevel);
            DeviceOutputs::write (outputs, numOutputs, channel, noiseBuffer.data(), offset, n);
        }
    }

    if (numInputs > 0 && inputs[0] != nullptr)
    {
        // Leaves out the samples still inside the round trip, so the meter hears only sound that
        // came from what plays now.
        const int skip = settle.skip (numSamples);
        updateRollingRms (meter, inputs[0] + skip, numSamples - skip);
        // Published after the level it vouches for.
        if (settle.settled() && meter.count >= firstReadingSamples)
            readyEpoch.store (epoch);
        // The analyser gets the whole block, skipped samples included.
        engine.inputAnalyser->pushSamples (inputs[0], numSamples);
    }
}

void LRLevelPanel::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    const double fs = device->getCurrentSampleRate();
    sampleRate.store (fs);
    // Half a second: 24000 samples at 48 kHz; the first reading needs 0.1 s, 4800 samples.
    meter.reset (std::max (1, (int) std::floor (0.5 * fs)));
    firstReadingSamples = std::max (1, (int) std::floor (0.1 * fs));
    settle.prepare (device, fs, loopback);
    // The first block starts the meter and the wait afresh: what plays has only just reached the device.
    meterEpoch.store (-1);
    // The timer reads nothing until the restarted meter is ready again.
    readyEpoch.store (-1);
    route.prepare (device);

    // Sized for the largest buffer the device offers, at least 1024, so a block usually renders in
    // one piece.
    int largest = std::max (1024, device->getCurrentBufferSizeSamples());
    for (auto size : device->getAvailableBufferSizes())
        largest = std::max (largest, size);
    noiseBuffer.assign ((size_t) largest, 0.0f);
}

void LRLevelPanel::audioDeviceStopped()
{
    if (micRunning.load())
    {
        // May come from the audio thread: the flag and the async update hand deactivation to the
        // message thread.
        deviceStopped.store (true);
        triggerAsyncUpdate();
    }
}

//==============================================================================
juce::Rectangle<int> LRLevelPanel::rowArea (int r) const
{
    // Rows stack from rowsTop, set in resized, at rowPitch; the width never goes below zero.
    return { margin, rowsTop + r * rowPitch, std::max (0, getWidth() - 2 * margin), rowHeight };
}

LRLevelPanel::RowParts LRLevelPanel::rowParts (int r) const
{
    // Each part at most its size and at most what is left: Play from the left,
    // then Save and the label from the right; the bar gets the rest.
    auto inner = rowArea (r);
    // With a 600 px row the inner width is 576: Play 180, gap 12, Save 84, gap 12, label 150, gap
    // 12 leave 126 px for the bar.
    inner = inner.reduced (std::min (12, inner.getWidth() / 2), 0).withTrimmedTop (std::min (8, inner.getHeight()));
    const auto take = [&inner] (int w, bool fromLeft)
    {
        const int width = std::min (w, inner.getWidth());
        return fromLeft ? inner.removeFromLeft (width) : inner.removeFromRight (width);
    };
    RowParts p;
    p.play = take (180, true).withHeight (34);
    take (12, true);
    p.save = take (84, false).withHeight (34);
    take (12, false);
    p.label = take (150, false).withHeight (20);
    take (12, false);
    p.bar = inner.withHeight (std::min (34, inner.getHeight()));
    return p;
}

void LRLevelPanel::drawLevelBar (juce::Graphics& g, juce::Rectangle<int> area, float levelDb, juce::Colour colour) const
{
    const auto a = area.toFloat();
    const float barHeight = std::min (18.0f, a.getHeight());
    const auto track = a.withSizeKeepingCentre (a.getWidth(), barHeight);
    const float radius = barHeight * 0.5f;

    g.setColour (juce::Colour (0xff323238));
    g.fillRoundedRectangle (track, radius);

    // -60 dB draws nothing, 0 dB fills the track; -20 dB fills two thirds.
    const float fraction = juce::jlimit (0.0f, 1.0f, (levelDb + 60.0f) / 60.0f);
    if (fraction > 0.001f)
    {
        // At least barHeight wide, so the rounded ends still draw.
        const auto bar = track.withWidth (std::max (fraction * a.getWidth(), barHeight));
        const auto dark = colour.withBrightness (colour.getBrightness() * 0.85f);
        const auto light = colour.withBrightness (std::min (1.0f, colour.getBrightness() * 1.15f));
        g.setGradientFill (juce::ColourGradient (dark, bar.getX(), bar.getY(), light, bar.getRight(), bar.getY(), false));
        g.fillRoundedRectangle (bar, radius);
    }

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x59));
    // The tick at two thirds of the width marks -20 dB on the bar's scale.
    g.fillRect (a.getX() + a.getWidth() * 2.0f / 3.0f, track.getY() - 3.0f, 1.0f, barHeight + 6.0f);
}

void LRLevelPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff000000));

    for (int i = 0; i < (int) rows.size(); ++i)
    {
        const auto& row = rows[(size_t) i];
        const auto card = rowArea (i).toFloat();
        g.setColour (juce::Colour (0xff1c1c1e));
        g.fillRoundedRectangle (card, 12.0f);
        g.setColour (juce::Colour (0x8c38383a));
        g.drawRoundedRectangle (card.getX() + 0.5f, card.getY() + 0.5f, card.getWidth() - 1.0f, card.getHeight() - 1.0f, 12.0f, 1.0f);

        drawLevelBar (g, rowParts (i).bar, displayedLevel (row), row.colour);

        if (const auto tag = outputTagText (row); tag.isNotEmpty())
        {
            // Every output at once is all speakers together, not this group: marked in orange.
            const bool all = (row.saved && &row != playingRowPointer() ? row.savedOutput : row.levelOutput) < 0;
            const auto label = row.levelLabel->getBounds();
            // Orange for every output at once, green for a saved level, grey for a live one.
            g.setColour (juce::Colour (all ? 0xffff9f0a : row.saved ? 0xff30d158 : 0xff9a9aa2));
            g.setFont (juce::Font (juce::Font::getDefaultMonospacedFontName(), 11.5f, all ? juce::Font::bold : juce::Font::plain));
            g.drawText (tag, label.getX(), label.getBottom(), label.getWidth(), 16, juce::Justification::centredRight, true);
        }
    }
}

int LRLevelPanel::rowsExtent() const
{
    const int n = (int) rows.size();
    // Six rows give 5 * 58 + 8 + 34 = 332 px: the top trim of the last row plus its 34 px buttons.
    return n > 0 ? (n - 1) * rowPitch + 8 + 34 : 0;
}

int LRLevelPanel::minimumHeight (int) const
{
    // Margins, top row, gap, the 200 px spectrum floor, gap and rows: 630 px for six rows.
    return 2 * margin + 46 + 12 + 200 + 16 + rowsExtent();
}

void LRLevelPanel::resized()
{
    auto area = getLocalBounds().reduced (margin);
    // Keeps the area from going negative when the panel is smaller than its margins.
    area.setSize (std::max (0, area.getWidth()), std::max (0, area.getHeight()));

    auto top = area.removeFromTop (std::min (46, area.getHeight()));
    const auto take = [&top] (int w) { return top.removeFromLeft (std::min (w, top.getWidth())); };
    startMicButton.setBounds (take (120));
    take (8);
    clearButton.setBounds (take (96));
    take (8);
    outputBox.setBounds (take (120));
    take (12);
    noticeLabel.setBounds (top);

    area.removeFromTop (std::min (12, area.getHeight()));
    // The spectrum gives way (down to 200 px) before the level rows would leave the screen.
    const int displayHeight = std::min (area.getHeight(), std::max (200, std::min ((int) std::floor (0.46 * area.getHeight()),
                                                                                    area.getHeight() - 16 - rowsExtent())));
    display->setBounds (area.removeFromTop (displayHeight));
    area.removeFromTop (std::min (16, area.getHeight()));
    // Kept for rowArea, which paint and rowParts use to place each card.
    rowsTop = area.getY();

    for (int i = 0; i < (int) rows.size(); ++i)
    {
        const auto parts = rowParts (i);
        auto& row = rows[(size_t) i];
        row.playButton->setBounds (parts.play);
        row.saveButton->setBounds (parts.save);
        row.levelLabel->setBounds (parts.label);
    }
}

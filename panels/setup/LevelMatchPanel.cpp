/*
 * Runs the level-match screen: a channel card can play pink noise to one interface output while
 * the microphone is analysed, and the measured in-band level is written to that card's
 * LevelMatchBoard row. The message thread and the audio callback share the atomics playing,
 * playingRow, outputChannel and sampleRate. Button clicks and device changes set them, and the
 * callback reads them to decide what to play and when to restart the analyser. A 100 ms timer
 * pulls spectra from engine.inputAnalyser, applies the microphone calibration, feeds inBandLevel
 * and pushes the result into the board and labels. startMic registers the audio callback and the
 * timer, and deactivate undoes both.
 */
#include "panels/setup/LevelMatchPanel.h"

#include "app/UiHelpers.h"
#include "panels/setup/LevelGuidance.h"

#include <algorithm>

namespace
{
// Cards sit 56 px apart but are 52 px tall, leaving a 4 px gap. The list height and the button
// rows use the same pitch, so painted cards and buttons line up.
constexpr int cardPitch = 56;
constexpr int cardHeight = 52;
// The timer gives ten read-outs per second.
constexpr int timerMs = 100;
// The spectrum's least height: a dB value at every 10 dB line of its -90..+15 dB range
// with room between them.
constexpr int chartMinHeight = 200;
constexpr juce::uint32 playGreen = 0xff1e8638;
constexpr juce::uint32 playGreenText = 0xff70df8b;

// Playing shows "Stop" in red and idle shows "Play" in green. Both the on and off colour ids are
// set, so the toggle state cannot bring back the other look.
void setPlayLook (juce::TextButton& button, bool isPlaying)
{
    button.setButtonText (isPlaying ? "Stop" : "Play");
    button.setColour (juce::TextButton::buttonColourId, juce::Colour (isPlaying ? LevelColours::red : playGreen));
    button.setColour (juce::TextButton::textColourOffId, isPlaying ? juce::Colours::white : juce::Colour (playGreenText));
    button.setColour (juce::TextButton::buttonOnColourId, juce::Colour (isPlaying ? LevelColours::red : LevelColours::green));
    button.setColour (juce::TextButton::textColourOnId, juce::Colours::white);
}

// Clamping to 0 keeps the layout arithmetic from passing a negative width when the panel is
// narrow.
juce::Rectangle<int> takeLeft (juce::Rectangle<int>& area, int width)
{
    return area.removeFromLeft (std::max (0, width));
}

juce::Rectangle<int> takeRight (juce::Rectangle<int>& area, int width)
{
    return area.removeFromRight (std::max (0, width));
}

// The toggle state is set without notification, so showing the state never re-enters toggleMic.
void showMicButton (juce::TextButton& button, bool running)
{
    button.setButtonText (running ? "Stop Mic" : "Start Mic");
    button.setToggleState (running, juce::dontSendNotification);
}
} // namespace

//==============================================================================
/** The scrolled list: paints every card and holds the card buttons. */
struct LevelMatchPanel::ListContent : public juce::Component
{
    // ListContent holds no state of its own; it paints through the owning panel, so paintCards
    // reads the board directly.
    explicit ListContent (LevelMatchPanel& p) : owner (p) {}
    void paint (juce::Graphics& g) override { owner.paintCards (g, getWidth()); }
    LevelMatchPanel& owner;
};

//==============================================================================
LevelMatchPanel::LevelMatchPanel (AudioEngine& e, MicCalibration& calibration)
    : engine (e), micCalibration (calibration),
      display (std::make_unique<SpectrumDisplay>()), list (std::make_unique<ListContent> (*this))
{
    // The generator is seeded once here, and the audio callback draws all its noise from it.
    random.setSeedRandomly();

    // This is the same -90..+15 dB range that chartMinHeight is sized for.
    display->setDbRange (-90.0f, 15.0f);
    addAndMakeVisible (*display);

    viewport.setScrollBarsShown (true, false);
    // false means the viewport does not own the list. The unique_ptr member owns it, which is why
    // the destructor detaches it first.
    viewport.setViewedComponent (list.get(), false);
    addAndMakeVisible (viewport);

    styleStartStopButton (startMicButton);
    startMicButton.onClick = [this] { toggleMic(); };
    addAndMakeVisible (startMicButton);

    clearButton.onClick = [this] { clearSaved(); };
    addAndMakeVisible (clearButton);

    refLabel.setColour (juce::Label::textColourId, juce::Colour (LevelColours::grey));
    addAndMakeVisible (refLabel);

    outputBox.setTooltip (juce::String::fromUTF8 ("테스트 신호를 인터페이스의 어느 출력으로 내보낼지 고릅니다.\n"
                                                  "All = 모든 출력으로 동시에. 1~8 = 그 출력 하나로만.\n"
                                                  "채널을 하나씩 재려면 그 스피커가 연결된 출력 번호를 고르세요."));
    // Item id 1 is all outputs and ids 2..9 are outputs 1..8, so selectOutput maps id - 2 to the
    // 0-based output. For example, id 4 is output 2, shown as "Out: 3".
    outputBox.addItem ("Out: All", 1);
    for (int out = 1; out <= 8; ++out)
        outputBox.addItem ("Out: " + juce::String (out), out + 1);
    outputBox.setSelectedId (1, juce::dontSendNotification);
    outputBox.onChange = [this] { selectOutput (outputBox.getSelectedId()); };
    addAndMakeVisible (outputBox);

    // Every table channel starts enabled until setEnabledChannels narrows the set.
    for (const auto& channel : levelMatchChannelTable)
        enabledChannels.insert (channel.id);
    rebuildChannelList();
    // Device-manager changes are listened to, so an output taken away can stop the noise; the
    // destructor removes the listener.
    engine.getDeviceManager().addChangeListener (this);
}

LevelMatchPanel::~LevelMatchPanel()
{
    // The listener goes first, so no change callback runs during teardown. deactivate then removes
    // the audio callback before the timer and list go.
    engine.getDeviceManager().removeChangeListener (this);
    deactivate();
    stopTimer();
    // The list is detached before the unique_ptr member destroys it, because the viewport still
    // points at it.
    viewport.setViewedComponent (nullptr, false);
}

//==============================================================================
void LevelMatchPanel::setEnabledChannels (const std::set<juce::String>& ids)
{
    // The whole set is replaced, then the cards and buttons are rebuilt from it.
    enabledChannels = ids;
    rebuildChannelList();
}

void LevelMatchPanel::rebuildChannelList()
{
    // Playback stops because playingRow is an index, and the rebuilt rows need not match it.
    playing = false;
    playingRow = -1;

    // Old buttons are detached from the list before rowButtons destroys them.
    for (auto& buttons : rowButtons)
        for (auto* b : { buttons.play.get(), buttons.save.get(), buttons.ref.get() })
            list->removeChildComponent (b);
    rowButtons.clear();

    // The board keeps the levels and the reference of channels that stay, so the new Ref buttons
    // read their state from it.
    board.setEnabledChannels (enabledChannels);

    for (int i = 0; i < board.size(); ++i)
    {
        const auto id = board.entries()[(size_t) i].id;
        // Buttons are pushed in board order, so rowButtons[i] belongs to row i.
        RowButtons buttons { std::make_unique<juce::TextButton> ("Play"), std::make_unique<juce::TextButton> ("Save"),
                             std::make_unique<juce::TextButton> ("Ref") };

        buttons.play->setToggleable (true);
        setPlayLook (*buttons.play, false);
        // Handlers look their card up by id when clicked, so a rebuild never leaves one dangling.
        buttons.play->onClick = [this, id] { playRow (id); };

        buttons.save->onClick = [this, id] { saveRow (id); };

        buttons.ref->setToggleable (true);
        buttons.ref->setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xffbf5af2));
        // The reference survives a rebuild through the board, so its button starts toggled on.
        buttons.ref->setToggleState (i == board.referenceIndex(), juce::dontSendNotification);
        buttons.ref->onClick = [this, id] { toggleReference (id); };

        for (auto* b : { buttons.play.get(), buttons.save.get(), buttons.ref.get() })
            list->addAndMakeVisible (b);
        rowButtons.push_back (std::move (buttons));
    }

    // resized positions the new buttons and sizes the list for the new card count.
    resized();
    list->repaint();
}

//==============================================================================
void LevelMatchPanel::toggleMic()
{
    if (micRunning)
        deactivate();
    else
        startMic();
}

void LevelMatchPanel::startMic()
{
    // This guard keeps a second call from registering the callback or the analyser feeder twice.
    if (micRunning)
        return;

    // This screen feeds the input analyser now; the engine must not push the same blocks.
    engine.addInputAnalyserFeeder();
    // If a device is open, JUCE's AudioDeviceManager calls audioDeviceAboutToStart here, so
    // noiseBuffer and the settle state are ready before the first block.
    engine.getDeviceManager().addAudioCallback (this);
    micRunning = true;
    showMicButton (startMicButton, true);
    startTimer (timerMs);
}

std::function<void()> LevelMatchPanel::showManualState()
{
    // The manual shows the button that starts the microphone.
    return showStoppedLookWhileRunning (startMicButton, micRunning, showMicButton);
}

void LevelMatchPanel::deactivate()
{
    // There is nothing to undo while the mic is off.
    if (! micRunning)
        return;

    // The flags drop before the callback is removed, so a block already running renders no more
    // noise.
    micRunning = false;
    playing = false;
    playingRow = -1;
    updatePlayButtons();
    showMicButton (startMicButton, false);
    // This is the reverse of startMic: the callback is removed before the feeder is released, so
    // the engine and this screen never push together.
    engine.getDeviceManager().removeAudioCallback (this);
    engine.removeInputAnalyserFeeder();
    stopTimer();
    repaintAll();
}

void LevelMatchPanel::selectOutput (int id)
{
    // Box id 1 (Out: All) becomes -1, the allOutputs value, and ids 2..9 become outputs 0..7.
    const int output = id < 2 ? -1 : id - 2;
    // exchange stores the new output and returns the old one, so reselecting the current output
    // does nothing.
    if (output == outputChannel.exchange (output))
        return;
    // Another output is never played in its place.
    if (! outputPlayable())
    {
        if (playing.load())
            stopPlayback();
        return;
    }
    // A playing card moved to another playable output starts its level afresh instead of mixing
    // readings from two outputs.
    if (playing.load())
        restartLevel();
}

bool LevelMatchPanel::outputPlayable()
{
    // An empty refusal means the output can be played. Any text is kept as outputNotice and shown
    // in the reference label, so each call also updates the label.
    outputNotice = DeviceOutputs::refusal (engine.getDeviceManager().getCurrentAudioDevice(), outputChannel.load(),
                                           MessageLanguage::english);
    showReferenceText();
    return outputNotice.isEmpty();
}

void LevelMatchPanel::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // The playing output taken away on the Device screen: the noise stops, and says why in the
    // words Play gives for an output that is not enabled.
    if (playing.load() && ! outputPlayable())
    {
        stopPlayback();
        return;
    }
    // A notice that no longer holds goes; one that still holds stays until the user acts.
    if (outputNotice.isNotEmpty()
        && DeviceOutputs::refusal (engine.getDeviceManager().getCurrentAudioDevice(), outputChannel.load(),
                                   MessageLanguage::english).isEmpty())
    {
        outputNotice = {};
        showReferenceText();
    }
}

void LevelMatchPanel::showReferenceText()
{
    // The label is rebuilt whole each time: the reference line with its sign note, the all-outputs
    // warning, then any output notice, with empty lines dropped.
    const auto note = board.allOutputsNote();
    auto reference = board.referenceText();
    if (const auto sign = board.differenceNote(); sign.isNotEmpty())
        reference << "   (" << sign << ")";
    juce::StringArray lines { reference, note, outputNotice };
    lines.removeEmptyStrings();
    refLabel.setText (lines.joinIntoString ("\n"), juce::dontSendNotification);
    const bool warns = note.isNotEmpty() || outputNotice.isNotEmpty();
    // The label is orange whenever either warning is present; the reference line alone stays grey.
    refLabel.setColour (juce::Label::textColourId, juce::Colour (warns ? LevelColours::orange : LevelColours::grey));
}

void LevelMatchPanel::restartLevel()
{
    // The playing card reads nothing until its new output has been heard.
    board.setLevel (playingRow.load(), LevelMatchBoard::noLevel, outputChannel.load());
    // This is reset so readings from the earlier output do not carry into the new level.
    inBandLevel.reset();
    // No spectrum of the earlier sound reaches the new level; the audio thread starts the
    // analyser again too once it plays the change.
    engine.inputAnalyser->reset();
}

void LevelMatchPanel::setSpeakerOutputs (std::map<juce::String, int> outputs)
{
    // Maps a channel id to its 0-based output, which playRow uses to pick the output for that
    // card.
    speakerOutputs = std::move (outputs);
}

void LevelMatchPanel::playRow (const juce::String& id)
{
    // Cards are looked up by id, so a click from a rebuilt list finds the right row or none.
    const int index = board.indexOf (id);
    if (index < 0)
        return;

    // Clicking the card that is playing stops it.
    if (playing.load() && index == playingRow.load())
    {
        stopPlayback();
        return;
    }

    // A speaker whose output is known plays on it alone: every output at once is no channel's level.
    if (const auto known = speakerOutputs.find (id); known != speakerOutputs.end() && known->second >= 0 && known->second < 8)
    {
        // Only outputs 0..7 are taken, matching the eight box entries. The box is set without
        // notification so selectOutput does not also run, and outputChannel is stored directly.
        outputBox.setSelectedId (known->second + 2, juce::dontSendNotification);
        outputChannel = known->second;   // the level starts afresh below, for this card
    }
    // An output the device refuses stops any playback, and outputPlayable has already put the
    // reason in the label.
    if (! outputPlayable())
        return stopPlayback();

    // The row is stored before playing is raised, because the audio callback checks playing first
    // and then reads the row.
    playingRow = index;
    playing = true;
    restartLevel();
    // Started here rather than by a posted click, so two quick clicks cannot start and stop it.
    startMic();
    updatePlayButtons();
    repaintAll();
}

void LevelMatchPanel::stopPlayback()
{
    // Only the flags change. The mic stays on, so the spectrum keeps updating.
    playing = false;
    playingRow = -1;
    updatePlayButtons();
    repaintAll();
}

void LevelMatchPanel::updatePlayButtons()
{
    // At most one Play button is on: the playing row's.
    const int row = playing.load() ? playingRow.load() : -1;
    for (size_t i = 0; i < rowButtons.size(); ++i)
    {
        auto& play = *rowButtons[i].play;
        play.setToggleState ((int) i == row, juce::dontSendNotification);
        setPlayLook (play, (int) i == row);
    }
}

void LevelMatchPanel::saveRow (const juce::String& id)
{
    // Saving fails only for an id no longer shown, and then nothing is repainted.
    if (board.save (id))
        repaintAll();
}

void LevelMatchPanel::toggleReference (const juce::String& id)
{
    board.toggleReference (id);
    // Every Ref button is re-synced from the board, so moving the reference switches the previous
    // one off.
    for (size_t i = 0; i < rowButtons.size(); ++i)
        rowButtons[i].ref->setToggleState ((int) i == board.referenceIndex(), juce::dontSendNotification);
    repaintAll();
}

void LevelMatchPanel::clearSaved()
{
    board.clearSaved();
    // The board's clearSaved drops the reference as well, so all Ref buttons go off.
    for (auto& buttons : rowButtons)
        buttons.ref->setToggleState (false, juce::dontSendNotification);
    repaintAll();
}

void LevelMatchPanel::repaintAll()
{
    // Both are repainted, because the cards are drawn by the list component inside the viewport,
    // not by the panel.
    repaint();
    list->repaint();
}

//==============================================================================
void LevelMatchPanel::timerCallback()
{
    // The row is read once, so feeding and storing below use the same row.
    const int row = playing.load() ? playingRow.load() : -1;
    // A false return means no new spectrum, so the trace and inBandLevel are left alone this tick.
    if (engine.inputAnalyser->getNewSpectrum (spectrum, lastSpectrum))
    {
        const double rate = sampleRate.load();
        // The calibration is applied before inBandLevel sees the spectrum, so the stored level
        // includes the microphone correction.
        micCalibration.applyToSpectrum (spectrum, rate);
        // Only a playing card collects spectra, while the trace updates with nothing playing too.
        if (board.isValidIndex (row))
            inBandLevel.addSpectrum (spectrum, rate);
        display->sampleRate = rate;
        display->setTrace (0, spectrum, juce::Colour (0xff64d2ff), "Mic", true);
    }
    float level = 0.0f;
    // A level is written only when inBandLevel reports one, tagged with the current output.
    if (board.isValidIndex (row) && inBandLevel.levelDb (level))
        board.setLevel (row, level, outputChannel.load());

    // This runs every tick, so the reference, differences and notes follow the board without each
    // action updating them.
    showReferenceText();

    repaintAll();
}

void LevelMatchPanel::audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                                        float* const* outputChannelData, int numOutputChannels,
                                                        int numSamples, const juce::AudioIODeviceCallbackContext&)
{
    // Every output is cleared first, so only the chosen channel carries noise and a stopped row
    // leaves all outputs silent.
    for (int c = 0; c < numOutputChannels; ++c)
        if (outputChannelData[c] != nullptr)
            juce::FloatVectorOperations::clear (outputChannelData[c], numSamples);

    // noiseBuffer stays empty until audioDeviceAboutToStart fills it.
    if (playing.load() && playingRow.load() >= 0 && ! noiseBuffer.empty())
    {
        // The output choice is resolved through route, prepared for this device, on every block.
        const int channel = route.channelOf (outputChannel.load());
        const int chunk = (int) noiseBuffer.size();
        // A block longer than the buffer sized at start runs in pieces rather than allocating here.
        for (int offset = 0; offset < numSamples; offset += chunk)
        {
            // For example, a 1024-sample buffer and a 2500-sample block render 1024, 1024 and 452
            // samples at offsets 0, 1024 and 2048.
            const int n = std::min (chunk, numSamples - offset);
            renderPinkNoise (random, pinkState, noiseBuffer.data(), n, noiseLevel);
            DeviceOutputs::write (outputChannelData, numOutputChannels, channel, noiseBuffer.data(), offset, n);
        }
    }

    // Only the first input channel is analysed.
    if (numInputChannels > 0 && inputChannelData != nullptr && inputChannelData[0] != nullptr)
    {
        const int row = playing.load() ? playingRow.load() : -1;
        const int output = outputChannel.load();
        // A change of playing row or output restarts the settle period and the analyser, so sound
        // from before the change stays out of the new measurement.
        if (row != heardRow || output != heardOutput)
        {
            heardRow = row;
            heardOutput = output;
            settle.restart();
            engine.inputAnalyser->reset();
        }
        // settle.skip gives how many of this block's samples to drop. Only the rest is pushed, and
        // a fully skipped block pushes nothing.
        const int skip = settle.skip (numSamples);
        if (skip < numSamples)
            engine.inputAnalyser->pushSamples (inputChannelData[0] + skip, numSamples - skip);
    }
}

void LevelMatchPanel::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    // A device reporting no rate leaves the previous sampleRate in place.
    const double rate = device != nullptr ? device->getCurrentSampleRate() : 0.0;
    if (rate > 0.0)
        sampleRate = rate;
    settle.prepare (device, sampleRate.load(), loopback);
    // -2 is neither a row nor an output, since both are at least -1, so the first block after a
    // start always counts as a change.
    heardRow = heardOutput = -2;
    // The buffer covers the largest buffer size the device offers, at least 1024, so the callback
    // never allocates; longer blocks are still chunked.
    int largest = 1024;
    if (device != nullptr)
    {
        largest = std::max (largest, device->getCurrentBufferSizeSamples());
        for (const int size : device->getAvailableBufferSizes())
            largest = std::max (largest, size);
    }
    noiseBuffer.assign ((size_t) largest, 0.0f);
    route.prepare (device);
}

//==============================================================================
LevelMatchPanel::RowLayout LevelMatchPanel::rowLayout (juce::Rectangle<int> card)
{
    // Fixed widths are carved from a card inset by 12 and 8. From the left: swatch 6, gap 12, name
    // 150, gap 8. From the right: buttons 220, gap 12, difference 88, value 96, gap 8. The bar
    // gets the remainder, so a narrow card loses the bar first. For example, an 800 px card leaves
    // 776 inside and a 176 px bar.
    auto r = card.reduced (12, 8);
    RowLayout l;
    l.swatch = takeLeft (r, std::min (6, r.getWidth())).reduced (0, 4);
    takeLeft (r, std::min (12, r.getWidth()));
    l.name = takeLeft (r, std::min (150, r.getWidth()));
    takeLeft (r, std::min (8, r.getWidth()));

    auto buttons = takeRight (r, std::min (220, r.getWidth()));
    takeRight (r, std::min (12, r.getWidth()));
    l.difference = takeRight (r, std::min (88, r.getWidth()));
    l.value = takeRight (r, std::min (96, r.getWidth()));
    takeRight (r, std::min (8, r.getWidth()));
    l.bar = r;

    // The three buttons use 72 + 8 + 66 + 8 + 58 = 212 of the 220 px.
    l.play = takeLeft (buttons, std::min (72, buttons.getWidth()));
    takeLeft (buttons, std::min (8, buttons.getWidth()));
    l.save = takeLeft (buttons, std::min (66, buttons.getWidth()));
    takeLeft (buttons, std::min (8, buttons.getWidth()));
    l.ref = takeLeft (buttons, std::min (58, buttons.getWidth()));
    return l;
}

void LevelMatchPanel::paintCards (juce::Graphics& g, int width) const
{
    // This uses the same rule as the timer: only the row of a card that is playing is highlighted.
    const int playingIndex = playing.load() ? playingRow.load() : -1;
    const int refIndex = board.referenceIndex();

    for (int i = 0; i < board.size(); ++i)
    {
        const auto& row = board.entries()[(size_t) i];
        const juce::Rectangle<int> card (0, cardPitch * i, width, cardHeight);
        const auto cardArea = card.toFloat();
        const juce::Colour colour (row.colour);

        g.setColour (juce::Colour (0xff1c1c1e));
        g.fillRoundedRectangle (cardArea, 12.0f);
        if (i == playingIndex)
        {
            // The playing card gets a translucent tint of its own colour and an outline.
            g.setColour (colour.withAlpha ((juce::uint8) 0x24));
            g.fillRoundedRectangle (cardArea, 12.0f);
            g.setColour (colour.withAlpha ((juce::uint8) 0xb2));
            g.drawRoundedRectangle (cardArea.reduced (0.5f), 12.0f, 1.4f);
        }

        const auto l = rowLayout (card);
        g.setColour (colour);
        g.fillRoundedRectangle (l.swatch.toFloat(), 3.0f);

        g.setColour (juce::Colours::white);
        g.setFont (juce::Font (15.0f, (i == playingIndex || i == refIndex) ? juce::Font::bold : juce::Font::plain));
        g.drawText (row.name, l.name, juce::Justification::centredLeft);
        if (i == refIndex)
        {
            g.setColour (juce::Colour (LevelColours::blue));
            g.setFont (juce::Font (12.0f, juce::Font::bold));
            // REF sits in the lower half of the name box, beneath the bold name.
            g.drawText ("REF", l.name.withTrimmedTop (l.name.getHeight() / 2), juce::Justification::bottomLeft);
        }

        const float v = board.shownLevel (i);
        const auto bar = l.bar.toFloat();
        const float barHeight = std::min (14.0f, bar.getHeight());
        const auto track = bar.withSizeKeepingCentre (bar.getWidth(), barHeight);
        g.setColour (juce::Colour (0xff323238));
        g.fillRoundedRectangle (track, barHeight / 2.0f);
        const float f = meterFraction (v);
        // Tiny fractions draw no fill. Otherwise the fill is at least barHeight wide, so its
        // rounded ends stay whole.
        if (f > 0.001f)
        {
            g.setColour (colour);
            g.fillRoundedRectangle (track.withWidth (std::max (f * track.getWidth(), barHeight)), barHeight / 2.0f);
        }
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x4c));
        // The tick sits at two thirds of the track, which meterFraction puts at -20 dBFS: (-20 +
        // 60) / 60.
        g.fillRect (track.getX() + track.getWidth() * 2.0f / 3.0f, track.getY() - 3.0f, 1.0f, barHeight + 6.0f);

        // Under the level, the output it was measured on; every output at once is marked.
        auto valueBox = l.value;
        // -119 is the threshold formatMatchLevel uses for "--", so an output tag appears exactly
        // when a value is printed.
        const bool measured = v > -119.0f;
        if (measured)
        {
            const auto tagBox = valueBox.removeFromBottom (std::min (13, valueBox.getHeight() / 3));
            const bool all = board.shownOnAllOutputs (i);
            g.setFont (juce::Font (11.5f, all ? juce::Font::bold : juce::Font::plain));
            g.setColour (juce::Colour (all ? LevelColours::orange : LevelColours::grey));
            // The tag names the output of the displayed level, saved before live, as
            // shownOnAllOutputs does.
            g.drawText (levelOutputTag (all ? LevelMatchBoard::allOutputs : (row.hasSaved ? row.savedOutput : row.levelOutput)),
                        tagBox, juce::Justification::centredRight);
        }
        g.setFont (juce::Font (juce::Font::getDefaultMonospacedFontName(), 16.0f, juce::Font::bold));
        // Saved values are drawn white and live values grey.
        g.setColour (row.hasSaved ? juce::Colours::white : juce::Colour (0xff9a9aa2));
        g.drawText (formatMatchLevel (v), valueBox, juce::Justification::centredRight);

        // A card without a saved level leaves the difference column empty.
        if (row.hasSaved)
        {
            if (const auto d = board.difference (i))
            {
                auto differenceBox = l.difference;
                // A comparison involving all outputs gets an "all outputs" tag and a grey figure,
                // instead of the gain to enter and a traffic-light colour.
                if (board.differenceOnAllOutputs (i))
                {
                    // A difference to or from every speaker at once is no difference between two speakers.
                    g.setFont (juce::Font (11.5f, juce::Font::bold));
                    g.setColour (juce::Colour (LevelColours::orange));
                    g.drawText ("all outputs", differenceBox.removeFromBottom (std::min (13, differenceBox.getHeight() / 3)),
                                juce::Justification::centredRight);
                }
                else
                {
                    // The difference is how much louder; what to enter is said beside it.
                    g.setFont (juce::Font (11.5f, juce::Font::plain));
                    g.setColour (juce::Colour (LevelColours::grey));
                    g.drawText (board.gainToEnterText (i), differenceBox.removeFromBottom (std::min (13, differenceBox.getHeight() / 3)),
                                juce::Justification::centredRight);
                }
                g.setFont (juce::Font (juce::Font::getDefaultMonospacedFontName(), 15.0f, juce::Font::bold));
                g.setColour (juce::Colour (board.differenceOnAllOutputs (i) ? LevelColours::grey : matchDifferenceColour (*d)));
                g.drawText (formatMatchDifference (*d), differenceBox, juce::Justification::centredRight);
            }
            else
            {
                // Saved but with no difference: this is the reference, or no saved reference
                // exists.
                g.setFont (juce::Font (12.0f, juce::Font::plain));
                g.setColour (juce::Colour (LevelColours::grey));
                g.drawText ("saved", l.difference, juce::Justification::centredRight);
            }
        }
    }
}

void LevelMatchPanel::paint (juce::Graphics& g)
{
    // Only the background is painted here; ListContent paints the cards.
    g.fillAll (juce::Colour (0xff000000));
}

void LevelMatchPanel::resized()
{
    auto r = getLocalBounds().reduced (12);
    auto top = r.removeFromTop (std::min (46, r.getHeight()));
    startMicButton.setBounds (takeLeft (top, std::min (120, top.getWidth())));
    takeLeft (top, 8);
    clearButton.setBounds (takeLeft (top, std::min (96, top.getWidth())));
    takeLeft (top, 8);
    outputBox.setBounds (takeLeft (top, std::min (120, top.getWidth())));
    takeLeft (top, 12);
    refLabel.setBounds (top);

    r.removeFromTop (std::min (12, r.getHeight()));
    const int h = r.getHeight();
    // The cards scroll; the spectrum keeps a readable height.
    display->setBounds (r.removeFromBottom (std::min (h, juce::jlimit (chartMinHeight, 260, h / 3))));
    r.removeFromBottom (std::min (12, r.getHeight()));
    viewport.setBounds (r);

    // getMaximumVisibleWidth excludes the vertical scrollbar, so the cards fit beside it.
    const int listWidth = std::max (1, viewport.getMaximumVisibleWidth());
    // The list is at least as tall as the viewport. For example, 19 cards need 19 × 56 = 1064 px.
    list->setSize (listWidth, std::max (cardPitch * board.size(), viewport.getHeight()));
    for (size_t i = 0; i < rowButtons.size(); ++i)
    {
        // Buttons go through rowLayout on the same card rectangles paintCards uses, so they sit on
        // their painted slots.
        const auto l = rowLayout ({ 0, cardPitch * (int) i, listWidth, cardHeight });
        rowButtons[i].play->setBounds (l.play);
        rowButtons[i].save->setBounds (l.save);
        rowButtons[i].ref->setBounds (l.ref);
    }
}

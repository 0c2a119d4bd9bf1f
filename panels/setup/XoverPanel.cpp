/*
 * Edits per-channel crossover settings: a high-pass and a low-pass corner, each with a slope and
 * filter type, plus a list of parametric EQ bands, stored in settingsByChannel under each
 * channel's id. Clicking a channel button loads that channel's settings into the sliders and boxes
 * without notifications. Each edit writes back into the current channel's Settings and calls
 * updateResponse, which computes the curve through CrossoverChain, draws it, pushes it to the
 * engine while previewing and reports it through onResponseChanged. PEQ rows are rebuilt from the
 * band list, and a generation counter makes handlers of discarded rows do nothing. Preview
 * switches the engine's crossover on, and also starts pink noise if nothing was playing;
 * deactivate undoes both.
 */
#include "panels/setup/XoverPanel.h"

#include "app/UiHelpers.h"

#include <algorithm>

// channelButtons is built in this order, so index i of both refers to the same channel;
// findChannelButton, setEnabledChannels, selectChannel and resized rely on that pairing.
const std::vector<XoverChannelEntry> xoverChannelList = {
    { "FL Tweet", "fl_tw" }, { "FL Mid", "fl_mr" }, { "FL MidW", "fl_mw" }, { "FL Woof", "fl_wf" },
    { "FR Tweet", "fr_tw" }, { "FR Mid", "fr_mr" }, { "FR MidW", "fr_mw" }, { "FR Woof", "fr_wf" },
    { "RL Tweet", "rl_tw" }, { "RL Mid", "rl_mr" }, { "RL Woof", "rl_wf" },
    { "RR Tweet", "rr_tw" }, { "RR Mid", "rr_mr" }, { "RR Woof", "rr_wf" },
    { "Sub L", "sub_l" }, { "Sub C", "sub_c" }, { "Sub R", "sub_r" },
    { "Ctr Tweet", "ce_tw" }, { "Ctr Woof", "ce_wf" },
};

namespace
{
// Set without notification so that showing the state never fires the button's onClick.
void showPreviewButton (juce::TextButton& button, bool on)
{
    button.setToggleState (on, juce::dontSendNotification);
    button.setButtonText (on ? "Preview: ON" : "Preview");
}

// The response chart's usual scale, dB.
constexpr float responseTopDb = 10.0f, responseBottomDb = -60.0f;

// Combo item ids 1, 2, 3 and what they stand for.
constexpr int slopeOfItem[] = { 12, 24, 48 };
// Item ids 1, 2, 3 give filter types 0, 1, 2.
constexpr CrossoverFilterType typeOfItem[] = { 0, 1, 2 };

// The combo item for a slope, or 0 when no item stands for it: 24 gives item 2, while 36 gives 0.
int itemOfSlope (int slope)
{
    for (int i = 0; i < 3; ++i)
        if (slopeOfItem[i] == slope)
            return i + 1;
    return 0;
}

// Any type other than 0 or 1 falls to item 3.
int itemOfType (CrossoverFilterType type)
{
    return type == 0 ? 1 : type == 1 ? 2 : 3;
}

// The frequency is cut to whole hertz, and zero or below means the corner is off: "HPF: " with
// 80.6 gives "HPF: 80 Hz", and with 0 gives "HPF: OFF".
juce::String cornerText (const char* prefix, double hz)
{
    const auto v = (float) hz;
    return juce::String (prefix) + (v <= 0.0f ? juce::String ("OFF") : juce::String ((int) v) + " Hz");
}

// Item 2 is also what resetCurrent selects for a reset channel.
void fillSlopeBox (juce::ComboBox& box)
{
    box.addItem ("12 dB/oct", 1);
    box.addItem ("24 dB/oct", 2);
    box.addItem ("48 dB/oct", 3);
    box.setSelectedId (2, juce::dontSendNotification);
}

void fillTypeBox (juce::ComboBox& box)
{
    box.addItem ("Linkwitz-Riley", 1);
    box.addItem ("Butterworth", 2);
    box.addItem ("Bessel", 3);
    box.setSelectedId (1, juce::dontSendNotification);
}

// The value is set after the range so it is kept inside that range.
void setUpRowSlider (juce::Slider& s, double lo, double hi, double step, int textWidth, double value)
{
    s.setSliderStyle (juce::Slider::LinearHorizontal);
    s.setRange (lo, hi, step);
    s.setTextBoxStyle (juce::Slider::TextBoxRight, false, textWidth, 24);
    readTypedNumbers (s);
    s.setValue (value, juce::dontSendNotification);
}
} // namespace

//==============================================================================
XoverPanel::XoverPanel (AudioEngine& e)
    : engine (e), display (std::make_unique<SpectrumDisplay>())
{
    // A starting rate only; updateResponse replaces it with the engine's rate or its 48 kHz
    // fallback.
    display->sampleRate = 48000.0;
    display->fftSize = responseFftSize;
    display->setDbRange (responseBottomDb, responseTopDb);
    addAndMakeVisible (*display);

    // The channel column scrolls when the window is too low for all of its buttons.
    channelViewport.setViewedComponent (&channelColumn, false);
    // Vertical scrolling only; the column's width follows the viewport in resized.
    channelViewport.setScrollBarsShown (true, false);
    addAndMakeVisible (channelViewport);
    for (const auto& entry : xoverChannelList)
    {
        auto button = std::make_unique<juce::TextButton> (entry.label);
        button->setClickingTogglesState (true);
        const juce::String id (entry.id);
        // The id is captured by value, so each button selects its own channel.
        button->onClick = [this, id] { selectChannel (id); };
        channelColumn.addAndMakeVisible (*button);
        channelButtons.push_back (std::move (button));
        // Every listed channel starts with default Settings, so crossoverChannelIds looks at all
        // of them and getSettings finds each one.
        settingsByChannel[id] = Settings();
    }

    // Both corners: 20 Hz .. 20 kHz on a logarithmic track with OFF at the bottom, on the
    // 1 Hz grid, by keys, Shift-drag or a value typed into the label.
    const auto setUpCornerSlider = [this] (FrequencySlider& slider, juce::Label& label,
                                           const char* prefix, juce::uint32 colour, float Settings::*field)
    {
        // The field pointer chooses which corner this slider writes. The slider and label are
        // members, so the references outlive the handler. With no current channel the move changes
        // nothing.
        slider.onValueChange = [this, &slider, &label, prefix, field]
        {
            if (auto* s = currentSettings())
            {
                label.setText (cornerText (prefix, slider.getValue()), juce::dontSendNotification);
                s->*field = (float) slider.getValue();
                updateResponse();
            }
        };
        // Shows OFF until selectChannel loads a channel's real corner.
        label.setText (cornerText (prefix, 0.0), juce::dontSendNotification);
        label.setColour (juce::Label::textColourId, juce::Colour (colour));
        makeTypedEntryLabel (
            label, slider, [&label, &slider, prefix] { label.setText (cornerText (prefix, slider.getValue()), juce::dontSendNotification); },
            [] (double hz) { return hz <= 0.0 ? juce::String ("OFF") : juce::String ((int) hz); }, FrequencySlider::parseTyped);
        addAndMakeVisible (slider);
        addAndMakeVisible (label);
    };
    // The same lambda builds both corners' boxes; the member pointers route each pair into its own
    // slope and type fields.
    const auto setUpBoxes = [this] (juce::ComboBox& slopeBox, juce::ComboBox& typeBox, int Settings::*slope,
                                    CrossoverFilterType Settings::*type)
    {
        fillSlopeBox (slopeBox);
        fillTypeBox (typeBox);
        // Ids outside 1..3 (0 while nothing is selected) are ignored, so slopeOfItem is never
        // indexed out of range.
        slopeBox.onChange = [this, &slopeBox, slope]
        {
            const int item = slopeBox.getSelectedId();
            auto* s = currentSettings();
            if (s != nullptr && item >= 1 && item <= 3)
            {
                s->*slope = slopeOfItem[item - 1];
                updateResponse();
            }
        };
        typeBox.onChange = [this, &typeBox, type]
        {
            const int item = typeBox.getSelectedId();
            auto* s = currentSettings();
            if (s != nullptr && item >= 1 && item <= 3)
            {
                s->*type = typeOfItem[item - 1];
                updateResponse();
            }
        };
        addAndMakeVisible (slopeBox);
        addAndMakeVisible (typeBox);
    };

    setUpCornerSlider (hpfSlider, hpfLabel, "HPF: ", 0xff60a5fa, &Settings::hpfHz);
    setUpBoxes (hpfSlopeBox, hpfTypeBox, &Settings::hpfSlope, &Settings::hpfType);
    setUpCornerSlider (lpfSlider, lpfLabel, "LPF: ", 0xfff87171, &Settings::lpfHz);
    setUpBoxes (lpfSlopeBox, lpfTypeBox, &Settings::lpfSlope, &Settings::lpfType);

    resetButton.onClick = [this] { resetCurrent(); };
    addBandButton.onClick = [this]
    {
        if (auto* s = currentSettings())
        {
            // A new band starts at 1000 Hz, 0 dB and Q 1, which leaves the response flat until its
            // gain changes. The rows are rebuilt so that it appears.
            s->bands.push_back (Band { 1000.0f, 0.0f, 1.0f });
            rebuildPEQRows();
            updateResponse();
        }
    };
    previewButton.setClickingTogglesState (true);
    previewButton.onClick = [this] { togglePreview(); };
    addAndMakeVisible (resetButton);
    addAndMakeVisible (addBandButton);
    addAndMakeVisible (previewButton);

    viewport.setViewedComponent (&rowContent, false);
    viewport.setScrollBarsShown (true, false);
    addAndMakeVisible (viewport);

    // Gives the controls a channel from the start, so currentSettings returns a channel from here
    // on.
    selectChannel ("fl_tw");
}

XoverPanel::~XoverPanel()
{
    // Ends a running preview so the engine's crossover and any pink noise started here stop with
    // the panel. The viewports are detached from member contents they do not own.
    deactivate();
    viewport.setViewedComponent (nullptr, false);
    channelViewport.setViewedComponent (nullptr, false);
}

//==============================================================================
XoverPanel::Settings* XoverPanel::currentSettings()
{
    // operator[] creates default Settings for an id not yet stored; nullptr only while no channel
    // is chosen.
    return currentChannel.isEmpty() ? nullptr : &settingsByChannel[currentChannel];
}

XoverPanel::Settings XoverPanel::getSettings (const juce::String& id) const
{
    // A lookup that inserts nothing: an unknown id gives default Settings.
    const auto it = settingsByChannel.find (id);
    return it != settingsByChannel.end() ? it->second : Settings();
}

juce::TextButton* XoverPanel::findChannelButton (const juce::String& id) const
{
    for (size_t i = 0; i < xoverChannelList.size(); ++i)
        if (id == xoverChannelList[i].id)
            return channelButtons[i].get();
    return nullptr;
}

// Counts channels with at least one corner on; a channel with only PEQ bands is not counted.
int XoverPanel::countCrossoverChannels() const
{
    return crossoverChannelIds().size();
}

juce::StringArray XoverPanel::crossoverChannelIds() const
{
    juce::StringArray ids;
    for (const auto& entry : settingsByChannel)
        if (entry.second.hpfHz > 0.0f || entry.second.lpfHz > 0.0f)
            ids.add (entry.first);
    return ids;
}

// An empty set shows every channel. If the current channel is hidden, the first visible one in
// list order is selected. resized then re-lays the column, because the visible count changed.
void XoverPanel::setEnabledChannels (const std::set<juce::String>& ids)
{
    enabledChannels = ids;
    for (size_t i = 0; i < xoverChannelList.size(); ++i)
        channelButtons[i]->setVisible (ids.empty() || ids.count (xoverChannelList[i].id) > 0);

    if (! ids.empty() && ids.count (currentChannel) == 0)
    {
        for (size_t i = 0; i < xoverChannelList.size(); ++i)
        {
            if (channelButtons[i]->isVisible())
            {
                selectChannel (xoverChannelList[i].id);
                break;
            }
        }
    }
    resized();
}

void XoverPanel::selectChannel (const juce::String& id)
{
    currentChannel = id;
    for (size_t i = 0; i < xoverChannelList.size(); ++i)
        channelButtons[i]->setToggleState (id == xoverChannelList[i].id, juce::dontSendNotification);

    // Controls are loaded without notifications, so loading writes nothing back; one
    // updateResponse at the end draws the result.
    const auto& s = *currentSettings();
    hpfSlider.setValue (s.hpfHz, juce::dontSendNotification);
    lpfSlider.setValue (s.lpfHz, juce::dontSendNotification);
    hpfLabel.setText (cornerText ("HPF: ", s.hpfHz), juce::dontSendNotification);
    lpfLabel.setText (cornerText ("LPF: ", s.lpfHz), juce::dontSendNotification);

    // A slope no item stands for leaves its box as it is.
    if (const int item = itemOfSlope (s.hpfSlope))
        hpfSlopeBox.setSelectedId (item, juce::dontSendNotification);
    if (const int item = itemOfSlope (s.lpfSlope))
        lpfSlopeBox.setSelectedId (item, juce::dontSendNotification);
    hpfTypeBox.setSelectedId (itemOfType (s.hpfType), juce::dontSendNotification);
    lpfTypeBox.setSelectedId (itemOfType (s.lpfType), juce::dontSendNotification);

    rebuildPEQRows();
    updateResponse();
}

void XoverPanel::resetCurrent()
{
    auto* s = currentSettings();
    if (s == nullptr)
        return;

    *s = Settings();
    // The asynchronous notification later runs the slider handlers, which refresh the labels and
    // write 0 into the already reset settings.
    hpfSlider.setValue (0.0, juce::sendNotificationAsync);
    lpfSlider.setValue (0.0, juce::sendNotificationAsync);
    // The boxes are set silently; their handlers would only store the defaults again.
    hpfSlopeBox.setSelectedId (2, juce::dontSendNotification);
    lpfSlopeBox.setSelectedId (2, juce::dontSendNotification);
    hpfTypeBox.setSelectedId (1, juce::dontSendNotification);
    lpfTypeBox.setSelectedId (1, juce::dontSendNotification);
    rebuildPEQRows();
    updateResponse();
}

//==============================================================================
void XoverPanel::rebuildPEQRows()
{
    // Handlers of the rows about to go (a text box committing as it loses focus, say) see
    // a new generation and leave the settings alone.
    ++rowsGeneration;
    rowContent.removeAllChildren();
    peqRows.clear();

    // The rows' fixed layout ends at 540 px (the remove button), so the content never gets
    // narrower than 544.
    const int width = std::max (544, viewport.getWidth());
    auto* s = currentSettings();
    if (s == nullptr)
    {
        rowContent.setSize (rowContent.getWidth(), 4);
        return;
    }

    const int generation = rowsGeneration;
    for (size_t i = 0; i < s->bands.size(); ++i)
    {
        const auto& band = s->bands[i];
        auto row = std::make_unique<PeqRow>();
        auto& r = *row;
        // Rows sit on a 26 px pitch and are 24 px high: the third row (i = 2) starts at y = 54.
        r.setBounds (2, 2 + 26 * (int) i, std::max (400, width - 4), 24);

        r.label.setText ("PEQ" + juce::String ((int) i + 1), juce::dontSendNotification);
        r.label.setColour (juce::Label::textColourId, juce::Colour (0xff9a9aa2));
        r.label.setFont (juce::Font (9.5f, juce::Font::plain));
        r.label.setBounds (0, 0, 42, 24);

        setUpRowSlider (r.freqSlider, 20.0, 20000.0, 1.0, 56, band.freqHz);
        r.freqSlider.setSkewFactorFromMidPoint (1000.0);
        r.freqSlider.setValue (band.freqHz, juce::dontSendNotification);
        r.freqSlider.setBounds (44, 0, 190, 24);
        setUpRowSlider (r.gainSlider, -12.0, 12.0, 0.1, 48, band.gainDb);
        r.gainSlider.setBounds (238, 0, 150, 24);
        setUpRowSlider (r.qSlider, 0.3, 10.0, 0.1, 40, band.q);
        r.qSlider.setBounds (392, 0, 120, 24);
        r.removeButton.setBounds (516, 0, 24, 24);

        // Each handler captures its band index and this rebuild's generation.
        for (auto* slider : { &r.freqSlider, &r.gainSlider, &r.qSlider })
            slider->onValueChange = [this, i, &r, generation] { bandRowChanged (i, r, generation); };

        // Deleting the row from inside its own button's click would free the button while
        // it is still handling the click: the removal waits for the message loop.
        r.removeButton.onClick = [this, i, generation]
        {
            // The panel may be gone before the queued call runs; the SafePointer then reads null
            // and the removal is skipped.
            juce::Component::SafePointer<XoverPanel> safeThis (this);
            juce::MessageManager::callAsync ([safeThis, i, generation]
            {
                if (safeThis != nullptr)
                    safeThis->removeBand (i, generation);
            });
        };

        for (auto* child : std::initializer_list<juce::Component*> { &r.label, &r.freqSlider, &r.gainSlider, &r.qSlider, &r.removeButton })
            r.addAndMakeVisible (child);
        rowContent.addAndMakeVisible (r);
        peqRows.push_back (std::move (row));
    }
    // The content height follows the band count: 3 bands give 2 + 78 = 80 px, and none gives 4.
    rowContent.setSize (width, std::max (4, 2 + 26 * (int) s->bands.size()));
}

void XoverPanel::bandRowChanged (size_t index, const PeqRow& row, int generation)
{
    auto* s = currentSettings();
    // A stale generation or an index past the list, from a row since discarded, is ignored.
    if (s == nullptr || generation != rowsGeneration || index >= s->bands.size())
        return;
    // The whole band is rewritten from the row's three sliders, whichever one moved.
    s->bands[index] = Band { (float) row.freqSlider.getValue(), (float) row.gainSlider.getValue(), (float) row.qSlider.getValue() };
    updateResponse();
}

void XoverPanel::removeBand (size_t index, int generation)
{
    // A click on a row that was rebuilt since (another channel, another removal) is dropped.
    auto* s = currentSettings();
    if (s == nullptr || generation != rowsGeneration || index >= s->bands.size())
        return;
    // The rebuild renumbers the rows and bumps the generation, so further removals still queued
    // from the old rows are dropped.
    s->bands.erase (s->bands.begin() + (std::ptrdiff_t) index);
    rebuildPEQRows();
    updateResponse();
}

//==============================================================================
double XoverPanel::responseSampleRate() const
{
    const double fs = engine.getSampleRate();
    // Falls back to 48 kHz while the engine reports no rate.
    return fs > 0.0 ? fs : 48000.0;
}

std::vector<float> XoverPanel::responseFrequencies (double sampleRate)
{
    // Point k lies at k times the bin spacing fs / responseFftSize.
    const auto df = (float) ((sampleRate > 0.0 ? sampleRate : 48000.0) / responseFftSize);
    std::vector<float> f ((size_t) responsePoints);
    for (int k = 0; k < responsePoints; ++k)
        f[(size_t) k] = (float) k * df;
    return f;
}

std::vector<float> XoverPanel::computeResponse (const Settings& settings, double sampleRate)
{
    const double fs = sampleRate > 0.0 ? sampleRate : 48000.0;
    const CrossoverChain chain (settings, fs);
    auto curve = responseFrequencies (fs);
    // The 0 Hz point is written as 0 dB rather than evaluated through the chain.
    curve[0] = 0.0f;
    for (size_t k = 1; k < curve.size(); ++k)
        curve[k] = (float) chain.magnitudeDb (curve[k]);
    return curve;
}

double XoverPanel::highPassMagnitudeDb (float f, float cornerHz, int slope, CrossoverFilterType type, double sampleRate)
{
    // The low-pass corner is off (0 Hz) and there are no bands, so the chain holds this one
    // filter.
    return CrossoverChain (Settings { cornerHz, slope, type, 0.0f, 24, 0, {} }, sampleRate).magnitudeDb (f);
}

double XoverPanel::lowPassMagnitudeDb (float f, float cornerHz, int slope, CrossoverFilterType type, double sampleRate)
{
    return CrossoverChain (Settings { 0.0f, 24, 0, cornerHz, slope, type, {} }, sampleRate).magnitudeDb (f);
}

double XoverPanel::bandMagnitudeDb (float f, float centreHz, float gainDb, float q, double sampleRate)
{
    // Both corners are off, so only the single band shapes the result.
    return CrossoverChain (Settings { 0.0f, 24, 0, 0.0f, 24, 0, { Band { centreHz, gainDb, q } } }, sampleRate).magnitudeDb (f);
}

void XoverPanel::updateResponse()
{
    auto* s = currentSettings();
    if (s == nullptr)
        return;

    const double fs = responseSampleRate();
    const auto frequencies = responseFrequencies (fs);
    const auto curve = computeResponse (*s, fs);

    // Drawn at the grid's own frequencies, so every point sits where it was computed.
    display->sampleRate = fs;
    // A band's boost may reach past the usual +10 dB: the scale rises with it, so a peak is
    // never drawn as a plateau on the chart's edge.
    const float top = ChartStyle::dbTopHolding (curve, responseTopDb);
    // The range is set only when the top actually changes.
    if (display->getHomeView().dbMax != top)
        display->setDbRange (responseBottomDb, top);
    display->setTraceXY (0, frequencies, curve, juce::Colour (0xff0a84ff), "Filter Response", false, false);

    // While previewing, the engine follows every edit at once.
    pushPreviewFilters();
    if (onResponseChanged)
        onResponseChanged (frequencies, curve);
}

//==============================================================================
void XoverPanel::pushPreviewFilters()
{
    const auto* s = currentSettings();
    // Does nothing unless a preview runs and a channel is chosen.
    if (! previewOn || s == nullptr)
        return;
    engine.setCrossover (s->hpfHz, s->hpfSlope, s->hpfType, s->lpfHz, s->lpfSlope, s->lpfType, s->bands);
}

void XoverPanel::togglePreview()
{
    // A second press ends the preview through deactivate.
    if (previewOn)
    {
        deactivate();
        return;
    }

    previewOn = true;
    showPreviewButton (previewButton, true);

    // The sections first, then the switch: the first filtered block already plays this
    // channel, not what an earlier preview left in the engine.
    pushPreviewFilters();
    engine.setCrossoverEnabled (true);

    // Remembers whether playback began here, so deactivate stops only what the preview started and
    // leaves earlier playback running.
    previewStartedPlayback = ! engine.isPlaying();
    if (previewStartedPlayback)
        engine.start (AudioEngine::modePinkNoise);
}

std::function<void()> XoverPanel::showManualState()
{
    // The manual shows the button that starts the preview.
    return showStoppedLookWhileRunning (previewButton, previewOn, showPreviewButton);
}

void XoverPanel::deactivate()
{
    // A second call does nothing, so the destructor and the preview button can both end the
    // preview.
    if (! previewOn)
        return;

    previewOn = false;
    showPreviewButton (previewButton, false);
    engine.setCrossoverEnabled (false);
    if (previewStartedPlayback)
        engine.stop();
    previewStartedPlayback = false;
}

//==============================================================================
void XoverPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff000000));
}

void XoverPanel::resized()
{
    auto area = getLocalBounds().reduced (6);
    const int W = area.getWidth(), H = area.getHeight();

    // The channel column takes up to 140 px of the width.
    const auto column = area.removeFromLeft (std::min (140, W));
    const auto visible = (int) std::count_if (channelButtons.begin(), channelButtons.end(),
                                              [] (const auto& b) { return b->isVisible(); });
    // Slot height is the height shared among visible buttons, at least 24 px: H = 600 with 19
    // visible gives 31. With none visible, it divides by 19.
    const int slot = std::max (24, H / (visible > 0 ? visible : 19));
    // When the slots overflow the column, the content is made as tall as the slots and narrower by
    // the scroll bar.
    const bool scrolls = slot * visible > column.getHeight();
    channelViewport.setBounds (column);
    channelColumn.setSize (std::max (0, column.getWidth() - (scrolls ? channelViewport.getScrollBarThickness() : 0)),
                           scrolls ? slot * visible : column.getHeight());
    int y = 0;
    for (auto& b : channelButtons)
        if (b->isVisible())
        {
            b->setBounds (juce::Rectangle<int> (0, y, channelColumn.getWidth(), slot).reduced (1));
            y += slot;
        }

    area.removeFromLeft (std::min (4, area.getWidth()));
    // The chart takes all but the bottom 220 px, or nothing when the area is 220 px or less.
    display->setBounds (area.removeFromTop (H - std::min (220, H)));

    // Each control row is up to 34 px high, and cells shrink when the row runs out of width.
    const auto layRow = [&area] (std::initializer_list<std::pair<juce::Component*, int>> cells)
    {
        auto row = area.removeFromTop (std::min (34, area.getHeight()));
        for (const auto& [component, width] : cells)
            component->setBounds (row.removeFromLeft (std::min (width, row.getWidth())).reduced (2));
    };
    layRow ({ { &hpfLabel, 90 }, { &hpfSlider, 160 }, { &hpfSlopeBox, 110 }, { &hpfTypeBox, 130 } });
    layRow ({ { &lpfLabel, 90 }, { &lpfSlider, 160 }, { &lpfSlopeBox, 110 }, { &lpfTypeBox, 130 } });
    layRow ({ { &resetButton, 80 }, { &addBandButton, 100 }, { &previewButton, 100 } });
    area.removeFromTop (std::min (2, area.getHeight()));
    viewport.setBounds (area);

    // Rows are rebuilt to the new viewport width; this also bumps the generation on every resize.
    rebuildPEQRows();
}

#include "panels/timephase/SweepPanel.h"

#include "core/DspCommon.h"
#include "panels/response/MeasuredChannels.h"

#include <cmath>

namespace
{
constexpr juce::uint32 screenColour = 0xff080e18;
constexpr juce::uint32 loopbackTextColour = 0xff60a5fa;
constexpr juce::uint32 statusTextColour = 0xff34d399;
constexpr juce::uint32 dimTextColour = 0xff4a6a90;
constexpr juce::uint32 adviceTextColour = 0xfffbbf24;
constexpr juce::uint32 nameTextColour = 0xffc0d0e8;
constexpr juce::uint32 measureColour = 0xff30d158;
constexpr juce::uint32 showOffColour = 0xff1a2a1a;
constexpr juce::uint32 showOnColour = 0xff0a1a0a;
constexpr juce::uint32 tableColour = 0xff0a1220;
constexpr juce::uint32 headerOutlineColour = 0xff0d1525;
constexpr juce::uint32 oddRowColour = 0xff0c1828;
constexpr juce::uint32 selectedRowColour = 0xff1a3050;
constexpr juce::uint32 green = 0xff34d399, amber = 0xfffbbf24, red = 0xfff87171, blue = 0xff60a5fa;
} // namespace

//==============================================================================
class SweepPanel::TableModel : public juce::TableListBoxModel
{
public:
    std::vector<TableRow> rows;

    int getNumRows() override { return (int) rows.size(); }

    void paintRowBackground (juce::Graphics& g, int rowNumber, int, int, bool selected) override
    {
        g.fillAll (juce::Colour (selected ? selectedRowColour : ((rowNumber % 2) != 0 ? oddRowColour : tableColour)));
    }

    void paintCell (juce::Graphics& g, int rowNumber, int columnId, int width, int height, bool) override
    {
        if (rowNumber < 0 || rowNumber >= (int) rows.size())
            return;

        const auto& r = rows[(size_t) rowNumber];
        juce::String text;
        juce::uint32 colour = nameTextColour;
        switch (columnId)
        {
            case 1: text = r.name; colour = r.colour; break;
            case 2: text = r.delayText; colour = blue; break;
            case 3:
                text = r.vsRefText;
                colour = r.isReference ? green : (text.startsWith ("+") ? amber : red);
                break;
            case 4:
            {
                text = r.snrText;
                const double snr = text.getDoubleValue();
                colour = snr > 15.0 ? green : (snr > 5.0 ? amber : red);
                break;
            }
            case 5:
                text = r.polarityText;
                colour = ! r.polarityApplies ? nameTextColour : ! r.polarityReliable ? amber : (r.polarityNormal ? green : red);
                break;
            default: break;
        }
        g.setFont (juce::Font (10.0f));
        g.setColour (juce::Colour (colour));
        // A margin on both sides: the last glyph may reach a pixel past the box, into the next column.
        g.drawText (text, 4, 0, width - 8, height, juce::Justification::centredLeft, true);
    }
};

struct SweepPanel::ChannelRow : public juce::Component
{
    juce::TextButton swatch;
    juce::Label name, status;
    juce::TextButton measure { "Measure" }, show { "Show" };

    // Two lines, so that four channels show where the list is short: the name with its
    // buttons at the right, the result under the name.
    void resized() override
    {
        auto line = getLocalBounds().removeFromTop (22).withTrimmedRight (2);
        show.setBounds (line.removeFromRight (56).reduced (0, 1));
        line.removeFromRight (4);
        measure.setBounds (line.removeFromRight (66).reduced (0, 1));
        swatch.setBounds (4, 4, 14, 14);
        name.setBounds (18, 3, std::max (0, measure.getX() - 20), 16);
        // Wide enough for a result ("12.34ms / SNR 45.2dB (all outputs)").
        status.setBounds (18, 21, std::max (0, getWidth() - 22), 13);
    }
};

//==============================================================================
SweepPanel::SweepPanel (AudioEngine& e) : engine (e)
{
    results.setSmoothingFraction (1.0f / 6.0f);
    for (const auto& c : SweepResults::channelTable())
        enabledChannels.insert (c.id);

    sweepLengthCombo.addItemList ({ "0.5 sec", "1 sec", "2 sec", "4 sec" }, 1);
    sweepLengthCombo.setSelectedId (2, juce::dontSendNotification);
    addAndMakeVisible (sweepLengthCombo);

    outputCombo.setTooltip (juce::String (juce::CharPointer_UTF8 (
        "테스트 신호를 인터페이스의 어느 출력으로 내보낼지 고릅니다.\n"
        "All = 모든 출력으로 동시에. 1~8 = 그 출력 하나로만.\n"
        "채널을 하나씩 재려면 그 스피커가 연결된 출력 번호를 고르세요.")));
    outputCombo.addItem ("Out: All", 1);
    for (int i = 1; i <= 8; ++i)
        outputCombo.addItem ("Out: " + juce::String (i), i + 1);
    outputCombo.setSelectedId (1, juce::dontSendNotification);
    outputCombo.onChange = [this]
    {
        const int id = outputCombo.getSelectedId();
        outputIndex.store (id <= 1 ? -1 : id - 2);
    };
    addAndMakeVisible (outputCombo);

    smoothingCombo.addItemList ({ "1/48 oct", "1/12 oct", "1/6 oct", "1/3 oct", "1/1 oct", "None" }, 1);
    smoothingCombo.setSelectedId (3, juce::dontSendNotification);
    smoothingCombo.onChange = [this]
    {
        results.setSmoothingFraction (SweepResults::smoothingForItem (smoothingCombo.getSelectedId()));
        resmoothResults();
        updateCharts();
        if (onSmoothingChanged)
            onSmoothingChanged();
    };
    addAndMakeVisible (smoothingCombo);

    styleButtonGreen (calibrateButton);
    calibrateButton.onClick = [this]
    {
        if (! isMeasuring())
            startMeasurement (loopbackChannelId);
    };
    addAndMakeVisible (calibrateButton);

    loopbackLabel.setFont (juce::Font (10.0f));
    addAndMakeVisible (loopbackLabel);
    // The calibration holds for one rate on one device: the label follows the device.
    engine.getDeviceManager().addChangeListener (this);

    resetButton.onClick = [this]
    {
        juce::StringArray cleared;
        for (const auto& entry : results.results())
            cleared.add (entry.first);
        results.clear();
        setStatus ({}, StatusKind::info);
        showMeasuringState();
        showRowResults();
        for (auto* chart : { impulseChart.get(), frequencyChart.get(), phaseChart.get() })
            chart->clearCurves();
        refreshResults();
        if (onResultsCleared)
            onResultsCleared (cleared);
    };
    addAndMakeVisible (resetButton);
    measuringLabel.setColour (juce::Label::textColourId, juce::Colour (dimTextColour));
    addAndMakeVisible (statusLabel);
    addAndMakeVisible (measuringLabel);

    zeroOffsetSlider.setRange (-2000.0, 2000.0, 0.1);
    zeroOffsetSlider.setValue (0.0, juce::sendNotificationAsync);
    zeroOffsetSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    zeroOffsetSlider.setTextBoxStyle (juce::Slider::TextBoxLeft, false, 60, 20);
    readTypedNumbers (zeroOffsetSlider);
    // The offset moves the impulse curves only.
    zeroOffsetSlider.onValueChange = [this] { updateImpulseChart(); };
    addAndMakeVisible (zeroOffsetSlider);
    zeroOffsetLabel.setColour (juce::Label::textColourId, juce::Colour (dimTextColour));
    addAndMakeVisible (zeroOffsetLabel);

    autoOffsetButton.onClick = [this]
    {
        float smallest = 0.0f;
        if (! results.smallestDelay (smallest))
            return;
        zeroOffsetSlider.setValue (smallest, juce::sendNotificationAsync);
        updateImpulseChart();
    };
    zeroButton.onClick = [this]
    {
        zeroOffsetSlider.setValue (0.0, juce::sendNotificationAsync);
        updateImpulseChart();
    };
    allOnButton.onClick = [this] { setAllShown (true); };
    allOffButton.onClick = [this] { setAllShown (false); };
    for (auto* b : { &autoOffsetButton, &zeroButton })
        addAndMakeVisible (b);
    // Pressed through the list's own "All ON" / "All OFF"; they take no room here.
    addChildComponent (allOnButton);
    addChildComponent (allOffButton);

    referenceCombo.addItem ("Auto (min delay)", 1);
    referenceCombo.setSelectedId (1, juce::dontSendNotification);
    referenceCombo.onChange = [this]
    {
        results.selectReferenceItem (referenceCombo.getSelectedId());
        refreshResults();
    };
    addAndMakeVisible (referenceCombo);

    // A read-only text box: the whole advice scrolls and can be selected and copied.
    adviceLabel.setMultiLine (true, true);
    adviceLabel.setReadOnly (true);
    adviceLabel.setCaretVisible (false);
    adviceLabel.setScrollbarsShown (true);
    adviceLabel.setPopupMenuEnabled (true);
    adviceLabel.setFont (juce::Font (13.0f));
    adviceLabel.setColour (juce::TextEditor::textColourId, juce::Colour (adviceTextColour));
    adviceLabel.setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    adviceLabel.setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    adviceLabel.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    addAndMakeVisible (adviceLabel);

    channelList.setSize (160, 800);
    channelViewport.setViewedComponent (&channelList, false);
    channelViewport.setScrollBarsShown (true, false);
    addAndMakeVisible (channelViewport);

    tableModel = std::make_unique<TableModel>();
    table.setModel (tableModel.get());
    auto& header = table.getHeader();
    // Widths in the proportions of the longest texts (a channel name, "12.34ms(All)",
    // "비교 불가 (All)", "판정 불가"), so that each reads whole down to the narrowest window.
    header.addColumn ("Channel", 1, 73, 50, 200);
    header.addColumn ("Delay", 2, 64, 40, 110);
    header.addColumn ("vs Ref", 3, 66, 40, 110);
    header.addColumn ("SNR", 4, 30, 30, 80);
    header.addColumn (juce::String (juce::CharPointer_UTF8 ("극성")), 5, 47, 40, 110);
    // The columns share the table's width, so every column shows without sideways scrolling.
    header.setStretchToFitActive (true);
    table.setRowHeight (20);
    table.setColour (juce::ListBox::backgroundColourId, juce::Colour (tableColour));
    header.setColour (juce::TableHeaderComponent::outlineColourId, juce::Colour (headerOutlineColour));
    header.setColour (juce::TableHeaderComponent::textColourId, juce::Colour (dimTextColour));
    addAndMakeVisible (table);

    impulseChart = std::make_unique<SweepChart>();
    frequencyChart = std::make_unique<SweepChart>();
    phaseChart = std::make_unique<SweepChart>();
    impulseChart->setMode (SweepChart::Impulse);
    frequencyChart->setMode (SweepChart::Frequency);
    phaseChart->setMode (SweepChart::Phase);
    frequencyChart->setNote (levelNote);
    for (auto* chart : { impulseChart.get(), frequencyChart.get(), phaseChart.get() })
        addAndMakeVisible (chart);

    rebuildChannelList();
    showLoopbackState();
    startTimer (500);
}

SweepPanel::~SweepPanel()
{
    engine.getDeviceManager().removeChangeListener (this);
    deactivate();
    if (auto* selector = openSelector.getComponent())
        selector->removeChangeListener (this);
    table.setModel (nullptr);
}

//==============================================================================
std::vector<SweepPanel::ExportRecord> SweepPanel::exportResults() const
{
    return results.exportResults();
}

juce::String SweepPanel::importResults (const std::vector<ExportRecord>& records)
{
    const auto skipped = results.importResults (records);
    // A record saved without its noise estimate (or whose estimate was damaged) gets one from its
    // impulse, once, so no screen reads its noise as the speaker's. It is held beside the record:
    // a save writes the record as the file held it.
    for (auto& [id, r] : results.results())
        if (r.rawNoise.empty())
            r.impulseNoise = noiseOfStoredImpulse (r.ir, r.rawMagnitude, r.sampleRate);
    updateCharts();
    refreshResults();
    showRowResults();
    // The status tells of this load, never of an earlier one.
    const auto message = skipped.text();
    const int loaded = (int) results.results().size();
    setStatus (message.isNotEmpty() ? message
               : loaded > 0         ? "Loaded " + juce::String (loaded) + (loaded == 1 ? " measured channel" : " measured channels")
                                    : juce::String(),
               message.isNotEmpty() ? StatusKind::failure : StatusKind::success);
    return message;
}

void SweepPanel::restoreLoopbackCalibration (const LoopbackCalibration& fromFile)
{
    auto* device = engine.getDeviceManager().getCurrentAudioDevice();
    const bool open = device != nullptr && device->isOpen();
    loopback = calibrationAfterLoad (loopback, fromFile, open ? setupOf (*device) : DeviceSetup {});
    showLoopbackState();
}

void SweepPanel::setEnabledChannels (const std::set<juce::String>& ids)
{
    enabledChannels = ids;
    rebuildChannelList();
}

const std::vector<SweepPanel::TableRow>& SweepPanel::getTableRows() const noexcept
{
    return tableModel->rows;
}

juce::String SweepPanel::getRowStatusText (const juce::String& id) const
{
    if (auto it = rowWidgets.find (id); it != rowWidgets.end())
        return it->second.statusLabel->getText();
    return {};
}

void SweepPanel::setRowStatus (const juce::String& id, const juce::String& text)
{
    if (auto it = rowWidgets.find (id); it != rowWidgets.end())
        it->second.statusLabel->setText (text, juce::dontSendNotification);
}

void SweepPanel::showRowResults()
{
    for (const auto& row : rowWidgets)
        showRowResult (row.first);
}

void SweepPanel::showRowResult (const juce::String& id)
{
    const auto found = results.results().find (id);
    setRowStatus (id, found != results.results().end() ? SweepResults::rowStatusText (found->second) : juce::String ("Idle"));
}

//==============================================================================
void SweepPanel::refreshResults()
{
    const auto d = results.refresh();

    referenceCombo.clear (juce::dontSendNotification);
    referenceCombo.addItem ("Auto (min delay)", 1);
    for (int i = 0; i < d.referenceItems.size(); ++i)
        referenceCombo.addItem (d.referenceItems[i], i + 2);
    referenceCombo.setSelectedId (d.selectedReferenceItem, juce::dontSendNotification);

    tableModel->rows = d.rows;
    adviceLabel.setText (d.advice, false);
    table.updateContent();
    // The table is as tall as its rows: the list and the advice share what it leaves.
    resized();
    // Rows may have brought the scroll bar: the columns share what it leaves.
    table.getHeader().resizeAllColumnsToFit (table.getVisibleContentWidth());
    table.repaint();
}

void SweepPanel::setCrossoverAdvice (const CrossoverAdvice& advice)
{
    results.setCrossoverAdvice (advice);
    refreshResults();
}

void SweepPanel::resmoothResults()
{
    results.resmoothResults();
}

void SweepPanel::updateCharts()
{
    // Handed over whole, so the magnitude chart works out the range holding them once.
    std::map<juce::String, SweepChart::Curve> magnitudes, phases;
    for (const auto& entry : results.results())
    {
        const auto& id = entry.first; // named references: lambdas cannot capture structured bindings in C++17
        const auto& r = entry.second;
        const auto colour = juce::Colour (results.channelColour (id));
        const auto label = SweepResults::displayName (id);
        const bool visible = r.visible;

        // Bin 0 (0 Hz) has no place on the log axis.
        const double binHz = r.sampleRate * 0.5 / (double) std::max<size_t> (1, r.magnitude.size());
        auto frequencyCurve = [&colour, &label, visible, binHz] (const std::vector<float>& values)
        {
            SweepChart::Curve c { {}, {}, colour, label, visible };
            c.xs.reserve (values.size());
            c.ys.reserve (values.size());
            for (size_t k = 1; k < values.size(); ++k)
            {
                c.xs.push_back ((float) ((double) k * binHz));
                c.ys.push_back (values[k]);
            }
            return c;
        };
        // Each channel about its own passband level, as the response screens show it: a record's
        // 0 dB is its level at 1 kHz, where a subwoofer or a tweeter hardly plays.
        if (! r.magnitude.empty())
            magnitudes[id] = frequencyCurve (passbandNormalised (r.magnitude, r.rawMagnitude, r.sampleRate));
        if (! r.phase.empty())
            phases[id] = frequencyCurve (r.phase);
    }
    frequencyChart->setCurves (magnitudes);
    phaseChart->setCurves (phases);

    updateImpulseChart();
}

void SweepPanel::updateImpulseChart()
{
    impulseChart->clearCurves();

    const float offset = (float) zeroOffsetSlider.getValue();
    float lo = 0.0f, hi = 0.0f;
    bool anyVisible = false;

    for (const auto& [id, r] : results.results())
    {
        if (! r.ir.empty())
        {
            SweepChart::Curve c { {}, r.ir, juce::Colour (results.channelColour (id)), SweepResults::displayName (id), r.visible };
            // The arrival between samples is drawn at the channel's delay.
            const double j = velq::dsp::findPeak (r.ir.data(), (int) r.ir.size()).position;
            const double msPerSample = 1000.0 / r.sampleRate;
            c.xs.resize (r.ir.size());
            for (size_t i = 0; i < r.ir.size(); ++i)
                c.xs[i] = (float) (((double) i - j) * msPerSample + (double) (r.delayMs - offset));
            impulseChart->setCurve (id, c);
        }

        if (r.visible)
        {
            const float t = r.delayMs - offset;
            lo = anyVisible ? std::min (lo, t) : t;
            hi = anyVisible ? std::max (hi, t) : t;
            anyVisible = true;
        }
    }

    if (anyVisible)
        impulseChart->showTimeRange (lo, hi);
}

//==============================================================================
void SweepPanel::rebuildChannelList()
{
    channelList.removeAllChildren();
    channelRows.clear();
    rowWidgets.clear();

    for (const auto& info : SweepResults::channelTable())
    {
        if (enabledChannels.count (info.id) == 0)
            continue;

        const auto id = info.id;
        const auto colour = juce::Colour (results.channelColour (id));
        auto* row = new ChannelRow();
        channelRows.add (row);

        row->swatch.setColour (juce::TextButton::buttonColourId, colour);
        row->swatch.onClick = [this, id, row] { openColourSelector (id, row->swatch); };

        row->name.setText (info.name, juce::dontSendNotification);
        row->name.setColour (juce::Label::textColourId, juce::Colour (nameTextColour));
        row->name.setFont (juce::Font (10.0f));

        row->status.setColour (juce::Label::textColourId, juce::Colour (dimTextColour));
        row->status.setFont (juce::Font (9.0f));

        row->measure.setColour (juce::TextButton::buttonColourId, juce::Colour (measureColour));
        row->measure.setColour (juce::TextButton::buttonOnColourId, juce::Colour (measureColour));
        row->measure.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
        row->measure.setColour (juce::TextButton::textColourOnId, juce::Colours::white);
        row->measure.onClick = [this, id] { startMeasurement (id); };

        row->show.setClickingTogglesState (false);
        row->show.setToggleState (true, juce::dontSendNotification);
        row->show.setColour (juce::TextButton::buttonColourId, juce::Colour (showOffColour));
        row->show.setColour (juce::TextButton::buttonOnColourId, juce::Colour (showOnColour));
        row->show.setColour (juce::TextButton::textColourOffId, colour);
        row->show.onClick = [this, id] { toggleChannelShown (id); };

        for (juce::Component* c : std::initializer_list<juce::Component*> { &row->swatch, &row->name, &row->status,
                                                                             &row->measure, &row->show })
            row->addAndMakeVisible (c);

        rowWidgets[id] = { &row->status, &row->measure, &row->show, &row->swatch };
        showRowResult (id);
        channelList.addAndMakeVisible (row);
    }

    auto addListButton = [this] (const juce::String& text, juce::TextButton& target)
    {
        auto* b = new juce::TextButton (text);
        channelRows.add (b);
        b->onClick = [&target] { target.triggerClick(); };
        channelList.addAndMakeVisible (b);
        return b;
    };
    listAllOn = addListButton ("All ON", allOnButton);
    listAllOff = addListButton ("All OFF", allOffButton);
    // The list's height follows its number of rows.
    resized();
}

void SweepPanel::layoutChannelRows()
{
    // One row under the other as wide as the list, "All ON" / "All OFF" under the last one.
    const int width = std::max (rowWidth, channelViewport.getMaximumVisibleWidth() - 8);
    int y = 4;
    for (auto* c : channelRows)
    {
        if (c == listAllOn || c == listAllOff)
            continue;
        c->setBounds (4, y, width, rowHeight);
        y += rowPitch;
    }
    if (listAllOn != nullptr)
        listAllOn->setBounds (4, y, 72, 22);
    if (listAllOff != nullptr)
        listAllOff->setBounds (80, y, 76, 22);
    channelList.setSize (width + 8, y + 30);
}

std::function<void()> SweepPanel::showManualState()
{
    if (listAllOn == nullptr || channelViewport.getViewArea().contains (listAllOn->getBounds()))
        return {};
    const auto before = channelViewport.getViewPosition();
    channelViewport.setViewPosition (before.x, listAllOn->getBottom() + 4 - channelViewport.getViewHeight());
    return [this, before] { channelViewport.setViewPosition (before); };
}

void SweepPanel::toggleChannelShown (const juce::String& id)
{
    auto it = rowWidgets.find (id);
    if (it == rowWidgets.end())
        return;

    auto* button = it->second.showButton;
    const bool wasOn = button->getToggleState();
    button->setToggleState (! wasOn, juce::dontSendNotification);
    button->setButtonText (wasOn ? "Hide" : "Show");

    auto found = results.results().find (id);
    if (found == results.results().end())
        return;
    found->second.visible = ! wasOn;
    for (auto* chart : { impulseChart.get(), frequencyChart.get(), phaseChart.get() })
        chart->setChannelVisible (id, ! wasOn);
}

void SweepPanel::setAllShown (bool shown)
{
    for (auto& [id, r] : results.results())
    {
        r.visible = shown;
        for (auto* chart : { impulseChart.get(), frequencyChart.get(), phaseChart.get() })
            chart->setChannelVisible (id, shown);
    }
    for (auto& [id, w] : rowWidgets)
        w.showButton->setToggleState (shown, juce::dontSendNotification);
}

void SweepPanel::openColourSelector (const juce::String& id, juce::Component& swatch)
{
    colourEditingChannel = id;
    auto selector = std::make_unique<juce::ColourSelector> (juce::ColourSelector::showColourAtTop
                                                                | juce::ColourSelector::showSliders
                                                                | juce::ColourSelector::showColourspace,
                                                            4, 4);
    selector->setCurrentColour (juce::Colour (results.channelColour (id)), juce::dontSendNotification);
    selector->setSize (260, 300);
    selector->addChangeListener (this);
    openSelector = selector.get();
    juce::CallOutBox::launchAsynchronously (std::move (selector), swatch.getScreenBounds(), nullptr);
}

void SweepPanel::setStatus (const juce::String& text, StatusKind kind)
{
    // The screen's green means a result: progress and stops take its ordinary text colour.
    showStatus (statusLabel, text, kind, juce::Colour (kind == StatusKind::success ? statusTextColour : nameTextColour));
}

void SweepPanel::showLoopbackState()
{
    auto* device = engine.getDeviceManager().getCurrentAudioDevice();
    const bool open = device != nullptr && device->isOpen();
    const auto state = describeLoopback (loopback, open ? setupOf (*device) : DeviceSetup {});
    const bool textChanges = state.text != loopbackLabel.getText();
    showStatus (loopbackLabel, state.text, state.warning ? StatusKind::failure : StatusKind::info,
                juce::Colour (loopbackTextColour));
    if (textChanges && ! getLocalBounds().isEmpty())
        resized();
}

void SweepPanel::dropStaleRefusal()
{
    if (refusal.isEmpty())
        return;
    // A notice that no longer holds goes (and never reaches a picture of the screen).
    const auto now = DeviceOutputs::refusal (engine.getDeviceManager().getCurrentAudioDevice(), refusedOutput,
                                             MessageLanguage::english);
    if (now == refusal)
        return;
    if (statusLabel.getText() == refusal)
        setStatus ({}, StatusKind::info);
    refusal = {};
}

void SweepPanel::visibilityChanged()
{
    if (isShowing())
    {
        showLoopbackState();
        dropStaleRefusal();
    }
}

void SweepPanel::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &engine.getDeviceManager())
    {
        dropStaleRefusal();
        return showLoopbackState();
    }

    auto* selector = dynamic_cast<juce::ColourSelector*> (source);
    if (selector == nullptr || colourEditingChannel.isEmpty())
        return;

    const auto colour = selector->getCurrentColour().withAlpha ((juce::uint8) 0xff);
    results.setUserColour (colourEditingChannel, colour.getARGB());
    if (auto it = rowWidgets.find (colourEditingChannel); it != rowWidgets.end())
    {
        it->second.swatch->setColour (juce::TextButton::buttonColourId, colour);
        it->second.showButton->setColour (juce::TextButton::textColourOffId, colour);
    }
    updateCharts();
    refreshResults();
}

//==============================================================================
void SweepPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (screenColour));
    const auto list = channelViewport.getBounds();
    g.setColour (juce::Colour (0xff3a3a3c));
    g.fillRect (list.getX(), list.getY() - 3, list.getWidth(), 1);
}

void SweepPanel::resized()
{
    auto area = getLocalBounds().reduced (4);

    auto top = area.removeFromTop (28);
    auto take = [&top] (int width) { return top.removeFromLeft (std::min (width, top.getWidth())); };
    resetButton.setBounds (take (60).reduced (1));
    take (4);
    calibrateButton.setBounds (take (120).reduced (1));
    take (8);
    sweepLengthCombo.setBounds (take (80).reduced (1));
    smoothingCombo.setBounds (take (90).reduced (1));
    take (4);
    outputCombo.setBounds (take (80).reduced (1));
    take (8);
    zeroOffsetLabel.setBounds (take (80).reduced (1));
    zeroOffsetSlider.setBounds (take (120).reduced (1));
    autoOffsetButton.setBounds (take (50).reduced (1));
    zeroButton.setBounds (take (30).reduced (1));

    area.removeFromTop (2);
    auto labels = area.removeFromTop (18);
    // The status gets what the two others leave, and the measuring line's place while no
    // measurement runs, so a failure's advice reads whole.
    const int side = std::min (240, labels.getWidth() / 4);
    // A calibration that is not used says why: the label takes what that needs, up to half the row.
    const int loopbackNeeds = loopbackLabel.getFont().getStringWidth (loopbackLabel.getText()) + 12;
    loopbackLabel.setBounds (labels.removeFromRight (juce::jlimit (side, std::max (side, labels.getWidth() / 2), loopbackNeeds)));
    measuringLabel.setBounds (measuringLabel.getText().isEmpty() ? juce::Rectangle<int>() : labels.removeFromRight (side));
    statusLabel.setBounds (labels);

    area.removeFromTop (2);
    // Wide enough for every column of the table, at least 270 px (a channel's name, a delay with
    // its mark); the list, combo, table and advice stack in it.
    auto left = area.removeFromLeft (juce::jlimit (270, 340, area.getWidth() * 28 / 100));
    // Kept apart from the status line, with a rule between, so a scrolled row never reads as
    // part of the status.
    left.removeFromTop (4);
    // Four channels at least in the list; the table as tall as a row per channel (eight, then
    // it scrolls); the advice a few lines at least. Room left goes to the list, up to all its
    // rows. Sized by the channels (results of channels since switched off excepted), so
    // nothing moves while the channels' results come in.
    const int fourRows = 4 + 3 * rowPitch + rowHeight;
    const int listContent = 4 + (int) rowWidgets.size() * rowPitch + 30;
    const int tableRows = std::max ((int) rowWidgets.size(), (int) getTableRows().size());
    const int tableNeeds = table.getHeaderHeight() + table.getRowHeight() * juce::jlimit (1, 8, tableRows);
    // Five lines of advice at least (one per channel to enter, the furthest one's line): the
    // list and the table scroll before it shrinks, also with AUTO's step bar taking its height.
    const int adviceLeast = (int) std::ceil (adviceLabel.getFont().getHeight() * 5.0f) + 2 * adviceLabel.getTopIndent();
    constexpr int comboAndGaps = 4 + 24 + 4, adviceGap = 2;
    const int listHeight = std::min (listContent, std::max (fourRows, left.getHeight() - comboAndGaps - tableNeeds - adviceLeast));
    channelViewport.setBounds (left.removeFromTop (std::min (listHeight, left.getHeight())));
    layoutChannelRows();
    left.removeFromTop (std::min (4, left.getHeight()));
    referenceCombo.setBounds (left.removeFromTop (std::min (24, left.getHeight())));
    const int tableHeight = std::min (tableNeeds, std::max (table.getHeaderHeight() + table.getRowHeight(), left.getHeight() - adviceGap - adviceLeast));
    table.setBounds (left.removeFromTop (std::min (tableHeight, left.getHeight())));
    left.removeFromTop (std::min (adviceGap, left.getHeight()));
    adviceLabel.setBounds (left);

    area.removeFromLeft (4);
    const int third = (area.getHeight() - 4) / 3;
    impulseChart->setBounds (area.removeFromTop (third));
    area.removeFromTop (2);
    frequencyChart->setBounds (area.removeFromTop (third));
    area.removeFromTop (2);
    phaseChart->setBounds (area);
}

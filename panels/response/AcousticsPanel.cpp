/*
 * Drives the acoustics screen. The audio callback plays pink noise on every output and feeds that
 * noise, together with input 0, to the panel's own transfer-function engine. A 66 ms timer on the
 * message thread passes each newly published result to the analysis, then shows the figures, the
 * decay chart and the band strip. toggleStart configures and resets the engine, saves what the
 * screen showed into earlier, restarts the analysis, and only then registers the audio callback.
 * deactivate undoes this, and when the run has not yet given a response it restores the saved
 * figures. The level is written by the slider and read by the audio callback through an atomic.
 */
#include "panels/response/AcousticsPanel.h"

#include "core/NumberText.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace
{
constexpr const char* hintText = "Capturing a long pink-noise IR takes a few seconds -- decay/STI figures settle in gradually.";
constexpr juce::uint32 hintColour = 0xff6e6e76, measuringColour = 0xff0a84ff;
// Post-peak window choices in ms, indexed by the capture box id less one; configureEngine may
// shorten the chosen one so it fits the FFT frame.
constexpr int captureLengthsMs[] = { 200, 500, 1000, 1500, 2000, 2700 };

struct LineStyle
{
    juce::uint32 colour;
    const char* label;
};
// Colour and chart label of the EDT, T20 and T30 lines, in the index order 0, 1, 2 that updateLine
// and showUpdate use.
constexpr LineStyle lineStyles[] = { { 0xffbf5af2, "EDT" }, { 0xffffd60a, "T20" }, { 0xffff9f0a, "T30" } };

// The name followed by the reason text from BandRTStrip::limitText, or by "--" when the limit has
// no text, as for DecayLimit::none.
juce::String limitedText (const char* name, DecayLimit limit)
{
    const auto why = BandRTStrip::limitText (limit);
    return juce::String (name) + (why.isEmpty() ? juce::String ("--") : why);
}

juce::String decayText (const char* name, const DecayFit& fit)
{
    if (fit.valid)
        return juce::String (name) + formatDecimals (fit.timeMs / 1000.0, 2) + " s";
    return limitedText (name, fit.limit);
}

// A figure read from the decaying energy, or why it is not available.
juce::String energyText (const char* name, DecayLimit limit, const juce::String& value)
{
    // The value is shown only when nothing limited the reading; otherwise it is dropped in favour
    // of the limit's reason.
    return limit == DecayLimit::none ? juce::String (name) + value : limitedText (name, limit);
}

// "3 of 15 s": whole seconds, the first rounded down and never past the second.
juce::String secondsText (double seconds, double totalSeconds)
{
    // Example: 3.7 of 14.2 s gives total ceil(14.2) = 15 and done floor(3.7) = 3, so "3 of 15 s";
    // a total under one second still reads 1, and done is clamped to 0..total.
    const int total = std::max (1, (int) std::ceil (totalSeconds));
    const int done = juce::jlimit (0, total, (int) std::floor (seconds));
    return juce::String (done) + " of " + juce::String (total) + " s";
}
} // namespace

AcousticsPanel::AcousticsPanel (AudioEngine& e)
    : engine (e)
{
    // Each panel starts from a different noise sequence; setNoiseSeed replaces this seed for a
    // repeatable run.
    random.setSeedRandomly();
    tfEngine = std::make_unique<TransferFunctionEngine>();
    decayChart = std::make_unique<DecayChart>();
    bandStrip = std::make_unique<BandRTStrip>();

    // Ids 1..6 show Power:12 to Power:17; configureEngine reads the FFT order back as id + 11, so
    // the two places must change together.
    for (int id = 1; id <= 6; ++id)
        powerBox.addItem ("Power:" + juce::String (id + 11), id);
    // Id 5 is order 16, whose 65536-sample frames make the first response slow to arrive.
    powerBox.setSelectedId (5, juce::dontSendNotification);
    powerBox.onChange = [this] { configureEngine(); };

    for (int id = 1; id <= 6; ++id)
        captureBox.addItem (juce::String (captureLengthsMs[id - 1]) + "ms", id);
    // Id 4 is the 1500 ms entry of captureLengthsMs.
    captureBox.setSelectedId (4, juce::dontSendNotification);
    captureBox.onChange = [this] { configureEngine(); };

    levelSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    levelSlider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    levelSlider.setRange (5.0, 100.0, 1.0);
    levelSlider.setValue (40.0, juce::sendNotificationAsync);
    levelSlider.onValueChange = [this]
    {
        const double v = levelSlider.getValue();
        // The gain follows the square of the slider fraction: a setting of 40 gives 0.4 x 0.4 =
        // 0.16.
        level.store ((float) ((v / 100.0) * (v / 100.0)));
        levelLabel.setText (juce::String ((int) v) + "%", juce::dontSendNotification);
    };

    levelLabel.setText ("40%", juce::dontSendNotification);
    levelLabel.setColour (juce::Label::textColourId, juce::Colour (0xff9a9aa2));
    // Matches the squared default of 40 %, so the gain is right before the asynchronous value
    // notification runs.
    level.store (0.16f);

    styleStartStopButton (startButton);
    startButton.onClick = [this] { toggleStart(); };

    showHint (hintText, StatusKind::info, hintColour);

    const std::pair<juce::Label*, const char*> figures[] = {
        { &edtLabel, "EDT: --" }, { &t20Label, "T20: --" }, { &t30Label, "T30: --" }, { &c50Label, "C50: --" },
        { &c80Label, "C80: --" }, { &d50Label, "D50: --" }, { &tsLabel, "Ts: --" }, { &stiLabel, "STI (approx.): --" }
    };
    for (auto& [label, text] : figures)
    {
        label->setText (text, juce::dontSendNotification);
        label->setColour (juce::Label::textColourId, juce::Colour (0xffffffff));
        label->setFont (juce::Font (14.0f, juce::Font::bold));
    }

    for (auto* c : std::initializer_list<juce::Component*> { &powerBox, &captureBox, &startButton, &levelSlider,
                                                             &levelLabel, &hintLabel, &edtLabel, &t20Label,
                                                             &t30Label, &c50Label, &c80Label, &d50Label, &tsLabel,
                                                             &stiLabel, decayChart.get(), bandStrip.get() })
        addAndMakeVisible (c);

    // Builds the engine parameters from the box defaults at the default sample rate;
    // audioDeviceAboutToStart runs this again once the device rate is known.
    configureEngine();
}

AcousticsPanel::~AcousticsPanel()
{
    deactivate();
}

//==============================================================================
void AcousticsPanel::configureEngine()
{
    if (tfEngine == nullptr)
        return;

    const int order = powerBox.getSelectedId() + 11;
    const int requested = captureLengthsMs[juce::jlimit (1, 6, captureBox.getSelectedId()) - 1];
    // Frame length in ms: at order 16 and 48 kHz, 65536 x 1000 / 48000 = 1365.3 ms.
    const double windowMs = std::pow (2.0, order) * 1000.0 / std::max (sampleRate.load(), 1.0);
    // The post-peak window stays within 85 % of the frame less 20 ms, and never under 20 ms; the
    // request is then clamped to [min(longest, 50), longest]. Example: a 1365.3 ms frame gives
    // longest 1140.5 ms, so the default 1500 ms request becomes 1140.5 ms.
    const double longest = std::max (windowMs * 0.85 - 20.0, 20.0);
    const double postMs = juce::jlimit (std::min (longest, 50.0), longest, (double) requested);

    engineParams.fftOrder = order;
    engineParams.alpha = 0.92f;
    engineParams.minFrames = 20;
    engineParams.preMs = 20.0f;
    engineParams.postMs = (float) postMs;
    engineParams.window = 0;
    // The engine receives the whole set at once; the panel keeps its own copy for secondsToFirst
    // and for the postMs handed to analyse.
    tfEngine->params = engineParams;
}

void AcousticsPanel::toggleStart()
{
    if (running)
        return deactivate();

    // Reconfigured before the reset, so the new run's frames use the current boxes and sample
    // rate.
    configureEngine();
    if (tfEngine != nullptr)
    {
        tfEngine->reset();
        tfEngine->captureEnabled = true;
    }
    // The earlier run's figures are not this run's: none shows until its own arrive. A stop
    // before then shows them again.
    earlier = { analysis, shownUpdate, bandStrip->bands, shownRun };
    // Each run gets a new number, so the session can tell this run's figures apart from the
    // earlier ones kept in earlier.run.
    shownRun = ++runsStarted;
    analysis.restart();
    clearFigures();
    // The callback is added only after the engine and analysis are reset, so the first pushed
    // samples reach the fresh run.
    engine.getDeviceManager().addAudioCallback (this);
    running = true;
    awaitingFirst = true;
    showMeasuring();
    showStartStopState (startButton, true);
    // About 15 ticks a second; each tick either takes a published response or refreshes the
    // seconds count.
    startTimer (66);
}

std::function<void()> AcousticsPanel::showManualState()
{
    // The manual shows the button that starts the measurement.
    return showStoppedLookWhileRunning (startButton, running);
}

void AcousticsPanel::deactivate()
{
    // A second call, such as the destructor's after a stop, does nothing.
    if (! running)
        return;

    running = false;
    showStartStopState (startButton, false);
    if (tfEngine != nullptr)
        tfEngine->captureEnabled = false;
    engine.getDeviceManager().removeAudioCallback (this);
    stopTimer();
    // std::exchange clears awaitingFirst and returns whether the run was still waiting; a run that
    // already gave a response keeps its own figures and hint.
    if (! std::exchange (awaitingFirst, false))
        return;

    // Stopped before its first response: the earlier figures again, and no count left standing.
    const auto [seconds, total] = secondsToFirst();
    // Copying the analysis back restores the earlier figures, held STI and result count, so
    // results() and keptResults() agree again.
    analysis = earlier.analysis;
    shownRun = earlier.run;
    // A saved update exists only if the earlier run showed figures; otherwise the cleared "--"
    // figures stay.
    if (earlier.update.has_value())
    {
        showUpdate (*earlier.update);
        bandStrip->bands = earlier.bands;
        bandStrip->repaint();
    }
    showHint ("Stopped at " + secondsText (seconds, total) + ", before the first response -- "
                  + (earlier.update.has_value() ? "the earlier figures stay" : "no figures measured"),
              StatusKind::info, hintColour);
}

juce::String AcousticsPanel::stopNote() const
{
    // Empty unless a run is still waiting for its first response; then it picks one of two texts,
    // depending on whether earlier figures exist to be saved instead.
    if (! running || ! awaitingFirst)
        return {};
    return juce::String::fromUTF8 (earlier.update.has_value()
                                       ? "실내 음향 측정을 첫 결과 전에 멈췄습니다 — 저장에는 그 전의 실내 음향 측정 결과가 들어갑니다."
                                       : "실내 음향 측정을 첫 결과 전에 멈췄습니다 — 실내 음향 측정 결과는 없습니다.");
}

//==============================================================================
void AcousticsPanel::timerCallback()
{
    if (tfEngine == nullptr)
        return;
    if (! tfEngine->hasNewResults())
    {
        if (awaitingFirst)
            showMeasuring();
        return;
    }
    // Any published result ends the wait, even a no-signal one, so a later stop keeps this run's
    // state.
    awaitingFirst = false;

    TransferFunctionEngine::Results r;
    tfEngine->getResults (r);
    // postMs is passed so the fits stop before the stretch of the response that the engine fades
    // out.
    const auto update = analysis.analyse (r, engineParams.postMs.load());
    // Kind none leaves the screen exactly as it was.
    if (update.kind == AcousticsUpdate::Kind::noSignal)
        showNoSignal();
    else if (update.kind == AcousticsUpdate::Kind::analysed)
        showUpdate (update);
}

juce::String AcousticsPanel::measuringText (double seconds, double totalSeconds)
{
    return "Measuring... " + secondsText (seconds, totalSeconds);
}

std::pair<double, double> AcousticsPanel::secondsToFirst() const
{
    // Guards against a zero rate before the device has reported one.
    const double rate = std::max (sampleRate.load(), 1.0);
    const auto needed = TransferFunctionEngine::samplesToFirstResult (engineParams.fftOrder.load(),
                                                                      engineParams.minFrames.load(), rate);
    // Without an engine, the run counts as 0 seconds toward the needed total.
    return { tfEngine != nullptr ? tfEngine->getSamplesSinceReset() / rate : 0.0, (double) needed / rate };
}

void AcousticsPanel::showHint (const juce::String& text, StatusKind kind, juce::uint32 usualColour)
{
    showStatus (hintLabel, text, kind, juce::Colour (usualColour));
}

void AcousticsPanel::showMeasuring()
{
    // The first response needs many long frames (15 s at the default power): say how far it is.
    if (tfEngine == nullptr)
        return;
    const auto [seconds, total] = secondsToFirst();
    showHint (measuringText (seconds, total), StatusKind::info, measuringColour);
}

void AcousticsPanel::showNoSignal()
{
    // Also clears the figures, in step with the analysis, which forgets its record on a no-signal
    // response.
    showHint (noSignalText, StatusKind::failure, hintColour);
    clearFigures();
}

void AcousticsPanel::clearFigures()
{
    shownUpdate.reset();
    // Keeps each label's prefix up to and including the colon, so "T20: 1.23 s" becomes "T20: --".
    for (auto* label : { &edtLabel, &t20Label, &t30Label, &c50Label, &c80Label, &d50Label, &tsLabel })
        label->setText (label->getText().upToFirstOccurrenceOf (":", true, false) + " --", juce::dontSendNotification);
    stiLabel.setText ("STI (approx.): --", juce::dontSendNotification);
    // Relaid out because the text widths changed.
    layoutFigures();
    decayChart->setCurve ({}, sampleRate.load());
    for (int i = 0; i < 3; ++i)
        updateLine (i, {});
    bandStrip->bands.clear();
    bandStrip->repaint();
}

void AcousticsPanel::showUpdate (const AcousticsUpdate& u)
{
    // Kept so that a later run can save it and restore it if that run stops before its first
    // response.
    shownUpdate = u;
    showHint (hintText, StatusKind::info, hintColour);

    // Only the first response and every bandInterval-th one carry bands; in between, the strip
    // keeps the last computed ones.
    if (u.bandsComputed)
    {
        bandStrip->bands = u.bands;
        bandStrip->repaint();
    }

    decayChart->setCurve (u.curve, u.sampleRate);
    updateLine (0, u.edt);
    updateLine (1, u.t20);
    updateLine (2, u.t30);

    // The STI comes from the analysis's held value rather than from the update, because it is
    // recomputed only along with the bands.
    const auto& sti = analysis.getHeldSti();
    edtLabel.setText (decayText ("EDT: ", u.edt), juce::dontSendNotification);
    t20Label.setText (decayText ("T20: ", u.t20), juce::dontSendNotification);
    t30Label.setText (decayText ("T30: ", u.t30), juce::dontSendNotification);
    const auto& c = u.clarity;
    c50Label.setText (energyText ("C50: ", c.limit50, formatDecimals (c.c50Db, 1) + " dB"), juce::dontSendNotification);
    c80Label.setText (energyText ("C80: ", c.limit80, formatDecimals (c.c80Db, 1) + " dB"), juce::dontSendNotification);
    // D50 shares C50's limit.
    d50Label.setText (energyText ("D50: ", c.limit50, juce::String ((double) c.d50Pct, 0) + " %"), juce::dontSendNotification);
    tsLabel.setText (energyText ("Ts: ", c.tsLimit, formatDecimals (c.tsMs, 1) + " ms"), juce::dontSendNotification);
    // An index that could not be read says so, rather than 0.00.
    const juce::String rating (sti.rating);
    stiLabel.setText (energyText ("STI (approx.): ", sti.limit,
                                  rating == "N/A" ? rating : formatDecimals (sti.sti, 2) + " - " + rating),
                      juce::dontSendNotification);
    layoutFigures();
}

void AcousticsPanel::updateLine (int index, const DecayFit& fit)
{
    DecayChart::Line line;
    // An invalid fit hides the line; a valid one ends at -60 dB at the fit's time, so T20 = 850 ms
    // ends at (850 ms, -60 dB).
    line.visible = fit.valid;
    if (fit.valid)
    {
        line.endMs = fit.timeMs;
        line.endDb = -60.0f;
    }
    line.colour = juce::Colour (lineStyles[index].colour);
    line.label = lineStyles[index].label;
    decayChart->setLine (index, line);
}

juce::StringArray AcousticsPanel::getFigureTexts() const
{
    juce::StringArray texts;
    // Same order as the figure row: EDT, T20, T30, C50, C80, D50, Ts, STI.
    for (auto* label : { &edtLabel, &t20Label, &t30Label, &c50Label, &c80Label, &d50Label, &tsLabel, &stiLabel })
        texts.add (label->getText());
    return texts;
}

//==============================================================================
void AcousticsPanel::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    // Runs before the device streams, so the buffer is sized and the engine's rate set before the
    // first audio callback.
    sampleRate.store (device->getCurrentSampleRate());
    if (tfEngine != nullptr)
        tfEngine->sampleRate = device->getCurrentSampleRate();
    // At least 1024 samples even for smaller device buffers; longer blocks are split up in the
    // callback.
    noiseBuffer.assign ((size_t) std::max (device->getCurrentBufferSizeSamples(), 1024), 0.0f);
    // The frame length in ms depends on the rate, so the post-peak window is recomputed.
    configureEngine();
}

void AcousticsPanel::audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs,
                                                       float* const* outputs, int numOutputs, int numSamples,
                                                       const juce::AudioIODeviceCallbackContext&)
{
    // A block longer than the buffer sized at start is done in pieces: the audio thread
    // allocates nothing.
    const int chunk = (int) noiseBuffer.size();
    // Until audioDeviceAboutToStart has sized the buffer, outputs are silenced and nothing is
    // measured.
    if (chunk == 0)
    {
        for (int c = 0; c < numOutputs; ++c)
            if (outputs[c] != nullptr)
                std::fill (outputs[c], outputs[c] + numSamples, 0.0f);
        return;
    }

    const float gain = level.load();
    // Without input 0 the noise still plays, but nothing is pushed to the engine.
    const bool measure = numInputs > 0 && inputs[0] != nullptr && tfEngine != nullptr;
    // Example: a 1500-sample block with a 1024-sample buffer is handled as 1024 and then 476
    // samples, with random and pinkState passed to every piece.
    for (int start = 0; start < numSamples; start += chunk)
    {
        const int n = std::min (chunk, numSamples - start);
        renderPinkNoise (random, pinkState, noiseBuffer.data(), n, gain);
        for (int c = 0; c < numOutputs; ++c)
            if (outputs[c] != nullptr)
                std::copy (noiseBuffer.begin(), noiseBuffer.begin() + n, outputs[c] + start);
        if (measure)
            tfEngine->pushSamples (noiseBuffer.data(), inputs[0] + start, n);
    }
}

//==============================================================================
void AcousticsPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff000000));
}

void AcousticsPanel::resized()
{
    auto area = getLocalBounds().reduced (6);

    // The top row gives the controls fixed widths and hands whatever remains to the hint.
    auto top = area.removeFromTop (38);
    const std::pair<juce::Component*, int> cells[] = { { &startButton, 80 }, { &levelSlider, 90 }, { &levelLabel, 38 },
                                                       { &powerBox, 90 }, { &captureBox, 90 } };
    for (auto& [component, width] : cells)
        component->setBounds (top.removeFromLeft (width).reduced (2));
    hintLabel.setBounds (top.reduced (2));

    area.removeFromTop (4);
    figureRow = area.removeFromTop (26);
    layoutFigures();

    area.removeFromTop (4);
    // The band strip takes 74 px at the bottom; the decay chart gets everything left between it
    // and the figure row.
    bandStrip->setBounds (area.removeFromBottom (74));
    area.removeFromBottom (4);
    decayChart->setBounds (area);
}

void AcousticsPanel::layoutFigures()
{
    // Equal cells would squeeze the STI and its rating into an eighth of the row.
    const std::array<juce::Label*, 8> figures { &edtLabel, &t20Label, &t30Label, &c50Label, &c80Label, &d50Label, &tsLabel, &stiLabel };
    std::array<float, 8> need {};
    float total = 0.0f;
    for (size_t i = 0; i < figures.size(); ++i)
    {
        // Each figure asks for its text width plus 12 px of padding.
        need[i] = figures[i]->getFont().getStringWidthFloat (figures[i]->getText()) + 12.0f;
        total += need[i];
    }
    auto row = figureRow;
    // Every width is scaled by the row width over the total need, so the cells fill the row
    // whether the texts are wider or narrower than it.
    const float share = (float) row.getWidth() / std::max (total, 1.0f);
    for (size_t i = 0; i < figures.size(); ++i)
    {
        // The last figure takes whatever remains, which absorbs the rounding of the others.
        const int width = i + 1 == figures.size() ? row.getWidth() : juce::roundToInt (need[i] * share);
        figures[i]->setBounds (row.removeFromLeft (width).reduced (2));
    }
}

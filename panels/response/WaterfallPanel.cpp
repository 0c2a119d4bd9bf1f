/*
 * Runs the waterfall screen. It keeps one impulse response with its magnitude and phase, draws the
 * magnitude on a spectrum display and the phase on a strip, and turns the impulse into a spectral
 * decay map using the step and span chosen in two combo boxes. Data arrives as a list of measured
 * channels (setChannels, refresh through getChannels, or selectChannel from the channel box) or as
 * an unnamed response (setImpulseResponse). Both paths store through load, which redraws the upper
 * charts, and then rebuild the map and status through recompute. An empty channel list instead
 * clears everything and shows its reason. channelId and channelName stay empty for an unnamed
 * response.
 */
#include "panels/response/WaterfallPanel.h"

#include "core/NumberText.h"
#include "panels/response/SpectralDecay.h"

#include <cmath>

namespace
{
// These are indexed by combo-box id minus one, so ids 1..4 match these entries.
constexpr float stepsMs[] = { 5.0f, 10.0f, 20.0f, 50.0f };
constexpr float spansMs[] = { 200.0f, 500.0f, 1000.0f, 2000.0f };

float choice (const juce::ComboBox& box, const float (&values)[4])
{
    // The id is clamped to 1..4, so a box with nothing selected (id 0) reads as the first entry,
    // for example 5 ms.
    return values[juce::jlimit (1, 4, box.getSelectedId()) - 1];
}

// The magnitude chart's usual range about the channel's passband level; the bottom goes lower,
// in 10 dB steps down to its floor, to hold a stop band that lies deeper.
constexpr float magnitudeTopDb = 10.0f, magnitudeBottomDb = -60.0f, magnitudeFloorDb = -100.0f;

// Only bins from 20 Hz to 20 kHz with finite levels are counted, and bin k lies at k * rate / 2n;
// bin 0 is skipped. Because the search starts at -60, the result is always between -100 and -70.
// For example, a lowest level of -83 dB gives floor(-8.5) * 10 = -90.
float bottomHolding (const std::vector<float>& levelsDb, double sampleRate)
{
    float lowest = magnitudeBottomDb;
    const auto n = levelsDb.size();
    for (size_t k = 1; k < n; ++k)
    {
        const double hz = (double) k * sampleRate / (2.0 * (double) n);
        if (hz >= 20.0 && hz <= 20000.0 && std::isfinite (levelsDb[k]))
            lowest = std::min (lowest, levelsDb[k]);
    }
    return std::max (magnitudeFloorDb, 10.0f * std::floor ((lowest - 2.0f) / 10.0f));
}
} // namespace

WaterfallPanel::WaterfallPanel (AudioEngine& e)
    : engine (e)
{
    // The engine is stored but used nowhere in this panel.
    juce::ignoreUnused (engine);
    waterfall = std::make_unique<WaterfallDisplay>();
    display = std::make_unique<SpectrumDisplay>();
    display->sampleRate = 48000.0;
    display->fftSize = 16384;
    // This range holds until a response is loaded.
    display->setDbRange (magnitudeBottomDb, magnitudeTopDb);
    phaseStrip = std::make_unique<PhaseCoherenceStrip>();
    phaseStrip->setShowCoherence (false);

    for (int id = 1; id <= 4; ++id)
    {
        stepBox.addItem (juce::String ((int) stepsMs[id - 1]) + " ms", id);
        spanBox.addItem (juce::String ((int) spansMs[id - 1]) + " ms", id);
    }
    // The defaults are the second entries: a 10 ms step and a 500 ms span.
    stepBox.setSelectedId (2, juce::dontSendNotification);
    spanBox.setSelectedId (2, juce::dontSendNotification);

    refreshButton.onClick = [this] { refresh(); };
    channelBox.setTextWhenNothingSelected ("(no channel)");
    channelBox.setTooltip ("Which measured channel to show");
    // Combo ids are index + 1, so an empty selection gives -1, which selectChannel ignores.
    channelBox.onChange = [this] { selectChannel (channelBox.getSelectedId() - 1); };
    setStatus ("Load IR from Time Alignment panel", StatusKind::info);

    for (auto* c : std::initializer_list<juce::Component*> { waterfall.get(), display.get(), phaseStrip.get(), &stepBox,
                                                             &spanBox, &channelBox, &statusLabel, &refreshButton })
        addAndMakeVisible (c);
}

WaterfallPanel::~WaterfallPanel() = default;

void WaterfallPanel::setChannels (std::vector<MeasuredChannel> list, const juce::String& selectId,
                                  const juce::String& reasonWhenEmpty)
{
    channels = std::move (list);
    // A negative result means there is no channel to show.
    const int shown = fillChannelBox (channelBox, channels, selectId, channelId);
    if (shown >= 0)
        return selectChannel (shown);
    // Nothing left to show: no stale decay stays behind under the reason.
    channelId.clear();
    channelName.clear();
    // An empty load clears the magnitude trace and the phase strip, while the last sample rate is
    // kept.
    load ({}, sampleRate, {}, {}, {});
    // The map is cleared here rather than through recompute, whose own status would overwrite the
    // reason.
    waterfall->setData ({}, {}, choice (stepBox, stepsMs));
    setStatus (reasonWhenEmpty, StatusKind::info);
}

void WaterfallPanel::selectChannel (int index)
{
    // An out-of-range index, including -1, leaves everything as it was.
    if (index < 0 || index >= (int) channels.size())
        return;
    const auto& c = channels[(size_t) index];
    load (c.impulse, c.sampleRate, c.magnitudeDb, c.phaseDeg, c.unsmoothed());
    channelId = c.id;
    channelName = c.name;
    // Set without notification so the box's onChange does not call selectChannel again.
    channelBox.setSelectedId (index + 1, juce::dontSendNotification);
    recompute();
}

void WaterfallPanel::refresh()
{
    // Without a fetch function, this only rebuilds the map from the stored response with the
    // current step and span.
    if (! getChannels)
        return recompute();
    const auto list = getChannels();
    if (list.empty())
        return setChannels ({}, {}, "No IR data. Run Time Alignment first.");
    // An empty selectId keeps the channel shown before if it is still listed.
    setChannels (list, {});
}

void WaterfallPanel::setImpulseResponse (const std::vector<float>& newImpulse, double rate,
                                         const std::vector<float>& newMagnitudeDb, const std::vector<float>& newPhaseDeg)
{
    channelId.clear();
    channelName.clear();
    // The given magnitude also serves as the unsmoothed curve for the passband normalisation.
    load (newImpulse, rate, newMagnitudeDb, newPhaseDeg, newMagnitudeDb);
    recompute();
}

void WaterfallPanel::load (const std::vector<float>& newImpulse, double rate, const std::vector<float>& newMagnitudeDb,
                           const std::vector<float>& newPhaseDeg, const std::vector<float>& unsmoothedDb)
{
    impulse = newImpulse;
    sampleRate = rate;
    magnitudeDb = newMagnitudeDb;
    phaseDeg = newPhaseDeg;

    // Per-bin curves are drawn at i * rate / 2n, n their own length: the magnitude lies at
    // its true frequencies whatever transform length the sender used.
    // A record without a magnitude clears the trace: no other response stays beside it.
    display->sampleRate = sampleRate;
    if (! magnitudeDb.empty())
        display->fftSize = 2 * ((int) magnitudeDb.size() - 1);
    const auto shown = passbandNormalised (magnitudeDb, unsmoothedDb, sampleRate);
    // Both dB limits are derived from the curve actually drawn, so a deep stop band or a high peak
    // stays within view.
    display->setDbRange (bottomHolding (shown, sampleRate), ChartStyle::dbTopHolding (shown, magnitudeTopDb));
    display->setTrace (0, shown, juce::Colour (0xff64d2ff), "Freq Response", false, false);
    // With no phase, the strip is cleared rather than left showing an earlier response.
    if (phaseDeg.empty())
        phaseStrip->clear();
    else
        phaseStrip->setData (phaseDeg, {}, sampleRate);
}

void WaterfallPanel::recompute()
{
    if (impulse.empty())
    {
        // No decay of an earlier response may stay on view beside this.
        waterfall->setData ({}, {}, choice (stepBox, stepsMs));
        if (channelName.isEmpty())
            return setStatus ("No IR data. Run Time Alignment first.", StatusKind::info);
        // A record without its impulse response comes from a file that lacks it.
        return setStatus ("The record of " + channelName + " holds no impulse response (the loaded file lacks it):"
                          " measure the channel again on Time Alignment",
                          StatusKind::failure);
    }

    const float step = choice (stepBox, stepsMs);
    const float span = choice (spanBox, spansMs);
    const auto decay = computeSpectralDecay (impulse, sampleRate, step, span);
    // A silent or too-short impulse gives no map; the failure status names the minimum sample
    // count.
    if (! decay.hasSignal)
    {
        waterfall->showNoSignal();
        return setStatus ("No signal in the impulse response (silent or shorter than "
                              + juce::String (SpectralDecay::minSamples) + " samples)",
                          StatusKind::failure);
    }

    // stepMs is passed so the row labels read row * step milliseconds.
    waterfall->setData (decay.slices, decay.frequencies, step);
    setStatus (countOf ((juce::int64) decay.slices.size(), "slice") + "  |  " + juce::String ((double) step, 0)
                   + " ms/slice  |  " + juce::String (decay.windowLength) + "-pt window ("
                   + juce::String ((double) decay.minHz, 0) + " Hz min)"
                   + (channelName.isEmpty() ? juce::String() : "  |  " + channelName),
               StatusKind::success);
}

void WaterfallPanel::setStatus (const juce::String& text, StatusKind kind)
{
    showStatus (statusLabel, text, kind, juce::Colour (0xff6e6e76));
}

void WaterfallPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff000000));
}

void WaterfallPanel::resized()
{
    auto area = getLocalBounds().reduced (6);
    auto top = area.removeFromTop (38);
    refreshButton.setBounds (top.removeFromLeft (90).reduced (2));
    stepBox.setBounds (top.removeFromLeft (90).reduced (2));
    spanBox.setBounds (top.removeFromLeft (90).reduced (2));
    // The channel box takes up to 150 px, less when the row is narrow, and the status label gets
    // the rest.
    channelBox.setBounds (top.removeFromLeft (std::min (150, top.getWidth())).reduced (2));
    statusLabel.setBounds (top.reduced (2));

    area.removeFromTop (4);
    // The display takes 34% of the remaining height, the phase strip 34% of what is left, and the
    // waterfall the remainder. For example, 604 px gives 204, 133 and 255 px after the 4 px gaps.
    display->setBounds (area.removeFromTop ((int) (area.getHeight() * 0.34)));
    area.removeFromTop (4);
    // The phase over the same stretch of the frequency axis as the magnitude above it.
    phaseStrip->setBounds (PhaseCoherenceStrip::boundsWithPanelsAt (area.removeFromTop ((int) (area.getHeight() * 0.34)), *display));
    area.removeFromTop (4);
    waterfall->setBounds (area);
}

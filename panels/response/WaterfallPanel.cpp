#include "panels/response/WaterfallPanel.h"

#include "panels/response/SpectralDecay.h"

namespace
{
constexpr float stepsMs[] = { 5.0f, 10.0f, 20.0f, 50.0f };
constexpr float spansMs[] = { 200.0f, 500.0f, 1000.0f, 2000.0f };

float choice (const juce::ComboBox& box, const float (&values)[4])
{
    return values[juce::jlimit (1, 4, box.getSelectedId()) - 1];
}
} // namespace

WaterfallPanel::WaterfallPanel (AudioEngine& e)
    : engine (e)
{
    juce::ignoreUnused (engine);
    waterfall = std::make_unique<WaterfallDisplay>();
    display = std::make_unique<SpectrumDisplay>();
    display->sampleRate = 48000.0;
    display->fftSize = 16384;
    display->setDbRange (-60.0f, 10.0f);
    phaseStrip = std::make_unique<PhaseCoherenceStrip>();
    phaseStrip->setShowCoherence (false);

    for (int id = 1; id <= 4; ++id)
    {
        stepBox.addItem (juce::String ((int) stepsMs[id - 1]) + " ms", id);
        spanBox.addItem (juce::String ((int) spansMs[id - 1]) + " ms", id);
    }
    stepBox.setSelectedId (2, juce::dontSendNotification);
    spanBox.setSelectedId (2, juce::dontSendNotification);

    refreshButton.onClick = [this] { recompute(); };
    statusLabel.setText ("Load IR from Time Alignment panel", juce::dontSendNotification);
    statusLabel.setColour (juce::Label::textColourId, juce::Colour (0xff6e6e76));

    for (auto* c : std::initializer_list<juce::Component*> { waterfall.get(), display.get(), phaseStrip.get(), &stepBox,
                                                             &spanBox, &statusLabel, &refreshButton })
        addAndMakeVisible (c);
}

WaterfallPanel::~WaterfallPanel() = default;

void WaterfallPanel::setImpulseResponse (const std::vector<float>& newImpulse, double rate,
                                         const std::vector<float>& newMagnitudeDb, const std::vector<float>& newPhaseDeg)
{
    impulse = newImpulse;
    sampleRate = rate;
    magnitudeDb = newMagnitudeDb;
    phaseDeg = newPhaseDeg;

    // Per-bin curves are drawn at i * rate / 2n, n their own length: the magnitude lies at
    // its true frequencies whatever transform length the sender used.
    display->sampleRate = sampleRate;
    if (! magnitudeDb.empty())
    {
        display->fftSize = 2 * ((int) magnitudeDb.size() - 1);
        display->setTrace (0, magnitudeDb, juce::Colour (0xff64d2ff), "Freq Response", false, false);
    }
    if (phaseDeg.empty())
        phaseStrip->clear();
    else
        phaseStrip->setData (phaseDeg, {}, sampleRate);

    recompute();
}

void WaterfallPanel::recompute()
{
    if (impulse.empty())
        return statusLabel.setText ("No IR data. Run Time Alignment first.", juce::dontSendNotification);

    const float step = choice (stepBox, stepsMs);
    const float span = choice (spanBox, spansMs);
    const auto decay = computeSpectralDecay (impulse, sampleRate, step, span);
    if (! decay.hasSignal)
    {
        waterfall->showNoSignal();
        return statusLabel.setText ("No signal in the impulse response (silent or shorter than "
                                        + juce::String (SpectralDecay::minSamples) + " samples)",
                                    juce::dontSendNotification);
    }

    waterfall->setData (decay.slices, decay.frequencies, step);
    statusLabel.setText (juce::String ((int) decay.slices.size()) + " slices  |  " + juce::String ((double) step, 0)
                             + " ms/slice  |  " + juce::String (decay.windowLength) + "-pt window ("
                             + juce::String ((double) decay.minHz, 0) + " Hz min)",
                         juce::dontSendNotification);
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
    statusLabel.setBounds (top.reduced (2));

    area.removeFromTop (4);
    display->setBounds (area.removeFromTop ((int) (area.getHeight() * 0.34)));
    area.removeFromTop (4);
    phaseStrip->setBounds (area.removeFromTop ((int) (area.getHeight() * 0.34)));
    area.removeFromTop (4);
    waterfall->setBounds (area);
}

/*
 * Builds the target-curve screen: a combo box of curves, a tilt slider, an apply button and, only
 * while the custom curve is selected, a 31-band editor with its reset button, all above a spectrum
 * display of the curve. Every control that can change the curve calls recompute. recompute asks
 * computeTargetCurve for levels on the fixed grid, stores them in curveDb and redraws the display.
 * The apply button hands gridFreqs and curveDb to onApply as they stand, so what is applied is
 * always what is shown. curveDb starts as zeros, one per grid frequency.
 */
#include "panels/response/TargetPanel.h"

#include "core/NumberText.h"
#include "panels/response/TargetCurves.h"

// curveDb is sized from gridFreqs.size(), which works because the header declares gridFreqs before
// curveDb, so the grid is built first.
TargetPanel::TargetPanel (AudioEngine&)
    : display (std::make_unique<SpectrumDisplay>()),
      customEditor (std::make_unique<EQ31Display> (31, 15.0f)),
      gridFreqs (targetCurveGrid()),
      curveDb (gridFreqs.size(), 0.0f)
{
    display->sampleRate = 48000.0;
    display->fftSize = 16384;
    display->setDbRange (-20.0f, 20.0f);

    for (const auto& curve : targetCurveNames)
        curveBox.addItem (curve.text, (int) curve.id);
    // Set without notification; the constructor's last step computes the first curve.
    curveBox.setSelectedId ((int) TargetCurveId::harmanInCar, juce::dontSendNotification);
    curveBox.onChange = [this]
    {
        recompute();
        resized();   // the custom editor comes and goes with its curve
    };

    tiltSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    tiltSlider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    // Tilt runs from -3 to +3 dB per octave in 0.1 steps.
    tiltSlider.setRange (-3.0, 3.0, 0.1);
    tiltSlider.setValue (0.0, juce::dontSendNotification);
    tiltSlider.onValueChange = [this]
    {
        tiltLabel.setText ("Tilt: " + formatDecimals (tiltSlider.getValue(), 1) + " dB/oct", juce::dontSendNotification);
        recompute();
    };

    tiltLabel.setText ("Tilt: 0.0 dB/oct", juce::dontSendNotification);
    tiltLabel.setColour (juce::Label::textColourId, juce::Colour (0xff9a9aa2));

    applyButton.onClick = [this]
    {
        if (onApply)
            onApply (gridFreqs, curveDb);
        // The status is set even when no onApply handler is attached.
        statusLabel.setText ("Curve applied to RTA and Live EQ", juce::dontSendNotification);
    };

    statusLabel.setColour (juce::Label::textColourId, juce::Colour (0xff0a84ff));

    // The band and gain the editor reports are ignored; recompute reads all of the editor's gains
    // again.
    customEditor->onChange = [this] (int, float) { recompute(); };
    customResetButton.onClick = [this]
    {
        // recompute follows the reset so the shown and stored curve match the flattened editor.
        customEditor->resetGains();
        recompute();
    };

    addAndMakeVisible (*display);
    addAndMakeVisible (curveBox);
    addAndMakeVisible (tiltSlider);
    addAndMakeVisible (tiltLabel);
    addAndMakeVisible (applyButton);
    addAndMakeVisible (statusLabel);
    // These are added hidden; resized shows them only while the custom curve is selected.
    addChildComponent (*customEditor);
    addChildComponent (customResetButton);

    // The first curve is harmanInCar with zero tilt.
    recompute();
}

TargetPanel::~TargetPanel() = default;

bool TargetPanel::customSelected() const
{
    return curveBox.getSelectedId() == (int) TargetCurveId::custom;
}

void TargetPanel::recompute()
{
    auto levels = computeTargetCurve (curveBox.getSelectedId(), (float) tiltSlider.getValue(), gridFreqs,
                                      customEditor->getCentres(), customEditor->gains);
    // An unknown id gives an empty vector. The previous curve is kept so curveDb never loses its
    // one-level-per-frequency length, and it is shown again.
    if (! levels.empty())
        curveDb = std::move (levels);
    display->setTargetCurve (gridFreqs, curveDb);
}

//==============================================================================
void TargetPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff000000));
}

void TargetPanel::resized()
{
    auto area = getLocalBounds().reduced (6);
    const int contentWidth = area.getWidth();

    auto row = area.removeFromTop (38).reduced (2);
    curveBox.setBounds (row.removeFromLeft (200));
    tiltSlider.setBounds (row.removeFromLeft (140));
    tiltLabel.setBounds (row.removeFromLeft (120));
    applyButton.setBounds (row.removeFromLeft (110));
    statusLabel.setBounds (row.withTrimmedRight (4));

    const bool custom = customSelected();
    customEditor->setVisible (custom);
    customResetButton.setVisible (custom);
    if (custom)
    {
        area.removeFromTop (4);
        // The editor block is at most 190 px tall, and shorter when less room is left.
        auto block = area.removeFromTop (juce::jmin (area.getHeight(), 190));
        const auto resetRow = block.removeFromTop (22);
        // The reset button sits at x 8 with width min(contentWidth, 80) - 4, never below 0. For
        // example, content 1000 px wide gives 76 px, and 50 px gives 46 px.
        customResetButton.setBounds (8, resetRow.getY() + 2, juce::jmax (0, juce::jmin (contentWidth, 80) - 4), 18);
        block.removeFromTop (2);
        customEditor->setBounds (block);
        area.removeFromTop (4);
    }

    display->setBounds (area);
}

/*
 * Turns each speaker's distance, the air temperature and a chosen reference row into the delay to
 * add per row, shown in that row's result label and coloured by size. Every control ends in
 * calculate(): the row sliders (or a distance typed into a result label), the temperature slider,
 * the reference box and the Calculate button. calculate() writes each row's delayToAddMs, and
 * csvText() only reads those stored values, so Copy gives the last calculated results. The
 * constructor builds all 15 rows and calls calculate() once, so the labels are filled before the
 * screen is first shown.
 */
#include "panels/timephase/DelayCalcPanel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

// Row order, and the reference box's item IDs, which are the index plus one.
const char* const delayCalcChannelNames[15] = {
    "FL Tweeter", "FL Midrange", "FL Midwoofer", "FL Woofer",
    "FR Tweeter", "FR Midrange", "FR Midwoofer", "FR Woofer",
    "RL Tweeter", "RL Woofer", "RR Tweeter", "RR Woofer",
    "Sub L", "Sub R", "Center"
};

namespace
{
// Must match the length of delayCalcChannelNames; every loop and the reference clamp use it.
constexpr int numRows = 15;

// Delays always carry their sign; halves round away from zero like printf.
juce::String fixed (float value, int decimals)
{
    char buffer[64];
    std::snprintf (buffer, sizeof (buffer), "%.*f", decimals, (double) value);
    return buffer;
}
}

//==============================================================================
float DelayCalcPanel::speedOfSound (float celsius) noexcept
{
    // Linear in temperature: at 20 C it gives 331.3 + 12.12 = 343.42 m/s.
    return 331.3f + 0.606f * celsius;
}

float DelayCalcPanel::delayToAddMs (float referenceCm, float distanceCm, float celsius) noexcept
{
    // Worked case at 20 C: reference 200 cm and row 150 cm give 0.5 m / 0.34342 m/ms = 1.456 ms to
    // add. The nearer speaker waits for the further one.
    const float metresPerMs = speedOfSound (celsius) / 1000.0f;
    return (referenceCm - distanceCm) / 100.0f / metresPerMs;
}

juce::Colour DelayCalcPanel::delayColour (float delayMs) noexcept
{
    // Only the size counts, so -2 ms is orange just like +2 ms.
    const float size = std::abs (delayMs);
    if (size < 0.5f)
        return juce::Colour (0xff30d158);
    if (size < 3.0f)
        return juce::Colour (0xffff9f0a);
    return juce::Colour (0xffff453a);
}

// Distances are whole centimetres (step 1), so they print plainly: 105 gives "105". Large or tiny
// values switch to exponent form, as %g does.
juce::String DelayCalcPanel::generalNumber (double value)
{
    char buffer[64];
    std::snprintf (buffer, sizeof (buffer), "%g", value);
    return buffer;
}

//==============================================================================
DelayCalcPanel::DelayCalcPanel (AudioEngine& audioEngine)
    : engine (audioEngine)
{
    // Keeps the reference only so the constructor matches the other screens.
    juce::ignoreUnused (engine);

    // From -20 to 60 C in half-degree steps. The default of 20 matches the label text set below,
    // because dontSendNotification does not run the handler.
    temperatureSlider.setRange (-20.0, 60.0, 0.5);
    temperatureSlider.setValue (20.0, juce::dontSendNotification);
    addAndMakeVisible (temperatureSlider);

    temperatureLabel.setText ("Temp: 20.0 C", juce::dontSendNotification);
    temperatureLabel.setColour (juce::Label::textColourId, juce::Colour (0xff9a9aa2));
    addAndMakeVisible (temperatureLabel);

    infoLabel.setColour (juce::Label::textColourId, juce::Colour (0xff0a84ff));
    addAndMakeVisible (infoLabel);

    // IDs start at 1 because a JUCE ComboBox treats ID 0 as "nothing selected".
    for (int i = 0; i < numRows; ++i)
        referenceBox.addItem (delayCalcChannelNames[i], i + 1);
    referenceBox.setSelectedId (1, juce::dontSendNotification);
    addAndMakeVisible (referenceBox);

    addAndMakeVisible (calculateButton);
    addAndMakeVisible (copyButton);

    rows.resize (numRows);
    for (int i = 0; i < numRows; ++i)
    {
        auto& row = rows[(size_t) i];
        row.name = delayCalcChannelNames[i];
        // Starting distances are 100, 105, ... 170 cm, so the last row starts as the furthest.
        row.distanceCm = 100.0f + 5.0f * (float) i;

        // Every centimetre can be set: keys, Shift-drag, or the distance typed into the result.
        row.slider = std::make_unique<StepSlider>();
        row.slider->setRange (0.0, 500.0, 1.0);
        row.slider->setValue (row.distanceCm, juce::dontSendNotification);
        // Looks the row up by index on each call. rows is sized once above and never resized, so
        // index i stays valid.
        row.slider->onValueChange = [this, i]
        {
            auto& r = rows[(size_t) i];
            r.distanceCm = (float) r.slider->getValue();
            calculate();
        };
        addAndMakeVisible (*row.slider);

        row.nameLabel = std::make_unique<juce::Label> (juce::String(), row.name);
        row.nameLabel->setColour (juce::Label::textColourId, juce::Colour (0xff9a9aa2));
        addAndMakeVisible (*row.nameLabel);

        row.resultLabel = std::make_unique<juce::Label>();
        row.resultLabel->setFont (juce::Font (juce::Font::getDefaultMonospacedFontName(), "Regular", 10.5f));
        // The result label doubles as the entry field for the distance. It is formatted with
        // generalNumber and read back with parseTypedNumber.
        makeTypedEntryLabel (*row.resultLabel, *row.slider, [this] { calculate(); },
                             [] (double cm) { return generalNumber (cm); }, parseTypedNumber);
        addAndMakeVisible (*row.resultLabel);
    }

    // Shared by the slider handler and the typed entry, so both show one decimal, e.g. "Temp: 22.5
    // C".
    const auto showTemperature = [this]
    {
        temperatureLabel.setText ("Temp: " + fixed ((float) temperatureSlider.getValue(), 1) + " C",
                                  juce::dontSendNotification);
    };
    temperatureSlider.onValueChange = [this, showTemperature]
    {
        showTemperature();
        calculate();
    };
    makeTypedEntryLabel (temperatureLabel, temperatureSlider, showTemperature,
                         [] (double celsius) { return fixed ((float) celsius, 1); }, parseTypedNumber);
    referenceBox.onChange = [this] { calculate(); };
    calculateButton.onClick = [this] { calculate(); };
    copyButton.onClick = [this] { copyCsv(); };

    // Fills every result label and the info line before first display.
    calculate();
}

DelayCalcPanel::~DelayCalcPanel() = default;

//==============================================================================
void DelayCalcPanel::calculate()
{
    const float celsius = (float) temperatureSlider.getValue();
    // ID 0 (no selection) would give -1; the clamp turns it into row 0.
    const int referenceIndex = juce::jlimit (0, numRows - 1, referenceBox.getSelectedId() - 1);
    const float referenceCm = rows[(size_t) referenceIndex].distanceCm;

    float furthestCm = rows.front().distanceCm;
    for (const auto& row : rows)
        furthestCm = std::max (furthestCm, row.distanceCm);
    // Two rows at the same greatest distance both count as the furthest.
    const bool referenceIsFurthest = furthestCm <= referenceCm + 0.01f;

    for (auto& row : rows)
    {
        row.delayToAddMs = delayToAddMs (referenceCm, row.distanceCm, celsius);
        // Produces e.g. "150 cm  |  add +1.46 ms". The plus sign is added for zero and positive
        // values only; negatives carry their own minus from fixed().
        row.resultLabel->setText (generalNumber (row.distanceCm) + " cm  |  add "
                                      + (row.delayToAddMs >= 0.0f ? "+" : "")
                                      + fixed (row.delayToAddMs, 2) + " ms",
                                  juce::dontSendNotification);
        row.resultLabel->setColour (juce::Label::textColourId, delayColour (row.delayToAddMs));
    }

    // Speed in m/s again, e.g. "Sound: 343.42 m/s" at 20 C.
    const float speed = speedOfSound (celsius) / 1000.0f * 1000.0f;
    juce::String info = "Sound: " + generalNumber (speed) + " m/s";
    // Some rows are further than the reference, so their delays are negative.
    if (! referenceIsFurthest)
        info += "   (pick the furthest channel as Ref -- negative delays cannot be dialled in)";
    infoLabel.setText (info, juce::dontSendNotification);

    repaint();
}

juce::String DelayCalcPanel::csvText() const
{
    // Three decimals, one more than the screen shows. Names are written unquoted; none of the 15
    // contains a comma.
    juce::String text = "Channel,Distance(cm),DelayToAdd(ms)\n";
    for (const auto& row : rows)
        text << row.name << "," << generalNumber (row.distanceCm) << "," << fixed (row.delayToAddMs, 3) << "\n";
    return text;
}

void DelayCalcPanel::copyCsv()
{
    // Without a display there is no clipboard to open (the X11 calls would
    // dereference a null display): nothing is copied, as when it is held.
    if (juce::Desktop::getInstance().isHeadless())
        return;
    juce::SystemClipboard::copyTextToClipboard (csvText());
}

//==============================================================================
void DelayCalcPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff000000));
    g.setColour (juce::Colour (0xff1c1c1e));
    // Rounded card inset 4 px. The max() calls keep the sizes at zero or above when the panel is
    // tiny.
    g.fillRoundedRectangle (4.0f, 4.0f, (float) std::max (getWidth() - 8, 0), (float) std::max (getHeight() - 8, 0), 16.0f);
}

void DelayCalcPanel::resized()
{
    // 8 px margin on each side.
    const int innerW = std::max (getWidth() - 16, 0);
    const int innerH = std::max (getHeight() - 16, 0);

    const int r = std::min (innerH, 36);
    int x = 8, leftW = innerW;
    // The speed line (and its hint to pick the furthest channel) gets what the others leave.
    const int fixedWidth = 90 + 72 + 120 + 100 + 150;
    // Each control takes its nominal width or whatever is left, left to right. The info label
    // absorbs the slack: at innerW 700 it gets 700 - 532 = 168, so the row fills exactly. When the
    // panel is narrow, the later controls shrink to zero width, the reference box first.
    const std::pair<juce::Component*, int> topRow[] = {
        { &calculateButton, 90 }, { &copyButton, 72 }, { &temperatureSlider, 120 },
        { &temperatureLabel, 100 }, { &infoLabel, std::max (110, innerW - fixedWidth) }, { &referenceBox, 150 },
    };
    for (const auto& [component, nominal] : topRow)
    {
        const int slot = std::min (nominal, leftW);
        component->setBounds (x + 2, 10, std::max (slot - 4, 0), std::max (r - 4, 0));
        x += slot;
        leftW -= slot;
    }

    const int gap = std::min (innerH - r, 4);
    int left = innerH - r - gap;
    // Rows share the height but get at least 22 px each. With innerH 300 the space left is 260:
    // the first 11 rows get 22, the 12th gets 18, and the rest get 0.
    const int q = std::max (left / numRows, 22);
    int y = 8 + r + gap;

    // Column widths: name up to 130 px, slider up to 180 px, and the result label takes the
    // remainder.
    const int c1 = std::min (innerW, 130);
    const int c2 = std::min (innerW - c1, 180);
    const int c3 = innerW - c1 - c2;
    for (auto& row : rows)
    {
        const int h = std::min (q, left);
        const int cellH = std::max (h - 2, 0);
        row.nameLabel->setBounds (9, y + 1, std::max (c1 - 2, 0), cellH);
        row.slider->setBounds (9 + c1, y + 1, std::max (c2 - 2, 0), cellH);
        row.resultLabel->setBounds (9 + c1 + c2, y + 1, std::max (c3 - 2, 0), cellH);
        y += h;
        left -= h;
    }
}

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <deque>
#include <map>
#include <vector>

/** What an SMChart shows; the value is its combo-box id minus 1. */
enum class SMChartType
{
    Impulse = 0,
    Magnitude,
    Phase,
    Coherence,
    GroupDelay,
    Spectrum,
    Spectrogram
};

/** Colour of a delay's difference d (ms) from the delay reference: green within 0.1 ms, amber
    later, red earlier. */
juce::uint32 delayDifferenceColour (float d) noexcept;

/** Colour of the spectrogram's map for x in 0..1 (clamped); white for a value that is not a number. */
juce::uint32 spectrogramColour (float x) noexcept;

/** The spectrogram's column for a spectrum (dB per FFT bin from 0 Hz, bins sampleRate / 2 / size
    wide): the largest level in each of 239 bands of 1/24 octave from 20 Hz to 20 kHz, at least
    -120 dB; a spectrum of 8 values or fewer is kept as it is. Empty for an empty spectrum. */
std::vector<float> spectrogramBands (const std::vector<float>& spectrum, double sampleRate);

/** The sound meter's chart: one of seven views of the dual-channel measurement and the input
    spectrum, a live curve and stored overlays, zoom and pan on both axes. Message thread only;
    every curve is handed over by value. */
class SMChart : public juce::Component
{
public:
    /** One curve. A frequency curve holds one value per FFT bin from 0 Hz (bin k at
        k * sampleRate / 2 / size); an impulse (isImpulse) holds samples at the sample rate. */
    struct Series
    {
        std::vector<float> data;
        double sampleRate = 48000.0;
        float delayMs = 0.0f;     // arrival of the impulse peak
        float peakIndex = 0.0f;   // the peak's position in data, samples
        juce::uint32 colour = 0;
        juce::String name;
        bool visible = true;
        bool isImpulse = false;
    };

    static constexpr int maxSpectrogramColumns = 512;
    static constexpr int plotLeft = 44, plotTop = 26;

    explicit SMChart (SMChartType type);

    SMChartType type;

    //==============================================================================
    void setLiveSeries (Series series);
    void setLiveVisible (bool visible);
    /** Time (ms) the Impulse view puts at 0; -1 removes it. */
    void setReferenceDelay (float ms);
    void setStoredSeries (const juce::String& key, Series series);
    void setStoredColour (const juce::String& key, juce::uint32 argb);
    void setStoredVisible (const juce::String& key, bool visible);
    void removeStoredSeries (const juce::String& key);
    /** One spectrogram column from a spectrum (dB per bin) at the sample rate it was taken at. */
    void pushSpectrogramColumn (const std::vector<float>& spectrum, double sampleRate);
    /** The offset (dB) the owner adds to the magnitude curve, such as a microphone calibration.
        It shifts the Magnitude view's axis with the curve: the curve stays where it is drawn,
        and the view's limits and zero line move by the offset. */
    void setMagnitudeOffset (float offsetDb);
    float getMagnitudeOffset() const noexcept { return magnitudeOffsetDb; }

    //==============================================================================
    void resetView();
    void zoomX (float factor);
    void zoomY (float factor);
    void clampView();

    /** The plot: 44 px left, 26 top, 4 right, 18 bottom margins. */
    juce::Rectangle<int> plotArea() const noexcept;
    float xForValue (float v) const noexcept;
    float yForValue (float v) const noexcept;

    float viewXMin = 20.0f, viewXMax = 20000.0f, viewYMin = -80.0f, viewYMax = 15.0f;

    //==============================================================================
    const Series& getLiveSeries() const noexcept { return liveSeries; }
    bool hasLiveSeries() const noexcept { return hasLive; }
    const std::map<juce::String, Series>& getStoredSeries() const noexcept { return storedSeries; }
    const std::deque<std::vector<float>>& getSpectrogramColumns() const noexcept { return spectrogramColumns; }
    float getReferenceDelay() const noexcept { return referenceDelayMs; }
    juce::ComboBox& getTypeBox() noexcept { return typeBox; }

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;

private:
    friend struct SMChartProbe;

    void typeChosen();
    /** The offset the current view's values carry: the magnitude offset in the Magnitude view. */
    float axisOffset() const noexcept;
    void paintGrid (juce::Graphics&, juce::Rectangle<int> plot);
    void paintSpectrogram (juce::Graphics&, juce::Rectangle<int> plot);
    void drawSeries (juce::Graphics&, const Series&, juce::Rectangle<int> plot, juce::Colour, float thickness);
    void drawImpulse (juce::Graphics&, const Series&, juce::Rectangle<int> plot, juce::Colour, float thickness);

    juce::ComboBox typeBox;
    juce::TextButton xIn { "X+" }, xOut { "X-" }, yIn { "Y+" }, yOut { "Y-" };

    bool panning = false;
    float pressX = 0.0f, pressY = 0.0f;
    float pressXMin = 0.0f, pressXMax = 0.0f, pressYMin = 0.0f, pressYMax = 0.0f;

    Series liveSeries;
    bool hasLive = false;
    bool liveVisible = true;
    std::map<juce::String, Series> storedSeries;
    float referenceDelayMs = -1.0f;
    float magnitudeOffsetDb = 0.0f;
    std::deque<std::vector<float>> spectrogramColumns;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SMChart)
};

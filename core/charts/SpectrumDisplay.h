#pragma once

#include "core/charts/ChartStyle.h"
#include "core/charts/WindowFrames.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <array>
#include <vector>

/** The magnitude chart the measuring screens embed: up to six curves over a
    logarithmic frequency axis and a dB axis, optional bars, a peak-hold curve
    fed by curve 0 and a dashed target curve. Wheel zooms, drag pans and a
    double-click returns to the home view. New data asks for its repaint at once, so it
    is painted in the same frame of the window as what its owner repaints with it; the
    settings owners write directly are looked at at every frame while the chart is on
    screen. Opaque: it paints every pixel of its area. Message thread only. */
class SpectrumDisplay : public juce::Component
{
public:
    /** One curve slot. */
    struct Trace
    {
        juce::String name;                 // never drawn
        juce::Colour colour { 0u };
        std::vector<float> magnitudesDb;   // per FFT bin, or per frequency point
        std::vector<float> frequencies;    // Hz; empty: the levels are FFT bins
        bool visible = true;
        float lineWidth = 2.0f;
        bool filled = false;
        bool noBars = false;               // a line even in bar mode
    };

    /** The frequency (Hz) and dB bounds of a view. */
    struct View
    {
        float freqMin, freqMax, dbMin, dbMax;
    };

    static constexpr int numTraces = 6;

    // Limits of dragging and zooming, and the narrowest view they may leave.
    static constexpr float lowestFrequency  = 15.0f;
    static constexpr float highestFrequency = 25000.0f;
    static constexpr float lowestDb         = -200.0f;
    static constexpr float minFreqRatio     = 1.1f;  // viewFreqMax / viewFreqMin
    static constexpr float minDbSpan        = 1.0f;

    SpectrumDisplay();
    ~SpectrumDisplay() override;

    //==============================================================================
    /** Shows levels in dB per FFT bin in a slot (0..5); slot 0 also feeds the peak hold. */
    void setTrace (int index, const std::vector<float>& magnitudesDb, juce::Colour colour,
                   const juce::String& name, bool filled = false, bool noBars = false);

    /** Shows levels in dB at given frequencies (Hz) in a slot (0..5). */
    void setTraceXY (int index, const std::vector<float>& frequencies, const std::vector<float>& magnitudesDb,
                     juce::Colour colour, const juce::String& name, bool filled = false, bool noBars = false);

    /** The dashed target curve: frequencies in Hz, levels in dB. */
    void setTargetCurve (const std::vector<float>& frequencies, const std::vector<float>& levelsDb);

    void clearTraces();
    void clearTrace (int index);

    /** Refills the peak-hold curve with -200 dB, keeping its length. */
    void resetPeakHold();

    /** Sets the home and current dB range; the ceiling becomes max(maxDb, 30). */
    void setDbRange (float minDb, float maxDb);

    /** Sets the home and current frequency range in Hz. */
    void setFreqRange (float minHz, float maxHz);

    /** Repaints if anything drawn changed since the last call (new data, or one of the
        settings below); called by every data setter, and at every frame of the window
        while the chart is showing. */
    void refresh();

    double sampleRate = 48000.0;   // of per-bin curves: bin i of n lies at i * sampleRate / (2n) Hz
    int fftSize = 16384;           // kept for owners; not read here
    bool peakHoldEnabled = false;
    bool barMode = false;

    //==============================================================================
    const Trace& getTrace (int index) const { return traces[(size_t) juce::jlimit (0, numTraces - 1, index)]; }
    const std::vector<float>& getPeakHold() const noexcept { return peakHold; }
    const std::vector<float>& getTargetFrequencies() const noexcept { return targetFreqs; }
    const std::vector<float>& getTargetLevels() const noexcept { return targetDb; }
    View getView() const noexcept { return view; }
    View getHomeView() const noexcept { return home; }
    float getDbCeiling() const noexcept { return dbCeiling; }

    /** The plot area: (52, 10, max(0, W - 104), max(0, H - 48)). */
    juce::Rectangle<float> getPlotArea() const noexcept;
    /** x of a frequency in Hz in the current view (52 for f <= 0). */
    float xForFrequency (float hz) const noexcept;
    /** y of a level in dB in the current view. */
    float yForLevel (float db) const noexcept;
    float frequencyAtX (float x) const noexcept;
    float levelAtY (float y) const noexcept;

    /** The axis texts of the current view and size: the dB values (as many as fit
        without touching), the frequencies (likewise) and the units "dB" and "Hz", each
        where it clears the others (the unit "dB" is left out where it cannot, as every
        value carries it). */
    std::vector<ChartStyle::TextLabel> axisLabels() const;
    /** The font of the axis texts. */
    static juce::Font axisFont() { return ChartStyle::monoFont (9.5f); }

    /** Narrows nothing but widens [lo, hi] to at least minSpan, staying inside
        [floor, ceiling]; repairs an inverted range the same way. */
    static void keepMinimumSpan (float& lo, float& hi, float minSpan, float floor, float ceiling) noexcept;

    //==============================================================================
    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;

private:
    /** Something drawn was stored: its repaint is asked for now, so it is painted in the same
        frame as what the owner repaints with it. */
    void dataArrived();

    float limitLevel (float db) const noexcept;
    float limitedY (float db) const noexcept;
    void keepViewValid() noexcept;

    /** Background, plot area, grid and axis labels, kept in an image made again only when
        the size, the view or the screen's scale changes. */
    void drawBackdrop (juce::Graphics&, juce::Rectangle<float> plot);
    void drawGrid (juce::Graphics&, juce::Rectangle<float> plot) const;
    void drawTarget (juce::Graphics&, juce::Rectangle<float> plot) const;
    void drawPeakHold (juce::Graphics&, juce::Rectangle<float> plot) const;
    void drawLine (juce::Graphics&, const Trace&, juce::Rectangle<float> plot) const;
    void drawBars (juce::Graphics&, const Trace&, juce::Rectangle<float> plot) const;
    void drawReadout (juce::Graphics&, juce::Rectangle<float> plot) const;

    std::array<Trace, numTraces> traces;
    View home    { 20.0f, 20000.0f, -90.0f, 15.0f };
    View view    { 20.0f, 20000.0f, -90.0f, 15.0f };
    float dbCeiling = 30.0f;
    juce::Point<float> dragStart;
    View dragStartView = view;

    std::vector<float> peakHold;
    std::vector<float> targetFreqs, targetDb;
    bool hasTarget = false;

    juce::Point<float> cursor;
    bool showReadout = false;

    juce::Image backdrop;
    View backdropView {};
    float backdropScale = 0.0f;

    // What refresh() last drew: the data flag, and the settings owners change directly.
    bool dataChanged = true;
    bool drawnBarMode = false, drawnPeakHold = false;
    double drawnSampleRate = 0.0;

    // Only while the chart is on screen: every screen is built at start-up.
    WindowFrames frames { *this, [this] { return isShowing(); }, [this] { refresh(); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpectrumDisplay)
};

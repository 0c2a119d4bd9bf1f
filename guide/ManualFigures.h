#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

// The eight explanatory figures of the manual and the AUTO guide, drawn in code
// at whatever size the page gives. They take no measured data, only the rectangle.
//   0 signal path, 1 work order, 2 microphone placement, 3 input level zones,
//   4 response before/after, 5 crossover overlap, 6 delay from distances, 7 close-up check.

/** Height in pixels the figure wants at this width; 200 for an unknown type. */
int manualFigureHeight (int figureType, int width);

/** Paints the figure into the rectangle (without its caption); an unknown type paints nothing. */
void drawManualFigure (juce::Graphics&, int figureType, int x, int y, int width, int height);

/** The caption printed under the figure; empty for an unknown type. */
juce::String manualFigureCaption (int figureType);

//==============================================================================
// Drawing primitives shared by all figures.

/** The figure's background: a dark rounded card with a hairline. */
void drawFigureFrame (juce::Graphics&, juce::Rectangle<int> area);
/** A translucent box in the colour with a bold title and, when given, a grey subtitle. */
void drawFigureBox (juce::Graphics&, juce::Rectangle<float> box, const juce::String& title,
                    juce::uint32 argb, const juce::String& subtitle, float fontHeight);
/** A line with an 8 px arrow head at the end point. */
void drawFigureArrow (juce::Graphics&, juce::Point<float> start, juce::Point<float> end,
                      juce::uint32 argb, float thickness);
/** Text fitted into the rectangle (at most two lines). */
void drawFigureLabel (juce::Graphics&, juce::Rectangle<int> area, const juce::String& text,
                      juce::uint32 argb, juce::Justification, float fontHeight);

//==============================================================================
// Figure contents and geometry, kept apart from painting so they can be checked.

struct WorkOrderRow { const char* number; const char* screen; const char* description; };
extern const std::array<WorkOrderRow, 8> manualWorkOrder;
extern const std::array<const char*, 7> micPlacementNotes;

struct InputLevelZone { float fromDb, toDb; juce::uint32 colour; const char* label; };
extern const std::array<InputLevelZone, 4> inputLevelZones;

/** Figure 0: the upper boxes (out to the car), the lower boxes (back from the microphone). */
struct SignalPathLayout
{
    std::array<juce::Rectangle<float>, 4> upper;
    std::array<juce::Rectangle<float>, 3> lower;
};
SignalPathLayout signalPathLayout (juce::Rectangle<int> area);

/** Figure 1: the eight step boxes and the arrow from the first row to the second. */
struct WorkOrderLayout
{
    std::array<juce::Rectangle<int>, 8> boxes;
    juce::Point<float> rowArrowStart, rowArrowEnd;
};
WorkOrderLayout workOrderLayout (juce::Rectangle<int> area);

/** Figure 2: the car body, the driver's seat, the microphone and the notes column. */
struct MicPlacementLayout
{
    juce::Rectangle<float> car, driverSeat;
    juce::Point<float> microphone;
    juce::Rectangle<int> notesColumn;
};
MicPlacementLayout micPlacementLayout (juce::Rectangle<int> area);

/** Figure 3: the level bar and the x position of a level in dBFS on it. */
struct InputLevelLayout
{
    juce::Rectangle<float> bar;
    float xOf (float dbfs) const;
};
InputLevelLayout inputLevelLayout (juce::Rectangle<int> area);

//==============================================================================
/** A plot rectangle with the levels (dB) at its top and bottom edges, on a 20 Hz .. 20 kHz log axis. */
struct ResponsePlot
{
    juce::Rectangle<float> area;
    float topDb = 0.0f, bottomDb = 0.0f;

    float xF (float hz) const;
    float yP (float db) const;
};

struct GridFrequency { float hz; const char* label; };
extern const std::array<GridFrequency, 10> responseGridFrequencies;

void drawResponseGrid (juce::Graphics&, const ResponsePlot&);
/** One panel of figure 4: the uncorrected (after false) or corrected response against the target. */
void drawResponsePanel (juce::Graphics&, juce::Rectangle<int> area, bool after);
/** A filled 14 px dot and its text, for figure 6. */
void drawPointMarker (juce::Graphics&, juce::Point<float> point, juce::uint32 argb, const juce::String& text,
                      juce::Justification, int dy, int dx);

void drawSignalPathFigure (juce::Graphics&, juce::Rectangle<int> area);
void drawWorkOrderFigure (juce::Graphics&, juce::Rectangle<int> area);
void drawMicPlacementFigure (juce::Graphics&, juce::Rectangle<int> area);
void drawInputLevelFigure (juce::Graphics&, juce::Rectangle<int> area);
void drawBeforeAfterFigure (juce::Graphics&, juce::Rectangle<int> area);
void drawCrossoverFigure (juce::Graphics&, juce::Rectangle<int> area);
void drawDelayFigure (juce::Graphics&, juce::Rectangle<int> area);
void drawCloseMicFigure (juce::Graphics&, juce::Rectangle<int> area);

/** Figure 4's target: 4 dB below 100 Hz, falling 8 dB to -4 dB at 10 kHz, flat above. */
float beforeAfterTargetDb (float hz);
/** Figure 4's measured curve at point i of 0..120 (f = 20 * 1000^(i/120)). */
float beforeAfterMeasuredDb (int pointIndex, bool after);
/** Figure 5's fourth-order Linkwitz-Riley level (dB) of the low-pass or high-pass side at 2.5 kHz. */
float crossoverFigureDb (float hz, bool lowPass);

/** Figure 4's two panels (plots under 20 px titles). */
struct BeforeAfterLayout
{
    juce::Rectangle<int> panels[2];
    ResponsePlot plots[2];
};
BeforeAfterLayout beforeAfterLayout (juce::Rectangle<int> area);

/** Figure 5's plot. */
ResponsePlot crossoverPlot (juce::Rectangle<int> area);

/** Figure 7's geometry: door panel, speaker centre and radius, microphone x, axis height. */
struct CloseMicLayout
{
    juce::Rectangle<float> door;
    juce::Point<float> speaker;
    float radius = 0.0f, micX = 0.0f;
    juce::Line<float> distance;
};
CloseMicLayout closeMicLayout (juce::Rectangle<int> area);

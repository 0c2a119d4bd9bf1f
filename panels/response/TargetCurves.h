#pragma once

#include <vector>

/** Combo-box ids of the target curves; the numbers are the ids the screen
    has always used, not the order it lists them in. */
enum class TargetCurveId : int
{
    harmanInCar   = 1,
    harman2018    = 2,
    flat          = 3,
    bassBoost     = 4,
    bruelKjaer    = 5,
    diffuseField  = 6,
    xCurve        = 7,
    harman2015    = 8,
    houseCurve    = 9,
    vShape        = 10,
    custom        = 11
};

/** A curve's id and the text the screen lists it under. */
struct TargetCurveName
{
    TargetCurveId id;
    const char* text;
};

/** The eleven curves in the order the screen lists them. */
extern const TargetCurveName targetCurveNames[11];

/** The grid a target curve is handed on with: 301 frequencies in Hz,
    20 * 1000^(i / 300), 100 points per decade from 20 Hz to 20 kHz. */
std::vector<float> targetCurveGrid();

/** The level in dB at f Hz of the custom curve through points (centres Hz,
    gains dB; ascending, equal length): the smooth curve the editor draws
    (smoothCurveDb), held flat beyond the ends. 0 without points. */
float customCurveDb (const std::vector<float>& centres, const std::vector<float>& gains, float f);

/** A formula curve's shape in dB at f Hz, before tilt; 0 for the custom
    curve and for an unknown id. */
float targetCurveShapeDb (TargetCurveId id, float f);

/** Whether id is one of the eleven curves. */
bool isTargetCurveId (int id);

/** The levels in dB of curve id at each grid frequency, tilted by tiltDbPerOct
    about 1 kHz; the custom curve takes its points from customCentres and
    customGains. Empty for an unknown id. */
std::vector<float> computeTargetCurve (int id, float tiltDbPerOct, const std::vector<float>& grid,
                                       const std::vector<float>& customCentres,
                                       const std::vector<float>& customGains);

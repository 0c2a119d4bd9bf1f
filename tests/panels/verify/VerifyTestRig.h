#pragma once

#include "core/AudioEngine.h"
#include "support/GuiTestHelpers.h"
#include "support/VirtualVehicleRig.h"

#include <cmath>
#include <complex>
#include <memory>

namespace velq::test
{
/** A verification screen on an engine whose device manager runs the Virtual Vehicle on a
    manual clock, with the screen's test probe. */
template <class Panel, class Probe>
struct PanelOnVehicle
{
    explicit PanelOnVehicle (const VirtualVehicle::Scene& scene, VirtualVehicleRig::Options options = {})
        : rig (engine.getDeviceManager(), scene, options), panel (std::make_unique<Panel> (engine)), probe (*panel)
    {
        panel->setSize (1230, 700);
    }
    ~PanelOnVehicle() { panel.reset(); }

    AudioEngine engine;
    VirtualVehicleRig rig;
    std::unique_ptr<Panel> panel;
    Probe probe;
};

/** One full-range speaker on output 1 of an otherwise empty cabin without reverb, with the
    given distortion and background noise at the microphone. */
inline VirtualVehicle::Scene distortingSpeaker (float h2Percent, float h3Percent, float noiseDbSpl = 10.0f)
{
    VirtualVehicle::Scene scene;
    VirtualVehicle::Speaker speaker;
    speaker.output = 0;
    speaker.distanceMetres = 1.1;
    speaker.splAtFullScaleDb = 100.0f;
    speaker.harmonic2Percent = h2Percent;
    speaker.harmonic3Percent = h3Percent;
    scene.speakers.push_back (speaker);
    scene.reverbTimeSeconds = 0.0f;
    scene.noiseDbSpl = noiseDbSpl;
    return scene;
}

/** The scene's distortion model, written out from its definition: a speaker with harmonic
    levels h2 and h3 (fractions of a full-scale sine's fundamental) plays
        y = (1 + 3 h3) x + 2 h2 DC(x^2) - 4 h3 x^3,
    DC a one-pole blocker at 5 Hz (y[n] = u[n] - u[n-1] + c y[n-1], c = 1 - 2 pi 5 / fs). */
struct SpeakerPolynomial
{
    double h2 = 0.0, h3 = 0.0, sampleRate = 48000.0;

    double g1() const { return 1.0 + 3.0 * h3; }
    double g2() const { return 2.0 * h2; }
    double g3() const { return -4.0 * h3; }

    /** Gain of the DC blocker at f Hz. */
    double dcBlock (double f) const
    {
        const double c = 1.0 - 2.0 * 3.14159265358979323846 * 5.0 / sampleRate;
        const auto z1 = std::polar (1.0, -2.0 * 3.14159265358979323846 * f / sampleRate);
        return std::abs ((1.0 - z1) / (1.0 - c * z1));
    }

    /** A sine of amplitude A at f: its fundamental, 2nd and 3rd harmonic amplitudes. */
    double fundamental (double A) const { return g1() * A + g3() * 0.75 * A * A * A; }
    double second (double A, double f) const { return std::abs (g2()) * 0.5 * A * A * dcBlock (2.0 * f); }
    double third (double A) const { return std::abs (g3()) * 0.25 * A * A * A; }

    /** Gain at f of the scene's second-order Butterworth high-pass at cornerHz (bilinear,
        pre-warped at the corner): W^2 / sqrt (1 + W^4) with W = tan (pi f / fs) / tan (pi corner / fs). */
    double highPass (double f, double cornerHz) const
    {
        if (cornerHz <= 0.0)
            return 1.0;
        const double w = std::tan (3.14159265358979323846 * f / sampleRate) / std::tan (3.14159265358979323846 * cornerHz / sampleRate);
        return w * w / std::sqrt (1.0 + w * w * w * w);
    }
};
} // namespace velq::test

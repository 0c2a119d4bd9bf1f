/*
 * Builds the chart the level screens share and reads the engine input analyser's newest spectrum,
 * correcting it by the microphone calibration at the caller's rate.
 */
#include "panels/setup/MicSpectrum.h"

#include "core/MicCalibration.h"

std::unique_ptr<SpectrumDisplay> makeMicSpectrumDisplay()
{
    auto display = std::make_unique<SpectrumDisplay>();
    display->sampleRate = 48000.0;
    display->fftSize = AudioEngine::analyserSize;
    display->setDbRange (-90.0f, 15.0f);
    return display;
}

bool latestMicSpectrum (AudioEngine& engine, double sampleRate, std::vector<float>& out)
{
    std::vector<float> spectrum;
    if (! engine.inputAnalyser->getLatest (spectrum))
        return false;
    MicCalibration::getInstance().applyToSpectrum (spectrum, sampleRate);
    // The correction works on a local copy, so out changes only when a spectrum was published.
    out = std::move (spectrum);
    return true;
}

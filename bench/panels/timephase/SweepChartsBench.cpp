/*
 * Builds a time-alignment screen holding synthetic sweep results for every entry of the channel
 * table, then times repainting its charts. It times all three charts together, each chart alone,
 * and one step of dragging the zero-offset slider. Each benchmark builds its own MeasuredScreen
 * outside the timed loop and renders only the chart area with createComponentSnapshot.
 */
#include <benchmark/benchmark.h>

#include "core/AudioEngine.h"
#include "panels/timephase/SweepPanel.h"

#include <cmath>

// The time-alignment screen with all 19 channels measured by 4 s sweeps at 96 kHz: an impulse
// window of 24,480 points and magnitude and phase curves of 524,289 bins per channel.
namespace
{
// The index changes each channel's delay and its magnitude and phase slopes, so the nineteen sets
// of curves differ.
std::vector<SweepPanel::ExportRecord> nineteenChannels()
{
    constexpr double rate = 96000.0;
    // 2^19 + 1 = 524,289 bins, the count of a one-sided spectrum of 2^20 points.
    constexpr size_t bins = (1 << 19) + 1;
    // 5 ms before the peak and 250 ms after: 480 + 24,000 = 24,480 samples at 96 kHz.
    const size_t irLength = (size_t) (0.005 * rate) + (size_t) (0.25 * rate);
    std::vector<SweepPanel::ExportRecord> records;
    juce::Random random (19);
    int index = 0;
    for (const auto& info : SweepResults::channelTable())
    {
        SweepPanel::ExportRecord e;
        e.id = info.id;
        e.name = info.name;
        e.sampleRate = rate;
        e.delayMs = 2.0f + 0.3f * (float) index;
        e.snrDb = 40.0f;
        e.ir.resize (irLength);
        for (size_t i = 0; i < irLength; ++i)
        {
            // t is seconds from the unit peak at sample 480, so the noise around it dies away as
            // exp(-60|t|) on either side.
            const double t = ((double) i - 480.0) / rate;
            e.ir[i] = (float) (i == 480 ? 1.0 : std::exp (-std::abs (t) * 60.0) * 0.3 * (random.nextFloat() - 0.5f));
        }
        e.magDb.resize (bins);
        e.phaseDeg.resize (bins);
        for (size_t k = 0; k < bins; ++k)
        {
            const double f = (double) k * rate * 0.5 / (double) bins;
            // Falls about 6 dB per octave above a corner of 1 kHz times (index + 1), with up to ±1
            // dB of noise; for example, channel 0 is near -6 dB at 1 kHz.
            e.magDb[k] = (float) (-6.0 * std::log2 (1.0 + f / (1000.0 * (1 + index))) + 2.0 * (random.nextFloat() - 0.5f));
            // remainder by 360 wraps the phase into [-180, 180] degrees.
            e.phaseDeg[k] = (float) std::remainder (f * 0.01 * (1 + index) + 40.0 * random.nextFloat(), 360.0);
        }
        records.push_back (std::move (e));
        ++index;
    }
    return records;
}

struct MeasuredScreen
{
    // The import runs once here, outside every timed loop, so the loops time only repaints and
    // slider steps.
    MeasuredScreen()
    {
        panel.setSize (1230, 780);
        panel.importResults (nineteenChannels());
    }

    // Takes the panel's first direct Slider child. With none, it asserts in debug builds and
    // returns a static detached slider, so callers still get a reference.
    juce::Slider& zeroOffset()
    {
        for (auto* c : panel.getChildren())
            if (auto* s = dynamic_cast<juce::Slider*> (c))
                return *s;
        jassertfalse;
        static juce::Slider none;
        return none;
    }

    // Members are built in declaration order, so the engine exists before the panel that is given
    // a reference to it.
    AudioEngine engine;
    SweepPanel panel { engine };
};

// One repaint of the three charts (the screen's right-hand side).
void BM_SweepChartsRepaint19Channels (benchmark::State& state)
{
    MeasuredScreen s;
    // Only the rectangle spanning the impulse and phase charts is rendered, so the rest of the
    // screen stays out of the timing.
    const auto area = s.panel.getImpulseChart().getBounds().getUnion (s.panel.getPhaseChart().getBounds());
    for (auto _ : state)
        benchmark::DoNotOptimize (s.panel.createComponentSnapshot (area, false));
}
BENCHMARK (BM_SweepChartsRepaint19Channels)->Unit (benchmark::kMillisecond);

// One repaint of one chart: 0 impulse, 1 magnitude, 2 phase.
void BM_SweepChartRepaint19Channels (benchmark::State& state)
{
    MeasuredScreen s;
    const SweepChart* charts[] = { &s.panel.getImpulseChart(), &s.panel.getFrequencyChart(), &s.panel.getPhaseChart() };
    // DenseRange (0, 2) runs this with 0, 1 and 2, which index charts directly.
    const auto area = charts[state.range (0)]->getBounds();
    for (auto _ : state)
        benchmark::DoNotOptimize (s.panel.createComponentSnapshot (area, false));
}
BENCHMARK (BM_SweepChartRepaint19Channels)->DenseRange (0, 2)->Unit (benchmark::kMillisecond);

// One step of dragging the zero-offset slider: the curves move and the impulse chart repaints.
void BM_SweepZeroOffsetDragStep19Channels (benchmark::State& state)
{
    MeasuredScreen s;
    const auto area = s.panel.getImpulseChart().getBounds();
    double offset = 0.0;
    for (auto _ : state)
    {
        // Climbs in 0.1 steps to just over 5, then returns to 0, so every step changes the value.
        offset = offset > 5.0 ? 0.0 : offset + 0.1;
        // With a synchronous notification, the slider's listeners run inside the timed step, so
        // the curve update is measured along with the repaint.
        s.zeroOffset().setValue (offset, juce::sendNotificationSync);
        benchmark::DoNotOptimize (s.panel.createComponentSnapshot (area, false));
    }
}
BENCHMARK (BM_SweepZeroOffsetDragStep19Channels)->Unit (benchmark::kMillisecond);
} // namespace

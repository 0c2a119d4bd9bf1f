#include "core/DspCommon.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <memory>
#include <mutex>

namespace velq::dsp
{

const juce::dsp::FFT& fftOfOrder (int order)
{
    struct Cache
    {
        std::mutex lock;
        std::array<std::unique_ptr<juce::dsp::FFT>, 32> transforms;
    };
    // Never destroyed: the framework's own planner lock may be gone by the time static objects die.
    static auto* cache = new Cache();

    const std::lock_guard<std::mutex> guard (cache->lock);
    auto& fft = cache->transforms[(size_t) juce::jlimit (0, 31, order)];
    if (fft == nullptr)
        fft = std::make_unique<juce::dsp::FFT> (order);
    return *fft;
}

} // namespace velq::dsp

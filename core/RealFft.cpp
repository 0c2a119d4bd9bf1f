/*
 * Gives each power-of-two size one shared pair of FFTW real transforms for the whole process.
 * ofOrder builds a transform on first request under the cache's mutex and keeps it forever. The
 * constructor plans the forward and inverse transforms once on scratch aligned buffers. forward
 * and inverse then run those plans on the caller's own buffers, which must be aligned the same
 * way.
 */
#include "core/RealFft.h"

#include <fftw3.h>

#include <algorithm>
#include <array>
#include <mutex>

namespace
{
// Sizes up to 65536 points are planned by measurement; larger ones are only estimated.
constexpr int largestMeasuredOrder = 16;

void release (void* p) { fftwf_free (p); }
} // namespace

RealFft::RealBuffer::RealBuffer (size_t count)
    : values (fftwf_alloc_real (count), release) {}

RealFft::ComplexBuffer::ComplexBuffer (size_t count)
    : values (reinterpret_cast<std::complex<float>*> (fftwf_alloc_complex (count)), release) {}

const RealFft& RealFft::ofOrder (int order)
{
    struct Cache
    {
        std::mutex lock;
        std::array<std::unique_ptr<RealFft>, 31> transforms;
    };
    // Never destroyed: a worker may still run a transform while static objects die.
    static auto* cache = []
    {
        // The framework plans its own transforms under a lock of its own.
        fftwf_make_planner_thread_safe();
        return new Cache();
    }();

    const std::lock_guard<std::mutex> guard (cache->lock);
    // Clamping keeps the index within the 31 slots: order 40 gets the 2^30 transform, order 0 the
    // 2-point one.
    auto& fft = cache->transforms[(size_t) std::clamp (order, 1, 30)];
    if (fft == nullptr)
        fft.reset (new RealFft (std::clamp (order, 1, 30)));
    return *fft;
}

RealFft::RealFft (int order) : n (1 << order)
{
    const unsigned flags = order <= largestMeasuredOrder ? FFTW_MEASURE : FFTW_ESTIMATE;
    // These buffers serve only planning, which measurement may overwrite, and are freed on return.
    RealBuffer real ((size_t) n);
    ComplexBuffer spectrum ((size_t) n / 2 + 1);
    auto* bins = reinterpret_cast<fftwf_complex*> (spectrum.data());
    forwardPlan = fftwf_plan_dft_r2c_1d (n, real.data(), bins, flags);
    inversePlan = fftwf_plan_dft_c2r_1d (n, bins, real.data(), flags);
}

RealFft::~RealFft()
{
    fftwf_destroy_plan (static_cast<fftwf_plan> (forwardPlan));
    fftwf_destroy_plan (static_cast<fftwf_plan> (inversePlan));
}

void RealFft::forward (const float* in, std::complex<float>* out) const noexcept
{
    fftwf_execute_dft_r2c (static_cast<fftwf_plan> (forwardPlan), const_cast<float*> (in),
                           reinterpret_cast<fftwf_complex*> (out));
}

void RealFft::inverse (std::complex<float>* in, float* out) const noexcept
{
    fftwf_execute_dft_c2r (static_cast<fftwf_plan> (inversePlan), reinterpret_cast<fftwf_complex*> (in), out);
}

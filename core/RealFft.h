#pragma once

#include <complex>
#include <cstddef>
#include <memory>

/** A real transform of 2^order points on FFTW plans of its own: out of place, on SIMD-aligned
    buffers, planned once per size for the whole run (measured up to 2^16 points, estimated
    above, where measuring would take longer than many runs). Running one transform from
    several threads at once is safe, each with its own buffers. */
class RealFft
{
public:
    /** The process's transform of 2^order points (order 1 to 30), made on first use. */
    static const RealFft& ofOrder (int order);

    int size() const noexcept { return n; }

    /** Buffers aligned as the plans need them. */
    struct RealBuffer
    {
        explicit RealBuffer (size_t count);
        float* data() const noexcept { return values.get(); }
        std::unique_ptr<float, void (*) (void*)> values;
    };
    struct ComplexBuffer
    {
        explicit ComplexBuffer (size_t count);
        std::complex<float>* data() const noexcept { return values.get(); }
        std::unique_ptr<std::complex<float>, void (*) (void*)> values;
    };

    /** in: n real samples; out: bins 0 .. n/2. Both from the buffers above. */
    void forward (const float* in, std::complex<float>* out) const noexcept;
    /** in: bins 0 .. n/2 (overwritten); out: n real samples, unscaled (n times the signal). */
    void inverse (std::complex<float>* in, float* out) const noexcept;

    ~RealFft();

private:
    explicit RealFft (int order);
    int n;
    void* forwardPlan = nullptr;
    void* inversePlan = nullptr;
};

#pragma once

#include "core/RealFft.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

/** Dual-channel H1 analyser: the audio thread pushes a reference and a measured signal, a worker
    thread of its own averages overlapping frames and publishes magnitude, phase, coherence, group
    delay, an impulse response and the delay between the two signals. */
class TransferFunctionEngine
{
public:
    /** Settings. Each field is an atomic so that the owner may write it directly on its own thread
        while the worker runs; the worker takes one copy per frame. */
    struct Params
    {
        std::atomic<int> fftOrder { 14 };       // frame length N = 2^fftOrder (used within 8..17)
        std::atomic<float> alpha { 0.95f };     // weight of the old average
        std::atomic<int> minFrames { 20 };      // frames averaged before the first result
        std::atomic<float> preMs { 5.0f };      // published impulse before its peak, ms
        std::atomic<float> postMs { 150.0f };   // published impulse after its peak, ms
        std::atomic<int> window { 0 };          // 0 Hann, 1 Hamming, 2 Blackman, 3 rectangular; else Hann

        Params() = default;
        Params (const Params& other) noexcept { *this = other; }
        Params& operator= (const Params& other) noexcept;
    };

    struct Results
    {
        std::vector<float> impulse;       // preMs before to postMs after the peak, tapered, peak 1
        std::vector<float> magnitudeDb;   // |H1| per bin, N/2 + 1 values, bin k at k * sampleRate / N
        std::vector<float> phaseDeg;      // -180..180
        std::vector<float> coherence;     // 0..1
        std::vector<float> groupDelayMs;
        float delayMs = 0.0f;             // measured behind reference, whole samples
        float peakMs = 0.0f;              // impulse peak between samples (band-limited), from the aligned reference
        float peakIndex = 0.0f;           // index of the peak inside impulse
        double sampleRate = 48000.0;
        bool valid = false;
    };

    /** The arithmetic of one frame, without threads: averaged spectra, the delay estimate and the
        result. The engine's worker owns one; tests and benchmarks can drive one directly. */
    class Analyser
    {
    public:
        Analyser();
        ~Analyser();

        /** Adds one frame of N = 2^p.fftOrder reference (x) and measured (y) samples to the averages.
            Returns true and fills 'out' once at least p.minFrames frames have been averaged.
            'history' samples before x are readable: the reference delayed by the estimate
            is taken from them (beyond them, zeros within at most half the frame). */
        bool processFrame (const float* x, const float* y, const Params& p, double sampleRate, Results& out,
                           int history = 0);

        /** Restarts the averages and the delay estimate. */
        void reset();

        int getFrameCount() const noexcept { return frameCount; }
        int getDelaySamples() const noexcept { return delaySamples; }

        /** Sets the delay estimate (from a longer stretch than one frame); negative: none yet. */
        void setDelaySamples (int samples) noexcept { delaySamples = samples; }

        /** Longest delay searched: the longest device round trip, 0.3 s. */
        static constexpr double maxDelaySeconds = 0.3;
        static int maxDelaySamples (double sampleRate) noexcept;

        /** Delay of y behind x in whole samples by GCC-PHAT over all n samples (zero-padded, so
            the correlation is linear): the lag nearest the largest magnitude of the band-limited
            correlation below 0.3 s and 3/4 n (0 when n < 512). */
        static int estimateDelay (const float* x, const float* y, int n, double sampleRate);

        /** Periodic analysis window value at j of n. */
        static float windowValue (int type, int j, int n) noexcept;

    private:
        std::vector<double> crossRe, crossIm, autoRef, autoMeas;
        // Aligned transform buffers of one frame length.
        struct Work
        {
            explicit Work (int size);
            int n;
            RealFft::RealBuffer x, y;
            RealFft::ComplexBuffer spectrumX, spectrumY;
            std::vector<float> re, im;   // H per bin, as float
        };
        std::unique_ptr<Work> work;
        std::vector<float> window;
        int windowType = -1;
        int frameCount = 0;
        int delaySamples = -1;
    };

    TransferFunctionEngine();
    ~TransferFunctionEngine();

    /** Audio thread: appends both blocks to the rings while capture is enabled and wakes the worker. */
    void pushSamples (const float* reference, const float* measured, int count) noexcept;

    /** True once the worker has taken in every sample pushed so far: it has published what
        they give, or found them too few for a frame. */
    bool hasCaughtUp() const noexcept { return handledPos.load (std::memory_order_acquire) == writePos.load(); }

    /** True when a result was published that has not been read. */
    bool hasNewResults() const noexcept { return resultsNew.load(); }

    /** Frames the worker has analysed since construction (published or not); lets a caller on a
        manual clock wait until the worker has caught up with what it pushed. */
    uint32_t getFramesAnalysed() const noexcept { return framesAnalysed.load(); }

    /** Samples taken in since the last reset (or construction). */
    uint32_t getSamplesSinceReset() const noexcept { return writePos.load (std::memory_order_acquire) - resetMark.load(); }

    /** Samples from a reset to the first published result with these settings, for a
        delay below a quarter frame and a worker that keeps up: the first frame and the
        delay estimate, then the further frames averaged. */
    static int64_t samplesToFirstResult (int fftOrder, int minFrames, double sampleRate) noexcept;

    /** Copies the last published result and clears the new-result flag. */
    void getResults (Results& out);

    /** Restarts the averaging, the delay estimate and the sample count. Any thread: the worker
        carries it out before its next frame, and no result of the frames before it is published
        after this call. The rings and the last published result stay. */
    void reset();

    Params params;                               // written directly by the owner
    std::atomic<double> sampleRate { 48000.0 };  // of the fed signals; set by the owner
    std::atomic<bool> captureEnabled { false };  // blocks are accepted

    static constexpr int ringSize = 262144;
    static constexpr int minOrder = 8;
    // A frame never spans more than half the ring, so in real time the audio thread never
    // writes the samples the worker is copying; a producer faster than that (a test
    // pushing as fast as it can) makes the worker drop the frame it overran.
    static constexpr int maxOrder = 17;

private:
    void workerLoop();
    void handleUpTo (uint32_t writePosition);   // worker: the newest frame before writePosition, if due
    bool estimateDelayUpTo (uint32_t writePosition, int frameLength, double sampleRate);   // worker: false while too few samples
    void carryOutReset();

    // Relaxed atomics (plain moves on x86): the two threads may touch one slot at once.
    std::vector<std::atomic<float>> refRing, measRing;
    std::atomic<uint32_t> writePos { 0 };    // samples written; wraps; low 18 bits index the rings
    uint32_t readMark = 0;                   // worker: position from which the next frame is due

    std::atomic<uint32_t> handledPos { 0 };  // worker: writePos up to which it has looked

    Analyser analyser;                       // worker only
    Results pending;                         // worker only
    std::vector<float> refFrame, measFrame;  // worker only

    Results results;
    std::mutex resultsMutex;
    std::atomic<bool> resultsNew { false };
    std::atomic<uint32_t> framesAnalysed { 0 };

    std::atomic<bool> resetRequested { false };
    std::atomic<uint32_t> resetMark { 0 };

    std::atomic<bool> running { false };
    std::atomic<bool> dataReady { false };
    std::condition_variable wakeUp;
    std::mutex workerMutex;
    std::unique_ptr<std::thread> worker;
};

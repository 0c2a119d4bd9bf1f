/*
 * Builds exponential sweeps and passes each one, as a scaled and delayed copy standing in for a
 * recording, through the sweep distortion and response analyses, then prints the worst figures for
 * each sample rate and duration. The tests assert nothing and only print. Fades and Detail read
 * the FADES environment variable to pick the fade frequencies, and a negative first value switches
 * them to ExpSweep::generate with its negation as the last argument. Imd feeds a two-tone signal
 * to the tone distortion analysis in both IMD and THD modes.
 */
#include "core/SweepDistortion.h"
#include "panels/timephase/SweepAnalysis.h"
#include <gtest/gtest.h>
#include <cmath>
#include <cstdio>

namespace {
std::vector<float> linRec (const ExpSweep& s, float level, double delay)
{
    // The buffer is the sweep plus half a second of silence, so the truncated delay must stay
    // below that tail. At 44100 Hz that tail is 22050 samples, far more than the 100 the tests
    // use.
    std::vector<float> rec (s.sweep.size() + (size_t) (0.5 * s.sampleRate), 0.0f);
    const int d = (int) delay;
    for (size_t i = 0; i < s.sweep.size(); ++i)
        rec[i + (size_t) d] = level * s.sweep[i];
    return rec;
}

}
// fadeInTo: frequency at which the start fade ends; fadeOutFrom: frequency where the end fade starts.
namespace {
ExpSweep makeSweep (double sr, int ms, double fadeInTo, double fadeOutFrom)
{
    ExpSweep s;
    s.sampleRate = sr; s.durationSeconds = ms / 1000.0; s.f1 = 20; s.f2 = 20000;
    const int n = std::max (16, (int) (s.durationSeconds * sr));
    const double L = s.timeConstant();
    const double pi = 3.141592653589793;
    s.sweep.resize ((size_t) n); s.inverse.resize ((size_t) n);
    // The sweep's instantaneous frequency is f1·e^(t/L), so it reaches f after L·ln(f/f1) seconds.
    // With fadeInTo 30 and f1 20, the fade-in lasts L·ln(1.5)·sr samples.
    const int fin = (int) (L * std::log (fadeInTo / s.f1) * sr);
    const int fout = (int) (L * std::log (s.f2 / fadeOutFrom) * sr);
    for (int i = 0; i < n; ++i)
    {
        double g = 1;
        // This is a raised-cosine fade from 0 to 1. A zero length never enters the branch, so it
        // never divides by zero.
        if (i < fin) g *= 0.5 * (1 - std::cos (pi * i / fin));
        // This mirrors the fade-in, counting samples back from the last one.
        if (n - 1 - i < fout) g *= 0.5 * (1 - std::cos (pi * (n - 1 - i) / fout));
        // The phase 2π·f1·L·(e^(t/L)−1) is the integral of that instantaneous frequency.
        s.sweep[(size_t) i] = (float) (g * std::sin (2 * pi * s.f1 * L * (std::exp (i / (sr * L)) - 1.0)));
    }
    for (int i = 0; i < n; ++i)
        s.inverse[(size_t) i] = (float) (s.sweep[(size_t) (n - 1 - i)] * std::exp ((n - 1 - i) / (sr * L)) / n);
    return s;
}

}
TEST (ScratchI24, Fades)
{
    const char* env = std::getenv ("FADES");
    double fin = 30, fout = 19600;
    if (env) std::sscanf (env, "%lf %lf", &fin, &fout);
    for (double sr : { 44100.0, 96000.0 })
        for (int ms : { 500, 1000, 2000, 4000 })
        {
            const auto s = fin < 0 ? ExpSweep::generate (sr, ms, 20.0, 20000.0, -fin) : makeSweep (sr, ms, fin, fout);
            // The recording is half the sweep's level and 100 samples late, so all the distortion
            // it shows comes from the analysis.
            const auto rec = linRec (s, 0.5f, 100);
            const auto r = analyseSweepDistortion (deconvolveSweep (rec, s), s);
            float worstLow = 0, worstMid = 0, fLow = 0, fMid = 0, worstRub = 0;
            for (size_t i = 0; i < r.freqs.size(); ++i)
            {
                // Bins below 40 Hz are skipped. THD splits its worst value at 100 Hz, and
                // rub-and-buzz counts only from 100 Hz upward.
                if (r.freqs[i] < 40) continue;
                if (r.freqs[i] < 100) { if (r.thdPct[i] > worstLow) { worstLow = r.thdPct[i]; fLow = r.freqs[i]; } }
                else if (r.thdPct[i] > worstMid) { worstMid = r.thdPct[i]; fMid = r.freqs[i]; }
                if (r.freqs[i] >= 100) worstRub = std::max (worstRub, r.rubBuzzPct[i]);
            }
            const auto a = analyseSweepRecording (rec, s, 0.0f);
            const auto& mag = a.result.rawMagnitude;
            // The magnitude bins are read as spanning 0 Hz to Nyquist evenly, so frequency f falls
            // in bin floor(f/binHz).
            const double binHz = sr * 0.5 / (double) mag.size();
            float mn = 1e9, mx = -1e9, fmn = 0;
            // Each step multiplies the frequency by 1.01, giving a log-spaced scan.
            for (double f = 50; f <= 18000; f *= 1.01)
            {
                const float v = mag[(size_t) (f / binHz)];
                if (v < mn) { mn = v; fmn = (float) f; }
                mx = std::max (mx, v);
            }
            float mn2 = 1e9;
            // Above 18 kHz the scan uses linear 10 Hz steps to catch the fade-out region.
            for (double f = 18000; f <= 19500; f += 10)
                mn2 = std::min (mn2, mag[(size_t) (f / binHz)]);
            float mn100 = 1e9;
            for (double f = 100; f <= 18000; f *= 1.005)
                mn100 = std::min (mn100, mag[(size_t) (f / binHz)]);
            std::printf ("min100 %.2f ", mn100);
            std::printf ("%6.0f %5d  THD<100: %.4f @%.0f  THD>=100: %.4f @%.0f rub %.4f | first %.1f | mag50-18k [%.2f@%.0f %.2f] 18-19.5k min %.2f  19.8k %.2f  30Hz %.2f\n",
                         sr, ms, worstLow, fLow, worstMid, fMid, worstRub, r.firstHz, mn, fmn, mx, mn2, mag[(size_t) (19800 / binHz)], mag[(size_t) (30 / binHz)]);
        }
}


TEST (ScratchI24, Report)
{
    for (double sr : { 44100.0, 48000.0, 96000.0 })
        for (int ms : { 500, 1000, 2000, 4000 })
        {
            const auto s = ExpSweep::generate (sr, ms, 20.0, 20000.0);
            const auto rec = linRec (s, 0.5f, 100);
            const auto r = analyseSweepDistortion (deconvolveSweep (rec, s), s);
            float worstLow = 0, worstMid = 0, fLow = 0, fMid = 0, worstRub = 0;
            for (size_t i = 0; i < r.freqs.size(); ++i)
            {
                if (r.freqs[i] < 40) continue;
                if (r.freqs[i] < 100) { if (r.thdPct[i] > worstLow) { worstLow = r.thdPct[i]; fLow = r.freqs[i]; } }
                else if (r.thdPct[i] > worstMid) { worstMid = r.thdPct[i]; fMid = r.freqs[i]; }
                if (r.freqs[i] >= 100) worstRub = std::max (worstRub, r.rubBuzzPct[i]);
            }
            const auto a = analyseSweepRecording (rec, s, 0.0f);
            const auto& mag = a.result.rawMagnitude;
            const double binHz = sr * 0.5 / (double) mag.size();
            float mn = 1e9, mx = -1e9;
            for (double f = 50; f <= 18000; f *= 1.01)
            {
                const float v = mag[(size_t) (f / binHz)];
                mn = std::min (mn, v); mx = std::max (mx, v);
            }
            float mn2 = 1e9;
            for (double f = 18000; f <= 19500; f += 10)
                mn2 = std::min (mn2, mag[(size_t) (f / binHz)]);
            float mn100 = 1e9;
            for (double f = 100; f <= 18000; f *= 1.005)
                mn100 = std::min (mn100, mag[(size_t) (f / binHz)]);
            std::printf ("min100 %.2f ", mn100);
            std::printf ("%6.0f %5d  THD<100: %.4f @%.0f  THD>=100: %.4f @%.0f rub %.4f | first %.1f | mag50-18k [%.2f %.2f] 18-19.5k min %.2f  19.8k %.2f\n",
                         sr, ms, worstLow, fLow, worstMid, fMid, worstRub, r.firstHz, mn, mx, mn2, mag[(size_t) (19800 / binHz)]);
        }
}

TEST (ScratchI24, Detail)
{
    const char* env = std::getenv ("FADES");
    double fin = 30, fout = 19600, sr = 48000; int ms = 1000;
    // Besides the two fade frequencies, FADES may also set the sample rate and the duration in ms.
    if (env) std::sscanf (env, "%lf %lf %lf %d", &fin, &fout, &sr, &ms);
    const auto s = fin < 0 ? ExpSweep::generate (sr, ms, 20.0, 20000.0, -fin) : makeSweep (sr, ms, fin, fout);
    const auto rec = linRec (s, 0.5f, 100);
    const auto r = analyseSweepDistortion (deconvolveSweep (rec, s), s);
    // Only the rows below 200 Hz are printed, one row per analysis bin.
    for (size_t i = 0; i < r.freqs.size() && r.freqs[i] < 200; ++i)
        std::printf ("%7.1f thd %.4f h2 %.4f h3 %.4f h4 %.4f h5 %.4f rub %.4f\n", r.freqs[i], r.thdPct[i], r.h2Pct[i], r.h3Pct[i], r.h4Pct[i], r.h5Pct[i], r.rubBuzzPct[i]);
    std::printf ("noise floor %.4f\n", r.noiseFloorPct);
}
#include "panels/verify/ToneDistortion.h"
TEST (ScratchI24, Imd)
{
    for (double sr : { 44100.0, 48000.0, 96000.0 })
    for (auto [fl, fh] : std::vector<std::pair<float,float>> { {60, 7000}, {20, 7000}, {60, 1000}, {250, 1000}, {300, 1000}, {100, 15000}, {20, 20000}, {1000, 7000} })
    {
        const int n = (int) (0.5 * sr);
        std::vector<float> x ((size_t) n);
        for (int i = 0; i < n; ++i)
            x[(size_t) i] = (float) (0.25 * (0.25 * std::sin (2 * M_PI * fh * (i + 12345) / sr + 0.3) + std::sin (2 * M_PI * fl * (i + 12345) / sr)) / 1.25);
        auto r = analyseToneDistortion (x.data(), n, sr, ToneMode::imd, fh, fl);
        // The same signal is measured in THD mode for comparison. The hasSignal printout shows
        // whether the IMD analysis detected the tones.
        auto t = analyseToneDistortion (x.data(), n, sr, ToneMode::thd, fh, fl);
        std::printf ("%6.0f %5.0f/%5.0f IMD %.5f%% THD %.6f%% sig %d\n", sr, fl, fh, r.totalPercent, t.totalPercent, (int) r.hasSignal);
    }
}

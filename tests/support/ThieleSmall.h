#pragma once

#include "platform/VirtualVehicle.h"

#include <complex>

namespace velq::test
{
/** A speaker's impedance at f Hz by the Thiele/Small closed form, written out for the
    tests independently of the Virtual Vehicle: Re + j 2 pi f Le + Res / (1 + j Qms (f / fs - fs / f)),
    Res = Re Qms / Qes. */
inline std::complex<double> thieleSmallZ (const VirtualVehicle::ImpedanceBench& b, double f)
{
    constexpr double twoPi = 6.283185307179586;
    const double res = b.reOhms * b.qms / b.qes;
    return std::complex<double> (b.reOhms, twoPi * f * b.leHenries)
         + res / std::complex<double> (1.0, b.qms * (f / b.fsHz - b.fsHz / f));
}
} // namespace velq::test

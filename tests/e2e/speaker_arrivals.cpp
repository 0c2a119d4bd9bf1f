// Prints where each speaker of the default simulated car arrives at the microphone,
// for the end-to-end job to check the saved delays against: one line per speaker,
// "output directMs lagMs", at the sample rate given as the only argument.
#include "support/SpeakerArrival.h"

#include <cstdio>
#include <cstdlib>

int main (int argc, char** argv)
{
    const double rate = argc == 2 ? std::atof (argv[1]) : 0.0;
    if (! (rate >= 8000.0 && rate <= 384000.0))
    {
        std::fprintf (stderr, "usage: %s SAMPLE_RATE_HZ\n", argv[0]);
        return 2;
    }
    for (const auto& sp : VirtualVehicle::Scene::defaultCar().speakers)
        std::printf ("%d %.6f %.6f\n", sp.output, velq::test::directMs (sp), velq::test::passbandPeakLagMs (sp, rate));
    return 0;
}

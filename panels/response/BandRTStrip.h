#pragma once

#include "core/RoomAcoustics.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <vector>

/** One column per octave band: the band's T20 in seconds as a coloured bar with its value
    above and the band's frequency below. The owner replaces `bands` and repaints. */
class BandRTStrip : public juce::Component
{
public:
    std::vector<BandDecay> bands;

    /** "63", "125" .. "500", then "1k" .. "8k". */
    static juce::String bandLabel (float centreHz);
    /** Why a decay time is not available, as the screen says it: "raise Power" when the decay
        does not reach the end of its fit range inside the measured response, "too much noise"
        when the noise floor cuts it; empty otherwise. */
    static juce::String limitText (DecayLimit);
    /** Bar colour of a decay time in seconds: green below 0.35, orange below 0.6, else red. */
    static juce::Colour barColour (float seconds);

    void paint (juce::Graphics&) override;
};

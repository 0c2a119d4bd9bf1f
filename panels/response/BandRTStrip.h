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
    /** Bar colour of a decay time in seconds: green below 0.35, orange below 0.6, else red. */
    static juce::Colour barColour (float seconds);

    void paint (juce::Graphics&) override;
};

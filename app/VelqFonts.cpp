#include "app/VelqFonts.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace velq
{
void installDefaultTypeface()
{
    // Fonts resolve through the default look-and-feel, so this reaches every
    // window, including the ones that keep the framework's own look.
    juce::LookAndFeel::getDefaultLookAndFeel().setDefaultSansSerifTypefaceName ("NanumGothic");
}
}

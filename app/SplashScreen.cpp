#include "app/SplashScreen.h"

#include "VelqBinaryData.h"

SplashScreen::SplashScreen (bool addToDesktop)
    : juce::DocumentWindow ("Velq", juce::Colour (0xff08101c), 0, false)
{
    logo = juce::ImageCache::getFromMemory (VelqBinaryData::splash_logo_png, VelqBinaryData::splash_logo_pngSize);

    setUsingNativeTitleBar (false);
    setTitleBarHeight (0);
    setResizable (false, false);
    setAlwaysOnTop (true);
    if (addToDesktop)
    {
        // The system window is made once, at its place (see the main window).
        centreWithSize (480, 320);
        this->addToDesktop();
    }
    else
    {
        setSize (480, 320);
    }
    setVisible (true);
    startTimer (30);
}

juce::String SplashScreen::versionLine()
{
    // The version set by the build, as the window, the status line and the files show it.
    return juce::String ("v") + VELQ_VERSION_STRING + "  |  JUCE Edition";
}

void SplashScreen::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();

    g.setColour (juce::Colour (0xff08101c));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 16.0f);

    if (logo.isValid())
        g.drawImage (logo, { 160.0f, 30.0f, 160.0f, 160.0f });

    g.setColour (juce::Colour (0xffe8f0ff));
    g.setFont (juce::Font (22.0f, juce::Font::bold));
    g.drawText ("Velq - Tessvane", juce::Rectangle<int> (0, 200, 480, 28), juce::Justification::centred, true);

    g.setColour (juce::Colour (0xff4a6a9a));
    g.setFont (juce::Font (11.0f, juce::Font::plain));
    g.drawText (versionLine(), juce::Rectangle<int> (0, 230, 480, 18), juce::Justification::centred, true);

    g.setColour (juce::Colour (0xff1a2a40));
    g.fillRoundedRectangle (80.0f, 282.0f, 320.0f, 6.0f, 3.0f);

    if (progress > 0.0f)
    {
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff00c9a7), 80.0f, 282.0f,
                                                 juce::Colour (0xff7c3aed), 400.0f, 282.0f, false));
        g.fillRoundedRectangle (80.0f, 282.0f, 320.0f * progress, 6.0f, 3.0f);
    }

    g.setColour (juce::Colour (0xff1e2a42));
    g.drawRoundedRectangle (0.5f, 0.5f, std::max (w - 1.0f, 0.0f), std::max (h - 1.0f, 0.0f), 16.0f, 1.0f);
}

void SplashScreen::timerCallback()
{
    ++ticks;
    progress = std::min ((float) ticks / (float) ticksToFull, 1.0f);
    repaint();

    if (ticks >= ticksToFinish)
        finish();
}

void SplashScreen::closeButtonPressed()
{
    // Ending here without going on would leave a process with no window and
    // no way to quit it: the close request skips the wait instead.
    finish();
}

void SplashScreen::finish()
{
    stopTimer();
    if (auto callback = std::move (onFinished))
    {
        onFinished = nullptr;
        callback();
    }
    delete this;
}

#include "app/UiHelpers.h"

#include "core/NumberText.h"

namespace
{
void styleButton (juce::TextButton& b, juce::uint32 off, juce::uint32 on)
{
    b.setColour (juce::TextButton::buttonColourId, juce::Colour (off));
    b.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    b.setColour (juce::TextButton::buttonOnColourId, juce::Colour (on));
    b.setColour (juce::TextButton::textColourOnId, juce::Colours::white);
    b.repaint();
}
}

void styleButtonGreen (juce::TextButton& b)  { styleButton (b, 0xff30d158, 0xff30d158); }
void styleButtonRed (juce::TextButton& b)    { styleButton (b, 0xffff453a, 0xffff453a); }

void styleButtonDark (juce::TextButton& b)
{
    b.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff2c2c2e));
    b.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    b.repaint();
}

void styleStartStopButton (juce::TextButton& b)
{
    // The screen sets the state when it really starts or stops; a click that is refused,
    // or that only opens a chooser, must leave the button as it was.
    b.setClickingTogglesState (false);
    styleButton (b, 0xff30d158, 0xffff453a);
}

void showStartStopState (juce::TextButton& button, bool running)
{
    button.setButtonText (running ? "Stop" : "Start");
    button.setToggleState (running, juce::dontSendNotification);
}

void RememberedLooks::keep (juce::Button& button)
{
    Look look { &button, button.getButtonText(), button.getToggleState(), button.isEnabled(), {} };
    for (const int id : { (int) juce::TextButton::buttonColourId, (int) juce::TextButton::buttonOnColourId,
                          (int) juce::TextButton::textColourOffId, (int) juce::TextButton::textColourOnId })
        look.colours.emplace_back (id, button.isColourSpecified (id) ? std::optional<juce::Colour> (button.findColour (id))
                                                                     : std::nullopt);
    looks.push_back (std::move (look));
}

std::function<void()> RememberedLooks::restorer() const
{
    if (looks.empty())
        return {};
    return [looks = looks]
    {
        for (auto it = looks.rbegin(); it != looks.rend(); ++it)
        {
            auto& b = *it->button;
            b.setButtonText (it->text);
            b.setToggleState (it->toggled, juce::dontSendNotification);
            b.setEnabled (it->enabled);
            for (const auto& [id, colour] : it->colours)
                colour.has_value() ? b.setColour (id, *colour) : b.removeColour (id);
        }
    };
}

std::function<void()> showStoppedLookWhileRunning (juce::TextButton& button, bool running,
                                                   void (*showLook) (juce::TextButton&, bool))
{
    if (! running)
        return {};
    RememberedLooks looks;
    looks.keep (button);
    showLook (button, false);
    return looks.restorer();
}

void placeInRow (juce::Rectangle<int>& row, juce::Component& component, int width)
{
    auto slot = width < 0 ? row : row.removeFromLeft (std::min (width, row.getWidth()));
    if (width < 0)
        row = row.withWidth (0);
    component.setBounds (slot.reduced (std::min (2, slot.getWidth() / 2), std::min (2, slot.getHeight() / 2)));
}

void readTypedNumbers (juce::Slider& slider)
{
    // The slider owns the function, so the reference lives as long as it is called.
    slider.valueFromTextFunction = [&slider] (const juce::String& text)
    {
        return typedValueInRange (text, slider.getValue(), slider.getMinimum(), slider.getMaximum(),
                                  slider.getTextValueSuffix());
    };
}

void styleHorizontalSlider (juce::Slider& slider, double lo, double hi, double step, double value)
{
    slider.setSliderStyle (juce::Slider::LinearHorizontal);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    slider.setRange (lo, hi, step);
    slider.setValue (value, juce::dontSendNotification);
}

ClickFocusGuard::ClickFocusGuard (juce::Component& r) : root (r)
{
    root.addMouseListener (this, true);
}

ClickFocusGuard::~ClickFocusGuard()
{
    root.removeMouseListener (this);
}

void ClickFocusGuard::mouseDown (const juce::MouseEvent& e)
{
    // By now a clicked control that takes keys has taken the focus itself.
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    auto* clicked = e.eventComponent;
    if (focused == nullptr || clicked == nullptr || focused == clicked || focused->isParentOf (clicked))
        return;
    if (root.isParentOf (focused))
        focused->giveAwayKeyboardFocus();
}

//==============================================================================
WindowPlace placeWindow (juce::Rectangle<int> usable, juce::BorderSize<int> frame, int width, int height,
                         int minWidth, int minHeight)
{
    const int w = std::max (1, std::min (width, usable.getWidth() - frame.getLeftAndRight()));
    const int h = std::max (1, std::min (height, usable.getHeight() - frame.getTopAndBottom()));
    const int outerW = w + frame.getLeftAndRight(), outerH = h + frame.getTopAndBottom();
    WindowPlace place;
    place.bounds = { usable.getX() + (usable.getWidth() - outerW) / 2 + frame.getLeft(),
                     usable.getY() + std::max (0, (usable.getHeight() - outerH) / 2) + frame.getTop(), w, h };
    place.minWidth = std::min (minWidth, w);
    place.minHeight = std::min (minHeight, h);
    return place;
}

juce::BorderSize<int> usualWindowFrame()
{
    return { 32, 2, 2, 2 };
}

void placeOnDisplay (juce::ResizableWindow& window, int width, int height, int minWidth, int minHeight,
                     int maxWidth, int maxHeight)
{
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    const auto* display = window.isOnDesktop() ? displays.getDisplayForPoint (window.getScreenBounds().getCentre()) : nullptr;
    if (display == nullptr)
        display = displays.getPrimaryDisplay();
    if (display == nullptr)
    {
        window.setSize (width, height);
        return;
    }

    juce::BorderSize<int> frame;
    if (auto* peer = window.getPeer())
        if (auto known = peer->getFrameSizeIfPresent())
            frame = *known;
    // The system's title bar is not drawn yet when a window opens, so its size is not known:
    // leave room for a usual one.
    if (window.isUsingNativeTitleBar() && frame.getTop() == 0)
        frame = usualWindowFrame();

    const auto place = placeWindow (display->userArea, frame, width, height, minWidth, minHeight);
    if (window.isResizable())
        window.setResizeLimits (place.minWidth, place.minHeight, std::max (maxWidth, place.minWidth),
                                std::max (maxHeight, place.minHeight));
    // An X11 window manager puts the frame's top-left corner where the window is asked to
    // go (north-west gravity), and the content below and right of it.
    window.setBounds (place.bounds.translated (-frame.getLeft(), -frame.getTop()));
}

namespace
{
class ProgramDialog : public juce::DialogWindow
{
public:
    ProgramDialog (const juce::String& title, juce::Colour background)
        : juce::DialogWindow (title, background, true, true)
    {
    }

    ~ProgramDialog() override
    {
        // Not every system redraws what the dialog covered once it has gone.
        juce::MessageManager::callAsync ([]
        {
            for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
                if (auto* w = juce::TopLevelWindow::getTopLevelWindow (i))
                    w->repaint();
        });
    }

    // The close box dismisses the dialog like its buttons do (it is deleted then).
    void closeButtonPressed() override { exitModalState (0); }

    // The window system gives the focus to the window itself: content that takes keys gets
    // it at once, so a key pressed as soon as the dialog is active reaches it.
    void focusGained (FocusChangeType) override
    {
        if (auto* content = getContentComponent(); content != nullptr && content->getWantsKeyboardFocus() && hasKeyboardFocus (false))
            content->grabKeyboardFocus();
    }
};
} // namespace

void launchDialog (const juce::String& title, juce::Component* content, juce::Colour background,
                   bool resizable, int minWidth, int minHeight)
{
    jassert (content != nullptr);
    const int width = content->getWidth(), height = content->getHeight();
    auto* dialog = new ProgramDialog (title, background);
    dialog->setUsingNativeTitleBar (true);
    dialog->setContentOwned (content, true);
    dialog->setResizable (resizable, false);
    placeOnDisplay (*dialog, width, height, minWidth, minHeight);
    dialog->enterModalState (true, nullptr, true);
}

void placeWrappingRow (juce::Rectangle<int>& area, int rowHeight, std::initializer_list<std::pair<juce::Component*, int>> slots)
{
    auto row = area.removeFromTop (std::min (rowHeight, area.getHeight()));
    bool rowEmpty = true;
    for (const auto& [component, width] : slots)
    {
        if (! rowEmpty && width > row.getWidth() && area.getHeight() > 0)
        {
            row = area.removeFromTop (std::min (rowHeight, area.getHeight()));
            rowEmpty = true;
        }
        placeInRow (row, *component, width);
        rowEmpty = false;
    }
}

int wrappedTextHeight (const juce::String& text, const juce::Font& font, int width)
{
    if (text.isEmpty() || width <= 0)
        return 0;
    juce::GlyphArrangement glyphs;
    glyphs.addJustifiedText (font, text, 0.0f, 0.0f, (float) width, juce::Justification::left);
    return (int) std::ceil (glyphs.getBoundingBox (0, -1, false).getHeight());
}
void focusOnceShown (juce::Component& component)
{
    // Deleted with the program when it quits within the five seconds.
    struct Retry : juce::Timer,
                   juce::DeletedAtShutdown
    {
        explicit Retry (juce::Component& c) : target (&c) { startTimer (50); }

        void timerCallback() override
        {
            if (target == nullptr || ++tries > 100)
            {
                stopTimer();
                delete this;
                return;
            }
            if (! target->isShowing())
                return;
            // A window manager can take the window's focus back once while it maps it, and the
            // window itself takes it then; a control the user moved the focus to keeps it.
            if (auto* peer = target->getPeer(); peer != nullptr && ! peer->isFocused())
                peer->grabFocus();
            if (! target->getTopLevelComponent()->isParentOf (juce::Component::getCurrentlyFocusedComponent()))
                target->grabKeyboardFocus();
        }

        juce::Component::SafePointer<juce::Component> target;
        int tries = 0;
    };

    if (! component.hasKeyboardFocus (true))
    {
        component.grabKeyboardFocus();
        new Retry (component);
    }
}

void assumeRefreshRateWhereUnreported (double hz)
{
    // The framework hands out its display list read-only, yet this is the only place a
    // window's repaint rate comes from; the list is rebuilt when the displays change.
    auto& displays = const_cast<juce::Displays&> (juce::Desktop::getInstance().getDisplays());
    for (auto& display : displays.displays)
        if (! display.verticalFrequencyHz.has_value() || ! (*display.verticalFrequencyHz >= 1.0))
            display.verticalFrequencyHz = hz;
}

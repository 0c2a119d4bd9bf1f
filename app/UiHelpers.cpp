#include "app/UiHelpers.h"
#include "app/WindowEvents.h"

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

juce::Colour statusColour (StatusKind kind, juce::Colour usual)
{
    return kind == StatusKind::failure ? juce::Colour (warningStatusColour) : usual;
}

void showStatus (juce::Label& label, const juce::String& text, StatusKind kind, juce::Colour usual)
{
    label.setText (text, juce::dontSendNotification);
    label.setColour (juce::Label::textColourId, statusColour (kind, usual));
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

namespace
{
/** The frame round a window: the one the window system reports once it has drawn it (then the
    window's bounds are its own area), else a usual one for a system title bar not drawn yet
    (then the window's position is where the frame's top-left corner goes), else none. */
struct WindowFrame
{
    juce::BorderSize<int> size;
    bool known = false;
};

WindowFrame frameOf (const juce::ResizableWindow& window)
{
    if (auto* peer = window.getPeer())
        if (auto reported = peer->getFrameSizeIfPresent(); reported && (reported->getTopAndBottom() > 0 || reported->getLeftAndRight() > 0))
            return { *reported, true };
    if (window.isUsingNativeTitleBar())
        return { usualWindowFrame(), false };
    return {};
}

juce::Rectangle<int> outerBounds (juce::Rectangle<int> bounds, const WindowFrame& frame)
{
    if (frame.known)
        return frame.size.addedTo (bounds);
    return bounds.withSize (bounds.getWidth() + frame.size.getLeftAndRight(), bounds.getHeight() + frame.size.getTopAndBottom());
}

juce::Rectangle<int> boundsInside (juce::Rectangle<int> outer, const WindowFrame& frame)
{
    if (frame.known)
        return frame.size.subtractedFrom (outer);
    return outer.withSize (std::max (1, outer.getWidth() - frame.size.getLeftAndRight()),
                           std::max (1, outer.getHeight() - frame.size.getTopAndBottom()));
}

/** The display under the window's centre; the main display for a window not on the desktop. */
const juce::Displays::Display* displayOf (const juce::ResizableWindow& window)
{
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    const auto* display = window.isOnDesktop() ? displays.getDisplayForPoint (window.getScreenBounds().getCentre()) : nullptr;
    return display != nullptr ? display : displays.getPrimaryDisplay();
}
} // namespace

void placeOnDisplay (juce::ResizableWindow& window, int width, int height, int minWidth, int minHeight,
                     int maxWidth, int maxHeight)
{
    const auto* display = displayOf (window);
    if (display == nullptr)
    {
        window.setSize (width, height);
        return;
    }

    const auto frame = frameOf (window);
    const auto place = placeWindow (display->userArea, frame.size, width, height, minWidth, minHeight);
    if (window.isResizable())
        window.setResizeLimits (place.minWidth, place.minHeight, std::max (maxWidth, place.minWidth),
                                std::max (maxHeight, place.minHeight));
    window.setBounds (boundsInside (frame.size.addedTo (place.bounds), frame));
}

namespace
{
/** What keepOnDisplay keeps on the display: the whole window, or its title bar (where the user
    grabs it). */
enum class KeepOnDisplay { whole, titleBar };

/** The bounds that keep a window of these bounds on the usable area of the display under it,
    frame included: the whole window shrunk to what fits and moved the least to lie inside, or
    only its title bar moved onto the display. */
juce::Rectangle<int> boundsOnDisplay (const juce::ResizableWindow& window, juce::Rectangle<int> bounds, KeepOnDisplay keep)
{
    const auto* display = displayOf (window);
    if (display == nullptr)
        return bounds;
    const auto frame = frameOf (window);
    const auto outer = outerBounds (bounds, frame);
    const auto area = display->userArea;
    const auto kept = keep == KeepOnDisplay::whole ? outer.constrainedWithin (area)
                                                   : outer.withY (juce::jlimit (area.getY(), std::max (area.getY(), area.getBottom() - frame.size.getTop()), outer.getY()));
    return kept == outer ? bounds : boundsInside (kept, frame);
}

void keepOnDisplay (juce::ResizableWindow& window, KeepOnDisplay keep)
{
    if (const auto kept = boundsOnDisplay (window, window.getBounds(), keep); kept != window.getBounds())
        window.setBounds (kept);
}

class ProgramDialog : public juce::DialogWindow,
                      private juce::Timer
{
public:
    ProgramDialog (const juce::String& title, juce::Colour background)
        : juce::DialogWindow (title, background, true, true),
          owner (programWindowFor (nullptr, this))
    {
    }

    /** Marks the dialog as belonging to the window it was opened over, so the window manager
        keeps it (and any question over it) above that window when that window is activated. */
    void markOwner() { setWindowOwner (*this, owner); }

    // Again when shown: the framework makes a new system window when the style changes.
    void visibilityChanged() override
    {
        juce::DialogWindow::visibilityChanged();
        if (isVisible() && isOnDesktop())
            markOwner();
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

    // The window follows its content's size as far as the display allows: its system window
    // never takes a size that does not fit. (A size the window gave its content is left alone.)
    void childBoundsChanged (juce::Component* child) override
    {
        if (child == nullptr || child != getContentComponent())
            return juce::DialogWindow::childBoundsChanged (child);
        const auto border = getContentComponentBorder();
        const auto wanted = getBounds().withSize (child->getWidth() + border.getLeftAndRight(), child->getHeight() + border.getTopAndBottom());
        if (wanted != getBounds())
            setBounds (boundsOnDisplay (*this, wanted, KeepOnDisplay::whole));
    }

    // Whatever else changes the dialog's size or place (the window system, the user) is looked
    // at once the window system's reports have settled: a report can be stale (the size or
    // place the window had before it was placed), and acting on one at once would ask for that
    // place again. Then a dialog of another size is put back whole on the display (content that
    // is taller scrolls); one the user moved keeps its title bar on the display. While a mouse
    // button is held the user may still be dragging the window or its corner: the window
    // manager then puts back whatever place is asked for, so nothing is done until it is let go.
    void resized() override
    {
        juce::DialogWindow::resized();
        resizedSinceCheck = true;
        startTimer (settleMs);
    }

    void moved() override
    {
        juce::DialogWindow::moved();
        startTimer (settleMs);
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

private:
    static constexpr int settleMs = 250;

    void timerCallback() override
    {
        if (juce::ModifierKeys::getCurrentModifiersRealtime().isAnyMouseButtonDown())
            return;
        stopTimer();
        const auto keep = resizedSinceCheck ? KeepOnDisplay::whole : KeepOnDisplay::titleBar;
        resizedSinceCheck = false;
        keepOnDisplay (*this, keep);
    }

    bool resizedSinceCheck = false;
    juce::Component::SafePointer<juce::Component> owner;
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
    // Marked before it is first shown, so the window manager frames it as its owner's dialog.
    dialog->markOwner();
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

void KeepPlace::placed (juce::Component& window)
{
    place = window.getBounds();
    restores = 0;
}

void KeepPlace::moved (juce::Component& window)
{
    constexpr int maxRestores = 5;
    if (! place || window.getPosition() == place->getPosition())
        return;
    if (window.getBounds().getWidth() != place->getWidth() || window.getBounds().getHeight() != place->getHeight())
        return placed (window);
    if (restores >= maxRestores)
        return;
    ++restores;
    // Not from inside the window system's report.
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<juce::Component> (&window), to = place->getPosition()]
    {
        if (safe != nullptr && safe->getPosition() != to)
            safe->setTopLeftPosition (to);
    });
}

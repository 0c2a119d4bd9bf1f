/*
 * Builds, places and draws the program's alert windows. Both createAlertWindow and ask build a Box
 * through Box::create, which maps one to three button texts to results 1, 2 and 0 for the last.
 * The Box keeps each button and its result in two parallel arrays, so that Escape, Return and the
 * first keyboard focus are handled by the box itself. drawAlertBox paints the frame, the icon and
 * the text, and asks a Box for a layout shrunk to fit the area that alertTextArea gives. Once
 * shown, a Box is marked as owned, moved clear of another visible box's text and handed to
 * keepPlace. The mouse-drag flag decides whether later moves are put back.
 */
#include "app/MessageBoxLook.h"

#include "app/VelqFonts.h"
#include "app/WindowEvents.h"

// owner comes from programWindowFor before setWindowOwner uses it. Being a SafePointer, it turns
// null if that window is deleted while the box is open.
MessageBoxLook::Box::Box (const juce::String& title, const juce::String& text, juce::MessageBoxIconType icon,
                          juce::Component* associated)
    : juce::AlertWindow (title, text, icon, associated),
      message (text),
      owner (programWindowFor (associated, this))
{
    // Marked before it is first shown, so the window manager frames it as its owner's dialog.
    setWindowOwner (*this, owner);
}

// addButton returns no handle to the button it makes, so the new button is found among the
// children by its command id. The contains check skips buttons already recorded, which keeps
// answers and results the same length and matched by index.
void MessageBoxLook::Box::addAnswer (const juce::String& text, int result)
{
    addButton (text, result);
    // The framework's button ends the box with the result it triggers as its command.
    for (auto* child : getChildren())
        if (auto* button = dynamic_cast<juce::Button*> (child);
            button != nullptr && button->getCommandID() == result && ! answers.contains (button))
        {
            answers.add (button);
            results.add (result);
        }
    // Each call overwrites this value, so the last answer added is the Escape result. With
    // create's results 1, 2, 0, Escape gives 0.
    escapeResult = result;
}

void MessageBoxLook::Box::setDefaultAnswer (int result)
{
    // A result that was never added gives index -1 and clears the default. Focus then falls back
    // to the framework's choice, and Return falls back to the first recorded button.
    const int index = results.indexOf (result);
    defaultAnswer = index >= 0 ? answers[index] : nullptr;
}

std::unique_ptr<juce::ComponentTraverser> MessageBoxLook::Box::createKeyboardFocusTraverser()
{
    // Only the default component for the box itself is replaced. For any other parent, or when no
    // default is set, the framework's traversal is kept.
    struct DefaultFirst : juce::KeyboardFocusTraverser
    {
        explicit DefaultFirst (Box& b) : box (b) {}
        juce::Component* getDefaultComponent (juce::Component* parent) override
        {
            if (parent == &box && box.defaultAnswer != nullptr)
                return box.defaultAnswer;
            return juce::KeyboardFocusTraverser::getDefaultComponent (parent);
        }
        Box& box;
    };
    return std::make_unique<DefaultFirst> (*this);
}

MessageBoxLook::Box* MessageBoxLook::Box::create (const juce::String& title, const juce::String& message,
                                                  const juce::StringArray& buttons, juce::MessageBoxIconType icon,
                                                  juce::Component* associated)
{
    auto* box = new Box (title, message, icon, associated);
    // Fewer than one text still yields one button, and texts past the third are ignored. For n = 3
    // the results are 1, 2, 0; for n = 2 they are 1, 0; for n = 1 the result is just 0.
    const int n = std::clamp (buttons.size(), 1, 3);
    for (int i = 0; i < n; ++i)
        box->addAnswer (buttons[i], i == n - 1 ? 0 : i + 1);
    return box;
}

const juce::TextLayout& MessageBoxLook::Box::layoutFor (juce::Rectangle<int> area)
{
    // drawAlertBox calls this on every paint, so the layout is cached and rebuilt only when the
    // text area differs from the last one.
    if (area == laidOutFor)
        return layout;
    laidOutFor = area;
    auto& lf = getLookAndFeel();
    const auto titleFont = lf.getAlertWindowTitleFont(), messageFont = lf.getAlertWindowMessageFont();
    // A text too long for the box (a long list on a small display) is drawn smaller rather
    // than under the buttons or past the edge.
    for (float scale = 1.0f;; scale -= 0.05f)
    {
        juce::AttributedString text;
        text.append (getName(), titleFont.withHeight (titleFont.getHeight() * scale));
        if (message.isNotEmpty())
            text.append ("\n\n" + message, messageFont.withHeight (messageFont.getHeight() * scale));
        text.setColour (findColour (juce::AlertWindow::textColourId));
        // Without an icon the text is centred across the area; with an icon it is left-aligned
        // beside it.
        text.setJustification (getAlertType() == juce::MessageBoxIconType::NoIcon ? juce::Justification::centredTop
                                                                                 : juce::Justification::topLeft);
        // std::max keeps the wrap width at least one pixel, because alertTextArea can return a
        // zero width.
        layout.createLayout (text, (float) std::max (area.getWidth(), 1));
        // The scale drops by 0.05 on each pass. Near half size the loop returns whatever layout it
        // has, even if that layout is still taller than the area.
        if (layout.getHeight() <= (float) area.getHeight() || scale <= 0.5f)
            return layout;
    }
}

bool MessageBoxLook::Box::keyPressed (const juce::KeyPress& key)
{
    if (key.isKeyCode (juce::KeyPress::escapeKey))
    {
        exitModalState (escapeResult);
        return true;
    }
    // Return presses the focused button if there is one, else the default, else the first recorded
    // button. The isEmpty check is needed because target is dereferenced below.
    if (key.isKeyCode (juce::KeyPress::returnKey) && ! answers.isEmpty())
    {
        auto* target = defaultAnswer != nullptr ? defaultAnswer : answers.getFirst();
        for (auto* answer : answers)
            if (answer->hasKeyboardFocus (false))
                target = answer;
        target->triggerClick();
        return true;
    }
    return juce::AlertWindow::keyPressed (key);
}

void MessageBoxLook::Box::visibilityChanged()
{
    juce::AlertWindow::visibilityChanged();
    // Only a visible box on the desktop has a system window to mark and a screen position to
    // compare.
    if (! isVisible() || ! isOnDesktop())
        return;
    // Again: the framework makes a new system window when a box's style changes.
    setWindowOwner (*this, owner);
    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (getScreenBounds());
    if (display == nullptr)
        return;
    auto& desktop = juce::Desktop::getInstance();
    // Each other visible Box moves this one in turn, starting from wherever the previous step left
    // it. With several boxes open, the last one checked decides the final place, and earlier boxes
    // are not checked again.
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* other = dynamic_cast<Box*> (desktop.getComponent (i)); other != nullptr && other != this && other->isVisible())
        {
            // The other box's text area is in its own local coordinates, so its screen position is
            // added to compare it with this box's screen bounds.
            const auto otherText = alertTextArea (*other) + other->getScreenPosition();
            setBounds (placeClearOf (getScreenBounds(), otherText, display->userArea));
        }
    // keepPlace is given the position after any shift, so a later move by the window system can be
    // put back there.
    keepPlace.placed (*this);
}

void MessageBoxLook::Box::moved()
{
    juce::AlertWindow::moved();
    // During a mouse drag the move is the user's, so keepPlace is not asked to restore it; mouseUp
    // records the new place instead.
    if (! draggedByUser)
        keepPlace.moved (*this);
}

void MessageBoxLook::Box::mouseDown (const juce::MouseEvent& e)
{
    // The flag is set before the base class handles the press, so moves caused by the drag that
    // follows count as the user's.
    draggedByUser = true;
    juce::AlertWindow::mouseDown (e);
}

void MessageBoxLook::Box::mouseUp (const juce::MouseEvent& e)
{
    juce::AlertWindow::mouseUp (e);
    draggedByUser = false;
    keepPlace.userPlaced (*this);
}

// Only the vertical position changes. Example: a box at y 100 with height 150, other text from y
// 120 to 300, and a display from 0 to 800. They overlap, so "below" puts y at 312; its bottom of
// 462 fits, and that is returned.
juce::Rectangle<int> MessageBoxLook::Box::placeClearOf (juce::Rectangle<int> box, juce::Rectangle<int> otherText,
                                                        juce::Rectangle<int> display)
{
    constexpr int gap = 12;
    if (! box.intersects (otherText))
        return box;
    if (const auto below = box.withY (otherText.getBottom() + gap); below.getBottom() <= display.getBottom())
        return below;
    // withBottomY keeps the height and puts the bottom edge 12 pixels above the other text's top.
    if (const auto above = box.withBottomY (otherText.getY() - gap); above.getY() >= display.getY())
        return above;
    return box;
}

//==============================================================================
juce::AlertWindow* MessageBoxLook::createAlertWindow (const juce::String& title, const juce::String& message,
                                                      const juce::String& button1, const juce::String& button2,
                                                      const juce::String& button3, juce::MessageBoxIconType icon,
                                                      int numButtons, juce::Component* associated)
{
    juce::StringArray buttons { button1, button2, button3 };
    // Removing from the clamped count onward drops the unused texts. numButtons 2 keeps button1
    // and button2, and 0 or less still keeps button1.
    buttons.removeRange (std::clamp (numButtons, 1, 3), 3);
    return Box::create (title, message, buttons, icon, associated);
}

void MessageBoxLook::ask (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message,
                          const juce::StringArray& buttons, int defaultIndex, std::function<void (int)> chosen)
{
    auto* box = Box::create (title, message, buttons, icon, nullptr);
    // last matches the count create clamps to, so resultOf follows create's mapping: index 0 gives
    // 1, index 1 gives 2 and index last gives 0. The callback maps back, turning 0 into last and
    // any other result into result − 1. With three buttons and defaultIndex 2, the default result
    // is 0.
    const int last = std::clamp (buttons.size(), 1, 3) - 1;
    const auto resultOf = [last] (int index) { return index >= last ? 0 : index + 1; };
    box->setDefaultAnswer (resultOf (std::clamp (defaultIndex, 0, last)));
    // The box deletes itself once answered, as the framework's own message boxes do.
    box->enterModalState (true, juce::ModalCallbackFunction::create ([chosen, last] (int result)
    {
        if (chosen != nullptr)
            chosen (result == 0 ? last : result - 1);
    }), true);
}

// The bottom is 20 px above the box's edge or 12 px above the highest visible button, whichever is
// higher. The left edge is 22 px past the icon column (22 + 36 + 22 = 80), or 20 without an icon.
// Example: a 400-wide box with an icon gives x 80 and width 400 − 20 − 80 = 300.
juce::Rectangle<int> MessageBoxLook::alertTextArea (const juce::AlertWindow& alert)
{
    const auto bounds = alert.getLocalBounds();
    int bottom = bounds.getBottom() - 20;
    for (auto* child : alert.getChildren())
        if (dynamic_cast<juce::Button*> (child) != nullptr && child->isVisible())
            bottom = std::min (bottom, child->getY() - 12);
    const int left = alert.getAlertType() != juce::MessageBoxIconType::NoIcon ? alertIconArea (bounds).getRight() + 22 : 20;
    constexpr int top = 30;
    return { left, top, std::max (0, bounds.getRight() - 20 - left), std::max (0, bottom - top) };
}

void MessageBoxLook::drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>&,
                                   juce::TextLayout& textLayout)
{
    // The outline is stroked on the full bounds, and the fill is drawn over it inset by one pixel,
    // leaving a thin border around the fill.
    constexpr float corner = 4.0f;
    g.setColour (alert.findColour (juce::AlertWindow::outlineColourId));
    g.drawRoundedRectangle (alert.getLocalBounds().toFloat(), corner, 2.0f);
    const auto bounds = alert.getLocalBounds().reduced (1);
    g.setColour (alert.findColour (juce::AlertWindow::backgroundColourId));
    g.fillRoundedRectangle (bounds.toFloat(), corner);

    if (alert.getAlertType() != juce::MessageBoxIconType::NoIcon)
    {
        const auto r = alertIconArea (bounds).toFloat();
        juce::Path icon;
        // These defaults are used for the warning triangle. Any other icon type draws a circle in
        // the other colour, with 'i' for info and '?' otherwise.
        char character = '!';
        juce::Colour colour (0xccff453a);
        if (alert.getAlertType() == juce::MessageBoxIconType::WarningIcon)
        {
            icon.addTriangle (r.getCentreX(), r.getY(), r.getRight(), r.getBottom(), r.getX(), r.getBottom());
            icon = icon.createPathWithRoundedCorners (4.0f);
        }
        else
        {
            colour = juce::Colour (0xcc0a84ff);
            character = alert.getAlertType() == juce::MessageBoxIconType::InfoIcon ? 'i' : '?';
            icon.addEllipse (r);
        }
        // The mark is cut out of the shape.
        juce::GlyphArrangement mark;
        // The glyph is sized to 60% of the icon height and fitted into the lower 85% of the icon
        // square.
        mark.addFittedText (juce::Font (r.getHeight() * 0.6f, juce::Font::bold), juce::String::charToString ((juce::juce_wchar) character),
                            r.getX(), r.getY() + r.getHeight() * 0.15f, r.getWidth(), r.getHeight() * 0.85f, juce::Justification::centred, 1);
        mark.createPath (icon);
        // With even-odd filling, the glyph outlines added to the icon's path become holes, so the
        // background shows through the mark.
        icon.setUsingNonZeroWinding (false);
        g.setColour (colour);
        g.fillPath (icon);
    }

    const auto area = alertTextArea (alert);
    g.setColour (alert.findColour (juce::AlertWindow::textColourId));
    // A Box supplies its own fitted layout for this area. Any other alert window draws the layout
    // the framework passed in, in the same area.
    if (auto* box = dynamic_cast<Box*> (&alert))
        box->layoutFor (area).draw (g, area.toFloat());
    else
        textLayout.draw (g, area.toFloat());
}

//==============================================================================
namespace
{
/** The look installed as the default, deleted with the program's other singletons. */
struct InstalledLook : MessageBoxLook,
                       juce::DeletedAtShutdown
{
    // Clearing instance on deletion stops it from pointing at a deleted look, so installAsDefault
    // can install a new one afterwards.
    ~InstalledLook() override { instance = nullptr; }
    static inline InstalledLook* instance = nullptr;
};
} // namespace

void MessageBoxLook::installAsDefault()
{
    using Installed = InstalledLook;
    // While the installed look is alive, a second call does nothing.
    if (Installed::instance != nullptr)
        return;
    // The desktop, which holds the default, is made first and so is deleted after it.
    juce::Desktop::getInstance();
    // DeletedAtShutdown owns this object and deletes it at shutdown; no other code here deletes
    // it.
    Installed::instance = new Installed();
    juce::LookAndFeel::setDefaultLookAndFeel (Installed::instance);
    velq::installDefaultTypeface();
}

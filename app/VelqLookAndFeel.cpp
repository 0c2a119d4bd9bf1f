/*
 * Draws the main window's dark theme: the constructor registers a colour scheme for the standard
 * colour ids, and the overrides draw buttons, toggles, text editors, popup menus, combo boxes,
 * labels and sliders with fixed sizes and fonts. One shared MouseFocusTracker, made on first need
 * by followFocusChanges, records the component that held the focus after the last mouse press.
 * showsFocusRing uses that record to mark only controls focused by keys, and the tracker also
 * passes pointer activity on to the callbacks registered with onPointerActivity. The tracker is
 * deleted at the framework's shutdown and clears its instance pointer as it goes.
 */
#include "app/VelqLookAndFeel.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace
{
// The theme's blue, used for the focus ring, a slider's filled part, a focused editor's outline
// and a rotary slider's value arc.
const juce::Colour accent (0xff0a84ff);
const juce::Colour secondaryText (0xff9a9aa2);

juce::Font regularFont (float height) { return juce::Font (height, juce::Font::plain); }
juce::Font boldFont (float height)    { return juce::Font (height, juce::Font::bold); }

// Clamps width and height at zero, so a control smaller than its insets gets an empty rectangle
// rather than a negative one: a pressed button 2 px high gives 2 - 3 = -1, drawn as 0.
juce::Rectangle<float> nonNegative (float x, float y, float w, float h)
{
    return { x, y, std::max (w, 0.0f), std::max (h, 0.0f) };
}

// The integer form, used for text areas; x and y are kept as given.
juce::Rectangle<int> nonNegative (int x, int y, int w, int h)
{
    return { x, y, std::max (w, 0), std::max (h, 0) };
}
}

namespace
{
/** Remembers which component took the focus with the last mouse press. It listens to the
    presses inside each window that has held the focus, not to the whole desktop: a desktop
    listener makes the framework ask the X server for the pointer ten times a second. */
class MouseFocusTracker : public juce::MouseListener,
                          private juce::FocusChangeListener,
                          public juce::DeletedAtShutdown
{
public:
    // Follows every window already on the desktop, so windows opened before the tracker existed
    // are covered too; later ones are added as they take the focus.
    MouseFocusTracker()
    {
        auto& desktop = juce::Desktop::getInstance();
        desktop.addFocusChangeListener (this);
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            follow (desktop.getComponent (i));
    }

    // Detaches from each window still alive (a deleted one reads as null through its SafePointer)
    // and clears instance, so followFocusChanges can make a new tracker and onPointerActivity
    // knows this one is gone.
    ~MouseFocusTracker() override
    {
        juce::Desktop::getInstance().removeFocusChangeListener (this);
        for (auto& window : windows)
            if (window != nullptr)
                window->removeMouseListener (this);
        instance = nullptr;
    }

    /** Listens to presses anywhere in the window that holds c (once per window). */
    void follow (juce::Component* c)
    {
        // A null component, or one with no top-level component, adds nothing.
        auto* window = c != nullptr ? c->getTopLevelComponent() : nullptr;
        if (window == nullptr)
            return;
        // Deleted windows are pruned first, so the list does not keep growing with dead entries as
        // windows come and go.
        windows.removeIf ([] (auto& w) { return w == nullptr; });
        for (auto& w : windows)
            if (w == window)
                return;
        windows.add (window);
        // true asks for the presses of every component nested in the window, not just the window's
        // own.
        window->addMouseListener (this, true);
    }

    // The framework moves the focus before it tells the listeners of the press.
    void mouseDown (const juce::MouseEvent&) override
    {
        // When the press lands on something that takes no focus, this records whatever holds the
        // focus then, so that component loses its ring as well.
        focusedByMouse = juce::Component::getCurrentlyFocusedComponent();
        pointerActive();
    }
    void mouseEnter (const juce::MouseEvent&) override                               { pointerActive(); }
    void mouseMove (const juce::MouseEvent&) override                                { pointerActive(); }
    void mouseDrag (const juce::MouseEvent&) override                                { pointerActive(); }
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override { pointerActive(); }

    // Each registered callback runs once per pointer event, in the order the callbacks were added.
    void pointerActive()
    {
        for (auto& [owner, callback] : pointerListeners)
            callback();
    }

    // Set by followFocusChanges, cleared by the destructor; null also before the first call.
    static inline MouseFocusTracker* instance = nullptr;
    // A SafePointer, so a deleted component reads as null and can never match the component asked
    // about in showsFocusRing.
    juce::Component::SafePointer<juce::Component> focusedByMouse;
    // Pairs of owner and callback; the owner pointer is only a key for replacing or removing, and
    // is never dereferenced.
    std::vector<std::pair<const void*, std::function<void()>>> pointerListeners;

private:
    // A null focus makes follow return at once; any other focus adds the window holding it.
    void globalFocusChanged (juce::Component* focused) override { follow (focused); }

    // The windows this tracker listens to, each at most once.
    juce::Array<juce::Component::SafePointer<juce::Component>> windows;
};
} // namespace

void VelqLookAndFeel::followFocusChanges()
{
    // Made once; as a DeletedAtShutdown object it is deleted by the framework, not here.
    if (MouseFocusTracker::instance == nullptr)
        MouseFocusTracker::instance = new MouseFocusTracker();
}

void VelqLookAndFeel::onPointerActivity (const void* owner, std::function<void()> callback)
{
    // Removing a callback when the tracker is already gone needs nothing done, and creating a new
    // tracker at that point would only be to remove nothing.
    if (callback == nullptr && MouseFocusTracker::instance == nullptr)
        return;   // gone already at shutdown
    followFocusChanges();
    auto& listeners = MouseFocusTracker::instance->pointerListeners;
    // Any earlier callback of the same owner is dropped first, so each owner has at most one
    // entry.
    listeners.erase (std::remove_if (listeners.begin(), listeners.end(), [owner] (auto& l) { return l.first == owner; }),
                     listeners.end());
    if (callback != nullptr)
        listeners.emplace_back (owner, std::move (callback));
}

bool VelqLookAndFeel::showsFocusRing (const juce::Component& c)
{
    if (! c.hasKeyboardFocus (false))
        return false;
    // With no tracker every focused control shows the ring; with one, a control focused by Tab
    // shows it until a press moves the record to it.
    return MouseFocusTracker::instance == nullptr || MouseFocusTracker::instance->focusedByMouse.getComponent() != &c;
}

void VelqLookAndFeel::drawFocusRing (juce::Graphics& g, juce::Rectangle<float> area, float cornerSize)
{
    g.setColour (accent);
    // The stroke is 2 px and centred on the path, so inset by 1 px it lies wholly inside area; the
    // corner shrinks by the same 1 px and never goes below zero.
    g.drawRoundedRectangle (area.reduced (1.0f), std::max (0.0f, cornerSize - 1.0f), 2.0f);
}

VelqLookAndFeel::VelqLookAndFeel()
{
    // The tracker must exist before the first control asks showsFocusRing, or no press would be
    // recorded.
    followFocusChanges();

    // Pairs of colour id and ARGB value, applied in order by setColour.
    const std::pair<int, juce::uint32> scheme[] = {
        { juce::ResizableWindow::backgroundColourId,       0xff000000 },
        { juce::TextButton::buttonColourId,                0xff26262a },
        { juce::TextButton::buttonOnColourId,              0xff0a84ff },
        { juce::TextButton::textColourOffId,               0xff9a9aa2 },
        { juce::TextButton::textColourOnId,                0xffffffff },
        { juce::ComboBox::backgroundColourId,              0xff26262a },
        { juce::ComboBox::outlineColourId,                 0x00000000 },
        { juce::ComboBox::textColourId,                    0xffffffff },
        { juce::ComboBox::arrowColourId,                   0xff9a9aa2 },
        { juce::Label::textColourId,                       0xff9a9aa2 },
        { juce::Label::backgroundColourId,                 0x00000000 },
        { juce::Slider::backgroundColourId,                0xff323238 },
        { juce::Slider::trackColourId,                     0xff0a84ff },
        { juce::Slider::thumbColourId,                     0xff0a84ff },
        { juce::ScrollBar::thumbColourId,                  0xffffffff },
        { juce::ScrollBar::backgroundColourId,             0x00000000 },
        { juce::ListBox::backgroundColourId,               0xff2c2c2e },
        { juce::ListBox::outlineColourId,                  0xff38383a },
        { juce::ListBox::textColourId,                     0xffffffff },
        { juce::ToggleButton::textColourId,                0xff9a9aa2 },
        { juce::ToggleButton::tickColourId,                0xff0a84ff },
        { juce::ToggleButton::tickDisabledColourId,        0xff6e6e76 },
        { juce::TextEditor::backgroundColourId,            0xff26262a },
        { juce::TextEditor::outlineColourId,               0xff38383a },
        { juce::TextEditor::focusedOutlineColourId,        0xff0a84ff },
        { juce::TextEditor::textColourId,                  0xffffffff },
        { juce::CaretComponent::caretColourId,             0xff0a84ff },
        { juce::PopupMenu::backgroundColourId,             0xff1c1c1e },
        { juce::PopupMenu::textColourId,                   0xffffffff },
        { juce::PopupMenu::highlightedBackgroundColourId,  0x400a84ff },
        { juce::PopupMenu::highlightedTextColourId,        0xffffffff },
    };

    for (const auto& [id, argb] : scheme)
        setColour (id, juce::Colour (argb));
}

//==============================================================================
void VelqLookAndFeel::drawScrollbar (juce::Graphics& g, juce::ScrollBar&, int x, int y, int width, int height,
                                     bool isScrollbarVertical, int thumbStartPosition, int thumbSize,
                                     bool isMouseOver, bool)
{
    // The thumb takes the middle 40% of the bar's cross size, starting 30% in; its length is the
    // framework's thumb size.
    const auto thumb = isScrollbarVertical
        ? juce::Rectangle<float> ((float) x + 0.3f * (float) width, (float) (y + thumbStartPosition),
                                  0.4f * (float) width, (float) thumbSize)
        : juce::Rectangle<float> ((float) (x + thumbStartPosition), (float) y + 0.3f * (float) height,
                                  (float) thumbSize, 0.4f * (float) height);

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) (isMouseOver ? 0x66 : 0x29)));
    // A corner of half the shorter side rounds the thumb's ends fully.
    g.fillRoundedRectangle (thumb, 0.5f * std::min (thumb.getWidth(), thumb.getHeight()));
}

//==============================================================================
juce::Colour VelqLookAndFeel::buttonFillColour (juce::Colour base, bool highlighted, bool down, bool enabled)
{
    // Highlight, then press, then disabled: a disabled button is desaturated and darkened after
    // any hover or press change.
    auto c = base;
    if (highlighted)
        c = c.brighter (0.12f);
    if (down)
        c = c.darker (0.1f);
    if (! enabled)
        c = c.withMultipliedSaturation (0.25f).withMultipliedBrightness (0.55f);
    return c;
}

void VelqLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                            bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    const auto w = (float) button.getWidth(), h = (float) button.getHeight();
    const float corner = buttonCornerSize (h);
    // A pressed button shrinks by 1.5 px on each side: 100 x 40 becomes 97 x 37 at (1.5, 1.5).
    auto area = shouldDrawButtonAsDown ? nonNegative (1.5f, 1.5f, w - 3.0f, h - 3.0f)
                                       : juce::Rectangle<float> (0.0f, 0.0f, w, h);

    // The colour passed in is ignored; the base comes from the button's own colour ids, chosen by
    // its toggle state.
    const auto base = button.findColour (button.getToggleState() ? juce::TextButton::buttonOnColourId
                                                                  : juce::TextButton::buttonColourId);
    g.setColour (buttonFillColour (base, shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown, button.isEnabled()));
    g.fillRoundedRectangle (area, corner);

    // Only the grey buttons get a hairline; coloured ones stand out on their own.
    if (base.getARGB() == 0xff2c2c2e || base.getARGB() == 0xff26262a)
    {
        // The match is on exact values, one of them the scheme's buttonColourId, so any other base
        // colour set on a button draws no hairline; the 0.5 px inset puts the 1 px line on whole
        // pixels.
        g.setColour (juce::Colour (0xff2e2e34));
        g.drawRoundedRectangle (nonNegative (area.getX() + 0.5f, area.getY() + 0.5f,
                                             area.getWidth() - 1.0f, area.getHeight() - 1.0f),
                                corner, 1.0f);
    }

    // The ring follows the full bounds even while the button is drawn shrunk by a press.
    if (showsFocusRing (button))
        drawFocusRing (g, { 0.0f, 0.0f, w, h }, corner);
}

juce::Font VelqLookAndFeel::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    // Three sizes by height: under 34 px gives 13, under 46 gives 15, anything taller gives 17 (a
    // 40 px button uses 15).
    return boldFont (buttonHeight < 34 ? 13.0f : (buttonHeight < 46 ? 15.0f : 17.0f));
}

void VelqLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    auto colour = button.findColour (button.getToggleState() ? juce::TextButton::textColourOnId
                                                             : juce::TextButton::textColourOffId);
    // A disabled button keeps its text colour at about 45% opacity.
    if (! button.isEnabled())
        colour = colour.withAlpha ((juce::uint8) 0x73);

    g.setColour (colour);
    const auto font = getTextButtonFont (button, button.getHeight());
    g.setFont (font);
    // At most one line; drawFittedText squeezes or shortens a text too wide for the area.
    g.drawFittedText (button.getButtonText(), buttonTextArea (font, button.getButtonText(), button.getWidth(), button.getHeight()),
                      juce::Justification::centred, 1);
}

juce::Rectangle<int> VelqLookAndFeel::buttonTextArea (const juce::Font& font, const juce::String& text, int width, int height)
{
    // The inset of a wide button would leave a small one (the charts' 20 px zoom buttons)
    // no room at all: it gives way to the text.
    const int textWidth = (int) std::ceil (font.getStringWidthFloat (text));
    // A 20 px button with text 14 px wide gets (20 - 14) / 2 = 3 px on each side; a 200 px button
    // with text 60 px wide gets 70, limited to 8; text wider than the button gives 0.
    const int inset = juce::jlimit (0, 8, (width - textWidth) / 2);
    return nonNegative (inset, 0, width - 2 * inset, height);
}

void VelqLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button,
                                        bool shouldDrawButtonAsHighlighted, bool)
{
    const auto height = (float) button.getHeight();
    // The track height is the button height capped at 30, then held within 24 to 32, so it ends up
    // between 24 and 30: a 20 px button draws a 24 px track, a 40 px one a 30 px track.
    const float t = juce::jlimit (24.0f, 32.0f, std::min (height, 30.0f));
    const float w = 1.62f * t;
    // Centred vertically; on a button shorter than the track, y0 is negative and the track spills
    // over the edges.
    const float y0 = (height - t) * 0.5f;
    const juce::Rectangle<float> track (0.0f, y0, w, t);
    const bool on = button.getToggleState();

    g.setColour (juce::Colour (on ? 0xff30d158 : 0xff323238));
    g.fillRoundedRectangle (track, t * 0.5f);
    if (shouldDrawButtonAsHighlighted)
    {
        g.setColour (juce::Colour (0x0fffffff));
        g.fillRoundedRectangle (track, t * 0.5f);
    }

    // The knob fills the track's height less a 2.5 px margin all round, at the left end when off
    // and the right end when on.
    const float d = t - 5.0f;
    const float knobX = on ? w - 2.5f - d : 2.5f;
    const float knobY = y0 + 2.5f;
    // A translucent copy 1 px lower, under the white knob, serves as its shadow.
    g.setColour (juce::Colour (0x4c000000));
    g.fillEllipse (knobX, knobY + 1.0f, d, d);
    g.setColour (juce::Colours::white);
    g.fillEllipse (knobX, knobY, d, d);
    if (showsFocusRing (button))
        drawFocusRing (g, track.expanded (2.0f), t * 0.5f + 2.0f);

    if (button.getButtonText().isNotEmpty())
    {
        // The label starts 12 px after the track: a 30 px track is 48.6 px wide, so text starts at
        // x = 60.
        const int textX = (int) w + 12;
        g.setColour (button.findColour (juce::ToggleButton::textColourId));
        g.setFont (regularFont (15.0f));
        // Up to two lines, left-aligned and centred vertically in the space right of the track.
        g.drawFittedText (button.getButtonText(), nonNegative (textX, 0, button.getWidth() - textX, button.getHeight()),
                          juce::Justification::centredLeft, 2);
    }
}

//==============================================================================
void VelqLookAndFeel::fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    g.setColour (editor.findColour (juce::TextEditor::backgroundColourId));
    g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, 12.0f);
}

void VelqLookAndFeel::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    // true counts a focused child of the editor too, so the outline shows while any part of it has
    // the keys.
    if (! editor.hasKeyboardFocus (true))
        return;
    g.setColour (accent);
    g.drawRoundedRectangle (0.5f, 0.5f, (float) width - 1.0f, (float) height - 1.0f, 12.0f, 1.6f);
}

//==============================================================================
void VelqLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    // Fixed values, the same as the scheme's PopupMenu::backgroundColourId, but that id is not
    // read here.
    g.setColour (juce::Colour (0xff1c1c1e));
    g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, 12.0f);
    g.setColour (juce::Colour (0xff38383a));
    g.drawRoundedRectangle (nonNegative (0.5f, 0.5f, (float) width - 1.0f, (float) height - 1.0f), 12.0f, 1.0f);
}

juce::Font VelqLookAndFeel::getPopupMenuFont()
{
    return regularFont (16.0f);
}

//==============================================================================
void VelqLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int, juce::ComboBox& box)
{
    // A fixed fill, equal to the scheme's ComboBox::backgroundColourId, which this drawing does
    // not read.
    g.setColour (juce::Colour (0xff26262a));
    g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, 12.0f);
    if (showsFocusRing (box))
        drawFocusRing (g, { 0.0f, 0.0f, (float) width, (float) height }, 12.0f);

    // The chevrons sit 10 px from the right edge in a box under 100 px wide, 18 px otherwise.
    const float cx = (float) width - (isCompactComboBox (width) ? 10.0f : 18.0f), cy = (float) height * 0.5f;
    juce::Path chevrons;
    // Two open chevrons, one pointing up and one down, each 8 px wide and 4 px tall, 4 px apart.
    chevrons.startNewSubPath (cx - 4.0f, cy - 2.0f);
    chevrons.lineTo (cx, cy - 6.0f);
    chevrons.lineTo (cx + 4.0f, cy - 2.0f);
    chevrons.startNewSubPath (cx - 4.0f, cy + 2.0f);
    chevrons.lineTo (cx, cy + 6.0f);
    chevrons.lineTo (cx + 4.0f, cy + 2.0f);
    g.setColour (secondaryText);
    g.strokePath (chevrons, juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

juce::Font VelqLookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    return regularFont (15.0f);
}

void VelqLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // A narrow box (a meter's setting) keeps its text whole with smaller margins and type.
    if (isCompactComboBox (box.getWidth()))
    {
        // An 80 px box puts its text from x = 3 to 64 at size 13, keeping clear of the chevrons
        // centred at 70.
        label.setBounds (3, 0, std::max (0, box.getWidth() - 19), box.getHeight());
        label.setFont (regularFont (13.0f));
        return;
    }
    // A wide box leaves 12 px on the left and 28 px on the right for the chevrons.
    label.setBounds (12, 0, box.getWidth() - 40, box.getHeight());
    label.setFont (regularFont (15.0f));
}

//==============================================================================
void VelqLookAndFeel::drawLabel (juce::Graphics& g, juce::Label& label)
{
    // The background is filled even while editing, but the text is left to the label's editor
    // then, so it is not drawn twice.
    g.fillAll (label.findColour (juce::Label::backgroundColourId));
    if (label.isBeingEdited())
        return;

    g.setColour (label.findColour (juce::Label::textColourId));
    const auto font = getLabelFont (label);
    g.setFont (font);
    // The text keeps 2 px from each side and may wrap to as many lines as labelLines allows for
    // this font and height.
    g.drawFittedText (label.getText(), nonNegative (2, 0, label.getWidth() - 4, label.getHeight()),
                      label.getJustificationType(), labelLines (font, label.getHeight()), label.getMinimumHorizontalScale());
}

juce::Font VelqLookAndFeel::getLabelFont (juce::Label& label)
{
    // The label's own font, with no theme size; labelLines and the drawing both use it.
    return label.getFont();
}

//==============================================================================
void VelqLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height,
                                        float sliderPos, float minSliderPos, float maxSliderPos,
                                        juce::Slider::SliderStyle style, juce::Slider& slider)
{
    // Only plain horizontal sliders take the theme's look; every other style is drawn by
    // LookAndFeel_V4.
    if (style != juce::Slider::LinearHorizontal)
    {
        juce::LookAndFeel_V4::drawLinearSlider (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos,
                                                style, slider);
        return;
    }

    const float left = (float) x;
    const float cy = (float) y + (float) height * 0.5f;
    g.setColour (juce::Colour (0xff323238));
    // A 6 px track across the full width, then the accent fill from its left end up to the thumb's
    // position.
    g.fillRoundedRectangle (left, cy - 3.0f, (float) width, 6.0f, 3.0f);
    g.setColour (accent);
    g.fillRoundedRectangle (left, cy - 3.0f, sliderPos - left, 6.0f, 3.0f);
    g.setColour (juce::Colour (0x66000000));
    // A 22 px shadow circle 2 px below the knob, drawn first so the white knob covers its top.
    g.fillEllipse (sliderPos - 11.0f, cy - 9.0f, 22.0f, 22.0f);
    g.setColour (juce::Colours::white);
    g.fillEllipse (sliderPos - 11.0f, cy - 11.0f, 22.0f, 22.0f);
    if (showsFocusRing (slider))
        drawFocusRing (g, { sliderPos - 14.0f, cy - 14.0f, 28.0f, 28.0f }, 14.0f);
}

void VelqLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                        float sliderPosProportional, float rotaryStartAngle,
                                        float rotaryEndAngle, juce::Slider&)
{
    // The radius is 40% of the smaller side, leaving room for the 3 px stroke inside the bounds.
    const float r = 0.4f * (float) std::min (width, height);
    const float cx = (float) x + (float) width * 0.5f;
    const float cy = (float) y + (float) height * 0.5f;
    // The thumb's angle by linear interpolation: start -2.5, end 2.5 and proportion 0.5 give 0,
    // straight up.
    const float a = rotaryStartAngle + sliderPosProportional * (rotaryEndAngle - rotaryStartAngle);
    const juce::PathStrokeType stroke (3.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    juce::Path track;
    track.addCentredArc (cx, cy, r, r, 0.0f, rotaryStartAngle, rotaryEndAngle, true);
    g.setColour (juce::Colour (0xff2c2c2e));
    g.strokePath (track, stroke);

    juce::Path value;
    value.addCentredArc (cx, cy, r, r, 0.0f, rotaryStartAngle, a, true);
    g.setColour (accent);
    g.strokePath (value, stroke);

    g.setColour (juce::Colours::white);
    // sin for x and minus cos for y measure the angle clockwise from twelve o'clock, as
    // addCentredArc does, so the 8 px dot lands on the end of the value arc.
    g.fillEllipse (cx + r * std::sin (a) - 4.0f, cy - r * std::cos (a) - 4.0f, 8.0f, 8.0f);
}

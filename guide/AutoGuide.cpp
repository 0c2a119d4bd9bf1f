/*
 * Shows one guided step in a modal dialog: a header with the step number and title, a scrolling
 * body with the instructions, an optional manual figure with caption and, after a check, a
 * coloured verdict box, then a footer of two or three buttons. show() builds the content, hands it
 * the callbacks and launches the dialog, which then owns it. layoutBody is the single source of
 * body geometry: contentHeight sizes the body, verdictArea scrolls to the box, and Body::paint
 * draws with the same figures. Each button press closes the dialog first and then runs a copy of
 * its callback.
 */
#include "guide/AutoGuide.h"

#include "app/UiHelpers.h"
#include "app/VelqLookAndFeel.h"
#include "guide/ManualFigures.h"

#include <cmath>

namespace
{
// The step texts are UTF-8 literals, so they are decoded with fromUTF8 rather than through
// juce::String's plain char-pointer constructor.
juce::String t (const char* text) { return juce::String::fromUTF8 (text); }

/** Height (whole pixels, rounded up) of a text wrapped to a width in the font, and the layout. */
juce::TextLayout layoutText (const juce::String& text, juce::Font font, juce::Colour colour, float width)
{
    juce::AttributedString s;
    s.setJustification (juce::Justification::topLeft);
    s.setWordWrap (juce::AttributedString::byWord);
    s.append (text, font, colour);
    juce::TextLayout layout;
    // The width is clamped to at least 1 px so that a layout made before the component has a size
    // still gets a valid wrap width.
    layout.createLayout (s, std::max (width, 1.0f));
    return layout;
}

// The int cast drops the fraction, so a layout 41.7 px tall counts as 41.
int heightOf (const juce::TextLayout& layout) { return (int) layout.getHeight(); }

// A verdict line wraps rather than ending in "...": its end is often what to do about it.
constexpr int detailIndent = 40, detailLineHeight = 27;
// Details are always laid out in white at 15 pt; only the headline and the box take the verdict
// colour.
juce::TextLayout layoutDetail (const juce::String& line, int width)
{
    return layoutText (t ("· ") + line, juce::Font (15.0f), juce::Colours::white, (float) width);
}
// The detail text is indented 40 px from each side of the body; for example a 968 px body leaves
// 888 px. The result is clamped at 0 for very narrow bodies.
int detailWidth (int bodyWidth) { return std::max (bodyWidth - 2 * detailIndent, 0); }
} // namespace

// The secondary button's label marks a required step as postponed rather than skipped. The back
// button is added hidden and shown only for steps that name a backTo target.
AutoGuideContent::AutoGuideContent (const AutoFlow::Step& s, int i, int n, AutoFlow::Verdict v, bool primaryMovesOn)
    : step (s), index (i), count (n), verdict (std::move (v))
{
    viewport.setScrollBarsShown (true, false, false, false);
    // Passing false means the viewport never deletes the body, which is a member of this
    // component; the destructor detaches it again.
    viewport.setViewedComponent (&body, false);
    addAndMakeVisible (viewport);

    primaryButton.setButtonText (primaryButtonText (step, primaryMovesOn));
    secondaryButton.setButtonText (t (step.required ? "나중에 (필수 단계)" : "건너뛰기"));
    backToButton.setButtonText (t ("크로스오버로 돌아가기"));
    styleButtonGreen (primaryButton);
    styleButtonDark (secondaryButton);
    styleButtonDark (backToButton);
    primaryButton.onClick = [this] { press (&AutoGuideContent::onPrimary); };
    secondaryButton.onClick = [this] { press (&AutoGuideContent::onSecondary); };
    backToButton.onClick = [this] { press (&AutoGuideContent::onBackTo); };
    addAndMakeVisible (primaryButton);
    addAndMakeVisible (secondaryButton);
    addChildComponent (backToButton);
    backToButton.setVisible (step.backTo != nullptr);

    // These back pointers let the body paint from this component's layout, and let the viewport
    // clear followVerdict.
    body.owner = this;
    viewport.owner = this;
    // The guide takes the focus when its dialog opens, so Enter and Tab work at once.
    setWantsKeyboardFocus (true);
    VelqLookAndFeel::followFocusChanges();
    // Opened for a verdict (after a check), the guide shows that verdict, not the instructions
    // already read; opened to read the step, it starts at the top.
    followVerdict = showsVerdict();
    // setSize runs resized, so followVerdict has to be set before it; that way the first layout
    // already scrolls to the verdict.
    setSize (1020, 860);
}

// Return always acts as the primary button. Every other key goes to the viewport, so arrow and
// page keys scroll the body.
bool AutoGuideContent::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::returnKey)
    {
        primaryButton.triggerClick();
        return true;
    }
    return viewport.keyPressed (key);
}

// A peer exists only once the dialog is on screen. The flag keeps the focus request to the first
// time that happens.
void AutoGuideContent::parentHierarchyChanged()
{
    // Once in its dialog on screen the guide holds the focus, so the keys work at once.
    if (getPeer() != nullptr && ! focusRequested)
    {
        focusRequested = true;
        focusOnceShown (*this);
    }
}

// Each of these repaints because paintOverChildren decides the primary button's ring from where
// the focus is.
void AutoGuideContent::focusGained (FocusChangeType)                  { repaint(); }
void AutoGuideContent::focusLost (FocusChangeType)                    { repaint(); }
void AutoGuideContent::focusOfChildComponentChanged (FocusChangeType) { repaint(); }

void AutoGuideContent::paintOverChildren (juce::Graphics& g)
{
    for (auto* button : { &primaryButton, &secondaryButton, &backToButton })
    {
        // hasKeyboardFocus(false) is true only when this component itself holds the focus. In that
        // case the primary button is ringed as Return's target, while the other buttons are ringed
        // only when the look-and-feel asks for it.
        const bool isDefault = button == &primaryButton && hasKeyboardFocus (false);
        if (button->isVisible() && (isDefault || VelqLookAndFeel::showsFocusRing (*button)))
            VelqLookAndFeel::drawFocusRing (g, button->getBounds().toFloat(), 6.0f);
    }
}

AutoGuideContent::~AutoGuideContent()
{
    // Detaches the member body from the viewport without deleting it.
    viewport.setViewedComponent (nullptr, false);
}

// With no primary display, show() opens nothing and none of its callbacks ever run.
bool autoDialogsCanOpen()
{
    return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
}

void launchAutoDialog (const juce::String& title, juce::Component* content)
{
    launchDialog (title, content, juce::Colour (0xff000000), true, 480, 360);
}

juce::String AutoGuideContent::dialogTitle() { return t ("AUTO 모드 안내"); }

// Three possible labels: move on to the next step, open the step's screen when panelId is
// non-empty, or confirm when it is empty.
juce::String AutoGuideContent::primaryButtonText (const AutoFlow::Step& step, bool primaryMovesOn)
{
    if (primaryMovesOn)
        return t ("다음 단계로");
    return t (juce::String (step.panelId).isNotEmpty() ? "이 화면으로 이동" : "확인했습니다");
}

void AutoGuideContent::show (const AutoFlow::Step& step, int index, int count, AutoFlow::Verdict verdict, bool primaryMovesOn,
                             std::function<void()> primary, std::function<void()> secondary, std::function<void()> backTo)
{
    if (! autoDialogsCanOpen())
        return;
    auto content = std::make_unique<AutoGuideContent> (step, index, count, std::move (verdict), primaryMovesOn);
    content->onPrimary = std::move (primary);
    content->onSecondary = std::move (secondary);
    content->onBackTo = std::move (backTo);

    // release() hands ownership of the content to the dialog.
    launchAutoDialog (dialogTitle(), content.release());
}

// The callback still runs when the content has no DialogWindow parent; an empty function is
// skipped.
void AutoGuideContent::press (std::function<void()> AutoGuideContent::* action)
{
    // The copy outlives the dialog, which closing deletes with this content.
    auto callback = this->*action;
    if (auto* dialog = findParentComponentOfClass<juce::DialogWindow>())
        dialog->exitModalState (0);
    if (callback)
        callback();
}

// A default Verdict (notMeasured with an empty headline) means the guide was opened only to read.
// A notMeasured verdict that carries a headline is still shown.
bool AutoGuideContent::showsVerdict() const
{
    return ! (verdict.state == AutoFlow::Verdict::notMeasured && verdict.headline.isEmpty());
}

// Worked example: bodyWidth 1008 gives tw 960. The text sits at y 12; with textHeight 400, tb is
// 414 and the verdict box starts at 426 when there is no figure. A 22 px headline plus two
// single-line details (27 px each) gives a box of 22 + 54 + 32 = 108 px, ending at 534, so height
// is 558.
AutoGuideContent::BodyLayout AutoGuideContent::layoutBody (int bodyWidth) const
{
    // The text starts 24 px in; the verdict box follows the text (and the figure with its
    // caption), and the body ends 24 px below the last of them.
    BodyLayout l;
    const int tw = std::max (bodyWidth - 48, 0);
    l.textWidth = tw;
    const int textHeight = heightOf (layoutText (t (step.body), juce::Font (16.0f), juce::Colours::white, (float) tw));
    l.text = { 24, 12, tw, textHeight };
    const int tb = textHeight + 14;
    int cursor = tb + 12, bottom = l.text.getBottom();

    if (step.hasFigure)
    {
        // The figure starts 12 px under the text area, its caption takes 20 px under the figure,
        // and the verdict box then starts 10 px below the caption.
        l.figure = { 24, tb + 12, tw, manualFigureHeight (step.figure, tw) };
        l.caption = { 24, l.figure.getBottom(), tw, 20 };
        bottom = l.caption.getBottom();
        cursor = bottom + 10;
    }

    if (showsVerdict())
    {
        const int n = verdict.details.size();
        l.headlineHeight = heightOf (layoutText (verdict.headline, juce::Font (16.0f, juce::Font::bold), juce::Colours::white, (float) (tw - 28)));
        int detailsHeight = 0;
        for (const auto& line : verdict.details)
        {
            // One line keeps its row of 27 px; each wrapped line adds its own height.
            const int h = std::max (detailLineHeight, heightOf (layoutDetail (line, detailWidth (bodyWidth))) + 9);
            l.detailHeights.push_back (h);
            detailsHeight += h;
        }
        // The padding is 24 px when there are no details and 32 px when there are.
        l.verdict = { 24, cursor, tw, std::max (0, l.headlineHeight + detailsHeight + (n == 0 ? 24 : 32)) };
        bottom = l.verdict.getBottom();
    }
    l.height = bottom + 24;
    return l;
}

int AutoGuideContent::contentHeight (int width) const
{
    // Uses the same 12 px narrower body width that resized gives the body, so the height and the
    // painting agree.
    return layoutBody (std::max (width - 12, 0)).height;
}

juce::Rectangle<int> AutoGuideContent::verdictArea() const
{
    return layoutBody (body.getWidth()).verdict;
}

void AutoGuideContent::showVerdictInView()
{
    const auto box = verdictArea();
    const int margin = 12, viewHeight = viewport.getMaximumVisibleHeight();
    // This brings the box's bottom into view but never scrolls past its top. Example: a box from
    // 426 to 534 in a 721 px view gives min(546 - 721, 414) = -175, clamped to 0. A box taller
    // than the view shows its top.
    const int y = std::min (box.getBottom() + margin - viewHeight, box.getY() - margin);
    viewport.setViewPosition (0, std::max (0, y));
}

void AutoGuideContent::BodyViewport::visibleAreaChanged (const juce::Rectangle<int>&)
{
    // Any scroll that is not caused by this component's own layout, such as the user scrolling,
    // stops the following. Later resizes then keep the user's scroll position.
    if (owner != nullptr && ! owner->layingOut)
        owner->followVerdict = false;
}

void AutoGuideContent::paint (juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight();
    g.fillAll (juce::Colour (0xff000000));
    // With the full 72 px header, hh is 48: 20 px for the step-count line and 28 px for the title.
    // The divider at y 72 is the last of the 73 px that resized reserves for the header.
    const int hh = std::max (std::min (H, 72) - 24, 0);
    const int l1 = std::min (hh, 20);

    auto stepText = t ("단계 ") + juce::String (index + 1) + " / " + juce::String (count);
    if (step.required)
        stepText += t ("   ·   필수");
    g.setColour (juce::Colour (0xff0a84ff));
    g.setFont (juce::Font (13.0f, juce::Font::bold));
    g.drawText (stepText, 22, 12, std::max (W - 44, 0), l1, juce::Justification::centredLeft, true);
    g.setColour (juce::Colours::white);
    g.setFont (juce::Font (22.0f, juce::Font::bold));
    g.drawText (t (step.title), 22, 12 + l1, std::max (W - 44, 0), hh - l1, juce::Justification::centredLeft, true);
    if (W > 0)
    {
        g.setColour (juce::Colour (0xff38383a));
        g.fillRect (0, 72, W, 1);
    }
}

void AutoGuideContent::resized()
{
    const int W = getWidth(), H = getHeight();
    const int header = std::min (H, 73);
    // On very short windows the header takes its height first and the footer gets what remains, up
    // to 66 px.
    const int footer = std::min (H - header, 66);
    {
        // While this is set, visibleAreaChanged ignores the scrolls caused by setBounds, setSize
        // and showVerdictInView.
        const juce::ScopedValueSetter<bool> ownLayout (layingOut, true);
        viewport.setBounds (0, header, W, H - header - footer);
        body.setSize (std::max (W - 12, 0), contentHeight (W));
        if (followVerdict)
            showVerdictInView();
    }

    // Buttons are 42 px tall in a full footer. The primary button is rightmost at 190 px, the back
    // button sits 10 px to its left at 200 px, and the secondary button is at the left edge.
    const int y = H - footer + 12, bh = std::max (footer - 24, 0);
    auto row = juce::Rectangle<int> (22, y, std::max (W - 44, 0), bh);
    primaryButton.setBounds (row.removeFromRight (190));
    row.removeFromRight (10);
    if (backToButton.isVisible())
    {
        backToButton.setBounds (row.removeFromRight (200));
        row.removeFromRight (10);
    }
    secondaryButton.setBounds (row.removeFromLeft (190));
}

void AutoGuideContent::Body::paint (juce::Graphics& g)
{
    if (owner == nullptr)
        return;
    const auto& step = owner->step;
    const auto& verdict = owner->verdict;
    // The layout is recomputed at the body's current width on every paint, which gives the same
    // rectangles resized sized the body by.
    const auto l = owner->layoutBody (getWidth());
    const int tw = l.textWidth;

    const auto text = layoutText (t (step.body), juce::Font (16.0f), juce::Colours::white, (float) tw);
    text.draw (g, l.text.toFloat().withHeight (text.getHeight()));

    if (step.hasFigure)
    {
        drawManualFigure (g, step.figure, l.figure.getX(), l.figure.getY(), l.figure.getWidth(), l.figure.getHeight());
        g.setColour (juce::Colour (0xff6e6e76));
        g.setFont (juce::Font (12.5f));
        g.drawText (manualFigureCaption (step.figure), l.caption, juce::Justification::centredLeft, true);
    }

    // The verdict rectangle stays default (empty) when showsVerdict is false, so nothing beyond
    // the text and figure is drawn.
    if (l.verdict.isEmpty())
        return;

    const auto colour = verdictStateColour (verdict.state);
    const auto box = l.verdict.toFloat();
    const auto headline = layoutText (verdict.headline, juce::Font (16.0f, juce::Font::bold), colour, (float) (tw - 28));
    g.setColour (colour.withAlpha ((juce::uint8) 0x1f));
    g.fillRoundedRectangle (box, 12.0f);
    g.setColour (colour.withAlpha ((juce::uint8) 0x8c));
    // The outline is inset half a pixel and shrunk by 1 px so the 1.2 px stroke stays inside the
    // filled box.
    g.drawRoundedRectangle (box.translated (0.5f, 0.5f).withSize (std::max (box.getWidth() - 1.0f, 0.0f), std::max (box.getHeight() - 1.0f, 0.0f)),
                            12.0f, 1.2f);
    headline.draw (g, { box.getX() + 14.0f, box.getY() + 12.0f, (float) std::max (tw - 28, 0), headline.getHeight() });

    // Details start 20 px below the headline's height: 12 px of top padding plus an 8 px gap. Each
    // line is centred vertically in its stored row height, less 2 px.
    int y = l.verdict.getY() + l.headlineHeight + 20;
    for (int i = 0; i < verdict.details.size(); ++i)
    {
        const auto line = layoutDetail (verdict.details[i], detailWidth (getWidth()));
        const int h = l.detailHeights[(size_t) i];
        line.draw (g, juce::Rectangle<float> ((float) detailIndent, (float) y + (float) (h - 2 - heightOf (line)) * 0.5f,
                                              (float) detailWidth (getWidth()), line.getHeight()));
        y += h;
    }
}

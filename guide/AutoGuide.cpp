#include "guide/AutoGuide.h"

#include "app/UiHelpers.h"
#include "app/VelqLookAndFeel.h"
#include "guide/ManualFigures.h"

#include <cmath>

namespace
{
juce::String t (const char* text) { return juce::String::fromUTF8 (text); }

/** Height (whole pixels, rounded up) of a text wrapped to a width in the font, and the layout. */
juce::TextLayout layoutText (const juce::String& text, juce::Font font, juce::Colour colour, float width)
{
    juce::AttributedString s;
    s.setJustification (juce::Justification::topLeft);
    s.setWordWrap (juce::AttributedString::byWord);
    s.append (text, font, colour);
    juce::TextLayout layout;
    layout.createLayout (s, std::max (width, 1.0f));
    return layout;
}

int heightOf (const juce::TextLayout& layout) { return (int) layout.getHeight(); }
} // namespace

AutoGuideContent::AutoGuideContent (const AutoFlow::Step& s, int i, int n, AutoFlow::Verdict v, bool primaryMovesOn)
    : step (s), index (i), count (n), verdict (std::move (v))
{
    viewport.setScrollBarsShown (true, false, false, false);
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

    body.owner = this;
    // The guide takes the focus when its dialog opens, so Enter and Tab work at once.
    setWantsKeyboardFocus (true);
    VelqLookAndFeel::followFocusChanges();
    setSize (1020, 860);
}

bool AutoGuideContent::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::returnKey)
    {
        primaryButton.triggerClick();
        return true;
    }
    return viewport.keyPressed (key);
}

void AutoGuideContent::parentHierarchyChanged()
{
    // Once in its dialog on screen the guide holds the focus, so the keys work at once.
    if (getPeer() != nullptr && ! focusRequested)
    {
        focusRequested = true;
        focusOnceShown (*this);
    }
}

void AutoGuideContent::focusGained (FocusChangeType)                  { repaint(); }
void AutoGuideContent::focusLost (FocusChangeType)                    { repaint(); }
void AutoGuideContent::focusOfChildComponentChanged (FocusChangeType) { repaint(); }

void AutoGuideContent::paintOverChildren (juce::Graphics& g)
{
    for (auto* button : { &primaryButton, &secondaryButton, &backToButton })
    {
        const bool isDefault = button == &primaryButton && hasKeyboardFocus (false);
        if (button->isVisible() && (isDefault || VelqLookAndFeel::showsFocusRing (*button)))
            VelqLookAndFeel::drawFocusRing (g, button->getBounds().toFloat(), 6.0f);
    }
}

AutoGuideContent::~AutoGuideContent()
{
    viewport.setViewedComponent (nullptr, false);
}

bool autoDialogsCanOpen()
{
    return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
}

void launchAutoDialog (const juce::String& title, juce::Component* content)
{
    launchDialog (title, content, juce::Colour (0xff000000), true, 480, 360);
}

juce::String AutoGuideContent::dialogTitle() { return t ("AUTO 모드 안내"); }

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

    launchAutoDialog (dialogTitle(), content.release());
}

void AutoGuideContent::press (std::function<void()> AutoGuideContent::* action)
{
    // The copy outlives the dialog, which closing deletes with this content.
    auto callback = this->*action;
    if (auto* dialog = findParentComponentOfClass<juce::DialogWindow>())
        dialog->exitModalState (0);
    if (callback)
        callback();
}

bool AutoGuideContent::showsVerdict() const
{
    return ! (verdict.state == AutoFlow::Verdict::notMeasured && verdict.headline.isEmpty());
}

int AutoGuideContent::contentHeight (int width) const
{
    const float ww = (float) std::max (width - 36, 100);
    const int tb = heightOf (layoutText (t (step.body), juce::Font (16.0f), juce::Colours::white, ww));
    int h = step.hasFigure ? tb + 58 + manualFigureHeight (step.figure, (int) ww) : tb + 24;
    if (showsVerdict())
    {
        const int hb = heightOf (layoutText (verdict.headline, juce::Font (16.0f, juce::Font::bold), juce::Colours::white, ww - 20));
        h += 27 * verdict.details.size() + hb + 40;
    }
    return h + 20;
}

void AutoGuideContent::paint (juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight();
    g.fillAll (juce::Colour (0xff000000));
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
    const int footer = std::min (H - header, 66);
    viewport.setBounds (0, header, W, H - header - footer);
    body.setSize (std::max (W - 12, 0), contentHeight (W));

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
    const int w = getWidth(), h = getHeight();
    const int tw = std::max (w - 48, 0), avail = std::max (h - 24, 0);

    const auto text = layoutText (t (step.body), juce::Font (16.0f), juce::Colours::white, (float) tw);
    text.draw (g, { 24.0f, 12.0f, (float) tw, text.getHeight() });
    const int tb = std::min (avail, heightOf (text) + 14);
    int cursor = tb + 12;

    if (step.hasFigure)
    {
        int rem = avail - tb;
        const int fh = std::min (rem, manualFigureHeight (step.figure, tw));
        drawManualFigure (g, step.figure, 24, tb + 12, tw, fh);
        rem -= fh;
        const int ch = std::min (rem, 20);
        g.setColour (juce::Colour (0xff6e6e76));
        g.setFont (juce::Font (12.5f));
        g.drawText (manualFigureCaption (step.figure), 24, tb + fh + 12, tw, ch, juce::Justification::centredLeft, true);
        rem -= ch;
        cursor = tb + fh + ch + 12 + std::min (rem, 10);
    }

    if (! owner->showsVerdict())
        return;

    const auto colour = verdictStateColour (verdict.state);
    const int n = verdict.details.size();
    const auto headline = layoutText (verdict.headline, juce::Font (16.0f, juce::Font::bold), colour, (float) (tw - 28));
    const int hl = heightOf (headline);
    const int bh = std::max (0, hl + 27 * n + (n == 0 ? 24 : 32));
    g.setColour (colour.withAlpha ((juce::uint8) 0x1f));
    g.fillRoundedRectangle (24.0f, (float) cursor, (float) tw, (float) bh, 12.0f);
    g.setColour (colour.withAlpha ((juce::uint8) 0x8c));
    g.drawRoundedRectangle (24.5f, (float) cursor + 0.5f, (float) std::max (tw - 1, 0), (float) std::max (bh - 1, 0), 12.0f, 1.2f);
    headline.draw (g, { 38.0f, (float) cursor + 12.0f, (float) std::max (tw - 28, 0), headline.getHeight() });

    g.setColour (juce::Colours::white);
    g.setFont (juce::Font (15.0f));
    int y = cursor + hl + 20;
    for (const auto& line : verdict.details)
    {
        g.drawText (t ("· ") + line, 40, y, std::max (w - 80, 0), 25, juce::Justification::centredLeft, true);
        y += 27;
    }
}

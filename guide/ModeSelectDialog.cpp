/*
 * Builds the start-up mode chooser: two ModeCards inside a ModeSelectContent, shown in a
 * borderless, always-on-top ModeWindow that ModeSelectDialog::open creates. A card's click or key
 * calls its onClick, which goes to choose(); choose lets only the first choice through to
 * onChosen. The onChosen set by open posts a callback that deletes the window and then runs the
 * caller's function. Escape and closing the window both ask the application to quit. Dragging the
 * content's background drags its window, and keepPlace is told of the placement and of each move.
 */
#include "guide/ModeSelectDialog.h"

#include "app/UiHelpers.h"
#include "app/VelqLookAndFeel.h"

#include "VelqBinaryData.h"

#include <algorithm>

namespace
{
juce::Font bold (float height)    { return juce::Font (height, juce::Font::bold); }
juce::Font regular (float height) { return juce::Font (height, juce::Font::plain); }

// Cuts a row off the top of an area, never more than what remains.
juce::Rectangle<float> takeRow (juce::Rectangle<float>& area, float height)
{
    // If the area is shorter than asked, for example 20 left with 46 asked, the row gets all 20
    // and the area is left empty. Later rows then come back zero-high instead of running past the
    // bounds.
    return area.removeFromTop (std::min (height, area.getHeight()));
}
}

//==============================================================================
ModeCard::ModeCard (juce::String badgeText, juce::String tagText, juce::String titleText,
                    juce::String descriptionText, juce::StringArray bulletTexts, juce::Colour accentColour,
                    juce::String footerText)
    : badge (std::move (badgeText)), tag (std::move (tagText)), title (std::move (titleText)),
      description (std::move (descriptionText)), footer (std::move (footerText)),
      bullets (std::move (bulletTexts)), accent (accentColour)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    // Focus lets Enter or Space choose the card through keyPressed, and lets the focus ring show.
    setWantsKeyboardFocus (true);
}

ModeCard::~ModeCard() = default;

void ModeCard::mouseEnter (const juce::MouseEvent&)
{
    hovered = true;
    repaint();
}

void ModeCard::mouseExit (const juce::MouseEvent&)
{
    hovered = false;
    // Leaving the card also clears the pressed look, so the inset drawing does not stay after the
    // pointer goes.
    pressed = false;
    repaint();
}

void ModeCard::mouseDown (const juce::MouseEvent&)
{
    pressed = true;
    repaint();
}

void ModeCard::mouseUp (const juce::MouseEvent& e)
{
    pressed = false;
    repaint();
    // The framework sends no mouse-exit during a drag and may deliver a press without a
    // mouse-enter before it, so the hover flag cannot tell where the button was released.
    if (getLocalBounds().contains (e.getPosition()) && onClick)
        onClick();
}

bool ModeCard::keyPressed (const juce::KeyPress& key)
{
    // Other keys return false, so Tab and Escape go on to the framework and to the parent content.
    if (key != juce::KeyPress::returnKey && key != juce::KeyPress::spaceKey)
        return false;
    if (onClick)
        onClick();
    return true;
}

void ModeCard::focusGained (FocusChangeType)
{
    // Repaints only so that paint draws or clears the focus ring.
    repaint();
}

void ModeCard::focusLost (FocusChangeType)
{
    repaint();
}

void ModeCard::paint (juce::Graphics& g)
{
    const float W = (float) getWidth(), H = (float) getHeight();
    // The card is inset 2 pixels, or 3 while pressed, so a press shrinks the drawn body by one
    // pixel on each side.
    const float e = pressed ? 3.0f : 2.0f;
    const auto R = juce::Rectangle<float> (e, e, std::max (W - 2.0f * e, 0.0f), std::max (H - 2.0f * e, 0.0f));

    if (hovered)
    {
        g.setColour (accent.withAlpha ((juce::uint8) 0x29));
        // The glow reaches 5 pixels past the body on the left and right, 2 above and 8 below, so
        // it sits lower like a shadow.
        g.fillRoundedRectangle (e - 5.0f, e - 2.0f, R.getWidth() + 10.0f, R.getHeight() + 10.0f, 20.0f);
    }

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff1c1c21), 0.0f, R.getY(),
                                             juce::Colour (0xff141418), 0.0f, R.getBottom(), false));
    g.fillRoundedRectangle (R, 18.0f);

    // The half-pixel offset centres the outline on pixel rows, so the line is drawn sharp.
    const auto outline = juce::Rectangle<float> (e + 0.5f, e + 0.5f, std::max (R.getWidth() - 1.0f, 0.0f),
                                                 std::max (R.getHeight() - 1.0f, 0.0f));
    g.setColour (hovered ? accent.withAlpha ((juce::uint8) 0xd9) : juce::Colour (0xff2e2e36));
    g.drawRoundedRectangle (outline, 18.0f, hovered ? 1.8f : 1.2f);
    if (VelqLookAndFeel::showsFocusRing (*this))
        VelqLookAndFeel::drawFocusRing (g, R, 18.0f);

    // Content is inset 26 pixels from the body's sides and 24 from its top and bottom.
    auto box = juce::Rectangle<float> (e + 26.0f, e + 24.0f, std::max (R.getWidth() - 52.0f, 0.0f),
                                       std::max (R.getHeight() - 48.0f, 0.0f));
    const float x0 = box.getX(), cw = box.getWidth();

    // Badge row: round badge, and the tag pill at the right.
    const auto badgeRow = takeRow (box, 46.0f);
    // The badge circle is 46 wide unless the content is narrower.
    const float bw = std::min (cw, 46.0f);
    const auto circle = juce::Rectangle<float> (x0, badgeRow.getY(), bw, badgeRow.getHeight());
    g.setColour (accent.withAlpha ((juce::uint8) 0x2e));
    g.fillEllipse (circle);
    g.setColour (accent);
    g.drawEllipse (circle.reduced (0.5f), 1.4f);
    g.setFont (bold (20.0f));
    g.drawText (badge, circle, juce::Justification::centred, false);

    if (tag.isNotEmpty())
    {
        // The pill is always 62 wide. With room it is right-aligned; with less room, for example
        // 40 beside the badge, it is centred on the right-most 40 pixels and reaches 11 past them
        // on each side.
        const float pw = std::min (cw - bw, 62.0f);
        const auto pill = juce::Rectangle<float> (x0 + cw - pw + (pw - 62.0f) * 0.5f,
                                                  badgeRow.getY() + (badgeRow.getHeight() - 24.0f) * 0.5f, 62.0f, 24.0f);
        g.setColour (accent);
        g.fillRoundedRectangle (pill, 12.0f);
        // Dark text on the solid accent pill.
        g.setColour (juce::Colour (0xd9000000));
        g.setFont (bold (12.0f));
        g.drawText (tag, pill, juce::Justification::centred, false);
    }

    // Spacer rows that only advance box.
    takeRow (box, 16.0f);
    const auto titleRow = takeRow (box, 30.0f);
    g.setColour (juce::Colour (0xfff2f2f5));
    g.setFont (bold (23.0f));
    g.drawText (title, titleRow.toNearestInt(), juce::Justification::topLeft, true);

    takeRow (box, 6.0f);
    const auto descriptionRow = takeRow (box, 46.0f);
    g.setColour (juce::Colour (0xff9a9aa4));
    g.setFont (regular (14.0f));
    g.drawFittedText (description, descriptionRow.toNearestInt(), juce::Justification::topLeft, 3, 0.0f);

    takeRow (box, 10.0f);
    // Each bullet takes a 30-pixel row; once box is used up, the remaining bullets get zero-high
    // rows.
    for (const auto& bullet : bullets)
    {
        const auto row = takeRow (box, 30.0f);
        g.setColour (accent);
        // A 6-pixel dot, centred vertically in its row.
        g.fillEllipse (x0 + 1.0f, row.getY() + row.getHeight() * 0.5f - 3.0f, 6.0f, 6.0f);
        g.setColour (juce::Colour (0xffd6d6dc));
        g.setFont (regular (14.0f));
        g.drawFittedText (bullet, juce::Rectangle<float> (x0 + 18.0f, row.getY(), std::max (cw - 18.0f, 0.0f),
                                                          row.getHeight()).toNearestInt(),
                          juce::Justification::centredLeft, 2);
    }

    // The footer button sits on the card's own bounds, so pressing does not move it.
    const float fh = std::max (std::min (H - 48.0f, 44.0f), 0.0f);
    // Placed from W and H rather than R, so the button stays 26 from the sides and 24 from the
    // bottom while the pressed inset changes. Its height is 44 at most; for example H = 80 gives
    // 32.
    const auto button = juce::Rectangle<float> (26.0f, H - 24.0f - fh, std::max (W - 52.0f, 0.0f), fh);
    // Hover fills the button with solid accent and dark text; otherwise it has a faint accent and
    // light text.
    g.setColour (hovered ? accent : accent.withAlpha ((juce::uint8) 0x4c));
    g.fillRoundedRectangle (button, 11.0f);
    g.setColour (juce::Colour (hovered ? 0xe0000000 : 0xffe6e6ea));
    g.setFont (bold (15.0f));
    g.drawText (footer, button, juce::Justification::centred, false);
}

//==============================================================================
ModeSelectContent::ModeSelectContent()
{
    // Only the AUTO card is given a tag. The manual card passes an empty one, so paint draws no
    // pill for it.
    autoCard = std::make_unique<ModeCard> (
        "A", juce::String::fromUTF8 ("추천"), juce::String::fromUTF8 ("AUTO 모드"),
        juce::String::fromUTF8 ("카오디오 세팅 순서를 그대로 따라갑니다. 처음이거나, 한 대를 처음부터 끝까지 잡을 때."),
        juce::StringArray { juce::String::fromUTF8 ("17단계를 순서대로 안내"),
                            juce::String::fromUTF8 ("DSP에 넣을 값을 계산해 알려줌"),
                            juce::String::fromUTF8 ("필수 단계가 틀리면 고칠 화면부터 안내") },
        juce::Colour (0xff34d399), juce::String::fromUTF8 ("AUTO 모드로 시작  →"));

    manualCard = std::make_unique<ModeCard> (
        "M", juce::String(), juce::String::fromUTF8 ("메뉴얼 모드"),
        juce::String::fromUTF8 ("기존 방식 그대로입니다. 왼쪽 메뉴에서 원하는 측정을 직접 골라 진행합니다."),
        juce::StringArray { juce::String::fromUTF8 ("측정 항목을 자유롭게 선택"),
                            juce::String::fromUTF8 ("특정 항목만 다시 잴 때 편리"),
                            juce::String::fromUTF8 ("AUTO는 나중에 언제든 시작 가능") },
        juce::Colour (0xff0a84ff), juce::String::fromUTF8 ("메뉴얼 모드로 시작  →"));

    autoCard->onClick = [this] { choose (true); };
    manualCard->onClick = [this] { choose (false); };
    addAndMakeVisible (*autoCard);
    addAndMakeVisible (*manualCard);

    // If the embedded image fails to load it is invalid, and paint skips the logo.
    logo = juce::ImageCache::getFromMemory (VelqBinaryData::sidebar_logo_png, VelqBinaryData::sidebar_logo_pngSize);
    VelqLookAndFeel::followFocusChanges();
    // ModeWindow reads this size to place the window and to size it to its content.
    setSize (900, 620);
}

bool ModeSelectContent::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::escapeKey)
    {
        if (onCancel)
            onCancel();
        return true;
    }
    if (key == juce::KeyPress::returnKey)
    {
        // Manual is chosen only when the manual card, or a child of it, has the focus; any other
        // case, including no focus, chooses AUTO.
        choose (! manualCard->hasKeyboardFocus (true));
        return true;
    }
    return false;
}

ModeSelectContent::~ModeSelectContent() = default;

void ModeSelectContent::choose (bool autoMode)
{
    // A second click can arrive before the posted choice has closed the
    // window; only the first is delivered.
    if (chosen || ! onChosen)
        return;
    // The flag is set before the callback, so a call made again from inside onChosen returns at
    // once.
    chosen = true;
    onChosen (autoMode);
}

void ModeSelectContent::mouseDown (const juce::MouseEvent& e)
{
    // The content fills the window, so dragging its background moves the window itself.
    if (auto* window = getParentComponent())
        dragger.startDraggingComponent (window, e);
}

void ModeSelectContent::mouseDrag (const juce::MouseEvent& e)
{
    // With no constrainer, the drag sets no limits on where the window may go.
    if (auto* window = getParentComponent())
        dragger.dragComponent (window, e, nullptr);
}

void ModeSelectContent::paint (juce::Graphics& g)
{
    const float W = (float) getWidth(), H = (float) getHeight();

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff121216), 0.0f, 0.0f,
                                             juce::Colour (0xff08080b), 0.0f, H, false));
    g.fillRoundedRectangle (0.0f, 0.0f, W, H, 22.0f);

    // A radial blue glow centred on the top middle, fading to transparent 260 pixels away.
    g.setGradientFill (juce::ColourGradient (juce::Colour (0x330a84ff), W * 0.5f, 0.0f,
                                             juce::Colour (0x00000000), W * 0.5f, 260.0f, true));
    g.fillRoundedRectangle (0.0f, 0.0f, W, std::min (260.0f, H), 22.0f);

    g.setColour (juce::Colour (0xff2a2a32));
    g.drawRoundedRectangle (0.5f, 0.5f, std::max (W - 1.0f, 0.0f), std::max (H - 1.0f, 0.0f), 22.0f, 1.0f);

    const float textWidth = std::max (W - 80.0f, 0.0f);
    auto area = getLocalBounds().toFloat();
    takeRow (area, 36.0f);
    const auto logoRow = takeRow (area, 44.0f);
    takeRow (area, 18.0f);
    // Text rows start at x = 40 and are W - 80 wide, matching the cards' side margins.
    const auto titleRow = takeRow (area, 40.0f).withX (40.0f).withWidth (textWidth);
    takeRow (area, 8.0f);
    const auto subtitleRow = takeRow (area, 24.0f).withX (40.0f).withWidth (textWidth);

    if (logo.isValid())
    {
        // The logo is scaled to 44 pixels high with its aspect kept: a 300x100 image is drawn 132
        // wide.
        const float logoWidth = (float) juce::roundToInt ((float) logo.getWidth() * 44.0f / (float) logo.getHeight());
        g.drawImage (logo, juce::Rectangle<float> (40.0f, logoRow.getY(), logoWidth, logoRow.getHeight()),
                     juce::RectanglePlacement::centred);
    }

    g.setColour (juce::Colours::white);
    g.setFont (bold (30.0f));
    g.drawText (juce::String::fromUTF8 ("무엇부터 시작할까요?"), titleRow, juce::Justification::topLeft, true);

    g.setColour (juce::Colour (0xff8e8e98));
    g.setFont (regular (15.0f));
    g.drawText (juce::String::fromUTF8 ("측정 순서를 안내받을지, 직접 고를지 정하세요. 나중에 바꿀 수 있습니다."),
                subtitleRow, juce::Justification::topLeft, true);

    const float strip = std::min (H, 44.0f);
    // The footnote takes the bottom strip of up to 44 pixels, with 12 of padding above and below
    // the text.
    const auto footnote = juce::Rectangle<float> (40.0f, H - strip + 12.0f, textWidth, std::max (strip - 24.0f, 0.0f));
    g.setColour (juce::Colour (0xff6e6e78));
    g.setFont (regular (12.5f));
    g.drawText (juce::String::fromUTF8 ("AUTO 모드는 사이드바 맨 아래 'Start AUTO Mode'로 언제든 다시 시작할 수 있습니다."),
                footnote, juce::Justification::centredLeft, true);
}

void ModeSelectContent::resized()
{
    // The cards start at y = 176, below the header rows (36+44+18+40+8+24 = 170, plus 6), and end
    // 52 above the bottom, clear of the footnote strip.
    const auto area = juce::Rectangle<int> (40, 176, std::max (getWidth() - 80, 0), std::max (getHeight() - 228, 0));
    // Two equal columns with a 20-pixel gap: the default 900 width gives an area of 820, so c =
    // 400, AUTO 400, gap 20 and manual 400. An area narrower than 20 makes c negative, and both
    // widths clamp to 0.
    const int c = (area.getWidth() - 20) / 2;
    const int autoWidth = std::max (std::min (c, area.getWidth()), 0);
    autoCard->setBounds (area.getX(), area.getY(), autoWidth, area.getHeight());

    const int remaining = area.getWidth() - autoWidth;
    const int gap = std::min (20, remaining);
    const int manualWidth = std::max (std::min (c, remaining - gap), 0);
    manualCard->setBounds (area.getX() + autoWidth + gap, area.getY(), manualWidth, area.getHeight());
}

//==============================================================================
ModeWindow::ModeWindow (ModeSelectContent* content, bool addToDesktop)
    : juce::DocumentWindow ({}, juce::Colours::transparentBlack, 0, false)
{
    setUsingNativeTitleBar (false);
    setTitleBarHeight (0);
    setDropShadowEnabled (true);
    // The window owns the content and resizes itself to the content's 900x620.
    setContentOwned (content, true);
    setAlwaysOnTop (true);
    if (addToDesktop)
    {
        // The system window is made once, at its place (see the main window).
        placeOnDisplay (*this, content->getWidth(), content->getHeight(), content->getWidth(), content->getHeight());
        this->addToDesktop();
        // Records where the window was placed, so moved() has that place to compare against.
        keepPlace.placed (*this);
    }
    setVisible (true);

    // The keys work from the start: the recommended card holds the focus.
    content->onCancel = [this] { closeButtonPressed(); };
    // A window that was never added to the desktop cannot take keyboard focus, so focus is only
    // asked for on screen.
    if (isOnDesktop())
        focusOnceShown (content->getAutoCard());
}

ModeWindow::~ModeWindow() = default;

void ModeWindow::moved()
{
    juce::DocumentWindow::moved();
    keepPlace.moved (*this);
}

void ModeWindow::focusGained (FocusChangeType)
{
    // This acts only when the window itself, and not a child, holds the focus; it then passes the
    // focus on to the AUTO card.
    if (auto* content = dynamic_cast<ModeSelectContent*> (getContentComponent()); content != nullptr && hasKeyboardFocus (false))
        content->getAutoCard().grabKeyboardFocus();
}

void ModeWindow::closeButtonPressed()
{
    // The chooser has no other way out, so closing it ends the program.
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        app->systemRequestedQuit();
}

//==============================================================================
void ModeSelectDialog::show (std::function<void (bool)> onChoice)
{
    // The returned window is not needed here. It deletes itself after a choice, and
    // DeletedAtShutdown removes it otherwise.
    open (std::move (onChoice), true);
}

ModeWindow* ModeSelectDialog::open (std::function<void (bool)> onChoice, bool addToDesktop)
{
    // The content is owned by the window through setContentOwned; the window is owned by no
    // caller, and is deleted on a choice or at shutdown.
    auto* window = new ModeWindow (new ModeSelectContent(), addToDesktop);
    auto& content = *static_cast<ModeSelectContent*> (window->getContentComponent());

    // The SafePointer turns null if the window is deleted before the posted callback runs.
    juce::Component::SafePointer<ModeWindow> safeWindow (window);
    content.onChosen = [onChoice = std::move (onChoice), safeWindow] (bool autoMode)
    {
        // Never delete the window from inside its own mouse handler: post it.
        juce::MessageManager::callAsync ([onChoice, safeWindow, autoMode]
        {
            // Gone already means the program is shutting down: no main window then.
            if (safeWindow == nullptr)
                return;
            // The chooser is deleted before onChoice runs, so whatever onChoice opens never
            // appears alongside it.
            delete safeWindow.getComponent();
            if (onChoice)
                onChoice (autoMode);
        });
    };
    // Returned for callers that built the window without putting it on screen.
    return window;
}

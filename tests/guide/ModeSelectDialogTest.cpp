/*
 * Tests the start-up chooser between an automatic and a manual mode, where ModeSelectDialog::open
 * builds a ModeWindow around ModeSelectContent, whose two ModeCard children report a choice
 * through a callback. The Chooser fixture records each delivered choice and, through a
 * SafePointer, whether the window was already deleted when the callback ran. Delivery and closing
 * wait for the message loop, so each test acts, then calls runPendingMessages, then checks. Other
 * tests pin which mouse sequences count as a click, the key handling, focus order, window size and
 * flags, the card layout and the painted colours.
 */
#include <gtest/gtest.h>

#include "guide/ModeSelectDialog.h"
#include "support/GuiTestHelpers.h"
#include "support/Polling.h"

namespace
{
// Enter, press and release over the card, as a user's click.
void click (ModeCard& card)
{
    // Event at the card's centre, in the card's own coordinates.
    const auto e = velq::test::mouseEventAt (card, card.getLocalBounds().getCentre().toFloat());
    // Calls the handlers directly rather than through the framework's dispatcher, so the order is
    // exactly enter, down, up.
    card.mouseEnter (e);
    card.mouseDown (e);
    card.mouseUp (e);
}

ModeSelectContent& contentOf (ModeWindow& window)
{
    // The static_cast is only valid for windows made by ModeSelectDialog::open, whose content is a
    // ModeSelectContent.
    return *static_cast<ModeSelectContent*> (window.getContentComponent());
}

struct Chooser : ::testing::Test
{
    // One entry per callback call: true for the auto card, false for the manual card.
    std::vector<bool> choices;
    bool windowGoneAtCallback = false;
    ModeWindow* window = nullptr;
    juce::Component::SafePointer<ModeWindow> alive;

    void open (bool onDesktop = false)
    {
        window = ModeSelectDialog::open ([this] (bool autoMode)
        {
            // At callback time, a null SafePointer means the window had already been deleted.
            windowGoneAtCallback = alive == nullptr;
            choices.push_back (autoMode);
        }, onDesktop);
        // The SafePointer becomes null when the window is deleted, so tests can check for deletion
        // without touching a dangling pointer.
        alive = window;
    }

    void TearDown() override
    {
        // Runs deferred work first, so any pending deletion happens; if the window is already
        // gone, the delete receives null and does nothing.
        velq::test::runPendingMessages();
        delete alive.getComponent();
    }
};
}

TEST_F (Chooser, EachCardDeliversItsModeAfterTheWindowIsGone)
{
    for (bool autoCard : { true, false })
    {
        // Each pass opens a fresh window, because the previous pass's window was deleted by its
        // choice.
        choices.clear();
        open();
        auto& content = contentOf (*window);
        click (autoCard ? content.getAutoCard() : content.getManualCard());
        EXPECT_TRUE (choices.empty()) << "nothing happens during the click itself";
        // Right after the click the window is still alive: closing and delivery both wait for the
        // message loop.
        EXPECT_NE (alive.getComponent(), nullptr);

        velq::test::runPendingMessages();
        EXPECT_EQ (choices, std::vector<bool> { autoCard });
        EXPECT_TRUE (windowGoneAtCallback);
        EXPECT_EQ (alive.getComponent(), nullptr);
    }
}

TEST_F (Chooser, OnlyTheFirstClickCounts)
{
    open();
    auto& content = contentOf (*window);
    click (content.getManualCard());
    click (content.getManualCard());
    // All three clicks land before messages run; only the first choice is delivered, and the later
    // click on the other card is ignored.
    click (content.getAutoCard());

    velq::test::runPendingMessages();  // a second delete here would be caught by the sanitizer
    EXPECT_EQ (choices, std::vector<bool> { false });
    EXPECT_EQ (alive.getComponent(), nullptr);
}

// The events the framework sends for a press on the card: no mouse-exit while the button is
// held, whatever the pointer does, and not always a mouse-enter before the press.
TEST_F (Chooser, ChoiceIsMadeOnlyOnAReleaseInsideTheCard)
{
    // The card is 392 high (asserted below), so y 392 in below is the first row outside its bottom
    // edge.
    const juce::Point<float> inside { 10.0f, 10.0f }, outside { -30.0f, 200.0f }, below { 200.0f, 392.0f };
    struct Case
    {
        const char* what;
        bool enterFirst;
        std::vector<juce::Point<float>> drags;
        juce::Point<float> release;
        bool chooses;
    };
    const Case cases[] = {
        { "press and release in place", true, {}, inside, true },
        { "press without a mouse-enter before it", false, {}, inside, true },
        { "dragged off and released beside the card", true, { outside }, outside, false },
        { "released on the bottom edge, just outside", true, { below }, below, false },
        { "dragged off and back before the release", true, { outside, inside }, inside, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        choices.clear();
        open();
        auto& card = contentOf (*window).getAutoCard();
        ASSERT_EQ (card.getHeight(), 392);
        if (c.enterFirst)
            card.mouseEnter (velq::test::mouseEventAt (card, inside));
        card.mouseDown (velq::test::mouseEventAt (card, inside));
        EXPECT_TRUE (card.isPressed());
        for (const auto& p : c.drags)
            card.mouseDrag (velq::test::mouseEvent (card, p, inside));
        card.mouseUp (velq::test::mouseEvent (card, c.release, inside));
        // The pressed state clears on every release, whether it lands inside or outside.
        EXPECT_FALSE (card.isPressed());
        velq::test::runPendingMessages();
        EXPECT_EQ (choices, c.chooses ? std::vector<bool> { true } : std::vector<bool> {});
        EXPECT_EQ (alive.getComponent() == nullptr, c.chooses);
        // Cases that make no choice leave the window open; deleting it here keeps the next case
        // independent.
        delete alive.getComponent();
    }
}

TEST_F (Chooser, WindowIsExactlyTheContentSize)
{
    open();
    // Matches the content bounds below, so the window adds no frame or title bar around the
    // content.
    EXPECT_EQ (window->getWidth(), 900);
    EXPECT_EQ (window->getHeight(), 620);
    EXPECT_EQ (window->getName(), "");
    EXPECT_TRUE (window->isAlwaysOnTop());
    EXPECT_FALSE (window->isResizable());
    EXPECT_EQ (window->getContentComponent()->getBounds(), juce::Rectangle<int> (0, 0, 900, 620));
}

TEST (ModeSelectContent, LayoutAtFullSize)
{
    ModeSelectContent content;
    // At the content's initial size the row adds up to 40 + 400 + 20 + 400 + 40 = 900.
    EXPECT_EQ (content.getAutoCard().getBounds(), juce::Rectangle<int> (40, 176, 400, 392));
    EXPECT_EQ (content.getManualCard().getBounds(), juce::Rectangle<int> (460, 176, 400, 392));

    // Too small for the cards, so they keep their top-left corner and collapse to zero size.
    content.setSize (100, 200);
    EXPECT_EQ (content.getAutoCard().getBounds(), juce::Rectangle<int> (40, 176, 0, 0));
    EXPECT_EQ (content.getManualCard().getWidth(), 0);
}

TEST (ModeSelectContent, CardsAreInertWithoutCallback)
{
    ModeSelectContent content;
    click (content.getAutoCard());  // must not crash or deliver anything
    bool delivered = false;
    content.onChosen = [&] (bool) { delivered = true; };
    click (content.getAutoCard());
    EXPECT_TRUE (delivered) << "an unset callback does not use up the choice";
}

TEST (ModeSelectContent, PaintsPillOnlyOnTheAutoCardAndFooterOnHover)
{
    ModeSelectContent content;
    auto& autoCard = content.getAutoCard();
    auto& manualCard = content.getManualCard();
    const juce::Colour green (0xff34d399), blue (0xff0a84ff);

    // The AUTO pill is (310, 37, 62, 24); its left end, clear of the text.
    const auto autoImage = velq::test::render (autoCard);
    const auto manualImage = velq::test::render (manualCard);
    EXPECT_TRUE (velq::test::near (autoImage.getPixelAt (316, 49), green));
    EXPECT_FALSE (velq::test::near (manualImage.getPixelAt (316, 49), blue));

    // The footer button (26, 324, 348, 44): accent at 0x4c, full accent while hovered.
    const juce::Colour body = manualImage.getPixelAt (20, 346);
    EXPECT_TRUE (velq::test::near (manualImage.getPixelAt (32, 346),
                                   velq::test::blendOver (body, blue.withAlpha ((juce::uint8) 0x4c)), 3));
    manualCard.mouseEnter (velq::test::mouseEventAt (manualCard, { 50.0f, 50.0f }));
    EXPECT_TRUE (velq::test::near (velq::test::render (manualCard).getPixelAt (32, 346), blue));

    // Heading: the logo at (40, 36, 44, 44) and the blue glow at the top centre.
    const auto whole = velq::test::render (content);
    // The logo's centre must differ from a plain point at the same height to its right.
    EXPECT_FALSE (velq::test::near (whole.getPixelAt (62, 58), whole.getPixelAt (100, 58)));
    // Compares blue channels: the top centre must be bluer than a point on the left side.
    EXPECT_GT (whole.getPixelAt (450, 4).getBlue(), whole.getPixelAt (20, 300).getBlue());
}

namespace
{
// Stands in for the program: records quit requests instead of ending the run.
struct RecordingApp : juce::JUCEApplication
{
    const juce::String getApplicationName() override    { return "test"; }
    const juce::String getApplicationVersion() override { return "0"; }
    void initialise (const juce::String&) override {}
    void shutdown() override {}
    // Counts the request, so the test run keeps going.
    void systemRequestedQuit() override { ++quitRequests; }
    int quitRequests = 0;
};
}

TEST_F (Chooser, ClosingTheWindowAsksToQuitWithoutAChoice)
{
    // Constructing a JUCEApplication makes it the running instance, so the window's quit request
    // reaches this object.
    RecordingApp app;
    open();
    window->closeButtonPressed();
    velq::test::runPendingMessages();
    EXPECT_EQ (app.quitRequests, 1);
    EXPECT_TRUE (choices.empty());
    EXPECT_NE (alive.getComponent(), nullptr) << "the window goes at shut-down, with the other DeletedAtShutdown objects";
}

TEST_F (Chooser, EnterSpaceAndEscapeChooseOrCancelAsTheKeysSay)
{
    // Key, on which card (none: the content, with no card focused), what is delivered.
    struct Case { int key; int card; std::vector<bool> delivered; bool cancelled; };
    const Case cases[] = {
        { juce::KeyPress::returnKey, 0, { true }, false },
        { juce::KeyPress::spaceKey, 1, { false }, false },
        { juce::KeyPress::returnKey, 1, { false }, false },
        { juce::KeyPress::returnKey, -1, { true }, false },   // the recommended card is the default
        { juce::KeyPress::escapeKey, -1, {}, true },
        { juce::KeyPress::escapeKey, 0, {}, true },           // a card passes Escape up
    };

    for (const auto& c : cases)
    {
        choices.clear();
        open();
        auto& content = contentOf (*window);
        bool cancelled = false;
        content.onCancel = [&] { cancelled = true; };
        const juce::KeyPress key (c.key);

        juce::Component* target = c.card == 0 ? (juce::Component*) &content.getAutoCard()
                                 : c.card == 1 ? (juce::Component*) &content.getManualCard() : &content;
        // As the window delivers a key: to the focused component, then up its parents.
        for (auto* t = target; t != nullptr && ! t->keyPressed (key); t = t->getParentComponent()) {}
        velq::test::runPendingMessages();

        EXPECT_EQ (choices, c.delivered) << c.key << " on " << c.card;
        EXPECT_EQ (cancelled, c.cancelled) << c.key << " on " << c.card;
        // Removes any window left open, for example after Escape.
        delete alive.getComponent();
    }
}

TEST_F (Chooser, TabGoesFromTheAutoCardToTheManualCard)
{
    open();
    auto& content = contentOf (*window);
    EXPECT_TRUE (content.getAutoCard().getWantsKeyboardFocus());
    EXPECT_TRUE (content.getManualCard().getWantsKeyboardFocus());
    // The traverser must yield exactly the two cards, auto first; any other focusable component
    // would break this equality.
    const auto order = window->createKeyboardFocusTraverser()->getAllComponents (window);
    const std::vector<juce::Component*> expected { &content.getAutoCard(), &content.getManualCard() };
    EXPECT_EQ (order, expected);
}

TEST_F (Chooser, KeysWorkAsSoonAsTheWindowIsActive_NeedsDisplay)
{
    if (juce::Desktop::getInstance().isHeadless())
        GTEST_SKIP() << "needs a display";
    velq::test::tolerateXErrors();
    open (true);
    auto* peer = window->getPeer();
    ASSERT_NE (peer, nullptr);
    // Polls for display focus, grabbing focus and running messages between checks; a timeout fails
    // the test.
    ASSERT_TRUE (velq::test::waitUntil ([&] { return peer->isFocused(); }, [&]
    {
        peer->grabFocus();
        velq::test::runPendingMessages();
    })) << "the window never got the display's focus";

    // The window system's focus lands on the window itself (as when it activates the window
    // before the chooser has moved the focus anywhere): the recommended card takes it, and
    // Enter, delivered as the window delivers keys, chooses at once.
    window->grabKeyboardFocus();
    EXPECT_TRUE (contentOf (*window).getAutoCard().hasKeyboardFocus (false));
    // Goes through the peer, so the key is routed to the focused component as a real key press
    // would be.
    peer->handleKeyPress (juce::KeyPress (juce::KeyPress::returnKey));
    velq::test::runPendingMessages();
    EXPECT_EQ (choices, std::vector<bool> { true });
}

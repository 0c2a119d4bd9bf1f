#include <gtest/gtest.h>

#include "app/SidebarComponent.h"
#include "app/UiHelpers.h"
#include "app/VelqApplication.h"
#include "core/charts/ChartStyle.h"
#include "panels/response/EQRecommendPanel.h"
#include "tests/panels/response/EQRecommendPanelDriving.h"
#include "panels/response/LiveEQPanel.h"
#include "panels/response/RTAPanel.h"
#include "panels/response/RTAPanelProbe.h"
#include "panels/response/WaterfallPanel.h"
#include "panels/setup/ChannelsPanel.h"
#include "panels/setup/SetupPanelProbes.h"
#include "panels/timephase/SweepPanel.h"
#include "platform/VirtualVehicleDeviceType.h"
#include "session/SessionData.h"
#include "support/AcousticsCabin.h"
#include "support/AcousticsMeasuring.h"
#include "support/GuiTestHelpers.h"
#include "support/LayoutAudit.h"
#include "support/MainOnOwnSettings.h"
#include "support/PanelOnVirtualVehicle.h"

#include <cmath>
#include <functional>
#include <sys/stat.h>

namespace
{
using velq::test::LayoutAudit;

std::vector<std::pair<int, int>> auditedSizes();

struct MainComponentLayout : velq::test::MainOnOwnSettings
{
    MainComponentLayout()
    {
        // Every channel on, so that every screen opens (the crossover screen asks otherwise)
        // and every screen shows its full set of rows.
        auto& channels = *dynamic_cast<ChannelsPanel*> (main.findPanel ("channels"));
        velq::test::click (channels.getAllOnButton());
    }

    /** The audit's findings on every sidebar screen at this window size, one line each. */
    std::vector<juce::String> auditEveryScreen (int width, int height)
    {
        main.setSize (width, height);
        std::vector<juce::String> found;
        for (const auto& item : SidebarComponent::navigationTable())
        {
            if (item.isHeader || item.id == "auto")
                continue;
            main.showPanel (item.id);
            velq::test::runPendingMessages();
            for (const auto& problem : LayoutAudit::run (main))
                found.push_back (item.id + " at " + juce::String (width) + "x" + juce::String (height) + ": " + problem);
        }
        return found;
    }

    /** The screens as a job leaves them: the car's eight speakers measured on Time Alignment,
        a proposal for the subwoofer on EQ Recommend and the output level raised to where
        peaks may clip. */
    void fillWithResults()
    {
        Session::Data job;
        job.channels = carSpeakers();
        ASSERT_TRUE (main.applyLoadedSession (job).isEmpty());

        auto& eq = *dynamic_cast<EQRecommendPanel*> (main.findPanel ("eq_recommend"));
        auto& box = eq.getChannelBox();
        for (int i = 0; i < box.getNumItems(); ++i)
            if (box.getItemText (i) == "Sub Center")
                eq.selectChannel (i);
        velq::test::calculateAndWait (eq);
        ASSERT_TRUE (eq.getStatusText().contains ("calculated for Sub Center (plays")) << eq.getStatusText();

        auto& levels = *dynamic_cast<ReferenceLevelPanel*> (main.findPanel ("reflevel"));
        ReferenceLevelPanelProbe (levels).outputRefSlider().setValue (-6.0, juce::sendNotificationSync);
    }

    /** The car's eight speakers measured, on Time Alignment. The tweeters rise to +15 dB at the
        top of the band, as close-by tweeters measure: their names want the top of the magnitude
        chart, under its title. */
    void measureOnTimeAlignment()
    {
        Session::Data job;
        job.channels = carSpeakers();
        for (auto& r : job.channels)
            if (r.id.endsWith ("_tw"))
                for (size_t k = 0; k < r.magDb.size(); ++k)
                {
                    const double f = (double) k * r.sampleRate / 2.0 / (double) (r.magDb.size() - 1);
                    r.magDb[k] += (float) (5.0 * juce::jlimit (0.0, 3.0, std::log2 (std::max (f, 1.0) / 2500.0)));
                }
        ASSERT_TRUE (main.applyLoadedSession (job).isEmpty());
    }

    /** Time Alignment with the car's eight speakers measured (measureOnTimeAlignment), at every
        audited size: calls check (where, chart) for each of its three charts. */
    void forEachTimeAlignmentChart (const std::function<void (const juce::String&, const SweepChart&)>& check)
    {
        measureOnTimeAlignment();
        if (HasFatalFailure())
            return;
        auto& sweep = *dynamic_cast<SweepPanel*> (main.findPanel ("sweep"));
        const struct { const char* title; const SweepChart& chart; } charts[] = {
            { "Impulse", sweep.getImpulseChart() }, { "Frequency", sweep.getFrequencyChart() }, { "Phase", sweep.getPhaseChart() },
        };
        for (const auto& [w, h] : auditedSizes())
        {
            main.setSize (w, h);
            main.showPanel ("sweep");
            for (const auto& c : charts)
                check (juce::String (c.title) + " at " + juce::String (w) + "x" + juce::String (h), c.chart);
        }
    }

    /** The car's eight speakers as measured. */
    static std::vector<SweepResults::ExportRecord> carSpeakers()
    {
        const struct { const char* id; float delayMs, lowHz, highHz; } speakers[] = {
            { "fl_tw", 3.1f, 2500.0f, 20000.0f }, { "fl_mw", 2.9f, 60.0f, 3000.0f }, { "fr_tw", 4.4f, 2500.0f, 20000.0f },
            { "fr_mw", 4.2f, 60.0f, 3000.0f },    { "ce_wf", 3.6f, 120.0f, 4000.0f }, { "sub_c", 7.7f, 22.0f, 112.0f },
            { "rl_wf", 5.9f, 50.0f, 2500.0f },    { "rr_wf", 6.3f, 50.0f, 2500.0f },
        };
        std::vector<SweepResults::ExportRecord> records;
        for (const auto& s : speakers)
            records.push_back (speakerRecord (s.id, s.delayMs, s.lowHz, s.highHz));
        return records;
    }

    /** A speaker's measured record: its impulse 5 ms into the window, and a response that
        plays from lowHz to highHz (fourth-order edges) with a little ripple to correct. */
    static SweepResults::ExportRecord speakerRecord (const char* id, float delayMs, float lowHz, float highHz)
    {
        SweepResults::ExportRecord r;
        r.id = id;
        r.name = SweepResults::displayName (id);
        r.delayMs = delayMs;
        r.snrDb = 45.0f;
        r.ir.assign (2400, 0.0f);
        const double rate = r.sampleRate, centreHz = std::sqrt ((double) lowHz * highHz);
        for (size_t i = 240; i < r.ir.size(); ++i)
        {
            const double t = (double) (i - 240) / rate;
            r.ir[i] = (float) (std::exp (-t * 2.0 * centreHz) * std::cos (2.0 * juce::MathConstants<double>::pi * centreHz * t));
        }
        constexpr int bins = 8193;
        for (int k = 0; k < bins; ++k)
        {
            const double f = std::max (1.0, k * rate / 2.0 / (bins - 1));
            const double db = -10.0 * std::log10 (1.0 + std::pow (lowHz / f, 8.0)) - 10.0 * std::log10 (1.0 + std::pow (f / highHz, 8.0))
                            + 4.0 * std::sin (3.0 * std::log2 (f));
            r.magDb.push_back ((float) db);
            r.phaseDeg.push_back ((float) (std::remainder (-360.0 * f * delayMs / 1000.0, 360.0)));
        }
        return r;
    }
};

/** The size the window opens with on the small displays of 1366 x 768 and 1280 x 720. */
std::vector<std::pair<int, int>> smallDisplaySizes()
{
    std::vector<std::pair<int, int>> sizes;
    using Window = VelqApplication::MainWindow;
    for (const juce::Rectangle<int> display : { juce::Rectangle<int> (0, 0, 1366, 768), juce::Rectangle<int> (0, 0, 1280, 720) })
    {
        const auto placed = placeWindow (display, usualWindowFrame(), 1440, 900, Window::minWidth, Window::minHeight).bounds;
        sizes.emplace_back (placed.getWidth(), placed.getHeight());
    }
    return sizes;
}

/** The window sizes the audit looks at: the smallest window, a common laptop's and a full-HD
    one, and those of the small displays. */
std::vector<std::pair<int, int>> auditedSizes()
{
    std::vector<std::pair<int, int>> sizes { { 1100, 700 }, { 1440, 900 }, { 1920, 1080 } };
    for (const auto& size : smallDisplaySizes())
        sizes.push_back (size);
    return sizes;
}

juce::String joined (const std::vector<juce::String>& lines)
{
    juce::StringArray a;
    for (const auto& l : lines)
        a.add (l);
    return a.joinIntoString ("\n");
}
} // namespace

// The audit itself: a text that would be cut, a control out of its parent, two controls on
// top of each other and a viewport that cannot scroll to its content are each found, and a
// tidy row is not.
TEST (LayoutAudit, FindsCutTextOverlapsAndUnreachableControls)
{
    VelqLookAndFeel lnf;
    juce::Component root;
    root.setLookAndFeel (&lnf);
    root.setSize (300, 100);
    juce::Label fits ({}, "Level"), cut ({}, "Target Input Level (dBFS)");
    juce::TextButton button ("Load Cal File..."), outside ("Out");
    for (auto* c : std::initializer_list<juce::Component*> { &fits, &cut, &button, &outside })
        root.addAndMakeVisible (c);
    fits.setBounds (0, 0, 60, 20);
    button.setBounds (70, 0, 140, 28);
    cut.setBounds (220, 0, 60, 20);
    outside.setBounds (250, 80, 80, 28);
    EXPECT_EQ (LayoutAudit::run (root).size(), 2u) << joined (LayoutAudit::run (root));

    cut.setBounds (0, 40, 200, 20);
    outside.setBounds (150, 30, 80, 28);
    const auto overlap = LayoutAudit::run (root);
    ASSERT_EQ (overlap.size(), 1u) << joined (overlap);
    EXPECT_TRUE (overlap[0].contains ("overlapped by")) << overlap[0];

    outside.setBounds (210, 70, 80, 28);
    juce::Viewport viewport;
    juce::Component content;
    root.addAndMakeVisible (viewport);
    viewport.setBounds (0, 70, 100, 30);
    content.setSize (80, 200);
    viewport.setViewedComponent (&content, false);
    viewport.setScrollBarsShown (false, false);
    EXPECT_EQ (LayoutAudit::run (root).size(), 1u) << joined (LayoutAudit::run (root));
    viewport.setScrollBarsShown (true, false);
    EXPECT_TRUE (LayoutAudit::run (root).empty()) << joined (LayoutAudit::run (root));
    root.setLookAndFeel (nullptr);
}

TEST (LayoutAudit, FindsACutTextShownWhileNothingIsChosen)
{
    VelqLookAndFeel lnf;
    juce::Component root;
    root.setLookAndFeel (&lnf);
    root.setSize (400, 40);
    juce::ComboBox box;
    root.addAndMakeVisible (box);
    box.setTextWhenNothingSelected ("(no channel measured)");
    box.addItem ("FL", 1);
    box.setBounds (0, 0, 120, 28);
    EXPECT_EQ (LayoutAudit::run (root).size(), 1u) << joined (LayoutAudit::run (root));
    box.setBounds (0, 0, 260, 28);
    EXPECT_TRUE (LayoutAudit::run (root).empty()) << joined (LayoutAudit::run (root));
    // A chosen item is the label's own text, checked as any label's.
    box.setBounds (0, 0, 120, 28);
    box.setSelectedId (1, juce::dontSendNotification);
    EXPECT_TRUE (LayoutAudit::run (root).empty()) << joined (LayoutAudit::run (root));
    root.setLookAndFeel (nullptr);
}

namespace
{
/** Paints its texts at set places, and optionally a band over them. */
struct PaintedTexts : juce::Component
{
    struct Item { juce::String text; juce::Rectangle<int> box; };
    std::vector<Item> items;
    bool overChildren = false;
    void paint (juce::Graphics& g) override
    {
        if (! overChildren)
            paintItems (g);
    }
    void paintOverChildren (juce::Graphics& g) override
    {
        if (overChildren)
            paintItems (g);
    }
    void paintItems (juce::Graphics& g)
    {
        g.setColour (juce::Colours::white);
        g.setFont (juce::Font (13.0f));
        for (const auto& i : items)
            g.drawText (i.text, i.box, juce::Justification::centredLeft, false);
    }
};

struct Band : juce::Component
{
    juce::Colour colour;
    void paint (juce::Graphics& g) override { g.fillAll (colour); }
};
} // namespace

// Texts a paint draws itself: one running into another (drawn by the same paint or by a
// label), one under a control or under another component's opaque paint are found; texts
// side by side, a translucent tint and a component's own marks over its text are not.
TEST (LayoutAudit, FindsPaintedTextsThatRunIntoOthersOrLieUnderLaterPaint)
{
    VelqLookAndFeel lnf;
    PaintedTexts root;
    root.setLookAndFeel (&lnf);
    root.setSize (500, 200);
    const auto audit = [&root] { return LayoutAudit::run (root); };

    root.items = { { "the SPL it should reach at the seat", { 10, 10, 300, 16 } }, { "Peaks may clip", { 150, 10, 200, 16 } } };
    auto found = audit();
    ASSERT_EQ (found.size(), 1u) << joined (found);
    EXPECT_TRUE (found[0].contains ("\"the SPL it should reach at the seat\"") && found[0].contains ("runs into")
                 && found[0].contains ("\"Peaks may clip\"")) << found[0];

    root.items[1].box = { 320, 10, 150, 16 };
    EXPECT_TRUE (audit().empty()) << joined (audit());

    juce::Label label ({}, "2 bands calculated");
    root.addAndMakeVisible (label);
    label.setBounds (300, 4, 190, 28);
    found = audit();
    ASSERT_EQ (found.size(), 1u) << joined (found);
    EXPECT_TRUE (found[0].contains ("runs into") && found[0].contains ("juce::Label")) << found[0];
    label.setBounds (200, 40, 190, 28);

    juce::TextButton button ("X+");
    root.addAndMakeVisible (button);
    button.setBounds (60, 6, 30, 24);
    found = audit();
    ASSERT_FALSE (found.empty());
    EXPECT_TRUE (found.back().contains ("lies under") && found.back().contains ("juce::TextButton")) << joined (found);
    root.overChildren = true;   // drawn over the button instead
    found = audit();
    ASSERT_FALSE (found.empty());
    EXPECT_TRUE (found.back().contains ("lies on") && found.back().contains ("juce::TextButton")) << joined (found);
    root.overChildren = false;
    button.setBounds (10, 150, 30, 24);
    EXPECT_TRUE (audit().empty()) << joined (audit());

    Band band;
    root.addAndMakeVisible (band);
    band.setBounds (100, 0, 40, 100);
    band.colour = juce::Colour (0x30ffffff);
    EXPECT_TRUE (audit().empty()) << joined (audit());
    band.colour = juce::Colour (0xff1c1c1e);
    found = audit();
    ASSERT_EQ (found.size(), 1u) << joined (found);
    EXPECT_TRUE (found[0].contains ("lies under") && found[0].contains ("Band")) << found[0];
    root.setLookAndFeel (nullptr);
}

namespace
{
/** Draws one text in a box, optionally inside a clip of its own (a chart's plot). */
struct BoxedText : juce::Component
{
    juce::String text;
    juce::Rectangle<int> box, clip;
    bool ellipsis = false;
    void paint (juce::Graphics& g) override
    {
        if (! clip.isEmpty())
            g.reduceClipRegion (clip);
        g.setColour (juce::Colours::white);
        g.setFont (juce::Font (12.0f));
        g.drawText (text, box, juce::Justification::centred, ellipsis);
    }
};
} // namespace

// A painted text is found when the edge of the component that drew it or a clip its paint set
// cuts a glyph, or when it is shortened to its box; one scrolled out of a view is not.
TEST (LayoutAudit, FindsPaintedTextsCutByTheirComponentOrTheirClip)
{
    VelqLookAndFeel lnf;
    struct Case
    {
        const char* what;
        juce::Rectangle<int> box, clip;
        const char* text;
        bool ellipsis;
        const char* found;   // empty: nothing found
    };
    // The component is 100 x 40.
    const Case cases[] = {
        { "inside", { 10, 10, 60, 20 }, {}, "20K", false, "" },
        { "an axis label centred on the right edge", { 86, 10, 28, 20 }, {}, "20K", false, "cut by its component's edge" },
        { "a label above the top", { 10, -12, 60, 20 }, {}, "1000", false, "cut by its component's edge" },
        { "inside the plot", { 10, 10, 60, 20 }, { 0, 0, 80, 40 }, "Sub Center", false, "" },
        { "a name across the plot's edge", { 40, 10, 60, 20 }, { 0, 0, 80, 40 }, "Sub Center", false, "cut by its paint's clip" },
        { "a cell's text shortened", { 0, 10, 40, 20 }, {}, "12.34ms*", true, "shortened to fit its box" },
    };
    for (const auto& c : cases)
    {
        juce::Component root;
        root.setLookAndFeel (&lnf);
        root.setSize (300, 200);
        BoxedText drawn;
        root.addAndMakeVisible (drawn);
        drawn.setBounds (50, 50, 100, 40);
        drawn.text = c.text;
        drawn.box = c.box;
        drawn.clip = c.clip;
        drawn.ellipsis = c.ellipsis;
        const auto found = LayoutAudit::run (root);
        if (juce::String (c.found).isEmpty())
            EXPECT_TRUE (found.empty()) << c.what << ":\n" << joined (found);
        else
            EXPECT_TRUE (found.size() == 1 && found[0].contains (c.found) && found[0].contains ("BoxedText"))
                << c.what << ":\n" << joined (found);
        root.setLookAndFeel (nullptr);
    }

    // Half of a row scrolled out of a viewport's view is hidden by design.
    juce::Component root;
    root.setLookAndFeel (&lnf);
    root.setSize (300, 200);
    juce::Viewport view;
    juce::Component content;
    BoxedText row;
    root.addAndMakeVisible (view);
    view.setBounds (0, 0, 200, 100);
    content.setSize (190, 400);
    content.addAndMakeVisible (row);
    row.setBounds (0, 0, 180, 40);
    row.text = "Sub Center 7.71ms";
    row.box = { 0, 0, 180, 40 };
    view.setViewedComponent (&content, false);
    view.setViewPosition (0, 20);
    EXPECT_TRUE (LayoutAudit::run (root).empty()) << joined (LayoutAudit::run (root));
    root.setLookAndFeel (nullptr);
}

namespace
{
struct ThreeColumns : juce::TableListBoxModel
{
    int getNumRows() override { return 8; }
    void paintRowBackground (juce::Graphics&, int, int, int, bool) override {}
    void paintCell (juce::Graphics& g, int, int, int width, int height, bool) override
    {
        g.setColour (juce::Colours::white);
        g.drawText ("Ok", 2, 0, width - 2, height, juce::Justification::centredLeft, true);
    }
};
} // namespace

// A table whose rows came after its columns were fitted to its width: the scroll bar that the
// rows bring takes the last column's end.
TEST (LayoutAudit, FindsATableColumnCutByTheView)
{
    VelqLookAndFeel lnf;
    juce::Component root;
    root.setLookAndFeel (&lnf);
    root.setSize (300, 200);
    ThreeColumns model;
    juce::TableListBox table ({}, nullptr);
    for (int id = 1; id <= 3; ++id)
        table.getHeader().addColumn ("Col " + juce::String (id), id, 80, 30, 200);
    table.getHeader().setStretchToFitActive (true);
    root.addAndMakeVisible (table);
    table.setBounds (0, 0, 240, 120);
    EXPECT_TRUE (LayoutAudit::run (root).empty()) << joined (LayoutAudit::run (root));

    table.setModel (&model);
    table.updateContent();
    ASSERT_TRUE (table.getVerticalScrollBar().isVisible());
    const auto found = LayoutAudit::run (root);
    ASSERT_FALSE (found.empty());
    EXPECT_TRUE (found[0].contains ("table column \"Col 3\"")) << joined (found);

    table.setBounds (0, 0, 241, 120);   // fitted again
    EXPECT_TRUE (LayoutAudit::run (root).empty()) << joined (LayoutAudit::run (root));
    root.setLookAndFeel (nullptr);
}

TEST (LayoutAudit, TextFitsOnlyWhenEveryCharacterIsDrawnInsideTheArea)
{
    const juce::Font font (15.0f);
    struct Case { const char* text; int w, h, lines; bool fits; };
    const Case cases[] = {
        { "Load Cal File...", 200, 24, 1, true },
        { "Load Cal File...", 60, 24, 1, false },        // ellipsis
        { "Power", 24, 24, 1, false },                   // "Po..."
        { "pick the furthest channel", 100, 40, 2, true },   // two lines
        { "pick the furthest channel", 100, 18, 2, false },  // two lines in one line's height
    };
    for (const auto& c : cases)
        EXPECT_EQ (LayoutAudit::textFits (c.text, font, { 0, 0, c.w, c.h }, juce::Justification::centredLeft, c.lines, 0.0f),
                   c.fits) << c.text << " in " << c.w << "x" << c.h;
}

// Every screen of the sidebar at every audited size (the 1280 x 720 display's being lower than
// the window's usual least height), in manual and in AUTO mode (whose status bar takes a strip
// off the screen).
TEST_F (MainComponentLayout, EveryScreenShowsEveryControlWholeAtEverySize)
{
    const auto sizes = auditedSizes();
    for (const auto& [w, h] : sizes)
        EXPECT_EQ (joined (auditEveryScreen (w, h)), "");

    main.startAutoMode();
    for (const auto& [w, h] : sizes)
        EXPECT_EQ (joined (auditEveryScreen (w, h)), "") << "in AUTO mode";
}

// The same with the results a job leaves on the screens: channel names on the charts, a
// proposal's status and band list, the clip warning.
TEST_F (MainComponentLayout, EveryScreenFullOfResultsShowsEveryTextWholeAtEverySize)
{
    // The results arrive in a window already laid out, as a measurement's or a load's do.
    const auto sizes = auditedSizes();
    main.setSize (sizes.front().first, sizes.front().second);
    for (const auto& item : SidebarComponent::navigationTable())
        if (! item.isHeader && item.id != "auto")
            main.showPanel (item.id);
    fillWithResults();
    for (const auto& [w, h] : sizes)
        EXPECT_EQ (joined (auditEveryScreen (w, h)), "");
}

// EQ Recommend's band list in the window at every audited size, the small displays' among
// them: each of 31 bands can be read whole, in rows that fit the box or by scrolling the list
// to it, and the screen's texts stay whole beside it.
TEST_F (MainComponentLayout, EqBandListShowsEveryOneOf31BandsAtEverySize)
{
    auto& eq = *dynamic_cast<EQRecommendPanel*> (main.findPanel ("eq_recommend"));
    std::vector<EQBand> bands;
    for (int k = 0; k < 31; ++k)
        bands.push_back ({ 25.0f * std::pow (2.0f, (float) k / 3.0f), (k % 2 == 0 ? 1.0f : -1.0f) * (1.0f + 0.35f * (float) k),
                           2.0f, "Major correction" });
    eq.getBandList().setBands (bands);
    auto& rows = eq.getBandList().getRows();
    const auto& viewport = *rows.getViewport();
    for (const auto& [w, h] : auditedSizes())
    {
        SCOPED_TRACE (juce::String (w) + "x" + juce::String (h));
        main.setSize (w, h);
        main.showPanel ("eq_recommend");
        ASSERT_TRUE (eq.isVisible() && eq.getBandList().isVisible());
        const bool rowsFit = rows.getRowHeight() * 31 <= viewport.getViewHeight();
        EXPECT_TRUE (rowsFit || rows.getVerticalScrollBar().isVisible())
            << viewport.getViewHeight() / rows.getRowHeight() << " rows in view, no scroll bar";
        EXPECT_GE (rows.getRowHeight(), EQBandList::leastRowHeight);

        const juce::Rectangle<int> view (viewport.getX(), viewport.getY(), viewport.getViewWidth(), viewport.getViewHeight());
        for (int i = 0; i < 31; ++i)
        {
            rows.scrollToEnsureRowIsOnscreen (i);
            const auto row = rows.getRowPosition (i, true);
            EXPECT_TRUE (view.contains (row)) << "row " << i << " at " << row.toString() << " outside " << view.toString();
            const auto text = EQRecommendation::bandRowText (bands[(size_t) i]);
            EXPECT_TRUE (LayoutAudit::textFits (text, ChartStyle::monoFont (9.5f), row.withZeroOrigin(),
                                                juce::Justification::centredLeft, 1, 1.0f))
                << text;
        }
        rows.scrollToEnsureRowIsOnscreen (0);
        EXPECT_EQ (joined (LayoutAudit::run (main)), "");
    }
}

// Room Acoustics with a measurement's figures, decay lines and band times, at the screen's
// size in the window at every audited size.
TEST_F (MainComponentLayout, RoomAcousticsFullOfFiguresShowsEveryTextWholeAtEverySize)
{
    velq::test::PanelOnVirtualVehicle<AcousticsPanel> measured (velq::test::acousticsCabin (0.3f, 35.0f, 7));
    auto& panel = *measured.panel;
    panel.setNoiseSeed (3);
    panel.toggleStart();
    ASSERT_EQ (velq::test::runUntilAnalysed (panel, measured.rig, AcousticsAnalysis::bandInterval, 60.0),
               AcousticsAnalysis::bandInterval);
    panel.deactivate();
    ASSERT_TRUE (panel.getFigureTexts().joinIntoString (" ").contains ("STI (approx.): 0.")) << panel.getFigureTexts().joinIntoString (" ");

    VelqLookAndFeel lnf;
    panel.setLookAndFeel (&lnf);
    for (const auto& [w, h] : auditedSizes())
    {
        main.setSize (w, h);
        main.showPanel ("acoustics");
        panel.setSize (main.findPanel ("acoustics")->getWidth(), main.findPanel ("acoustics")->getHeight());
        EXPECT_EQ (joined (LayoutAudit::run (panel)), "") << "at " << w << "x" << h;
    }
    panel.setLookAndFeel (nullptr);
}

// Time Alignment with the car's eight speakers measured: on each of its charts every name is
// placed (eight fit beside the curves at every size) and stands clear of the chart's title, so
// no name lies on the title or reads as part of it.
TEST_F (MainComponentLayout, TimeAlignmentNamesStandClearOfTheChartTitles)
{
    // Closer than this, a name and the title read as one block of text.
    constexpr float readingGap = 3.0f;
    forEachTimeAlignmentChart ([] (const juce::String& where, const SweepChart& chart)
    {
        const auto plot = chart.getPlotArea();
        const auto title = chart.titleBox (plot);
        const auto tags = chart.nameTags (plot);
        EXPECT_EQ (tags.size(), 8u) << where;
        for (const auto& tag : tags)
            EXPECT_FALSE (tag.box.intersects (title.expanded (readingGap)))
                << where << ": \"" << tag.text << "\" " << tag.box.toString() << " by the title " << title.toString();
    });
}

// Time Alignment's magnitude chart says what its 0 dB is: the note under the title reads whole
// inside the plot at every size, clear of the Y zoom buttons and the hint beside them.
TEST_F (MainComponentLayout, TimeAlignmentMagnitudeChartSaysWhatZeroDbIs)
{
    forEachTimeAlignmentChart ([] (const juce::String& where, const SweepChart& chart)
    {
        if (chart.getMode() != SweepChart::Frequency)
            return;
        ASSERT_TRUE (chart.getNote().isNotEmpty()) << where;
        const auto plot = chart.getPlotArea().toFloat();
        const auto title = chart.titleBox (chart.getPlotArea());
        EXPECT_TRUE (plot.contains (title)) << where << ": " << title.toString() << " in " << plot.toString();
        EXPECT_GE (title.getWidth(), juce::Font (10.0f).getStringWidthFloat (chart.getNote())) << where;
        // The Y buttons and the hint take the plot's top row from its left.
        const float hintRight = 92.0f + juce::Font (7.5f).getStringWidthFloat ("Wheel:zoom  Drag:pan  DblClick:reset");
        const juce::Rectangle<float> topLeft (0.0f, 0.0f, hintRight + 4.0f, 19.0f);
        EXPECT_FALSE (title.intersects (topLeft)) << where << ": " << title.toString();
    });
}

// Time Alignment with the car's eight speakers measured: on each of its charts every name and
// its leader line stand clear of the chart's X zoom buttons ("X+", "X-", at the plot's bottom
// right), so none runs into or under a button.
TEST_F (MainComponentLayout, TimeAlignmentNamesStandClearOfTheZoomButtons)
{
    constexpr float readingGap = 3.0f;
    forEachTimeAlignmentChart ([] (const juce::String& where, const SweepChart& chart)
    {
        juce::Rectangle<float> buttons;
        for (auto* child : chart.getChildren())
            if (auto* b = dynamic_cast<juce::TextButton*> (child); b != nullptr && b->getButtonText().startsWith ("X"))
                buttons = buttons.isEmpty() ? b->getBounds().toFloat() : buttons.getUnion (b->getBounds().toFloat());
        ASSERT_FALSE (buttons.isEmpty()) << where << ": no X zoom buttons";
        const auto tags = chart.nameTags (chart.getPlotArea());
        EXPECT_EQ (tags.size(), 8u) << where;
        for (const auto& tag : tags)
        {
            EXPECT_FALSE (tag.box.intersects (buttons.expanded (readingGap)))
                << where << ": \"" << tag.text << "\" " << tag.box.toString() << " by the buttons " << buttons.toString();
            const juce::Line<float> leader (tag.box.getRight(), tag.box.getCentreY(), tag.anchor.x, tag.anchor.y);
            EXPECT_FALSE (buttons.intersects (leader))
                << where << ": the line of \"" << tag.text << "\" runs to " << tag.anchor.toString() << " across the buttons " << buttons.toString();
        }
    });
}

// Every screen that stacks a phase chart under a magnitude chart (Waterfall/Phase, and RTA and
// Live EQ in their transfer-function mode) gives both the same stretch of the screen, so a
// frequency stands at one x in both.
TEST_F (MainComponentLayout, MagnitudeAndPhaseChartsShareTheirFrequencyAxis)
{
    fillWithResults();
    auto& waterfall = *dynamic_cast<WaterfallPanel*> (main.findPanel ("waterfall"));
    auto& rta = *dynamic_cast<RTAPanel*> (main.findPanel ("rta"));
    auto& liveEq = *dynamic_cast<LiveEQPanel*> (main.findPanel ("liveeq"));
    ASSERT_FALSE (waterfall.getPhaseStrip().getPhase().empty()) << waterfall.getStatusText();
    RTAPanelProbe (rta).choose (RTAPanelProbe (rta).modeBox(), 2);
    if (! liveEq.isTransferMode())
        velq::test::click (liveEq.getTransferButton());
    ASSERT_TRUE (rta.isTransferMode());
    ASSERT_TRUE (liveEq.isTransferMode());

    const struct
    {
        const char* screen;
        const SpectrumDisplay& magnitude;
        const PhaseCoherenceStrip& phase;
    } cases[] = {
        { "waterfall", waterfall.getDisplay(), waterfall.getPhaseStrip() },
        { "rta", rta.getDisplay(), rta.getPhaseStrip() },
        { "liveeq", liveEq.getDisplay(), liveEq.getPhaseStrip() },
    };
    for (const auto& c : cases)
        for (const auto& [w, h] : auditedSizes())
        {
            main.setSize (w, h);
            main.showPanel (c.screen);
            const auto magnitudePlot = c.magnitude.getPlotArea() + c.magnitude.getPosition().toFloat();
            const auto phasePlot = (c.phase.getPhasePanel() + c.phase.getPosition()).toFloat();
            const auto where = juce::String (c.screen) + " " + juce::String (w) + "x" + juce::String (h);
            EXPECT_GT (phasePlot.getWidth(), 0.0f) << where;
            EXPECT_EQ (phasePlot.getX(), magnitudePlot.getX()) << where;
            EXPECT_EQ (phasePlot.getRight(), magnitudePlot.getRight()) << where;
            for (const float hz : { 20.0f, 1000.0f, 20000.0f })
                EXPECT_NEAR (c.phase.xForFrequency (c.phase.getPhasePanel(), hz) + (float) c.phase.getX(),
                             c.magnitude.xForFrequency (hz) + (float) c.magnitude.getX(), 0.01f) << where << " " << hz << " Hz";
        }
}

// Leaving Time Alignment stops its measurement, and so does changing the rate (on the Device
// screen): its status then says "Stopped", which is no result and so not in the screen's success
// green. Left while nothing runs, it keeps its status.
TEST_F (MainComponentLayout, TimeAlignmentShowsAStopApartFromASuccess)
{
    const juce::Colour successGreen (0xff34d399);
    auto& sweep = *dynamic_cast<SweepPanel*> (main.findPanel ("sweep"));
    auto& dm = main.getAudioEngine().getDeviceManager();
    ASSERT_NE (dm.getCurrentAudioDevice(), nullptr);
    const struct
    {
        const char* what;
        std::function<void()> away;
    } cases[] = {
        { "left for another screen", [] {} },
        { "the rate changed on the Device screen", [&dm]
          {
              auto setup = dm.getAudioDeviceSetup();
              setup.sampleRate = setup.sampleRate == 44100.0 ? 48000.0 : 44100.0;
              ASSERT_TRUE (dm.setAudioDeviceSetup (setup, true).isEmpty());
          } },
    };
    for (const auto& [w, h] : smallDisplaySizes())
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            main.setSize (w, h);
            fillWithResults();
            main.showPanel ("sweep");
            ASSERT_EQ (sweep.getStatusColour(), successGreen) << sweep.getStatusText();
            const auto loaded = sweep.getStatusText();
            main.showPanel ("device");
            main.showPanel ("sweep");
            EXPECT_EQ (sweep.getStatusText(), loaded);
            sweep.startMeasurement ("fl_tw");
            ASSERT_TRUE (sweep.isMeasuring()) << sweep.getStatusText();
            main.showPanel ("device");
            c.away();
            velq::test::runPendingMessages();
            main.showPanel ("sweep");
            EXPECT_TRUE (sweep.getStatusText().startsWith ("Stopped: fl_tw not measured")) << sweep.getStatusText();
            EXPECT_NE (sweep.getStatusColour(), successGreen) << w << "x" << h;
        }
}

// The Device screen after its device type changes, at the small displays' sizes: another type
// with no device open (fewer rows), another screen and back, then the Virtual Vehicle again
// (its channel lists and switches): every control and the loopback box stay whole, the screen
// scrolling where the window is too low for them, never squeezed under one another.
TEST_F (MainComponentLayout, DeviceScreenStaysWholeAsItsDeviceTypeChanges)
{
    auto& dm = main.getAudioEngine().getDeviceManager();
    const auto virtualVehicle = dm.getCurrentAudioDeviceType();
    ASSERT_EQ (virtualVehicle, juce::String (VirtualVehicleDeviceType::typeName));
    juce::String other;
    for (auto* type : dm.getAvailableDeviceTypes())
        if (type->getTypeName() != virtualVehicle && other.isEmpty())
            other = type->getTypeName();
    ASSERT_TRUE (other.isNotEmpty());

    const auto audited = [this] (const juce::String& when, int w, int h)
    {
        velq::test::runPendingMessages();
        for (const auto& problem : LayoutAudit::run (main))
            ADD_FAILURE() << when << " at " << w << "x" << h << ": " << problem;
    };
    for (const auto& [w, h] : smallDisplaySizes())
    {
        main.setSize (w, h);
        main.showPanel ("device");
        dm.setCurrentAudioDeviceType (other, true);
        audited (other + " chosen", w, h);
        main.showPanel ("reflevel");
        main.showPanel ("device");
        audited (other + " shown again", w, h);
        dm.setCurrentAudioDeviceType (virtualVehicle, true);
        ASSERT_NE (VirtualVehicleDeviceType::currentDevice (dm), nullptr);
        audited (virtualVehicle + " chosen again", w, h);
    }
}

// Reference Level with a calibration file that loads but whose path the settings cannot keep:
// the warning that says so reads whole at every audited size (1280 x 720's among them), wrapped
// over the lines it needs at the size of the screen's calibration lines, none squeezed, in the
// warning colour, and runs into nothing.
TEST_F (MainComponentLayout, ReferenceLevelsCalibrationFileWarningReadsWholeAtEverySize)
{
    auto& levels = *dynamic_cast<ReferenceLevelPanel*> (main.findPanel ("reflevel"));
    ReferenceLevelPanelProbe probe (levels);
    auto& status = probe.statusLabel();
    const auto sizes = smallDisplaySizes();
    // The warning comes to a window already laid out, as the user's choice of a file does.
    main.setSize (sizes.back().first, sizes.back().second);
    main.showPanel ("reflevel");
    ASSERT_TRUE (settings.save());
    ASSERT_EQ (::chmod (settings.getSettingsFile().getFullPathName().toRawUTF8(), 0444), 0);
    levels.calibrationFileChosen (juce::File (VELQ_TEST_FIXTURES).getChildFile ("calibration/good_with_sens_factor.txt"));
    ASSERT_TRUE (calibration.isLoaded());
    const auto warning = MicCalibration::pathNotRememberedMessage (settings.getLastError());
    ASSERT_TRUE (status.getText().contains (warning)) << status.getText();

    auto check = [&] (const juce::String& where)
    {
        const auto font = status.getFont();
        EXPECT_EQ (font.getHeight(), probe.calFileLabel().getFont().getHeight()) << where;
        EXPECT_EQ (status.getMinimumHorizontalScale(), 1.0f) << where << ": lines too long would be squeezed";
        const auto area = juce::Rectangle<int> (2, 0, status.getWidth() - 4, status.getHeight());
        EXPECT_TRUE (LayoutAudit::textFits (status.getText(), font, area, status.getJustificationType(),
                                            VelqLookAndFeel::labelLines (font, status.getHeight()), status.getMinimumHorizontalScale()))
            << where << ": " << status.getWidth() << "x" << status.getHeight();
        EXPECT_GE (status.getHeight(), wrappedTextHeight (status.getText(), font, status.getWidth() - 4)) << where << ": room for every line";
        EXPECT_EQ (status.findColour (juce::Label::textColourId), juce::Colour (warningStatusColour)) << where;
        EXPECT_EQ (joined (LayoutAudit::run (main)), "") << where;
    };
    for (const auto& [w, h] : auditedSizes())
    {
        main.setSize (w, h);
        main.showPanel ("reflevel");
        check (juce::String (w) + "x" + juce::String (h));
    }
    ::chmod (settings.getSettingsFile().getFullPathName().toRawUTF8(), 0644);
}

// Time Alignment at every audited size (1280 x 720's and 1366 x 768's among them), with every
// channel on, before and after the car's eight speakers are measured: its list shows four
// channels whole at least, the table every measured channel, the advice some lines, and nothing
// runs into anything else.
TEST_F (MainComponentLayout, TimeAlignmentListsFourChannelsBesideTheWholeTable)
{
    auto& sweep = *dynamic_cast<SweepPanel*> (main.findPanel ("sweep"));
    auto* list = velq::test::childOfType<juce::Viewport> (sweep);
    auto* table = velq::test::childOfType<juce::TableListBox> (sweep);
    auto* advice = velq::test::childOfType<juce::TextEditor> (sweep);
    ASSERT_NE (list, nullptr);
    ASSERT_NE (table, nullptr);
    ASSERT_NE (advice, nullptr);

    for (const bool measured : { false, true })
    {
        if (measured)
            measureOnTimeAlignment();
        if (HasFatalFailure())
            return;
        for (const auto& [w, h] : auditedSizes())
        {
            main.setSize (w, h);
            main.showPanel ("sweep");
            velq::test::runPendingMessages();
            const auto where = juce::String (w) + "x" + juce::String (h) + (measured ? " measured" : " before measuring");
            int rowsInView = 0;
            for (auto* row : list->getViewedComponent()->getChildren())
                if (dynamic_cast<juce::Button*> (row) == nullptr && list->getViewArea().contains (row->getBounds()))
                    ++rowsInView;
            EXPECT_GE (rowsInView, 4) << where << ": the list is " << list->getHeight() << " px";
            const int rows = (int) sweep.getTableRows().size();
            EXPECT_EQ (rows, measured ? 8 : 0) << where;
            EXPECT_GE (table->getHeight() - table->getHeaderHeight(), rows * table->getRowHeight()) << where;
            EXPECT_GE (advice->getHeight(), 3 * juce::roundToInt (advice->getFont().getHeight())) << where;
            EXPECT_EQ (joined (LayoutAudit::run (main)), "") << where;
        }
    }
}

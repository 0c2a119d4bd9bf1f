/*
 * Tests for the report preview window: how it pages through rendered report pages, how it fits and
 * scrolls a page in windows of different sizes, and how its PDF and HTML buttons save through
 * injected file dialogs and report each outcome in the hint line. Each test builds a ReportPreview
 * from a session record, chart images and a fixed report time. It then drives it through buttons,
 * wheel events or setSize. After each button click, runPendingMessages runs the queued work before
 * any state is checked. Saved files are read back with external tools (qpdf, pdftotext, python3),
 * so those must be installed for the save tests to pass.
 */
#include <gtest/gtest.h>

#include "app/UiHelpers.h"
#include "session/ReportPreview.h"
#include "support/GuiTestHelpers.h"
#include "tests/core/TempFolder.h"
#include "tests/session/FakeFileDialogs.h"
#include "tests/session/SessionTestData.h"

using velq::test::utf8;

namespace
{
// Builds n solid red 1230x700 charts titled "Chart 0", "Chart 1" and so on. Each chart gives the
// preview one more page (three charts give three pages).
Session::ChartList charts (int n)
{
    Session::ChartList list;
    for (int i = 0; i < n; ++i)
        list.push_back ({ "Chart " + juce::String (i), velq::test::filled (1230, 700, juce::Colours::red) });
    return list;
}

// Sends one wheel event at a fixed point inside the preview. A negative deltaY moves to a later
// page and a positive one to an earlier page.
void wheel (ReportPreview& p, float deltaY)
{
    juce::MouseWheelDetails w {};
    w.deltaY = deltaY;
    p.mouseWheelMove (velq::test::mouseEventAt (p, { 100.0f, 100.0f }), w);
}
} // namespace

// With no charts the record fits on one page, so both page buttons stay disabled. The test also
// pins the preview's opening size at 900x980 and the x positions of the save buttons at that size.
TEST (ReportPreviewTest, OnePageDisablesBothPageButtons)
{
    Session::Data d;
    d.title = "Job";
    ReportPreview p (d, {}, velq::test::reportTime());
    EXPECT_EQ (p.getWidth(), 900);
    EXPECT_EQ (p.getHeight(), 980);
    EXPECT_EQ (p.getNumPages(), 1);
    EXPECT_EQ (p.getPageText(), "1 / 1");
    EXPECT_FALSE (p.getPrevButton().isEnabled());
    EXPECT_FALSE (p.getNextButton().isEnabled());
    EXPECT_EQ (p.getHintText(), utf8 ("아래 미리보기가 저장될 PDF와 동일한 내용입니다."));
    EXPECT_EQ (p.getHtmlButton().getX(), 612);
    EXPECT_EQ (p.getPdfButton().getX(), 760);
}

// Page turns are clamped to the report's range, and a wheel movement must pass a threshold to
// count: -0.05 does nothing, while -0.3 turns one page.
TEST (ReportPreviewTest, ButtonsAndWheelFlipPagesWithinTheReport)
{
    ReportPreview p ({}, charts (3), velq::test::reportTime());
    ASSERT_EQ (p.getNumPages(), 3);
    // A positive delta asks for the page before page 0, so the preview stays on page 0.
    wheel (p, 0.5f);
    EXPECT_EQ (p.getCurrentPage(), 0) << "no page before the first";
    wheel (p, -0.05f);
    EXPECT_EQ (p.getCurrentPage(), 0) << "small movements do nothing";
    wheel (p, -0.3f);
    EXPECT_EQ (p.getCurrentPage(), 1);
    EXPECT_TRUE (p.getPrevButton().isEnabled());
    // The click's page change goes through the message queue, so the queue has to be run before
    // the current page is read.
    p.getNextButton().triggerClick();
    velq::test::runPendingMessages();
    EXPECT_EQ (p.getCurrentPage(), 2);
    EXPECT_EQ (p.getPageText(), "3 / 3");
    EXPECT_FALSE (p.getNextButton().isEnabled());
    // Page 2 is the last of three, so a further downward wheel keeps it there.
    wheel (p, -1.0f);
    EXPECT_EQ (p.getCurrentPage(), 2);
    // showPage clamps an out-of-range index to the first page instead of rejecting it.
    p.showPage (-4);
    EXPECT_EQ (p.getCurrentPage(), 0);

    // Where the whole page is large enough to read it is drawn whole, centred, black beside it.
    p.setSize (1600, 1200);
    const auto image = velq::test::render (p);
    EXPECT_EQ (image.getPixelAt (800, 500), juce::Colour (0xffffffff)) << "white A4 page in the middle";
    EXPECT_EQ (image.getPixelAt (200, 500), juce::Colour (0xff000000)) << "black beside it";
    EXPECT_FALSE (p.getPageView().getVerticalScrollBar().isVisible());
    // At 8x8 the layout collapses the page buttons to zero width instead of giving them negative
    // sizes.
    p.setSize (8, 8);
    velq::test::render (p);
    EXPECT_EQ (p.getPrevButton().getWidth(), 0);
}

// Saving from the preview goes through the injected dialogs. The chosen name gets the right
// extension: out.txt becomes out.pdf and a bare "out" becomes out.html. The hint line then names
// the file written.
TEST (ReportPreviewTest, SavesTheShownPagesAsPdfAndTheRecordAsHtml)
{
    TempFolder temp;
    Session::Data d;
    d.title = "AC/DC: report";
    d.channels.resize (1);
    d.channels[0].name = "Front L";
    d.channels[0].delayMs = 2.5f;
    ReportPreview p (d, charts (2), velq::test::reportTime());
    velq::test::FakeFileDialogs dialogs;
    dialogs.install (p.getFileActions());
    // The default name drops the slash and colon from the title and takes its date from the report
    // time passed in, not from the system clock.
    const juce::String date ("20261213"); // the report's own date, whatever the clock says
    EXPECT_EQ (p.defaultFileName(), "ACDC report " + date);

    dialogs.answer = temp.file ("out.txt");
    p.getPdfButton().triggerClick();
    velq::test::runPendingMessages();
    ASSERT_EQ (dialogs.requests.size(), 1u);
    EXPECT_EQ (dialogs.requests[0].title, utf8 ("PDF로 저장"));
    // The dialog opens on the default name with the format's extension added.
    EXPECT_EQ (dialogs.requests[0].start.getFileName(), "ACDC report " + date + ".pdf");
    const auto pdf = temp.file ("out.pdf");
    EXPECT_EQ (p.getHintText(), utf8 ("PDF를 저장했습니다: ") + pdf.getFullPathName());
    // The page count of the PDF written must match the preview's page count, and its text layer
    // must carry the channel name.
    const auto pages = velq::test::runTool ({ "qpdf", "--show-npages", pdf.getFullPathName() });
    EXPECT_EQ (pages.output.trim(), juce::String (p.getNumPages()));
    const auto text = velq::test::runTool ({ "pdftotext", pdf.getFullPathName(), "-" });
    EXPECT_TRUE (text.output.contains ("Front L")) << text.output;

    dialogs.answer = temp.file ("out");
    p.getHtmlButton().triggerClick();
    velq::test::runPendingMessages();
    const auto html = temp.file ("out.html");
    EXPECT_EQ (p.getHintText(), utf8 ("HTML을 저장했습니다: ") + html.getFullPathName());
    // The checker's output is expected to start with an empty "bad:" line, followed by one img
    // line per chart with its title and pixel size.
    const auto check = velq::test::runTool ({ "python3", "-c", velq::test::htmlCheck, html.getFullPathName() });
    EXPECT_TRUE (check.output.startsWith ("bad:\nimg:Chart 0:1230:700\nimg:Chart 1:1230:700\n")) << check.output;
    // Each successful save opens its file with xdg-open. Index 1 is the HTML save, which came
    // after the PDF save.
    ASSERT_EQ (dialogs.started.size(), 2u);
    EXPECT_EQ (dialogs.started[1], juce::StringArray ("xdg-open", html.getFullPathName()));

    // A failed write shows the writer's text and the file; each later save says how it ended,
    // a closed dialog and a declined overwrite too, so the failure never reads as theirs.
    dialogs.answer = temp.file ("missing folder/x.pdf");
    p.getPdfButton().triggerClick();
    velq::test::runPendingMessages();
    EXPECT_EQ (p.getHintText(), utf8 ("PDF 파일을 저장할 수 없습니다. 폴더가 없습니다.\n저장하지 못한 파일: ")
                                    + dialogs.answer.getFullPathName());
    // An empty File stands for a closed dialog, so nothing is written and the hint says the save
    // was cancelled.
    dialogs.answer = juce::File();
    p.getHtmlButton().triggerClick();
    velq::test::runPendingMessages();
    EXPECT_EQ (p.getHintText(), utf8 ("저장을 취소해 HTML을 저장하지 않았습니다."));
    dialogs.answer = temp.file ("missing folder/x.pdf");
    p.getPdfButton().triggerClick();
    velq::test::runPendingMessages();
    // replace = false makes the fake dialog decline to overwrite the existing html file. The hint
    // must then say so, and must not repeat the earlier failure.
    dialogs.replace = false;
    dialogs.answer = html;
    p.getHtmlButton().triggerClick();
    velq::test::runPendingMessages();
    EXPECT_EQ (p.getHintText(), utf8 ("같은 이름의 파일을 덮어쓰지 않기로 해 저장하지 않았습니다: ") + html.getFullPathName());
}

// A report is made once: its pages, the PDF and the HTML saved from it show that
// moment, however late they are saved.
TEST (ReportPreviewTest, PagesAndEveryFileSavedFromThemShowTheTimeTheReportWasMade)
{
    TempFolder temp;
    Session::Data d;
    d.channels.resize (1);
    d.channels[0].name = "Front L";
    // The time has 58 seconds in its last minute. Because the display is to the minute, it shows
    // 23:59 and does not round up into the next day.
    const juce::Time madeAt (2025, 0, 31, 23, 59, 58, 0, true);
    ReportPreview p (d, charts (3), madeAt);
    ASSERT_EQ (p.getNumPages(), 3);
    velq::test::FakeFileDialogs dialogs;
    dialogs.install (p.getFileActions());
    // With no title, the default name falls back to a fixed prefix plus the date of the time the
    // report was made.
    EXPECT_EQ (p.defaultFileName(), "Velq report 20250131");

    const juce::String shown ("2025-01-31 23:59");
    dialogs.answer = temp.file ("late.pdf");
    p.getPdfButton().triggerClick();
    velq::test::runPendingMessages();
    const auto text = velq::test::runTool ({ "pdftotext", "-layout", temp.file ("late.pdf").getFullPathName(), "-" });
    ASSERT_EQ (text.exitCode, 0) << text.output;
    // indexOf equal to lastIndexOf means the time string appears at most once in the PDF text. The
    // next check makes sure it appears at all.
    EXPECT_EQ (text.output.indexOf (shown), text.output.lastIndexOf (shown)) << "one job line";
    EXPECT_TRUE (text.output.contains (shown)) << text.output;

    dialogs.answer = temp.file ("late.html");
    p.getHtmlButton().triggerClick();
    velq::test::runPendingMessages();
    const auto check = velq::test::runTool ({ "python3", "-c", velq::test::htmlCheck, temp.file ("late.html").getFullPathName() });
    ASSERT_EQ (check.exitCode, 0) << check.output;
    // The HTML meta line carries the same minute as the PDF, followed by the app name.
    EXPECT_TRUE (check.output.contains ("\nmeta:" + shown + utf8 (" · Velq \n"))) << check.output;
}

// The page is drawn whole only where it can then be read; on a smaller window (a
// 1366x768 or 1280x720 display, even maximised) it fills the width and scrolls.
TEST (ReportPreviewTest, APageTooSmallToReadWholeFillsTheWidthAndScrolls)
{
    // The page image is A4 at 1240x1755 pixels, and 8 is the scroll bar width passed to
    // pageBounds.
    const juce::Rectangle<int> a4 (0, 0, 1240, 1755);
    struct Case { const char* what; juce::Rectangle<int> area; juce::Rectangle<int> page; };
    // In the scrolling cases the width is the image width or the area width minus 8, whichever is
    // smaller, centred in the width left beside the scroll bar. For example (1346-8-1240)/2 = 49,
    // and for 880 wide the width is 872 with height 872*1755/1240 ≈ 1234. In the whole cases the
    // width comes from the height, centred in the full width: 1102*1240/1755 ≈ 779, and
    // (1580-779)/2 ≈ 400.
    const Case cases[] = {
        // 1346 wide: the image's own width, centred beside the scroll bar.
        { "1366x768 maximised", { 10, 56, 1346, 610 }, { 49, 0, 1240, 1755 } },
        { "1280x720 maximised", { 10, 56, 1260, 562 }, { 6, 0, 1240, 1755 } },
        { "the opening size", { 10, 56, 880, 882 }, { 0, 0, 872, 1234 } },
        { "a tall display: whole", { 10, 56, 1580, 1102 }, { 400, 0, 779, 1102 } },
        { "whole from just readable", { 10, 56, 900, 991 }, { 100, 0, 700, 991 } },
        { "a narrow window", { 10, 56, 300, 200 }, { 0, 0, 292, 413 } },
        { "nothing to draw in", { 10, 56, 0, 0 }, {} },
    };
    // The same checks run for every case. The page is never narrower than the readable minimum (or
    // the whole usable width, when that is smaller), and it never runs past the area's right edge.
    for (const auto& c : cases)
    {
        const auto page = ReportPreview::pageBounds (c.area, a4, 8);
        EXPECT_EQ (page, c.page) << c.what << ": " << page.toString();
        if (! page.isEmpty())
        {
            EXPECT_GE (page.getWidth(), std::min (ReportPreview::minReadablePageWidth, c.area.getWidth() - 8)) << c.what;
            EXPECT_LE (page.getRight(), c.area.getWidth()) << c.what;
        }
    }

    // In the window: a page taller than the view scrolls, and another page starts at its top.
    ReportPreview p ({}, charts (3), velq::test::reportTime());
    // At 1366x700 the page fills the width and its content is taller than an A4 image, so the view
    // has to scroll.
    p.setSize (1366, 700);
    auto& view = p.getPageView();
    ASSERT_TRUE (view.getVerticalScrollBar().isVisible());
    EXPECT_GT (view.getViewedComponent()->getHeight(), 1755);
    const auto shot = velq::test::render (p);
    EXPECT_EQ (shot.getPixelAt (120, 300), juce::Colour (0xffffffff)) << "the page reaches far left";
    // Scrolling down and then turning the page must start the new page at its top, not at the old
    // scroll offset.
    view.setViewPosition (0, 600);
    EXPECT_EQ (view.getViewPositionY(), 600);
    p.getNextButton().triggerClick();
    velq::test::runPendingMessages();
    EXPECT_EQ (p.getCurrentPage(), 1);
    EXPECT_EQ (view.getViewPositionY(), 0);
}

// A save from the preview that fails (a folder that is not there, a write refused) reads in the
// warning colour, as a failure does on Save & Report; a closed dialog, a declined overwrite and
// a written file keep the hint line's own colour.
TEST (ReportPreviewTest, AFailedSaveLooksAsAFailureDoesEverywhere)
{
    // The hint colour is checked after each save in turn. The warning colour appears only after a
    // failed write and goes back to the usual grey on the next outcome, whatever that outcome is.
    TempFolder temp;
    Session::Data d;
    d.channels.resize (1);
    d.channels[0].name = "Front L";
    ReportPreview p (d, charts (1), velq::test::reportTime());
    velq::test::FakeFileDialogs dialogs;
    dialogs.install (p.getFileActions());
    // Finds the label whose text matches the hint and reads its text colour. If no label matches,
    // it returns a default Colour, which would fail the comparison.
    const auto hintColour = [&p]
    {
        for (auto* child : p.getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child); label != nullptr && label->getText() == p.getHintText())
                return label->findColour (juce::Label::textColourId);
        return juce::Colour();
    };
    const auto usual = hintColour();
    const auto existing = temp.file ("kept.pdf");
    ASSERT_TRUE (existing.replaceWithText ("%PDF"));
    // The grey here is the hint line's usual colour, and the check just below confirms it before
    // any save.
    const juce::Colour warning (warningStatusColour), grey (0xff6e6e76);
    struct Case { const char* what; juce::File answer; bool replace; juce::Colour colour; };
    const Case cases[] = {
        { "a folder that is not there", temp.file ("missing folder/x.pdf"), true, warning },
        { "the dialog closed", {}, true, grey },
        { "an existing file not replaced", existing, false, grey },
        { "a file written", temp.file ("out.pdf"), true, grey },
        { "a folder that is not there, again", temp.file ("missing folder/y.pdf"), true, warning },
    };
    EXPECT_EQ (usual, grey);
    // SCOPED_TRACE tags each failure with the case name, because the cases share one preview and
    // run in order.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        dialogs.answer = c.answer;
        dialogs.replace = c.replace;
        p.getPdfButton().triggerClick();
        velq::test::runPendingMessages();
        EXPECT_EQ (hintColour(), c.colour) << p.getHintText();
    }
}

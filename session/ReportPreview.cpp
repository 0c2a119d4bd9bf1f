/*
 * Shows the report's page images one at a time in a scrolling view, and saves them as a PDF or the
 * record as HTML. The constructor renders every page once with Session::renderPages and keeps each
 * page's drawn texts. After that, showPage only swaps which image the inner PageCanvas draws, and
 * resized sizes that canvas from pageBounds. Both saves go through save, which asks FileActions
 * for a target and reports how it ended in the hint line. The PDF is built from the very images
 * shown, so the preview and the file match.
 */
#include "session/ReportPreview.h"

#include "app/UiHelpers.h"
#include "core/FileNames.h"
#include "session/ReportPages.h"

namespace
{
// Turns a UTF-8 literal into a juce::String; the plain const char* constructor is meant for ASCII
// only, and the Korean texts would not survive it.
juce::String ko (const char* text) { return juce::String::fromUTF8 (text); }
/** The hint line's usual colour. */
const juce::Colour hintColour (0xff6e6e76);
}

/** The shown page, drawn at the size the preview gives it, with its shadow and edge. */
class ReportPreview::PageCanvas : public juce::Component
{
public:
    // The current page, copied from pages on each page turn; a juce::Image shares its pixels, so
    // the copy is cheap.
    juce::Image image;
    juce::Rectangle<int> page; // where the image goes, in this component

    void paint (juce::Graphics& g) override
    {
        // Before the first resized, or when no page was rendered, there is nothing to place.
        if (! image.isValid() || page.isEmpty())
            return;
        const auto p = page.toFloat();
        g.setColour (juce::Colour (0x73000000));
        // The shadow is 3 px wider than the page on each side and 6 px lower, which is why resized
        // keeps 6 px free under the page.
        g.fillRoundedRectangle (p.getX() - 3.0f, p.getY(), p.getWidth() + 6.0f, p.getHeight() + 6.0f, 4.0f);
        g.setOpacity (1.0f);
        // The page rectangle keeps the image's aspect (see pageBounds), so stretching only scales
        // the image and does not distort it.
        g.drawImage (image, p, juce::RectanglePlacement::stretchToFit);
        g.setColour (juce::Colour (0xff38383a));
        g.drawRect (p, 1.0f);
    }
};

juce::Rectangle<int> ReportPreview::pageBounds (juce::Rectangle<int> area, juce::Rectangle<int> image, int scrollBarWidth)
{
    if (area.isEmpty() || image.isEmpty())
        return {};
    const double aspect = (double) image.getWidth() / (double) image.getHeight();
    // The whole page, as large as the area allows.
    double w = std::min ((double) area.getWidth(), area.getHeight() * aspect);
    // Example: take an 880 x 882 area, a 1240 x 1754 image and an 8 px scroll bar. The fitting
    // width is min(880, 882 × 0.707) ≈ 623, which is under 700, so w becomes min(872, 1240) = 872.
    // Its height, 1233, then overflows the area, so the view scrolls.
    if (w < minReadablePageWidth)
        w = std::min ((double) std::max (1, area.getWidth() - scrollBarWidth), (double) image.getWidth());
    const int width = std::max (1, juce::roundToInt (w));
    const int height = std::max (1, juce::roundToInt (w / aspect));
    // The scroll bar takes width only when the page is taller than the area, so centring uses just
    // the room beside it.
    const int across = height > area.getHeight() ? area.getWidth() - scrollBarWidth : area.getWidth();
    return { std::max (0, (across - width) / 2), 0, width, height };
}

bool ReportPreview::show (Session::Data record, Session::ChartList charts, juce::Time madeAt)
{
    // Nothing is built without a display, so the caller can say so instead.
    if (! FileActions::hasDisplay())
        return false;
    launchDialog (ko ("리포트 미리보기"), new ReportPreview (std::move (record), std::move (charts), madeAt),
                  juce::Colour (0xff000000), true, 480, 360);
    return true;
}

ReportPreview::ReportPreview (Session::Data record, Session::ChartList chartList, juce::Time time)
    : data (std::move (record)), charts (std::move (chartList)), madeAt (time)
{
    // Rendered once here with each page's texts; every page turn and the PDF reuse these images.
    pages = Session::renderPages (data, charts, madeAt, &pageTexts);

    prevButton.setButtonText (ko ("◀ 이전"));
    nextButton.setButtonText (ko ("다음 ▶"));
    htmlButton.setButtonText (ko ("HTML로 저장..."));
    pdfButton.setButtonText (ko ("PDF로 저장..."));
    for (auto* b : { &prevButton, &nextButton, &htmlButton })
        styleButtonDark (*b);
    styleButtonGreen (pdfButton);
    prevButton.onClick = [this] { showPage (currentPage - 1); };
    nextButton.onClick = [this] { showPage (currentPage + 1); };
    pdfButton.onClick = [this] { savePdf(); };
    htmlButton.onClick = [this] { saveHtml(); };
    for (auto* b : { &prevButton, &nextButton, &pdfButton, &htmlButton })
        addAndMakeVisible (b);

    pageLabel.setColour (juce::Label::textColourId, juce::Colour (0xff9a9aa2));
    pageLabel.setJustificationType (juce::Justification::centred);
    pageLabel.setFont (juce::Font (12.5f, juce::Font::plain));
    addAndMakeVisible (pageLabel);
    hintLabel.setColour (juce::Label::textColourId, hintColour);
    hintLabel.setFont (juce::Font (11.5f, juce::Font::plain));
    hintLabel.setText (ko ("아래 미리보기가 저장될 PDF와 동일한 내용입니다."), juce::dontSendNotification);
    addAndMakeVisible (hintLabel);

    canvas = std::make_unique<PageCanvas>();
    // false: the viewport does not delete the canvas, because the unique_ptr owns it. pageView is
    // declared after canvas, so it is destroyed first and never holds a destroyed component.
    pageView.setViewedComponent (canvas.get(), false);
    // Vertical bar only: pageBounds never makes the page wider than the area.
    pageView.setScrollBarsShown (true, false);
    pageView.setSingleStepSizes (20, 40);
    addAndMakeVisible (pageView);

    // Its file dialogs belong to its own window.
    files.setOwner (this);

    // The canvas is created above because setSize calls resized, which sizes it.
    showPage (0);
    setSize (900, 980);
}

ReportPreview::~ReportPreview() = default;

void ReportPreview::showPage (int index)
{
    if (pages.empty())
        return;
    const int n = (int) pages.size();
    // Clamped, so a click past either end stays on the first or last page: index 5 of 3 pages
    // shows "3 / 3".
    currentPage = juce::jlimit (0, n - 1, index);
    pageLabel.setText (juce::String (currentPage + 1) + " / " + juce::String (n), juce::dontSendNotification);
    prevButton.setEnabled (currentPage > 0);
    nextButton.setEnabled (currentPage < n - 1);
    canvas->image = pages[(size_t) currentPage];
    // Each new page opens at its top, not at the previous page's scroll position.
    pageView.setViewPosition (0, 0);
    canvas->repaint();
}

juce::String ReportPreview::defaultFileName() const
{
    const auto stem = data.title.isNotEmpty() ? data.title : juce::String ("Velq report");
    // createLegalFileName drops characters a file name may not hold. %Y%m%d adds madeAt as eight
    // digits, so the PDF and HTML proposals differ only in extension.
    return juce::File::createLegalFileName (stem + " " + madeAt.formatted ("%Y%m%d"));
}

//==============================================================================
void ReportPreview::save (const juce::String& title, const juce::String& extension,
                          std::function<bool (const juce::File&, juce::String& error)> write, const juce::String& successText,
                          const juce::String& cancelledText, const juce::String& notDoneText)
{
    const FileActions::Request request { title, childFile (FileActions::documentsFolder(), defaultFileName() + "." + extension),
                                         "*." + extension, extension, true };
    // The chooser answers later. The SafePointer becomes null if the preview closed in the
    // meantime, and the callback then does nothing.
    juce::Component::SafePointer<ReportPreview> safeThis (this);
    files.chooseTarget (request, [safeThis, write, successText, cancelledText, notDoneText] (FileActions::Outcome outcome, const juce::File& file)
    {
        if (safeThis == nullptr)
            return;
        // Each save says how it ended, so that no earlier outcome reads as this one's; a
        // failure in the warning colour, as on every screen.
        juce::String text;
        // Failure is the default kind; only a cancel, a declined overwrite and a success change
        // it.
        auto kind = StatusKind::failure;
        // The outcomes are tested in turn, and write runs only when none of them applies, that is,
        // once a usable target was chosen. A false return turns write's error text into the
        // failure message.
        if (outcome == FileActions::Outcome::cancelled)
            text = cancelledText, kind = StatusKind::info;
        else if (outcome == FileActions::Outcome::unusable)
            text = FileActions::unusableAnswerMessage (notDoneText);
        else if (outcome == FileActions::Outcome::declined)
            text = FileActions::declinedMessage (file), kind = StatusKind::info;
        else if (outcome == FileActions::Outcome::waiting)
            text = FileActions::waitingMessage();
        else if (outcome == FileActions::Outcome::noDialog)
            text = file == juce::File() ? ko ("파일 대화상자를 열 수 없습니다.")
                                        : ko ("같은 이름의 파일이 있는데 덮어쓸지 물어볼 수 없어 저장하지 않았습니다: ") + file.getFullPathName();
        else if (juce::String error; ! write (file, error))
            text = FileActions::failedMessage (error, file);
        else
        {
            text = successText + file.getFullPathName();
            kind = StatusKind::success;
            // The saved file is opened only if it really exists. If no program can be started, the
            // save still counts as a success, with a note added.
            if (file.existsAsFile() && ! safeThis->files.openWithDefaultApplication (file))
                text << ko ("   (파일을 열 프로그램을 시작하지 못했습니다)");
        }
        showStatus (safeThis->hintLabel, text, kind, hintColour);
    });
}

void ReportPreview::savePdf()
{
    // Writes the shown images at JPEG quality 0.92 with their recorded texts, so the PDF matches
    // the preview and its text can be searched. Capturing this is sound because save's callback
    // calls write only after checking that the preview still exists.
    save (ko ("PDF로 저장"), "pdf",
          [this] (const juce::File& file, juce::String& error) { return Session::writePdf (pages, file, error, 0.92f, pageTexts); },
          ko ("PDF를 저장했습니다: "), ko ("저장을 취소해 PDF를 저장하지 않았습니다."), ko ("PDF를 저장하지 않았습니다."));
}

void ReportPreview::saveHtml()
{
    // Built afresh from the record and charts, not from the page images, with the same madeAt so
    // both files show one time.
    save (ko ("HTML로 저장"), "html",
          [this] (const juce::File& file, juce::String& error) { return Session::writeHtml (data, file, charts, madeAt, error); },
          ko ("HTML을 저장했습니다: "), ko ("저장을 취소해 HTML을 저장하지 않았습니다."), ko ("HTML을 저장하지 않았습니다."));
}

//==============================================================================
// A page taller than the view scrolls (the view takes the wheel over it); beside a
// whole page the wheel turns the pages.
void ReportPreview::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    // Deltas within ±0.05 are ignored. Scrolling down (a negative deltaY) turns to the next page,
    // and showPage clamps at either end.
    if (wheel.deltaY < -0.05f)
        showPage (currentPage + 1);
    else if (wheel.deltaY > 0.05f)
        showPage (currentPage - 1);
}

void ReportPreview::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff000000));
    // Only when rendering gave no pages, since the canvas then draws nothing over the black.
    if (pages.empty())
    {
        g.setColour (juce::Colour (0xff6e6e76));
        g.drawText (ko ("표시할 페이지가 없습니다."), pageArea(), juce::Justification::centred, true);
    }
}

juce::Rectangle<int> ReportPreview::pageArea() const
{
    // 10 px side margins, 56 px above for the button bar and 36 px below for the hint; the 900 x
    // 980 start size gives 10, 56, 880 x 888. Clamped at 0, so a tiny window gives an empty area,
    // not a negative one.
    return { 10, 56, std::max (0, getWidth() - 20), std::max (0, getHeight() - 92) };
}

void ReportPreview::resized()
{
    const int W = getWidth(), H = getHeight();
    juce::Rectangle<int> bar (10, 6, std::max (0, W - 20), std::max (0, std::min (28, H - 12)));
    auto take = [&bar] (int w, bool fromRight)
    {
        // Each width is clamped to what is left of the bar, so in a narrow window the later pieces
        // shrink to zero instead of going negative.
        w = std::min (w, bar.getWidth());
        return fromRight ? bar.removeFromRight (w) : bar.removeFromLeft (w);
    };
    prevButton.setBounds (take (80, false));
    take (6, false);
    nextButton.setBounds (take (80, false));
    take (10, false);
    pageLabel.setBounds (take (90, false));
    // The save buttons come off the right end, PDF outermost; the page buttons and label fill from
    // the left.
    pdfButton.setBounds (take (130, true));
    take (8, true);
    htmlButton.setBounds (take (140, true));
    // Two lines: a failure names the file it could not write under the reason.
    hintLabel.setBounds (12, std::max (0, H - 34), std::max (0, W - 24), std::max (0, std::min (32, H - 2)));

    // Room under the page for its shadow.
    const auto area = pageArea();
    pageView.setBounds (area);
    const auto image = pages.empty() ? juce::Rectangle<int>() : pages.front().getBounds();
    // 6 px less height leaves room for the shadow. The first page's size is used for every page.
    const auto page = pageBounds (area.withHeight (std::max (0, area.getHeight() - 6)), image, pageView.getScrollBarThickness());
    canvas->page = page;
    // The canvas gives up the scroll bar's width exactly when the page plus its shadow overflow
    // the area, the same test pageBounds makes, so the bar never covers the page. Its height is at
    // least the area's, or the page bottom plus the shadow.
    canvas->setSize (area.getWidth() - (page.getHeight() + 6 > area.getHeight() ? pageView.getScrollBarThickness() : 0),
                     std::max (area.getHeight(), page.getBottom() + 6));
}

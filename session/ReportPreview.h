#pragma once

#include "session/FileActions.h"
#include "session/Reports.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The report preview: the report's page images, one at a time, with saving as
    PDF (these very images) or as the HTML report. */
class ReportPreview : public juce::Component
{
public:
    /** Narrowest page drawing whose table text (8.6 pt) is still about 10 px high. */
    static constexpr int minReadablePageWidth = 700;

    /** Where a page image of that size is drawn, relative to the top left of the page
        area: the whole page when it is then wide enough to read; else as wide as the
        area less the scroll bar (never wider than the image), the area scrolling down
        it. Centred across the area either way. */
    static juce::Rectangle<int> pageBounds (juce::Rectangle<int> area, juce::Rectangle<int> image, int scrollBarWidth);

    /** Opens the preview in its own modal window and returns at once; false (and
        nothing opened) when there is no display to show it on. madeAt is when the
        report was made: its pages and every file saved from it show that time. */
    static bool show (Session::Data record, Session::ChartList charts, juce::Time madeAt);

    ReportPreview (Session::Data record, Session::ChartList charts, juce::Time madeAt);
    ~ReportPreview() override;

    /** Shows page index (clamped to the pages there are). */
    void showPage (int index);

    /** The proposed file name without extension: the title (or "Velq report") and the report's date. */
    juce::String defaultFileName() const;

    //==============================================================================
    int getCurrentPage() const noexcept { return currentPage; }
    int getNumPages() const noexcept { return (int) pages.size(); }
    const std::vector<juce::Image>& getPages() const noexcept { return pages; }
    juce::String getPageText() const { return pageLabel.getText(); }
    juce::String getHintText() const { return hintLabel.getText(); }
    juce::TextButton& getPrevButton() noexcept { return prevButton; }
    juce::TextButton& getNextButton() noexcept { return nextButton; }
    juce::TextButton& getPdfButton() noexcept { return pdfButton; }
    juce::TextButton& getHtmlButton() noexcept { return htmlButton; }
    juce::Viewport& getPageView() noexcept { return pageView; }
    FileActions& getFileActions() noexcept { return files; }

    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

private:
    class PageCanvas;

    /** The area the page view takes, under the buttons and over the hint. */
    juce::Rectangle<int> pageArea() const;
    void savePdf();
    void saveHtml();
    void save (const juce::String& title, const juce::String& extension,
               std::function<bool (const juce::File&, juce::String& error)> write, const juce::String& successText,
               const juce::String& cancelledText, const juce::String& notDoneText);

    Session::Data data;
    Session::ChartList charts;
    juce::Time madeAt;
    std::vector<juce::Image> pages;
    std::vector<Session::PageTexts> pageTexts;
    int currentPage = 0;
    juce::TextButton prevButton, nextButton, pdfButton, htmlButton;
    juce::Label pageLabel, hintLabel;
    std::unique_ptr<PageCanvas> canvas;
    juce::Viewport pageView;
    FileActions files;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReportPreview)
};

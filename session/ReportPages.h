#pragma once

#include "session/Reports.h"

#include <juce_graphics/juce_graphics.h>
#include <vector>

// The report's A4 page images at 150 dpi: the summary of the job (continued on
// further pages when it does not fit one), then two charts a page. The preview
// shows these images and the PDF carries them, so both are the same.
namespace Session
{

/** Layout state while one page is drawn; sizes in pixels, one point = scale pixels. */
struct PageGeometry
{
    static constexpr float pointsPerInch = 72.0f;
    static constexpr float dotsPerInch = 150.0f;

    float scale = dotsPerInch / pointsPerInch;
    juce::Rectangle<float> page { 0.0f, 0.0f, 595.0f * scale, 842.0f * scale };
    juce::Rectangle<float> content = page.reduced (46.0f * scale);
    float cursorY = content.getY();       // where the next block begins
    PageTexts* texts = nullptr;           // drawn text is recorded here when set

    float pt (float points) const noexcept { return points * scale; }
};

//==============================================================================
/** Renders every page: the summary page(s) first, then one page per two charts.
    Never empty. madeAt is when the report was made: a record without a creation time
    shows it. When texts is given it receives each page's drawn texts. */
std::vector<juce::Image> renderPages (const Data& record, const ChartList& charts, juce::Time madeAt,
                                      std::vector<PageTexts>* texts = nullptr);

/** Renders one page; the index is clamped to the pages that exist. */
juce::Image renderPage (const Data& record, const ChartList& charts, int index, juce::Time madeAt, PageTexts* texts = nullptr);

/** Number of pages the summary of this record takes (at least 1). */
int summaryPageCount (const Data& record, juce::Time madeAt);

/** Number of pages of the whole report. */
int reportPageCount (const Data& record, const ChartList& charts, juce::Time madeAt);

/** The job line's date: "2024-05-01T14:03:22.123+09:00" gives "2024-05-01 14:03";
    madeAt, local time to the minute, when empty; other texts unchanged. */
juce::String formatReportDate (const juce::String& createdAt, juce::Time madeAt);

//==============================================================================
/** A section heading with its blue bar; moves the cursor 39 pt down. */
void drawSectionHeading (juce::Graphics&, PageGeometry&, const juce::String& heading);

/** One table row; columns are fractions of the content width. Moves the cursor
    17 pt (header row) or 16 pt down. */
void drawTableRow (juce::Graphics&, PageGeometry&, const juce::StringArray& cells, const std::vector<float>& fractions,
                   bool header, const std::vector<juce::Colour>& colours = {});

/** A grey paragraph wrapped to the content width; moves the cursor by 5 pt, its height and 4 pt. */
void drawParagraph (juce::Graphics&, PageGeometry&, const juce::String& text, float sizePt);

/** "Velq - Tessvane" and "n / count" at the foot of the page; the cursor stays. */
void drawPageFooter (juce::Graphics&, const PageGeometry&, int pageIndex, int pageCount);

} // namespace Session

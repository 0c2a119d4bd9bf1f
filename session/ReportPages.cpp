/*
 * Turns a measurement record into report page images: summary pages laid out from the ReportFacts
 * sections, then chart pages with two charts each, and a footer on every page. SummaryFlow walks
 * the sections in a fixed order and moves a cursor down the page's content area. It starts a new
 * page when a block will not fit, and asks its Canvas for a graphics context at each page; without
 * one it only measures. Page counts come from a flow that measures only. renderPage runs the flow
 * again and draws just the page asked for, while renderPages draws every summary page in one pass
 * and adds the footers once the total is known. Drawn strings are also recorded with their
 * baselines into PageTexts for the PDF's text layer.
 */
#include "session/ReportPages.h"

#include "session/ReportFacts.h"
#include "session/ReportText.h"

#include <cmath>
#include <deque>
#include <functional>
#include <memory>

namespace Session
{
namespace
{
const juce::Colour textColour (0xff1d1d1f), subtleColour (0xff515154), paragraphColour (0xff86868b),
    accentColour (0xff007aff), headerFill (0xfff5f5f7), lineColour (0xffd2d2d7);

// A juce::String built from a plain char pointer is not read as UTF-8, so the Korean literals in
// this file go through this.
juce::String ko (const char* text) { return juce::String::fromUTF8 (text); }

juce::Font fontOf (const PageGeometry& geo, float sizePt, bool bold)
{
    // Sizes are given in points and turned into page pixels by geo.pt, so the whole layout scales
    // with the page geometry.
    return juce::Font (geo.pt (sizePt), bold ? juce::Font::bold : juce::Font::plain);
}

/** Records a single-line text drawn vertically centred in a box, for the PDF's text layer. */
void recordText (const PageGeometry& geo, const juce::String& text, juce::Rectangle<float> box, const juce::Font& font)
{
    // Nothing is recorded without a text sink or for blank text, so the text layer only holds
    // strings that show.
    if (geo.texts == nullptr || text.trim().isEmpty())
        return;
    // Centres the glyph box on the box's centre: with ascent 10, descent 3 and centre 50, the
    // baseline is at 53.5.
    const float baseline = box.getCentreY() + (font.getAscent() - font.getDescent()) * 0.5f;
    geo.texts->push_back ({ text, { box.getX(), baseline }, font.getHeight() });
}

void drawLine (juce::Graphics& g, const PageGeometry& geo, const juce::String& text, juce::Rectangle<float> box,
               const juce::Font& font, juce::Justification justification = juce::Justification::centredLeft)
{
    g.setFont (font);
    g.drawText (text, box, justification, true);
    // For right-justified text the box's left edge moves to where the text actually starts, so the
    // recorded x matches the drawing. A box 100 wide with text 30 wide moves right by 70; text
    // wider than the box does not move it.
    if (justification.testFlags (juce::Justification::right))
        box.removeFromLeft (std::max (0.0f, box.getWidth() - font.getStringWidthFloat (text)));
    recordText (geo, text, box, font);
}

/** The text broken into lines no wider than width in this font: at spaces where it can,
    inside a word wider than a line (a serial number, an address), and at every line feed. */
juce::StringArray wrapLines (const juce::String& text, const juce::Font& font, float width)
{
    juce::StringArray lines;
    const auto fits = [&] (const juce::String& t) { return font.getStringWidthFloat (t) <= width; };
    const auto isBlank = [] (juce::juce_wchar c) { return c == ' ' || c == '\t'; };

    // Each line feed starts a fresh paragraph, and lines are never joined across one; an empty
    // paragraph still gives one empty line.
    for (const auto& paragraph : juce::StringArray::fromLines (text))
    {
        juce::String line;
        for (int i = 0; i < paragraph.length();)
        {
            // The blanks before the next word go with it, as typed; a line break drops them.
            int start = i;
            while (i < paragraph.length() && isBlank (paragraph[i]))
                ++i;
            const auto gap = paragraph.substring (start, i);
            start = i;
            while (i < paragraph.length() && ! isBlank (paragraph[i]))
                ++i;
            auto word = paragraph.substring (start, i);

            // The word joins the current line together with its leading blanks only if the whole
            // result fits.
            if (fits (line + gap + word))
            {
                line << gap << word;
                continue;
            }
            // The current line is closed before the word starts a new one, and the blanks between
            // them are dropped.
            if (line.isNotEmpty())
                lines.add (line);

            // The longest head of the word that fits, at least one character, as often as needed.
            while (! fits (word) && word.length() > 1)
            {
                int n = 1;
                // The head stops one character short of the whole word, so something is always
                // left over. If 4 characters fit, a 10-character word gives lines of 4 and 4, and
                // its last 2 carry on. A single character wider than the line still becomes a line
                // of its own.
                while (n + 1 < word.length() && fits (word.substring (0, n + 1)))
                    ++n;
                lines.add (word.substring (0, n));
                word = word.substring (n);
            }
            // The leftover (or the whole word) opens the next line, so the words after it can
            // still join it.
            line = word;
        }
        lines.add (line);
    }

    return lines;
}

/** A paragraph's text with its line breaks put in, so no line is wider than the content. */
juce::String wrappedParagraph (const PageGeometry& geo, const juce::String& text, float sizePt)
{
    // A point to spare, so the layout's own measuring never breaks a line again.
    return wrapLines (text, fontOf (geo, sizePt, false), geo.content.getWidth() - geo.pt (1.0f)).joinIntoString ("\n");
}

// The same layout serves both to measure and to draw, so the page breaks and what is drawn agree.
juce::TextLayout paragraphLayout (const PageGeometry& geo, const juce::String& text, float sizePt)
{
    juce::AttributedString s;
    s.setJustification (juce::Justification::left);
    s.setWordWrap (juce::AttributedString::byWord);
    s.setLineSpacing (geo.pt (2.0f));
    s.append (text, fontOf (geo, sizePt, false), paragraphColour);
    juce::TextLayout layout;
    layout.createLayout (s, geo.content.getWidth());
    return layout;
}

/** Draws lines [first, last) of a laid-out paragraph with the top of line first at y. */
void drawLayoutLines (juce::Graphics& g, const PageGeometry& geo, const juce::TextLayout& layout, const juce::String& text,
                      int first, int last, float y)
{
    // The origin is shifted so the top of line first lands at y, whatever lines come before it in
    // the layout.
    const float startY = layout.getLine (first).getLineBoundsY().getStart();
    const float endY = layout.getLine (last - 1).getLineBoundsY().getEnd();
    const auto origin = juce::Point<float> (geo.content.getX(), y - startY);
    {
        juce::Graphics::ScopedSaveState state (g);
        // The clip covers only the band of the chosen lines, across the page's full width with a
        // pixel to spare. The whole layout is then drawn, and lines before first or from last on
        // stay hidden.
        g.reduceClipRegion (juce::Rectangle<float> (geo.page.getX(), y, geo.page.getWidth(), endY - startY + 1.0f)
                                .getSmallestIntegerContainer());
        layout.draw (g, { origin.x, origin.y, geo.content.getWidth(), layout.getHeight() });
    }
    if (geo.texts == nullptr)
        return;
    for (int i = first; i < last; ++i)
    {
        const auto& line = layout.getLine (i);
        // Each line's text is cut from the string by its range, with trailing blanks trimmed; its
        // height is taken from its first run's font, or 0 when it has no runs.
        const auto lineText = text.substring (line.stringRange.getStart(), line.stringRange.getEnd()).trimEnd();
        if (lineText.isNotEmpty())
            geo.texts->push_back ({ lineText, origin + line.lineOrigin, line.runs.isEmpty() ? 0.0f
                                                                      : line.runs.getFirst()->font.getHeight() });
    }
}

//==============================================================================
/** Where the summary draws page n and records its texts; a null graphics only
    moves the cursor (to count pages, or to skip pages not asked for). */
using Canvas = std::function<juce::Graphics* (int page, PageTexts*& texts)>;

/** Lays the summary out over as many pages as it needs, in one pass. A block
    that does not fit above the content's bottom goes to the next page, and a
    table or the notes carry on there under their heading. */
class SummaryFlow
{
public:
    // Page 0's canvas is fetched here, so the first section already has its graphics context when
    // run begins.
    SummaryFlow (const Data& d, juce::Time madeAt, Canvas canvasForPage)
        : record (d), date (formatReportDate (d.createdAt, madeAt)), canvasFor (std::move (canvasForPage))
    {
        startCanvas();
    }

    /** Runs the whole summary; returns the number of pages it took. */
    int run()
    {
        titleBlock();
        referenceSection();
        channelSection();
        crossoverSection();
        distortionSection();
        acousticsSection();
        autoGainsSection();
        notesSection();
        // page is the zero-based index of the last page reached, so the count is page + 1 and is
        // always at least one.
        return page + 1;
    }

private:
    // How far the cursor moves when only measuring. These must match what drawing moves:
    // drawSectionHeading moves 14 + 17 + 8 = 39 pt and drawTableRow moves 17 or 16 pt; otherwise
    // counted and drawn pages break differently.
    static constexpr float headingPt = 39.0f, rowPt = 16.0f, headerRowPt = 17.0f;

    bool drawing() const { return g != nullptr; }
    float bottom() const { return geo.content.getBottom(); }
    // The 0.01 tolerance lets a block that ends exactly at the bottom count as fitting despite
    // float rounding.
    bool fits (float heightPx) const { return geo.cursorY + heightPx <= bottom() + 0.01f; }
    bool atPageTop() const { return geo.cursorY <= geo.content.getY() + 0.01f; }

    void startCanvas()
    {
        PageTexts* texts = nullptr;
        // With no callback, every page is only measured. A callback may also return null for pages
        // it does not want, and then the text sink is dropped too, so skipped pages record
        // nothing.
        g = canvasFor != nullptr ? canvasFor (page, texts) : nullptr;
        geo.texts = g != nullptr ? texts : nullptr;
    }

    void newPage()
    {
        ++page;
        geo.cursorY = geo.content.getY();
        startCanvas();
    }

    /** Starts a new page unless a block of that many points fits here. */
    void keepTogether (float heightPt)
    {
        // A block at the top of a page stays there even if too tall, since a new page would give
        // it no more room; this stops endless page breaks.
        if (! fits (geo.pt (heightPt)) && ! atPageTop())
            newPage();
    }

    void heading (const juce::String& text)
    {
        // When not drawing, the cursor moves by the same height a drawn heading would take.
        if (drawing())
            drawSectionHeading (*g, geo, text);
        else
            geo.cursorY += geo.pt (headingPt);
    }

    void row (const juce::StringArray& cells, const std::vector<float>& fractions, bool header = false,
              const std::vector<juce::Colour>& colours = {})
    {
        if (drawing())
            drawTableRow (*g, geo, cells, fractions, header, colours);
        else
            geo.cursorY += geo.pt (header ? headerRowPt : rowPt);
    }

    /** A paragraph that may run over pages: whole lines go to the next page under
        the continuation heading; boxed paragraphs get the notes outline on each page. */
    void paragraph (const juce::String& typed, float sizePt, bool boxed, const juce::String& continuation)
    {
        // The text is broken into lines before the layout is made, so the layout has no wrapping
        // of its own left to do and its lines are the ones counted here.
        const auto text = wrappedParagraph (geo, typed, sizePt);
        const auto layout = paragraphLayout (geo, text, sizePt);
        const int numLines = layout.getNumLines();
        // The 5 and 4 pt around the text match drawParagraph, and a boxed paragraph keeps one more
        // point for its outline.
        const float before = geo.pt (5.0f), after = geo.pt (4.0f), boxBelow = boxed ? geo.pt (1.0f) : 0.0f;
        auto lineTop = [&layout] (int i) { return layout.getLine (i).getLineBoundsY().getStart(); };
        auto lineEnd = [&layout] (int i) { return layout.getLine (i).getLineBoundsY().getEnd(); };

        int first = 0;
        while (true)
        {
            const float top = geo.cursorY;
            const float y = top + before;
            int last = first;
            // Lines are taken while the span from line first's top to line last's end, plus the
            // spacing, stays above the content's bottom.
            while (last < numLines && y + (lineEnd (last) - (numLines > 0 ? lineTop (first) : 0.0f)) + after + boxBelow <= bottom())
                ++last;
            if (last == first && first < numLines)
            {
                // Moving to a new page is pointless at the top of a page or right under the
                // continuation heading, since there is no more room there; in those cases one line
                // is forced instead.
                if (! atPageTop() && ! (continuation.isNotEmpty() && geo.cursorY <= continuationTop + 0.01f))
                {
                    newPage();
                    if (continuation.isNotEmpty())
                        continuationHeading (continuation);
                    continue;
                }
                last = first + 1; // a line taller than a page is still shown, cut at the edge
            }

            // The whole paragraph's height on its last page keeps the layout's line spacing.
            const float height = numLines == 0 ? layout.getHeight()
                               : last == numLines ? layout.getHeight() - lineTop (first)
                                                  : lineEnd (last - 1) - lineTop (first);
            // Only this page's share of lines is drawn, and the cursor then moves below them.
            if (drawing() && numLines > 0)
                drawLayoutLines (*g, geo, layout, text, first, last, y);
            geo.cursorY = y + height + after;
            // The outline surrounds just this page's share: 6 pt wider on each side, starting 3 pt
            // above its top.
            if (drawing() && boxed)
            {
                g->setColour (lineColour);
                g->drawRect (juce::Rectangle<float> (geo.content.getX() - geo.pt (6.0f), top - geo.pt (3.0f),
                                                     geo.content.getWidth() + geo.pt (12.0f), (geo.cursorY - top) + geo.pt (4.0f)),
                             geo.pt (0.6f));
            }
            first = last;
            if (first >= numLines)
                return;
            // The remaining lines continue on a fresh page under the continuation heading; with no
            // continuation title, only the restart position is noted.
            newPage();
            continuationHeading (continuation);
        }
    }

    void continuationHeading (const juce::String& text)
    {
        if (text.isNotEmpty())
            heading (text);
        // Marks where the paragraph restarts, so a line that cannot fit there is forced rather
        // than pushed onto yet another page.
        continuationTop = geo.cursorY;
    }

    //==============================================================================
    void titleBlock()
    {
        const auto& c = geo.content;
        // The job line joins only the parts that are present, with the date and app always last.
        juce::StringArray parts;
        if (record.vehicle.isNotEmpty())
            parts.add (record.vehicle);
        if (record.engineer.isNotEmpty())
            parts.add (ko ("측정자 ") + record.engineer);
        parts.add (date);
        parts.add ("Velq " + record.app);

        // Title and job line wrap (inside a word where one is wider than the page) rather
        // than lose what was typed; one line each takes the usual 42 pt.
        const auto titleFont = fontOf (geo, 19.0f, true), jobFont = fontOf (geo, 9.0f, false);
        // A default title stands in when the record has none.
        const auto titleLines = wrapLines (record.title.isNotEmpty() ? record.title : ko ("차량 오디오 측정 리포트"), titleFont, c.getWidth());
        const auto jobLines = wrapLines (parts.joinIntoString (ko ("   ·   ")), jobFont, c.getWidth());
        // The title block starts at the content's top regardless of the cursor, since it is the
        // first block on page 0.
        float y = c.getY();

        for (const auto& line : titleLines)
        {
            if (drawing())
            {
                g->setColour (textColour);
                drawLine (*g, geo, line, { c.getX(), y, c.getWidth(), geo.pt (26.0f) }, titleFont);
            }
            y += geo.pt (26.0f);
        }
        y += geo.pt (2.0f);
        for (const auto& line : jobLines)
        {
            if (drawing())
            {
                g->setColour (subtleColour);
                drawLine (*g, geo, line, { c.getX(), y, c.getWidth(), geo.pt (14.0f) }, jobFont);
            }
            y += geo.pt (14.0f);
        }
        geo.cursorY = y;
    }

    void referenceSection()
    {
        const auto facts = referenceFacts (record);
        // Two facts share a row, rounded up: 5 facts give 3 rows, so 39 + 3 × 16 = 87 pt is kept
        // together.
        keepTogether (headingPt + rowPt * (float) ((facts.size() + 1) / 2));
        heading (ko ("측정 기준"));
        factRows (facts, { 0.22f, 0.28f, 0.22f, 0.28f });
    }

    /** The facts as table rows of label and value pairs, as many pairs a row as the columns hold. */
    void factRows (const std::vector<Fact>& facts, const std::vector<float>& columns)
    {
        // Each fact takes a label and a value column, so 4 columns hold 2 facts a row and 6 hold
        // 3. A last row that is short is padded with empty cells.
        const size_t perRow = columns.size() / 2;
        for (size_t i = 0; i < facts.size(); i += perRow)
        {
            juce::StringArray cells;
            for (size_t k = i; k < i + perRow; ++k)
            {
                cells.add (k < facts.size() ? facts[k].label : juce::String());
                cells.add (k < facts.size() ? facts[k].value : juce::String());
            }
            row (cells, columns);
        }
    }

    void channelSection()
    {
        if (record.channels.empty())
            return;
        // The polarity cell may carry its action ("역상 → 배선 바로잡기").
        const std::vector<float> columns { 0.24f, 0.16f, 0.22f, 0.12f, 0.26f };
        const auto header = channelColumns();
        auto tableHead = [&] (const juce::String& title)
        {
            heading (title);
            row (header, columns, true);
        };

        // The heading, header row and at least one data row are kept together, so a heading never
        // ends a page alone.
        keepTogether (headingPt + headerRowPt + rowPt);
        tableHead (ko ("채널별 측정 결과"));

        const DelaysToEnter delays (record.channels);
        // figures[i] below relies on figuresToEnter giving one row per channel in the channels'
        // order.
        const auto figures = figuresToEnter (record);
        for (size_t i = 0; i < record.channels.size(); ++i)
        {
            const auto& c = record.channels[i];
            // A row that will not fit opens a new page, repeating the heading with its continued
            // title and the header row.
            if (! fits (geo.pt (rowPt)))
            {
                newPage();
                tableHead (ko ("채널별 측정 결과 (계속)"));
            }
            const auto polarity = polarityOf (c);
            // Only the polarity cell is coloured, by verdict: one colour for positive, one for
            // inverted and a third for any other verdict.
            const juce::Colour polarityColour (polarity == Polarity::positive ? 0xff1e7b37u
                                               : polarity == Polarity::inverted ? 0xffb23a2fu : 0xff8a6100u);
            row (channelCells (c, figures[i]), columns, false, { textColour, textColour, textColour, textColour, polarityColour });
        }
        // The note has no continuation title, so it flows over pages without a repeated heading.
        paragraph (channelTableNote (delays, figures), 8.2f, false, {});
    }

    void crossoverSection()
    {
        // No advice lines means no pair was aligned, so the section, table included, is left out.
        const auto lines = crossoverLines (record);
        if (lines.isEmpty())
            return;
        const std::vector<float> columns { 0.24f, 0.2f, 0.16f, 0.16f, 0.24f };
        const auto header = CrossoverAdvice::columns();
        keepTogether (headingPt + headerRowPt + rowPt);
        heading (crossoverTitle());
        row (header, columns, true);
        for (const auto& cells : crossoverRows (record))
        {
            if (! fits (geo.pt (rowPt)))
            {
                newPage();
                heading (crossoverTitle() + ko (" (계속)"));
                row (header, columns, true);
            }
            row (cells, columns);
        }
        paragraph (lines.joinIntoString ("\n"), 8.2f, false, {});
    }

    void distortionSection()
    {
        const auto& x = record.distortion;
        if (! x.hasDistortion)
            return;
        // The four distortion facts make two rows of two.
        keepTogether (headingPt + 2.0f * rowPt);
        heading (sectionTitle (ko ("왜율"), x.fromFile));
        factRows (distortionFacts (x), { 0.24f, 0.26f, 0.24f, 0.26f });
    }

    void acousticsSection()
    {
        const auto& a = record.acoustics;
        if (! a.hasAcoustics)
            return;
        const auto bands = acousticsBandFacts (a);
        // Two rows of acoustics facts at three per row, plus the band table's two rows when there
        // are bands.
        keepTogether (headingPt + 2.0f * rowPt + (! bands.empty() ? headerRowPt + rowPt : 0.0f));
        heading (sectionTitle (ko ("실내 음향"), a.fromFile));
        factRows (acousticsFacts (a), { 0.14f, 0.19f, 0.14f, 0.19f, 0.14f, 0.2f });
        if (bands.empty())
            return;

        // The band table gives the first column 0.16 and splits the rest evenly: 8 bands get 0.105
        // each.
        std::vector<float> bandColumns { 0.16f };
        juce::StringArray labels { ko ("밴드") }, values { "T20 (s)" };
        for (const auto& band : bands)
        {
            bandColumns.push_back (0.84f / (float) bands.size());
            labels.add (band.label);
            values.add (band.value);
        }
        row (labels, bandColumns, true);
        row (values, bandColumns);
    }

    void autoGainsSection()
    {
        const auto& gains = record.autoGains;
        if (gains.trims.empty())
            return;
        const auto facts = autoGainsFacts (gains);
        const std::vector<float> columns { 0.22f, 0.78f };
        // The trims' table has no header row; its heading alone is repeated on each new page.
        auto tableHead = [&] (const juce::String& title) { heading (title); };
        const auto title = autoGainsHeading (gains);
        keepTogether (headingPt + rowPt);
        tableHead (title);
        for (const auto& fact : facts)
        {
            if (! fits (geo.pt (rowPt)))
            {
                newPage();
                tableHead (title + ko (" (계속)"));
            }
            row ({ fact.label, fact.value }, columns);
        }
    }

    void notesSection()
    {
        if (record.notes.isEmpty())
            return;
        // The heading goes with at least the first line of the notes.
        keepTogether (headingPt + 5.0f + 8.6f * 1.3f + 4.0f + 1.0f);
        heading (ko ("메모"));
        // Setting this right under the heading lets the notes force their first line here rather
        // than leave the heading behind on this page.
        continuationTop = geo.cursorY;
        paragraph (record.notes, 8.6f, true, ko ("메모 (계속)"));
    }

    const Data& record;
    const juce::String date; // the job line's, taken once for every page
    Canvas canvasFor;
    juce::Graphics* g = nullptr;
    PageGeometry geo;
    int page = 0;
    float continuationTop = -1.0f; // where the paragraph of a continued section starts
};

void drawChartPage (juce::Graphics& g, PageGeometry& geo, const ChartList& charts, int chartPage)
{
    const auto& c = geo.content;
    // The content, less 30 pt, is split into two equal slots; chart page n shows charts 2n and 2n
    // + 1, and an odd count leaves the last slot empty.
    const float slot = (c.getHeight() - geo.pt (30.0f)) / 2.0f;
    for (int i = 0; i < 2; ++i)
    {
        const size_t index = (size_t) (2 * chartPage + i);
        if (index >= charts.size())
            return;
        const auto& [title, image] = charts[index];
        const float y0 = c.getY() + (float) i * slot;
        g.setColour (textColour);
        drawLine (g, geo, title, { c.getX(), y0, c.getWidth(), geo.pt (16.0f) }, fontOf (geo, 11.0f, true));
        if (! image.isValid())
            continue;

        // The image's height is taken as at least 1, so a zero-height image cannot divide by zero.
        const float aspect = (float) image.getWidth() / (float) std::max (image.getHeight(), 1);
        const float available = slot - geo.pt (26.0f);
        // The chart first takes the full width, then shrinks to the slot's room below its title,
        // keeping its aspect and staying centred. A 1000 × 800 image at width 500 is 400 high;
        // with 300 available it becomes 375 × 300.
        float w = c.getWidth(), h = w / aspect;
        if (h > available)
        {
            h = available;
            w = h * aspect;
        }
        const juce::Rectangle<float> area (c.getX() + (c.getWidth() - w) / 2.0f, y0 + geo.pt (20.0f), w, h);
        g.drawImage (image, area, juce::RectanglePlacement::stretchToFit);
        g.setColour (lineColour);
        g.drawRect (area, geo.pt (0.6f));
    }
}

juce::Image blankPage (const PageGeometry& geo)
{
    // The image is the page's size rounded up to whole pixels and filled white before anything is
    // drawn.
    juce::Image image (juce::Image::RGB, (int) std::ceil (geo.page.getWidth()), (int) std::ceil (geo.page.getHeight()), true);
    image.clear (image.getBounds(), juce::Colours::white);
    return image;
}

// Two charts a page, rounded up: 3 charts take 2 pages and none take 0.
int chartPageCount (const ChartList& charts) { return (int) (charts.size() + 1) / 2; }

void drawChartPageWithFooter (juce::Image& image, const ChartList& charts, int chartPage, int index, int count, PageTexts* texts)
{
    // Chart pages use a default geometry, since they depend on no layout state from the summary.
    PageGeometry geo;
    geo.texts = texts;
    juce::Graphics g (image);
    drawChartPage (g, geo, charts, chartPage);
    drawPageFooter (g, geo, index, count);
}

void drawFooter (juce::Image& image, int index, int count, PageTexts* texts)
{
    PageGeometry geo;
    geo.texts = texts;
    juce::Graphics g (image);
    drawPageFooter (g, geo, index, count);
}
} // namespace

//==============================================================================
int summaryPageCount (const Data& record, juce::Time madeAt)
{
    // Measures only: with no canvas, nothing is drawn or recorded.
    return SummaryFlow (record, madeAt, nullptr).run();
}

int reportPageCount (const Data& record, const ChartList& charts, juce::Time madeAt)
{
    return summaryPageCount (record, madeAt) + chartPageCount (charts);
}

juce::Image renderPage (const Data& record, const ChartList& charts, int index, juce::Time madeAt, PageTexts* texts)
{
    // The summary is laid out twice here: once for the page count, then again to draw.
    const int summaryPages = summaryPageCount (record, madeAt);
    const int count = summaryPages + chartPageCount (charts);
    // The index is clamped into range; count is at least one, since the summary always takes a
    // page.
    index = juce::jlimit (0, count - 1, index);
    auto image = blankPage (PageGeometry());
    if (index >= summaryPages)
    {
        drawChartPageWithFooter (image, charts, index - summaryPages, index, count, texts);
        return image;
    }
    {
        juce::Graphics g (image);
        // The flow goes through every page so its breaks match the counting pass, but only the
        // asked page gets the graphics.
        SummaryFlow (record, madeAt, [&] (int page, PageTexts*& t) -> juce::Graphics*
        {
            t = texts;
            return page == index ? &g : nullptr;
        }).run();
    }
    // The footer is drawn after the flow, because it needs the full page count.
    drawFooter (image, index, count, texts);
    return image;
}

std::vector<juce::Image> renderPages (const Data& record, const ChartList& charts, juce::Time madeAt,
                                      std::vector<PageTexts>* texts)
{
    // The summary is laid out once, drawing each page as the flow reaches it.
    std::vector<juce::Image> pages;
    // A deque keeps each page's text sink at a fixed address while more pages are added, so the
    // pointers handed to the flow stay valid.
    std::deque<PageTexts> pageTexts;
    {
        // The graphics contexts live until the flow ends; closing this scope releases them before
        // footers are drawn on the same images.
        std::vector<std::unique_ptr<juce::Graphics>> graphics;
        // Called once per page, page 0 included from the constructor: each call adds a blank
        // image, its graphics and its text sink.
        SummaryFlow (record, madeAt, [&] (int, PageTexts*& t) -> juce::Graphics*
        {
            pages.push_back (blankPage (PageGeometry()));
            graphics.push_back (std::make_unique<juce::Graphics> (pages.back()));
            pageTexts.emplace_back();
            t = &pageTexts.back();
            return graphics.back().get();
        }).run();
    }
    const int summaryPages = (int) pages.size();
    const int count = summaryPages + chartPageCount (charts);
    // Footers go on only once every summary page exists, since their total also counts the chart
    // pages.
    for (int i = 0; i < count; ++i)
    {
        if (i < summaryPages)
        {
            drawFooter (pages[(size_t) i], i, count, &pageTexts[(size_t) i]);
            continue;
        }
        pages.push_back (blankPage (PageGeometry()));
        pageTexts.emplace_back();
        drawChartPageWithFooter (pages.back(), charts, i - summaryPages, i, count, &pageTexts.back());
    }
    if (texts != nullptr)
        texts->assign (pageTexts.begin(), pageTexts.end());
    return pages;
}

juce::String formatReportDate (const juce::String& createdAt, juce::Time madeAt)
{
    // With no creation time in the record, the time the report is made stands in.
    if (createdAt.isEmpty())
        return madeAt.formatted ("%Y-%m-%d %H:%M");
    const int t = createdAt.indexOfChar ('T');
    const auto date = t < 0 ? createdAt : createdAt.substring (0, t);
    const auto time = t < 0 ? juce::String() : createdAt.substring (t + 1);
    // A 10-character date with a time of at least five characters is shown as date, a space, and
    // the time cut to its first five characters; anything else is shown as stored.
    if (date.length() == 10 && time.length() >= 5)
        return date + " " + time.substring (0, 5);
    return createdAt;
}

//==============================================================================
void drawSectionHeading (juce::Graphics& g, PageGeometry& geo, const juce::String& heading)
{
    const auto& c = geo.content;
    // The heading takes 14 + 17 + 8 = 39 pt in all, which is SummaryFlow's headingPt.
    geo.cursorY += geo.pt (14.0f);
    g.setColour (textColour);
    drawLine (g, geo, heading, { c.getX(), geo.cursorY, c.getWidth(), geo.pt (16.0f) }, fontOf (geo, 12.5f, true));
    geo.cursorY += geo.pt (17.0f);
    g.setColour (accentColour);
    g.fillRect (juce::Rectangle<float> (c.getX(), geo.cursorY, c.getWidth(), geo.pt (1.4f)));
    geo.cursorY += geo.pt (8.0f);
}

void drawTableRow (juce::Graphics& g, PageGeometry& geo, const juce::StringArray& cells, const std::vector<float>& fractions,
                   bool header, const std::vector<juce::Colour>& colours)
{
    const auto& c = geo.content;
    // These heights are SummaryFlow's headerRowPt and rowPt.
    const float h = geo.pt (header ? 17.0f : 16.0f);
    if (header)
    {
        g.setColour (headerFill);
        g.fillRect (juce::Rectangle<float> (c.getX(), geo.cursorY, c.getWidth(), h));
    }
    g.setColour (lineColour);
    g.drawLine (c.getX(), geo.cursorY + h, c.getRight(), geo.cursorY + h, geo.pt (0.6f));

    const auto font = fontOf (geo, 8.6f, header);
    g.setFont (font);
    float x = c.getX();
    // Cells beyond the given fractions are not drawn. Each column is its fraction of the content's
    // width, with 4 pt padding on each side, and its text is fitted to a single line.
    for (int i = 0; i < cells.size() && (size_t) i < fractions.size(); ++i)
    {
        const float w = fractions[(size_t) i] * c.getWidth();
        g.setColour ((size_t) i < colours.size() ? colours[(size_t) i] : header ? subtleColour : textColour);
        const juce::Rectangle<int> box (juce::roundToInt (x + geo.pt (4.0f)), juce::roundToInt (geo.cursorY),
                                        juce::roundToInt (w - geo.pt (8.0f)), juce::roundToInt (h));
        g.drawFittedText (cells[i], box, juce::Justification::centredLeft, 1);
        recordText (geo, cells[i], box.toFloat(), font);
        x += w;
    }
    geo.cursorY += h;
}

// Draws a whole paragraph with the same spacing as SummaryFlow's paragraph, but with no page
// break.
void drawParagraph (juce::Graphics& g, PageGeometry& geo, const juce::String& typed, float sizePt)
{
    const auto text = wrappedParagraph (geo, typed, sizePt);
    geo.cursorY += geo.pt (5.0f);
    const auto layout = paragraphLayout (geo, text, sizePt);
    if (layout.getNumLines() > 0)
        drawLayoutLines (g, geo, layout, text, 0, layout.getNumLines(), geo.cursorY);
    geo.cursorY += layout.getHeight() + geo.pt (4.0f);
}

void drawPageFooter (juce::Graphics& g, const PageGeometry& geo, int pageIndex, int pageCount)
{
    const auto& c = geo.content;
    // The footer box is placed from the page's bottom, not the content's.
    const juce::Rectangle<float> box (c.getX(), geo.page.getBottom() - geo.pt (34.0f), c.getWidth(), geo.pt (14.0f));
    const auto font = fontOf (geo, 7.6f, false);
    g.setColour (paragraphColour);
    drawLine (g, geo, "Velq - Tessvane", box, font);
    // The page number, counted from 1, is right-justified in the same box as the footer text.
    drawLine (g, geo, juce::String (pageIndex + 1) + " / " + juce::String (pageCount), box, font,
              juce::Justification::centredRight);
}

} // namespace Session

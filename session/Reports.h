#pragma once

#include "session/SessionData.h"

#include <juce_graphics/juce_graphics.h>
#include <utility>
#include <vector>

// The reports of a session record: the self-contained HTML report, the CSV table
// and the PDF of rendered page images.
namespace Session
{

/** Ordered (English title, image) pairs of the report's charts. */
using ChartList = std::vector<std::pair<juce::String, juce::Image>>;

/** A line of text drawn on a page image, in the image's pixels: the PDF lays it
    invisibly over the image so the report can be searched and copied. */
struct PageText
{
    juce::String text;
    juce::Point<float> baseline;   // left end of the baseline
    float fontSize = 0.0f;         // font height
};
using PageTexts = std::vector<PageText>;

//==============================================================================
/** Writes the HTML report with the charts as inline PNG images; madeAt is when the
    report was made (shown for a record without a creation time). On failure sets the
    error text and returns false; an existing target stays as it was. */
bool writeHtml (const Data& record, const juce::File& target, const ChartList& charts, juce::Time madeAt, juce::String& error);

/** The HTML report's text, with line feeds as line ends. */
juce::String htmlReport (const Data& record, const ChartList& charts, juce::Time madeAt);

/** The text with &, <, > and double quotes replaced by their entities. */
juce::String escapeHtml (const juce::String& text);

/** The image as standard Base64 of its PNG file; empty for a null image or when encoding fails. */
juce::String imageToPngBase64 (const juce::Image& image);

//==============================================================================
/** Writes the time-alignment table (and the distortion values, when there are any)
    as CSV with a byte-order mark. On failure sets the error text and returns false. */
bool writeCsv (const Data& record, const juce::File& target, juce::String& error);

/** The CSV text, byte-order mark first, with line feeds as line ends. */
juce::String csvTable (const Data& record);

//==============================================================================
/** Writes the page images as a PDF 1.4 file, one A4 page each, the image as a JPEG of
    the given quality (0..1) over the whole page, and each page's texts (when given)
    as invisible text over it. On failure sets the error text and returns false;
    nothing is written unless every page could be encoded. */
bool writePdf (const std::vector<juce::Image>& pages, const juce::File& target, juce::String& error, float quality,
               const std::vector<PageTexts>& texts = {});

/** The PDF's bytes; empty when there are no pages or a page cannot be encoded. */
juce::MemoryBlock pdfDocument (const std::vector<juce::Image>& pages, float quality, const std::vector<PageTexts>& texts = {});

/** The image as a JPEG file of that quality; empty when nothing could be encoded. */
juce::MemoryBlock encodeJpeg (const juce::Image& image, float quality);

/** Offsets of the PDF's objects while the file is built. */
struct PdfObjects
{
    std::vector<juce::int64>& offsets; // entry n - 1: byte position of object n
    juce::OutputStream& out;

    /** Records the stream position as object n's offset and writes its number line. */
    void begin (int n);
};

} // namespace Session

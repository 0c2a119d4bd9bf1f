/*
 * Builds a PDF from page images: each image is JPEG-encoded and drawn over an A4 page (595 by 842
 * points), with optional invisible text placed over it so the page can be searched and copied.
 * pdfDocument writes the objects in a fixed numbering: the catalog is 1, the page tree is 2, then
 * a page, its contents and its image for each page, then four font objects when any page has text.
 * PdfObjects records each object's byte offset for the cross-reference table at the end. writePdf
 * wraps this with Korean error messages and the file write.
 */
#include "session/Reports.h"

#include "session/SafeFileWriter.h"

#include <algorithm>
#include <cmath>

namespace Session
{

void PdfObjects::begin (int n)
{
    // Object numbers start at 1, so object n's offset is kept at index n - 1. Growing with zero
    // fill lets objects be begun in any order.
    if ((int) offsets.size() < n)
        offsets.resize ((size_t) n, 0);
    // In pdfDocument the stream starts empty, so the position before the "n 0 obj" header is the
    // byte offset from the file start that the xref table needs.
    offsets[(size_t) n - 1] = out.getPosition();
    out << n << " 0 obj\n";
}

juce::MemoryBlock encodeJpeg (const juce::Image& image, float quality)
{
    // An invalid image, or one the JPEG writer refuses, gives an empty block; pdfDocument treats
    // that as a failure of the whole document.
    if (! image.isValid())
        return {};
    juce::JPEGImageFormat format;
    format.setQuality (quality);
    juce::MemoryOutputStream jpeg;
    if (! format.writeImageToStream (image, jpeg))
        return {};
    return jpeg.getMemoryBlock();
}

namespace
{
// Text is written as two-byte codes equal to its UTF-16 units; the font has no
// glyphs of its own (the text is invisible), and its ToUnicode map turns each code
// back into the same character for text extraction and search.
juce::String toUnicodeMap()
{
    juce::String ranges;
    int count = 0;
    juce::String map;
    // Writes the gathered ranges as one bfrange block and starts a new batch; an empty batch
    // writes nothing.
    auto flush = [&]
    {
        if (count > 0)
            map << count << " beginbfrange\n" << ranges << "endbfrange\n";
        ranges.clear();
        count = 0;
    };
    // One range per high byte maps codes hh00 to hhFF onto the same UTF-16 values. The 256 high
    // bytes less the 8 surrogate ones give 248 ranges, written as blocks of 100, 100 and 48.
    for (int high = 0; high < 256; ++high)
    {
        if (high >= 0xd8 && high <= 0xdf) // surrogates never stand alone
            continue;
        // For example, high 0x4e gives "4E", so the line reads <4E00> <4EFF> <4E00>.
        const auto h = juce::String::toHexString (high).paddedLeft ('0', 2).toUpperCase();
        ranges << "<" << h << "00> <" << h << "FF> <" << h << "00>\n";
        if (++count == 100)
            flush();
    }
    flush();
    return "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
           "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
           "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
           "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n"
           + map + "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
}

/** The text as hexadecimal two-byte codes; characters beyond 16 bits become U+FFFD. */
juce::String hexCodes (const juce::String& text)
{
    juce::String hex;
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        auto c = (juce::uint32) p.getAndAdvance();
        // Code points above U+FFFF, and lone surrogates, cannot be one two-byte code, so they
        // become the replacement character. For example, "A" gives "0041" and an emoji gives
        // "fffd".
        if (c > 0xffff || (c >= 0xd800 && c <= 0xdfff))
            c = 0xfffd;
        hex << juce::String::toHexString ((int) c).paddedLeft ('0', 4);
    }
    return hex;
}

/** The page's content: the image over the page, then its texts in invisible mode. */
juce::String pageContent (const juce::Image& image, const PageTexts* texts)
{
    // The image is drawn by scaling the unit square to the whole page, so an image of any pixel
    // size fills 595 by 842 points.
    juce::String content = "q\n595 0 0 842 0 0 cm\n/Im0 Do\nQ\n";
    if (texts == nullptr || texts->empty())
        return content;
    // These are the pixel-to-point scales; the max with 1 keeps a zero-sized image from dividing
    // by zero. A 1190 by 1684 image gives 0.5 on both axes.
    const double sx = 595.0 / std::max (1, image.getWidth()), sy = 842.0 / std::max (1, image.getHeight());
    auto number = [] (double v) { return juce::String (v, 2); };
    // Render mode 3 draws no glyphs, so the text is reached only by selection, search and
    // extraction.
    content << "BT\n3 Tr\n";
    for (const auto& t : *texts)
    {
        const auto codes = hexCodes (t.text);
        // A text with no characters, or with a size that is not a positive finite number, is
        // skipped rather than written with a bad Tf.
        if (codes.isEmpty() || ! std::isfinite (t.fontSize) || t.fontSize <= 0.0f)
            continue;
        // PDF y grows upward from the bottom, so the baseline's y is flipped: at scale 0.5, a
        // baseline at pixel 200 lands at 842 - 100 = 742 points. The font size scales by the
        // vertical factor only.
        content << "/F0 " << number (t.fontSize * sy) << " Tf 1 0 0 1 " << number (t.baseline.x * sx) << " "
                << number (842.0 - t.baseline.y * sy) << " Tm <" << codes << "> Tj\n";
    }
    content << "ET\n";
    return content;
}
} // namespace

juce::MemoryBlock pdfDocument (const std::vector<juce::Image>& pages, float quality, const std::vector<PageTexts>& texts)
{
    std::vector<juce::MemoryBlock> jpegs;
    // Every page is encoded before any output, so one failed image returns an empty block rather
    // than a partial document.
    for (const auto& page : pages)
    {
        jpegs.push_back (encodeJpeg (page, quality));
        if (jpegs.back().isEmpty())
            return {};
    }
    if (jpegs.empty())
        return {};

    juce::MemoryOutputStream out;
    std::vector<juce::int64> offsets;
    PdfObjects objects { offsets, out };
    const int n = (int) pages.size();

    out << "%PDF-1.4\n";
    out.write ("\x25\xe2\xe3\xcf\xd3\x0a", 6); // binary marker: tells tools the file is not text

    objects.begin (1);
    out << "<< /Type /Catalog /Pages 2 0 R >>\nendobj\n";
    objects.begin (2);
    out << "<< /Type /Pages /Count " << n << " /Kids [";
    // Page i is object 3i + 3, its contents are 3i + 4 and its image is 3i + 5. With two pages:
    // pages 3 and 6, contents 4 and 7, images 5 and 8.
    for (int i = 0; i < n; ++i)
        out << " " << (3 * i + 3) << " 0 R";
    out << " ] >>\nendobj\n";

    // The font objects and each page's Font resource are written only when some page has a
    // non-empty text list.
    bool hasText = false;
    for (const auto& t : texts)
        hasText = hasText || ! t.empty();
    const int font = 3 * n + 3; // then its CID font, descriptor and ToUnicode map

    for (int i = 0; i < n; ++i)
    {
        const int page = 3 * i + 3, contents = 3 * i + 4, image = 3 * i + 5;
        objects.begin (page);
        out << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /XObject << /Im0 " << image << " 0 R >>";
        if (hasText)
            out << " /Font << /F0 " << font << " 0 R >>";
        out << " >> /Contents " << contents << " 0 R >>\nendobj\n";

        // The texts list may be shorter than the pages; pages past its end get only their image.
        const auto content = pageContent (pages[(size_t) i], (size_t) i < texts.size() ? &texts[(size_t) i] : nullptr);

        objects.begin (contents);
        // The stream length is counted in UTF-8 bytes, the form in which the content is written.
        out << "<< /Length " << (int) content.getNumBytesAsUTF8() << " >>\nstream\n" << content << "endstream\nendobj\n";

        const auto& jpeg = jpegs[(size_t) i];
        objects.begin (image);
        out << "<< /Type /XObject /Subtype /Image /Width " << pages[(size_t) i].getWidth() << " /Height "
            << pages[(size_t) i].getHeight() << " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode /Length "
            << (juce::int64) jpeg.getSize() << " >>\nstream\n";
        out.write (jpeg.getData(), jpeg.getSize());
        out << "\nendstream\nendobj\n";
    }

    // The four font objects follow the last page's image. With two pages they are 9 (Type0 font),
    // 10 (CID font), 11 (descriptor) and 12 (ToUnicode map).
    if (hasText)
    {
        objects.begin (font);
        out << "<< /Type /Font /Subtype /Type0 /BaseFont /GlyphLessFont /Encoding /Identity-H /DescendantFonts [ "
            << (font + 1) << " 0 R ] /ToUnicode " << (font + 3) << " 0 R >>\nendobj\n";
        objects.begin (font + 1);
        out << "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /GlyphLessFont /CIDSystemInfo << /Registry (Adobe) "
               "/Ordering (Identity) /Supplement 0 >> /FontDescriptor " << (font + 2) << " 0 R /DW 500 /CIDToGIDMap /Identity >>\nendobj\n";
        objects.begin (font + 2);
        out << "<< /Type /FontDescriptor /FontName /GlyphLessFont /Flags 5 /FontBBox [0 0 500 1000] /ItalicAngle 0 "
               "/Ascent 1000 /Descent 0 /CapHeight 1000 /StemV 80 >>\nendobj\n";
        const auto map = toUnicodeMap();
        objects.begin (font + 3);
        out << "<< /Length " << (int) map.getNumBytesAsUTF8() << " >>\nstream\n" << map << "endstream\nendobj\n";
    }

    const auto xref = out.getPosition();
    // The size counts object 0 too. Two pages with text give 3*2 + 3 + 4 = 13 entries, for objects
    // 0 to 12.
    const int size = 3 * n + 3 + (hasText ? 4 : 0);
    // Entry 0 is the free head of the list. Each other entry is the object's byte offset as ten
    // digits, read from offsets at object - 1.
    out << "xref\n0 " << size << "\n" << "0000000000 65535 f \n";
    for (int object = 1; object < size; ++object)
        out << juce::String (offsets[(size_t) object - 1]).paddedLeft ('0', 10) << " 00000 n \n";
    // startxref gives the offset of the "xref" keyword, recorded just before the table was
    // written.
    out << "trailer\n<< /Size " << size << " /Root 1 0 R >>\nstartxref\n" << xref << "\n%%EOF\n";
    return out.getMemoryBlock();
}

bool writePdf (const std::vector<juce::Image>& pages, const juce::File& target, juce::String& error, float quality,
               const std::vector<PageTexts>& texts)
{
    // An empty page list is refused here with its own message, so it is not reported as a
    // conversion failure.
    if (pages.empty())
    {
        error = juce::String::fromUTF8 ("PDF로 만들 페이지가 없습니다.");
        return false;
    }
    const auto bytes = pdfDocument (pages, quality, texts);
    if (bytes.isEmpty())
    {
        error = juce::String::fromUTF8 ("페이지 이미지를 변환하지 못했습니다.");
        return false;
    }
    // A failed write is turned into the error text by saveFailedMessage, from the write result, a
    // Korean message that the PDF cannot be saved and a hint to check the path and write
    // permission.
    if (const auto written = writeBinaryFile (bytes, target); ! succeeded (written))
    {
        error = saveFailedMessage (written, "PDF 파일을 저장할 수 없습니다.", "경로와 쓰기 권한을 확인하세요.");
        return false;
    }
    return true;
}

} // namespace Session

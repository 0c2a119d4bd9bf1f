#include "session/Reports.h"

#include "session/SafeFileWriter.h"

namespace Session
{

void PdfObjects::begin (int n)
{
    if ((int) offsets.size() < n)
        offsets.resize ((size_t) n, 0);
    offsets[(size_t) n - 1] = out.getPosition();
    out << n << " 0 obj\n";
}

juce::MemoryBlock encodeJpeg (const juce::Image& image, float quality)
{
    if (! image.isValid())
        return {};
    juce::JPEGImageFormat format;
    format.setQuality (quality);
    juce::MemoryOutputStream jpeg;
    if (! format.writeImageToStream (image, jpeg))
        return {};
    return jpeg.getMemoryBlock();
}

juce::MemoryBlock pdfDocument (const std::vector<juce::Image>& pages, float quality)
{
    std::vector<juce::MemoryBlock> jpegs;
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
    for (int i = 0; i < n; ++i)
        out << " " << (3 * i + 3) << " 0 R";
    out << " ] >>\nendobj\n";

    const juce::String content = "q\n595 0 0 842 0 0 cm\n/Im0 Do\nQ\n";
    for (int i = 0; i < n; ++i)
    {
        const int page = 3 * i + 3, contents = 3 * i + 4, image = 3 * i + 5;
        objects.begin (page);
        out << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /XObject << /Im0 " << image
            << " 0 R >> >> /Contents " << contents << " 0 R >>\nendobj\n";

        objects.begin (contents);
        out << "<< /Length " << (int) content.getNumBytesAsUTF8() << " >>\nstream\n" << content << "endstream\nendobj\n";

        const auto& jpeg = jpegs[(size_t) i];
        objects.begin (image);
        out << "<< /Type /XObject /Subtype /Image /Width " << pages[(size_t) i].getWidth() << " /Height "
            << pages[(size_t) i].getHeight() << " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode /Length "
            << (juce::int64) jpeg.getSize() << " >>\nstream\n";
        out.write (jpeg.getData(), jpeg.getSize());
        out << "\nendstream\nendobj\n";
    }

    const auto xref = out.getPosition();
    const int size = 3 * n + 3;
    out << "xref\n0 " << size << "\n" << "0000000000 65535 f \n";
    for (int object = 1; object < size; ++object)
        out << juce::String (offsets[(size_t) object - 1]).paddedLeft ('0', 10) << " 00000 n \n";
    out << "trailer\n<< /Size " << size << " /Root 1 0 R >>\nstartxref\n" << xref << "\n%%EOF\n";
    return out.getMemoryBlock();
}

bool writePdf (const std::vector<juce::Image>& pages, const juce::File& target, juce::String& error, float quality)
{
    if (pages.empty())
    {
        error = juce::String::fromUTF8 ("PDF로 만들 페이지가 없습니다.");
        return false;
    }
    const auto bytes = pdfDocument (pages, quality);
    if (bytes.isEmpty())
    {
        error = juce::String::fromUTF8 ("페이지 이미지를 변환하지 못했습니다.");
        return false;
    }
    if (! writeBinaryFile (bytes, target))
    {
        error = juce::String::fromUTF8 ("PDF 파일을 저장할 수 없습니다. 경로와 쓰기 권한을 확인하세요.");
        return false;
    }
    return true;
}

} // namespace Session

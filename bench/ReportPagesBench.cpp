#include <benchmark/benchmark.h>

#include "session/ReportPages.h"

// The PDF action renders every page and encodes it inside one click on the
// message thread. A full job: 19 channels, notes of a page and a half, and the
// four report charts. The reference is one plain fill of a page image of the
// same size, the least any page costs.
namespace
{
const juce::Time madeAt (2026, 11, 13, 11, 41, 0, 0, true);

Session::Data job()
{
    Session::Data d;
    d.title = juce::String::fromUTF8 ("벤치마크 작업");
    for (int c = 0; c < 19; ++c)
    {
        TimeAlignmentRecord r;
        r.id = "ch" + juce::String (c);
        r.name = juce::String::fromUTF8 ("채널 ") + juce::String (c + 1);
        r.delayMs = 0.37f * (float) c;
        d.channels.push_back (std::move (r));
    }
    for (int line = 0; line < 120; ++line)
        d.notes << juce::String::fromUTF8 ("메모 줄 ") << line << juce::String::fromUTF8 (" 스피커 배선과 게인 구조를 확인했습니다.\n");
    return d;
}

Session::ChartList charts()
{
    Session::ChartList list;
    for (const char* title : { "Time Alignment", "Crossover Align", "Distortion Sweep", "Room Acoustics" })
    {
        juce::Image image (juce::Image::RGB, 1230, 700, true);
        image.clear (image.getBounds(), juce::Colour (0xff121214));
        list.push_back ({ title, image });
    }
    return list;
}

void BM_PageFillReference (benchmark::State& state)
{
    for (auto _ : state)
    {
        juce::Image image (juce::Image::RGB, 1240, 1755, true);
        image.clear (image.getBounds(), juce::Colours::white);
        benchmark::DoNotOptimize (image.getPixelAt (0, 0));
    }
}

void BM_RenderReportPages (benchmark::State& state)
{
    const auto d = job();
    const auto c = charts();
    size_t pages = 0;
    for (auto _ : state)
    {
        std::vector<Session::PageTexts> texts;
        pages = Session::renderPages (d, c, madeAt, &texts).size();
    }
    state.counters["pages"] = (double) pages;
}

void BM_ReportPdfDocument (benchmark::State& state)
{
    std::vector<Session::PageTexts> texts;
    const auto pages = Session::renderPages (job(), charts(), madeAt, &texts);
    for (auto _ : state)
        benchmark::DoNotOptimize (Session::pdfDocument (pages, 0.92f, texts).getSize());
    state.counters["pages"] = (double) pages.size();
}
} // namespace

BENCHMARK (BM_PageFillReference)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_RenderReportPages)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_ReportPdfDocument)->Unit (benchmark::kMillisecond);

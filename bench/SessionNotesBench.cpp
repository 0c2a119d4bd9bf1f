#include <benchmark/benchmark.h>

#include "session/SessionPanel.h"

// A loaded session's notes shown in the Save & Report screen's notes box: the text set and the
// box painted, as a load does. Notes without spaces (one word, as text is in several
// languages) are broken into lines by the box; each line must cost its own letters, not the
// whole rest of the word. The same letters with a space every 20 are the reference.
// Arguments: letters, then 0 for one word or 1 for words of 20 letters; the letter: 0 'a', 1 '메'.
namespace
{
void BM_SessionNotesShown (benchmark::State& state)
{
    const auto letters = (int) state.range (0);
    const bool words = state.range (1) != 0;
    const auto letter = state.range (2) == 0 ? juce::String ("a") : juce::String::fromUTF8 ("메");
    juce::String notes;
    for (int i = 0; i < letters; ++i)
        notes << ((words && i % 20 == 19) ? juce::String (" ") : letter);

    SessionPanel panel;
    panel.setSize (1230, 700);
    auto& box = panel.getNotesEditor();
    juce::Image image (juce::Image::RGB, box.getWidth(), box.getHeight(), true);
    for (auto _ : state)
    {
        box.setText (notes, false);
        juce::Graphics g (image);
        box.paintEntireComponent (g, false);
        state.PauseTiming();
        box.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed ((int64_t) state.iterations() * letters);
}
} // namespace

BENCHMARK (BM_SessionNotesShown)
    ->ArgsProduct ({ { 20000, 100000 }, { 0, 1 }, { 0, 1 } })
    ->Unit (benchmark::kMillisecond);

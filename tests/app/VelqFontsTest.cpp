#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

// Korean must render with a typeface that has Hangul glyphs: "한" drawn in the
// default sans-serif font must leave ink, not an empty box outline.
TEST (VelqFonts, DefaultSansSerifHasHangulGlyphs)
{
    juce::Font font (24.0f);
    auto typeface = font.getTypefacePtr();
    ASSERT_NE (typeface, nullptr);
    EXPECT_EQ (typeface->getName(), "NanumGothic");

    juce::Path glyph;
    juce::GlyphArrangement ga;
    ga.addLineOfText (font, juce::String (juce::CharPointer_UTF8 ("\xed\x95\x9c")), 0.0f, 0.0f);
    ASSERT_EQ (ga.getNumGlyphs(), 1);
    ga.createPath (glyph);
    EXPECT_FALSE (glyph.isEmpty());
}

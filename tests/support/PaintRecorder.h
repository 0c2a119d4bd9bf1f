#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

namespace velq::test
{
/** A drawing context that draws nothing and records where a paint puts ink, in the frame of
    the component tree's root: each glyph's outline box (grouped into the texts the paint
    drew) and the box of every other mark, each with the component that drew it. Whatever the
    paint uses to draw text (drawText, drawFittedText, a glyph arrangement, a text layout),
    it reaches the context as glyphs, so every painted text is seen. */
class PaintRecorder : public juce::LowLevelGraphicsContext
{
public:
    struct Glyph
    {
        int text;                       // index into texts
        juce::Rectangle<float> ink;     // outline box, inside the clip
    };

    struct Text
    {
        int owner;                      // index into owners
        std::vector<std::pair<juce::Typeface::Ptr, int>> glyphs;
        std::vector<juce::Rectangle<float>> inks;   // each glyph's box
        float fontHeight;
        juce::Rectangle<float> ink;     // union of its glyphs' boxes
        size_t firstMark;               // marks before this index were drawn before it
        /** Why part of it is not shown, when it is not shown whole: a glyph reaches past the
            edge of the component that drew it, or a clip that paint set itself cuts it. */
        enum class Cut { none, byEdge, byClip } cut = Cut::none;
    };

    /** A fill, stroke, line or image. */
    struct Mark
    {
        int owner;
        juce::Rectangle<float> box;     // inside the clip
        float alpha;                    // the largest opacity it is drawn with
        juce::Path path;                // its exact outline when it is a path
        juce::AffineTransform transform;
        bool isPath = false;
    };

    std::vector<juce::Component*> owners;
    std::vector<juce::Rectangle<int>> ownerAreas;   // each owner's visible part
    std::vector<Text> texts;
    std::vector<Glyph> glyphs;
    std::vector<Mark> marks;

    /** Paints the tree as the framework would (each shown component clipped to its parent,
        paint, its children back to front, then paintOverChildren) and records it all. */
    void paintTree (juce::Component& root) { paintComponent (root, {}, root.getLocalBounds()); }

    /** The characters of a recorded text (those it can name), for messages; a gap between
        glyphs reads as a space. */
    juce::String textOf (const Text& t)
    {
        juce::String s;
        for (size_t i = 0; i < t.glyphs.size(); ++i)
        {
            const auto& [typeface, glyph] = t.glyphs[i];
            if (i > 0 && t.inks[i].getX() - t.inks[i - 1].getRight() > 0.22f * t.fontHeight)
                s += " ";
            const auto* names = &characterMap (typeface, false);
            auto it = names->find (glyph);
            if (it == names->end())
            {
                names = &characterMap (typeface, true);
                it = names->find (glyph);
            }
            s += it != names->end() ? juce::String::charToString (it->second) : juce::String ("?");
        }
        return s;
    }

    //==============================================================================
    bool isVectorDevice() const override { return false; }
    void setOrigin (juce::Point<int> o) override
    {
        state().transform = juce::AffineTransform::translation (o).followedBy (state().transform);
    }
    void addTransform (const juce::AffineTransform& t) override { state().transform = t.followedBy (state().transform); }
    float getPhysicalPixelScaleFactor() override { return std::sqrt (std::abs (state().transform.getDeterminant())); }

    bool clipToRectangle (const juce::Rectangle<int>& r) override
    {
        state().clip.clipTo (toRoot (r.toFloat()).getSmallestIntegerContainer());
        return ! state().clip.isEmpty();
    }
    bool clipToRectangleList (const juce::RectangleList<int>& list) override
    {
        juce::RectangleList<int> inRoot;
        for (const auto& r : list)
            inRoot.add (toRoot (r.toFloat()).getSmallestIntegerContainer());
        state().clip.clipTo (inRoot);
        return ! state().clip.isEmpty();
    }
    void excludeClipRectangle (const juce::Rectangle<int>& r) override
    {
        // A rotated rectangle's box would exclude more than it covers.
        if (state().transform.isOnlyTranslation())
            state().clip.subtract (toRoot (r.toFloat()).toNearestInt());
    }
    void clipToPath (const juce::Path& p, const juce::AffineTransform& t) override
    {
        state().clip.clipTo (p.getBoundsTransformed (t.followedBy (state().transform)).getSmallestIntegerContainer());
    }
    void clipToImageAlpha (const juce::Image& image, const juce::AffineTransform& t) override
    {
        state().clip.clipTo (image.getBounds().toFloat().transformedBy (t.followedBy (state().transform)).getSmallestIntegerContainer());
    }
    bool clipRegionIntersects (const juce::Rectangle<int>& r) override
    {
        return state().clip.intersectsRectangle (toRoot (r.toFloat()).getSmallestIntegerContainer());
    }
    juce::Rectangle<int> getClipBounds() const override
    {
        const auto& s = stack.back();
        return s.clip.getBounds().toFloat().transformedBy (s.transform.inverted()).getSmallestIntegerContainer();
    }
    bool isClipEmpty() const override { return stack.back().clip.isEmpty(); }

    void saveState() override
    {
        endText();
        stack.push_back (stack.back());
    }
    void restoreState() override
    {
        endText();
        if (stack.size() > 1)
            stack.pop_back();
    }
    void beginTransparencyLayer (float opacity) override
    {
        saveState();
        state().layerOpacity *= opacity;
    }
    void endTransparencyLayer() override { restoreState(); }

    void setFill (const juce::FillType& f) override { state().fill = f; }
    void setOpacity (float o) override { state().fill.setOpacity (o); }
    void setInterpolationQuality (juce::Graphics::ResamplingQuality) override {}

    void fillRect (const juce::Rectangle<int>& r, bool) override { addMark (toRoot (r.toFloat())); }
    void fillRect (const juce::Rectangle<float>& r) override { addMark (toRoot (r)); }
    void fillRectList (const juce::RectangleList<float>& list) override
    {
        for (const auto& r : list)
            addMark (toRoot (r));
    }
    void fillPath (const juce::Path& p, const juce::AffineTransform& t) override
    {
        const auto full = t.followedBy (state().transform);
        if (auto* mark = addMark (p.getBoundsTransformed (full)))
        {
            mark->path = p;
            mark->transform = full;
            mark->isPath = true;
        }
    }
    void drawImage (const juce::Image& image, const juce::AffineTransform& t) override
    {
        addMark (image.getBounds().toFloat().transformedBy (t.followedBy (state().transform)));
    }
    void drawLine (const juce::Line<float>& l) override
    {
        addMark (toRoot (juce::Rectangle<float> (l.getStart(), l.getEnd()).expanded (0.5f)));
    }

    void setFont (const juce::Font& f) override
    {
        endText();
        state().font = f;
    }
    const juce::Font& getFont() override
    {
        // Every text the framework draws starts by asking for the font.
        endText();
        return state().font;
    }
    void drawGlyph (int glyphNumber, const juce::AffineTransform& t) override
    {
        const auto& font = state().font;
        auto typeface = font.getTypefacePtr();
        if (typeface == nullptr || alpha() <= 0.0f)
            return;
        const auto unit = outlineBox (typeface, glyphNumber);
        if (unit.isEmpty())
            return;
        const auto box = unit.transformedBy (juce::AffineTransform::scale (font.getHeight() * font.getHorizontalScale(), font.getHeight())
                                                 .followedBy (t)
                                                 .followedBy (state().transform));
        const auto visible = visiblePart (box);
        // A glyph scrolled out of a viewport's view is hidden by design; one cut by the edge
        // of the component that drew it, or by its own clip, is a text the user cannot read.
        pendingCut = std::max (pendingCut, cutOf (box));
        if (openText >= 0)
            texts[(size_t) openText].cut = std::max (texts[(size_t) openText].cut, pendingCut);
        if (visible.isEmpty())
            return;
        if (openText < 0)
        {
            openText = (int) texts.size();
            texts.push_back ({ owner, {}, {}, font.getHeight(), visible, marks.size() });
        }
        auto& text = texts[(size_t) openText];
        text.cut = std::max (text.cut, pendingCut);
        pendingCut = Text::Cut::none;
        text.glyphs.emplace_back (typeface, glyphNumber);
        text.inks.push_back (visible);
        text.ink = text.ink.getUnion (visible);
        glyphs.push_back ({ openText, visible });
    }

private:
    struct State
    {
        juce::AffineTransform transform;
        juce::RectangleList<int> clip;
        juce::Font font;
        juce::FillType fill;
        float layerOpacity = 1.0f;
    };
    std::vector<State> stack { State() };
    int owner = -1;
    int openText = -1;
    Text::Cut pendingCut = Text::Cut::none;   // of glyphs of the open text drawn before its first visible one
    juce::Rectangle<int> ownerBounds;         // the painting component's own bounds, in the root's frame
    std::map<std::pair<juce::Typeface*, int>, juce::Rectangle<float>> outlineBoxes;
    std::map<juce::Typeface*, std::pair<bool, std::map<int, juce::juce_wchar>>> characterMaps;   // with Hangul?

    State& state() { return stack.back(); }
    juce::Rectangle<float> toRoot (juce::Rectangle<float> r) { return r.transformedBy (state().transform); }
    void endText()
    {
        openText = -1;
        pendingCut = Text::Cut::none;
    }

    /** How much of a glyph's box the painting component cuts off. Anti-aliasing's half pixel
        is left out. */
    Text::Cut cutOf (juce::Rectangle<float> box) const
    {
        const auto core = box.reduced (0.5f);
        if (core.isEmpty())
            return Text::Cut::none;
        if (! ownerBounds.toFloat().contains (core))
            return Text::Cut::byEdge;
        // The part the parents leave shown must lie inside the paint's own clip.
        const auto shown = core.getIntersection (ownerAreas[(size_t) owner].toFloat());
        if (shown.isEmpty())
            return Text::Cut::none;
        return stack.back().clip.containsRectangle (shown.getSmallestIntegerContainer()) ? Text::Cut::none
                                                                                            : Text::Cut::byClip;
    }

    float alpha()
    {
        const auto& fill = state().fill;
        float a = fill.getOpacity();
        if (fill.isGradient())
        {
            float most = 0.0f;
            for (int i = 0; i < fill.gradient->getNumColours(); ++i)
                most = std::max (most, fill.gradient->getColour (i).getFloatAlpha());
            a *= most;
        }
        return a * state().layerOpacity;
    }

    juce::Rectangle<float> visiblePart (juce::Rectangle<float> box)
    {
        const auto& clip = state().clip;
        if (! clip.intersectsRectangle (box.getSmallestIntegerContainer()))
            return {};
        return box.getIntersection (clip.getBounds().toFloat());
    }

    Mark* addMark (juce::Rectangle<float> box)
    {
        endText();
        const auto visible = visiblePart (box);
        const auto a = alpha();
        if (visible.isEmpty() || a <= 0.0f)
            return nullptr;
        marks.push_back ({ owner, visible, a, {}, {}, false });
        return &marks.back();
    }

    juce::Rectangle<float> outlineBox (const juce::Typeface::Ptr& typeface, int glyph)
    {
        const auto key = std::make_pair (typeface.get(), glyph);
        if (auto it = outlineBoxes.find (key); it != outlineBoxes.end())
            return it->second;
        juce::Path outline;
        typeface->getOutlineForGlyph (glyph, outline);
        return outlineBoxes[key] = outline.getBounds();
    }

    /** Glyph numbers to characters for printable ASCII and the symbols the screens use, and
        Hangul syllables once a text needs them (mapping them is slow). */
    const std::map<int, juce::juce_wchar>& characterMap (const juce::Typeface::Ptr& typeface, bool withHangul)
    {
        auto& entry = characterMaps[typeface.get()];
        if (! entry.second.empty() && (entry.first || ! withHangul))
            return entry.second;
        juce::Array<juce::juce_wchar> chars;
        for (juce::juce_wchar c = 33; c < 127; ++c)
            chars.add (c);
        for (juce::juce_wchar c : { 0xb0, 0xb1, 0xb5, 0xb7, 0xd7, 0x2013, 0x2014, 0x2026, 0x2126, 0x2192, 0x2212, 0x25b2, 0x25bc })
            chars.add (c);
        if (withHangul)
            for (juce::juce_wchar c = 0xac00; c <= 0xd7a3; ++c)
                chars.add (c);
        chars.add (0);
        const juce::String all (juce::CharPointer_UTF32 (reinterpret_cast<const juce::CharPointer_UTF32::CharType*> (chars.begin())));
        chars.removeLast();
        juce::Array<int> numbers;
        juce::Array<float> offsets;
        typeface->getGlyphPositions (all, numbers, offsets);
        entry.first = withHangul;
        if (numbers.size() == chars.size())
            for (int i = chars.size(); --i >= 0;)
                if (numbers[i] > 0)   // 0: the font has no glyph for it
                    entry.second[numbers[i]] = chars[i];
        return entry.second;
    }

    void paintComponent (juce::Component& c, juce::Point<int> origin, juce::Rectangle<int> clip)
    {
        const int index = (int) owners.size();
        owners.push_back (&c);
        ownerAreas.push_back (clip);
        const auto bounds = c.getLocalBounds() + origin;
        ownerBounds = bounds;
        paintAs (index, origin, clip, [&c] (juce::Graphics& g) { c.paint (g); });

        for (auto* child : c.getChildren())
        {
            if (! child->isVisible())
                continue;
            const auto childClip = clip.getIntersection (child->getBounds() + origin);
            if (! childClip.isEmpty())
                paintComponent (*child, origin + child->getPosition(), childClip);
        }

        ownerBounds = bounds;
        paintAs (index, origin, clip, [&c] (juce::Graphics& g) { c.paintOverChildren (g); });
    }

    template <typename Paint>
    void paintAs (int index, juce::Point<int> origin, juce::Rectangle<int> clip, Paint&& paint)
    {
        stack.assign (1, State());
        state().transform = juce::AffineTransform::translation (origin);
        state().clip = juce::RectangleList<int> (clip);
        owner = index;
        endText();
        juce::Graphics g (*this);
        paint (g);
        endText();
    }
};
} // namespace velq::test

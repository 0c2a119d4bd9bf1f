#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "app/VelqLookAndFeel.h"
#include "support/PaintRecorder.h"

#include <cxxabi.h>
#include <cstdlib>
#include <set>
#include <vector>

namespace velq::test
{
/** Walks a component tree as it is laid out and lists what a user could not read or reach:
    a label or button whose text the look-and-feel would cut (ellipsis, clipped lines), a
    shown control with no room at all, a child reaching outside its parent (which clips it),
    two controls on top of each other, a control covered by a later sibling, content a
    viewport cannot scroll to, and a text a paint draws (a label's, a chart's, a panel's own)
    that runs into another painted text, lies on a control, lies under a mark painted after
    it by another component, or is cut by the edge of the component that drew it or by a clip
    its paint set (a table's cell, a chart's plot). Only shown components count. */
class LayoutAudit
{
public:
    static std::vector<juce::String> run (juce::Component& root)
    {
        LayoutAudit audit;
        audit.visit (root, describe (root));
        audit.checkPaintedTexts (root);
        return audit.problems;
    }

    /** Whether the text would be drawn whole (no character dropped, every line inside) in
        the area with this font, justification, number of lines and horizontal squeeze. */
    static bool textFits (const juce::String& text, const juce::Font& font, juce::Rectangle<int> area,
                          juce::Justification justification, int maxLines, float minimumHorizontalScale)
    {
        if (text.trim().isEmpty())
            return true;
        if (area.isEmpty())
            return false;
        juce::GlyphArrangement glyphs;
        glyphs.addFittedText (font, text, (float) area.getX(), (float) area.getY(), (float) area.getWidth(),
                              (float) area.getHeight(), justification, maxLines, minimumHorizontalScale);
        juce::String drawn;
        for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
        {
            const auto& glyph = glyphs.getGlyph (i);
            if (glyph.isWhitespace())
                continue;
            drawn += juce::String::charToString (glyph.getCharacter());
            // Lines squeezed into too little height are drawn in a smaller font, or clipped.
            const auto b = glyph.getBounds();
            if (b.getHeight() < font.getHeight() * 0.8f
                || b.getY() < (float) area.getY() - 1.5f || b.getBottom() > (float) area.getBottom() + 1.5f)
                return false;
        }
        return drawn == text.removeCharacters (" \t\r\n");
    }

private:
    std::vector<juce::String> problems;

    static juce::String className (const juce::Component& c)
    {
        int status = 0;
        char* name = abi::__cxa_demangle (typeid (c).name(), nullptr, nullptr, &status);
        juce::String result (status == 0 && name != nullptr ? name : typeid (c).name());
        std::free (name);
        return result;
    }

    static juce::String textOf (const juce::Component& c)
    {
        if (auto* label = dynamic_cast<const juce::Label*> (&c))
            return label->getText();
        if (auto* button = dynamic_cast<const juce::Button*> (&c))
            return button->getButtonText();
        if (auto* box = dynamic_cast<const juce::ComboBox*> (&c))
            return box->getText();
        return {};
    }

    static juce::String describe (const juce::Component& c)
    {
        auto text = textOf (c);
        auto d = className (c);
        if (c.getName().isNotEmpty())
            d << " #" << c.getName();
        if (text.isNotEmpty())
            d << " \"" << text.replace ("\n", " ").substring (0, 40) << "\"";
        return d;
    }

    static bool isControl (const juce::Component& c)
    {
        if (auto* label = dynamic_cast<const juce::Label*> (&c))
            return label->getText().isNotEmpty();
        return dynamic_cast<const juce::Button*> (&c) != nullptr || dynamic_cast<const juce::ComboBox*> (&c) != nullptr
            || dynamic_cast<const juce::Slider*> (&c) != nullptr || dynamic_cast<const juce::TextEditor*> (&c) != nullptr;
    }

    /** The viewed component's holder inside a viewport: its child may be larger (it scrolls). */
    static bool isViewportHolder (const juce::Component& c)
    {
        auto* vp = dynamic_cast<const juce::Viewport*> (c.getParentComponent());
        return vp != nullptr && vp->getViewedComponent() != nullptr && vp->getViewedComponent()->getParentComponent() == &c;
    }

    void add (const juce::String& path, const juce::String& what) { problems.push_back (path + ": " + what); }

    void checkText (juce::Component& c, const juce::String& path)
    {
        if (dynamic_cast<VelqLookAndFeel*> (&c.getLookAndFeel()) == nullptr)
            return;
        const int w = c.getWidth(), h = c.getHeight();
        if (auto* label = dynamic_cast<juce::Label*> (&c))
        {
            if (label->isBeingEdited())
                return;
            if (! textFits (label->getText(), label->getFont(), { 2, 0, w - 4, h }, label->getJustificationType(),
                            VelqLookAndFeel::labelLines (label->getFont(), h), label->getMinimumHorizontalScale()))
                add (path, "text does not fit in " + juce::String (w) + "x" + juce::String (h));
        }
        else if (auto* button = dynamic_cast<juce::TextButton*> (&c))
        {
            const auto font = c.getLookAndFeel().getTextButtonFont (*button, h);
            const auto area = VelqLookAndFeel::buttonTextArea (font, button->getButtonText(), w, h);
            if (! textFits (button->getButtonText(), font, area, juce::Justification::centred, 1, 0.0f))
                add (path, "text does not fit in " + juce::String (w) + "x" + juce::String (h));
        }
        else if (auto* box = dynamic_cast<juce::ComboBox*> (&c))
        {
            // The text shown while nothing is chosen is painted over the box's (empty) label.
            if (box->getSelectedId() != 0 || box->getNumChildComponents() == 0)
                return;
            if (auto* label = dynamic_cast<juce::Label*> (box->getChildComponent (0)))
            {
                const auto font = label->getLookAndFeel().getLabelFont (*label);
                const auto area = label->getBorderSize().subtractedFrom (label->getBounds());
                if (! textFits (box->getTextWhenNothingSelected(), font, area, label->getJustificationType(),
                                std::max (1, (int) ((float) area.getHeight() / font.getHeight())),
                                label->getMinimumHorizontalScale()))
                    add (path, "text shown with nothing chosen does not fit in " + juce::String (w) + "x" + juce::String (h));
            }
        }
        else if (auto* toggle = dynamic_cast<juce::ToggleButton*> (&c))
        {
            const float t = juce::jlimit (24.0f, 32.0f, std::min ((float) h, 30.0f));
            const int textX = (int) (1.62f * t) + 12;
            if (! textFits (toggle->getButtonText(), juce::Font (15.0f), { textX, 0, w - textX, h },
                            juce::Justification::centredLeft, 2, 0.0f))
                add (path, "text does not fit in " + juce::String (w) + "x" + juce::String (h));
        }
    }

    static juce::String pathOf (juce::Component& c, juce::Component& root)
    {
        juce::String path = describe (c);
        for (auto* p = c.getParentComponent(); p != nullptr && &c != &root; p = p->getParentComponent())
        {
            path = describe (*p) + " > " + path;
            if (p == &root)
                break;
        }
        return path;
    }

    static bool isDrawnControl (const juce::Component& c)
    {
        return dynamic_cast<const juce::Button*> (&c) != nullptr || dynamic_cast<const juce::ComboBox*> (&c) != nullptr
            || dynamic_cast<const juce::Slider*> (&c) != nullptr || dynamic_cast<const juce::TextEditor*> (&c) != nullptr;
    }

    static bool endsInEllipsis (PaintRecorder& rec, const PaintRecorder::Text& text)
    {
        const auto n = text.glyphs.size();
        return n > 3 && rec.textOf (text).endsWith ("...") && text.glyphs[n - 1] == text.glyphs[n - 2]
            && text.glyphs[n - 2] == text.glyphs[n - 3];
    }

    /** Ink of two glyphs meeting by more than anti-aliasing would. */
    static bool inkMeets (juce::Rectangle<float> a, juce::Rectangle<float> b)
    {
        const auto common = a.getIntersection (b);
        return common.getWidth() > 0.5f && common.getHeight() > 0.5f;
    }

    static bool markCovers (const PaintRecorder::Mark& mark, juce::Rectangle<float> ink)
    {
        if (! inkMeets (mark.box, ink))
            return false;
        if (! mark.isPath)
            return true;
        juce::EdgeTable coverage (ink.reduced (0.5f).getSmallestIntegerContainer(), mark.path, mark.transform);
        return ! coverage.isEmpty();
    }

    /** Paints the tree and lists every painted text that another text runs into, that lies on a
        control (not one it belongs to), or that a later mark of another component (not one it
        sits in) covers. */
    void checkPaintedTexts (juce::Component& root)
    {
        PaintRecorder rec;
        rec.paintTree (root);
        auto& texts = rec.texts;
        const auto& glyphs = rec.glyphs;
        const auto where = [&] (const PaintRecorder::Text& t)
        {
            return "painted text \"" + rec.textOf (t).substring (0, 40) + "\" " + t.ink.toNearestInt().toString();
        };
        const auto owner = [&] (int index) -> juce::Component& { return *rec.owners[(size_t) index]; };
        const auto encloses = [&] (int outer, int inner) { return outer == inner || owner (outer).isParentOf (&owner (inner)); };

        std::vector<size_t> order (glyphs.size());
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        std::sort (order.begin(), order.end(), [&] (size_t a, size_t b) { return glyphs[a].ink.getX() < glyphs[b].ink.getX(); });
        std::set<std::pair<int, int>> meeting;
        for (size_t i = 0; i < order.size(); ++i)
        {
            const auto& a = glyphs[order[i]];
            for (size_t j = i + 1; j < order.size() && glyphs[order[j]].ink.getX() < a.ink.getRight(); ++j)
            {
                const auto& b = glyphs[order[j]];
                if (a.text != b.text && inkMeets (a.ink, b.ink))
                    meeting.emplace (std::min (a.text, b.text), std::max (a.text, b.text));
            }
        }
        for (const auto& [a, b] : meeting)
            add (pathOf (owner (texts[(size_t) a].owner), root),
                 where (texts[(size_t) a]) + " runs into " + where (texts[(size_t) b]) + " of "
                     + pathOf (owner (texts[(size_t) b].owner), root));

        const auto anyGlyph = [&] (size_t text, auto&& test)
        {
            return std::any_of (texts[text].inks.begin(), texts[text].inks.end(), test);
        };

        for (const auto& text : texts)
        {
            auto& by = owner (text.owner);
            if (text.cut != PaintRecorder::Text::Cut::none)
                add (pathOf (by, root), where (text) + (text.cut == PaintRecorder::Text::Cut::byEdge ? " cut by its component's edge "
                                                                                                     : " cut by its paint's clip ")
                                            + by.getLocalBounds().toString());
            // A paint's text shortened to fit its box ends in the framework's three dots (a
            // label's, a button's and a box's own texts are checked whole above).
            else if (! isControl (by) && dynamic_cast<juce::Label*> (&by) == nullptr && endsInEllipsis (rec, text))
                add (pathOf (by, root), where (text) + " shortened to fit its box");
        }

        for (size_t t = 0; t < texts.size(); ++t)
        {
            const auto& text = texts[t];
            std::set<int> covering, underneath;
            for (size_t m = text.firstMark; m < rec.marks.size(); ++m)
            {
                const auto& mark = rec.marks[m];
                // A translucent mark (a grid line, a tint) leaves the text readable.
                if (mark.alpha < 0.5f || covering.count (mark.owner) > 0 || encloses (mark.owner, text.owner)
                    || ! inkMeets (mark.box, text.ink))
                    continue;
                if (anyGlyph (t, [&] (juce::Rectangle<float> ink) { return markCovers (mark, ink); }))
                    covering.insert (mark.owner);
            }
            // Under a control or drawn over it (a parent's paintOverChildren), a text on a
            // control makes both hard to read.
            for (size_t k = 0; k < rec.owners.size(); ++k)
            {
                const int c = (int) k;
                if (covering.count (c) > 0 || encloses (c, text.owner) || ! isDrawnControl (owner (c)))
                    continue;
                const auto area = rec.ownerAreas[k].toFloat();
                if (anyGlyph (t, [&] (juce::Rectangle<float> ink) { return inkMeets (area, ink); }))
                    underneath.insert (c);
            }
            for (const int c : covering)
                add (pathOf (owner (text.owner), root), where (text) + " lies under " + pathOf (owner (c), root));
            for (const int c : underneath)
                add (pathOf (owner (text.owner), root), where (text) + " lies on " + pathOf (owner (c), root));
        }
    }

    void visit (juce::Component& parent, const juce::String& path)
    {
        // A table's columns are laid side by side in its view; one past the view's width is cut
        // (under the scroll bar, or off the view).
        if (auto* table = dynamic_cast<juce::TableListBox*> (&parent))
        {
            const auto& header = table->getHeader();
            const int shown = table->getVisibleContentWidth();
            if (header.getTotalWidth() > shown)
                for (int i = 0; i < header.getNumColumns (true); ++i)
                {
                    const auto column = header.getColumnPosition (i);
                    if (column.getRight() > shown)
                        add (path, "table column \"" + header.getColumnName (header.getColumnIdOfIndex (i, true))
                                       + "\" " + column.toString() + " cut at the view's width " + juce::String (shown));
                }
        }

        if (auto* vp = dynamic_cast<juce::Viewport*> (&parent))
            if (auto* viewed = vp->getViewedComponent())
            {
                if (viewed->getHeight() > vp->getMaximumVisibleHeight() && ! vp->isVerticalScrollBarShown())
                    add (path, "content taller than the view, no vertical scroll bar");
                if (viewed->getWidth() > vp->getMaximumVisibleWidth() && ! vp->isHorizontalScrollBarShown())
                    add (path, "content wider than the view, no horizontal scroll bar");
            }

        const bool clipsChildren = ! isViewportHolder (parent);
        std::vector<juce::Component*> shown;
        for (auto* child : parent.getChildren())
        {
            if (! child->isVisible())
                continue;
            const auto childPath = path + " > " + describe (*child);
            if (child->getBounds().isEmpty())
            {
                if (isControl (*child) && ! parent.getLocalBounds().isEmpty())
                    add (childPath, "shown with no room");
                continue;
            }
            if (clipsChildren && ! parent.getLocalBounds().contains (child->getBounds()))
                add (childPath, "outside its parent " + parent.getLocalBounds().toString() + " at " + child->getBounds().toString());
            shown.push_back (child);
            checkText (*child, childPath);
            // A list box places its rows itself, scrolled; its header is checked, its rows are not.
            if (dynamic_cast<juce::ListBox*> (&parent) != nullptr && dynamic_cast<juce::Viewport*> (child) != nullptr)
                continue;
            visit (*child, childPath);
        }

        for (size_t i = 0; i < shown.size(); ++i)
            for (size_t j = i + 1; j < shown.size(); ++j)
            {
                auto* a = shown[i];
                auto* b = shown[j];
                if (! a->getBounds().intersects (b->getBounds()))
                    continue;
                // A later sibling is drawn over a control (another control or a chart); a control
                // may lie over a chart or a frame drawn before it.
                if (isControl (*a))
                    add (path, describe (*a) + " " + a->getBounds().toString() + " overlapped by " + describe (*b) + " "
                                   + b->getBounds().toString());
            }
    }
};
} // namespace velq::test

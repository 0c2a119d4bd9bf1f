/*
 * Drives an EQ31Display through its own mouse handlers and setGains, then checks the gains it
 * stores, the band and gain pairs it hands to onChange, and the pixels render paints. The Editor
 * fixture sizes a 31-band display at 930 x 240, records each onChange call in order, and restates
 * the display's column and row formulas so expected positions are worked out apart from the
 * display. Pixel checks measure against the plot colour with tinted, so antialiased ring and text
 * edges still count.
 */
#include <gtest/gtest.h>

#include "core/charts/EQ31Display.h"
#include "tests/core/charts/ChartTestUtils.h"

using namespace ChartTest;

namespace
{
// Plot background: every tinted and near check in this file measures colours against it.
const juce::Colour plotFill { 0xff121214 };
// Colour of the band rings.
const juce::Colour accent { 0xff0a84ff };

// The live EQ's editor: 31 bands, +/-12 dB, at 930 x 240.
constexpr int W = 930, H = 240;

struct Editor
{
    // The display takes the band count and the gain limit in dB; the limit sets both the clamp and
    // the drag scale.
    explicit Editor (float limit = 12.0f) : eq (31, limit)
    {
        eq.setSize (W, H);
        // The lambda captures this, so an Editor must stay where it was built; a copy would still
        // report into the original's vector.
        eq.onChange = [this] (int band, float gain) { reports.push_back ({ band, gain }); };
    }

    // Columns fill the width less 52 px on each side, 826 / 31 = 26.65 px each, centred at the
    // half: band 0 at 65.3, band 30 at 864.7.
    float bandX (int band) const { return 52.0f + ((float) band + 0.5f) * (float) (W - 104) / 31.0f; }
    // Rows keep 12 px above and below: the limit sits at row 12, minus the limit at 228, 0 dB at
    // 120; with a 12 dB limit, +6 dB lands at 12 + 6 / 24 * 216 = 66.
    float gainY (float gain) const { return 12.0f + (eq.getMaxDb() - gain) / (2.0f * eq.getMaxDb()) * (float) (H - 24); }

    // One press in the band's column and a single drag measured from that press, so each call
    // yields exactly one report.
    void drag (int band, float fromY, float toY)
    {
        const juce::Point<float> press { bandX (band), fromY };
        eq.mouseDown (mouseAt (eq, press));
        eq.mouseDrag (mouseEvent (eq, { press.x, toY }, press));
    }

    EQ31Display eq;
    std::vector<std::pair<int, float>> reports;
};
} // namespace

TEST (EQ31Display, GeometryFollowsTheBandColumns)
{
    Editor e;
    for (int band : { 0, 7, 30 })
    {
        // bandAtX takes the truncated centre back to the same band, since truncation stays within
        // a 26.65 px column.
        EXPECT_FLOAT_EQ (e.eq.xForBand (band), e.bandX (band));
        EXPECT_EQ (e.eq.bandAtX ((int) e.bandX (band)), band);
    }
    // yForGain agrees with gainY at both limits and at 0 dB.
    EXPECT_FLOAT_EQ (e.eq.yForGain (12.0f), 12.0f);
    EXPECT_FLOAT_EQ (e.eq.yForGain (-12.0f), (float) H - 12.0f);
    EXPECT_FLOAT_EQ (e.eq.yForGain (0.0f), (float) H / 2.0f);

    // Presses beyond the columns pick the end bands.
    for (const auto& [x, band] : { std::pair { 0, 0 }, std::pair { 51, 0 }, std::pair { W - 10, 30 }, std::pair { W + 500, 30 } })
    {
        // Each press lies left of the columns (0 and 51, before 52) or right of them (past 878); a
        // 60 px drag up then makes a report naming the band picked.
        e.eq.mouseDown (mouseAt (e.eq, { (float) x, 100 }));
        e.eq.mouseDrag (mouseEvent (e.eq, { (float) x, 100 - (float) H / 4 }, { (float) x, 100 }));
        ASSERT_FALSE (e.reports.empty());
        EXPECT_EQ (e.reports.back().first, band) << x;
    }
}

TEST (EQ31Display, DragSetsGainByHeightAndStaysWithinTheLimit)
{
    // The drag scale comes from the whole height, not the plot's 216 rows: 240 px for 24 dB, 10 px
    // per dB, counted from the press. So -60 px gives +6 dB, +30 px gives -3 dB, and -480 px would
    // give +24 dB, clamped to 12.
    struct Case { float dy; float expected; };
    // Dragging over the full height spans twice the limit.
    const Case cases[] = { { -(float) H, 12.0f }, { -2.0f * H, 12.0f }, { (float) H / 2, -12.0f },
                           { -(float) H / 4, 6.0f }, { (float) H / 8, -3.0f } };

    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.dy);
        Editor e;
        // Band 9, pressed at row 120, starting from 0 dB.
        e.drag (9, 120, 120 + k.dy);
        ASSERT_EQ (e.reports.size(), 1u);
        EXPECT_EQ (e.reports[0].first, 9);
        EXPECT_FLOAT_EQ (e.reports[0].second, k.expected);
        // What was reported is also what the display stores.
        EXPECT_FLOAT_EQ (e.eq.gains[9], k.expected);
    }

    // The band stays the one picked at the press, wherever the pointer goes.
    Editor e;
    const juce::Point<float> press { e.bandX (4), 120 };
    e.eq.mouseDown (mouseAt (e.eq, press));
    EXPECT_TRUE (e.reports.empty()); // a press alone reports nothing
    // The pointer ends in band 20's column, 60 px above the press: 6 dB goes to band 4.
    e.eq.mouseDrag (mouseEvent (e.eq, { e.bandX (20), 60 }, press));
    EXPECT_EQ (e.reports.back(), (std::pair<int, float> { 4, 6.0f }));
    EXPECT_EQ (e.eq.gains[20], 0.0f);
}

TEST (EQ31Display, DraggedBandIsDrawnAtItsNewGain)
{
    Editor e;
    e.drag (12, 120, 120 - (float) H); // to +12 dB
    const auto img = render (e.eq);

    // A 240 px drag reaches the limit, so the ring centre sits on the top row, 12.
    const auto x = e.bandX (12), y = e.gainY (12.0f);
    ASSERT_FLOAT_EQ (y, 12.0f);
    // A ring: accent 4 px from the centre, the plot colour at the centre.
    EXPECT_TRUE (tinted (img.getPixelAt ((int) (x + 4.0f), (int) y), accent, plotFill, 0.6f));
    EXPECT_TRUE (tinted (img.getPixelAt ((int) x, (int) (y + 4.0f)), accent, plotFill, 0.6f));
    EXPECT_TRUE (near (img.getPixelAt ((int) x, (int) y), plotFill, 6));

    // Its neighbours stay on the 0 dB line.
    const auto zeroY = e.gainY (0.0f);
    // Band 2 was never touched, so its ring is still found on the 0 dB row.
    EXPECT_TRUE (tinted (img.getPixelAt ((int) (e.bandX (2) + 4.0f), (int) zeroY), accent, plotFill, 0.6f));
}

TEST (EQ31Display, WheelAndDoubleClick)
{
    Editor e;
    const juce::Point<float> at { e.bandX (3), 50 };

    // Each unit of wheel delta moves the band under the pointer by 0.5 dB.
    e.eq.mouseWheelMove (mouseAt (e.eq, at), wheel (1.0f));
    EXPECT_FLOAT_EQ (e.eq.gains[3], 0.5f);

    auto gains = std::vector<float> (31, 0.0f);
    gains[3] = 11.8f;
    // setGains replaces the whole vector, putting band 3 near the limit without a drag.
    e.eq.setGains (gains);
    // 11.8 + 0.5 passes 12 and is clamped to it; then -3 units take 1.5 dB off, leaving 10.5.
    e.eq.mouseWheelMove (mouseAt (e.eq, at), wheel (1.0f));
    EXPECT_FLOAT_EQ (e.eq.gains[3], 12.0f);
    e.eq.mouseWheelMove (mouseAt (e.eq, at), wheel (-3.0f));
    EXPECT_FLOAT_EQ (e.eq.gains[3], 10.5f);

    gains[3] = 6.0f;
    e.eq.setGains (gains);
    // The wheel steps above reported; the list is emptied so only the double click's report
    // remains.
    e.reports.clear();
    e.eq.mouseDoubleClick (mouseAt (e.eq, at));
    EXPECT_EQ (e.reports, (std::vector<std::pair<int, float>> { { 3, 0.0f } }));
    EXPECT_EQ (e.eq.gains[3], 0.0f);
}

TEST (EQ31Display, OwnerGainsAreNotReported)
{
    Editor e;
    e.eq.setGains (std::vector<float> (30, 5.0f)); // wrong size: ignored
    EXPECT_EQ (e.eq.gains, std::vector<float> (31, 0.0f));

    e.eq.setGains (std::vector<float> (31, 20.0f)); // stored unlimited
    EXPECT_EQ (e.eq.gains, std::vector<float> (31, 20.0f));

    // Drawn beyond the top row: no ring where +12 dB would put it.
    const auto img = render (e.eq);
    // A 20 dB gain sits 8 dB, 72 px, above row 12, off the component, so no ring shows on the +12
    // dB row.
    EXPECT_FALSE (tinted (img.getPixelAt ((int) (e.bandX (10) + 4.0f), 12), accent, plotFill, 0.6f));

    // resetGains zeroes every band; like setGains it never calls onChange.
    e.eq.resetGains();
    EXPECT_EQ (e.eq.gains, std::vector<float> (31, 0.0f));
    EXPECT_TRUE (e.reports.empty());
}

TEST (EQ31Display, Labels)
{
    struct GridCase { float limit; std::vector<juce::String> texts; };
    for (const auto& k : { GridCase { 15, { "-7dB", "-15dB", "7dB", "15dB" } },
                           GridCase { 12, { "-6dB", "-12dB", "6dB", "12dB" } } })
    {
        // Half the limit: 15 / 2 = 7.5 is labelled 7 and -7.5 is labelled -7.
        const float at[] = { -k.limit / 2, -k.limit, k.limit / 2, k.limit };
        for (size_t i = 0; i < 4; ++i)
            EXPECT_EQ (EQ31Display::gridLabel (at[i]), k.texts[i]);
    }

    struct BandCase { float hz; const char* text; };
    // Below 1 kHz whole hertz (31.5 shows as 31); from 1 kHz to below 10 kHz one decimal (1250
    // shows as 1.3k); from 10 kHz a decimal only when there is one (12.5k beside 10k).
    const BandCase bands[] = { { 20, "20" }, { 31.5f, "31" }, { 630, "630" }, { 1000, "1.0k" }, { 1250, "1.3k" },
                               { 3150, "3.2k" }, { 6300, "6.3k" }, { 10000, "10k" }, { 12500, "12.5k" },
                               { 16000, "16k" }, { 20000, "20k" } };
    for (const auto& b : bands)
        EXPECT_EQ (EQ31Display::bandLabel (b.hz), b.text) << b.hz;

    // Gains keep one decimal: -0.25 shows as -0.3.
    EXPECT_EQ (EQ31Display::gainLabel (-0.25f), "-0.3");
    EXPECT_EQ (EQ31Display::gainLabel (6.0f), "6.0");
}

TEST (EQ31Display, GainLabelsShowOnlyBeyondATenthOfADecibel)
{
    struct Case { float gain; bool shown; juce::Colour colour; };
    const Case cases[] = { { 0.05f, false, {} }, { -0.25f, true, juce::Colour (0xffff453a) },
                           { 4.0f, true, juce::Colour (0xff30d158) } };

    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.gain);
        Editor e;
        auto gains = std::vector<float> (31, 0.0f);
        // Only the middle band, 15, is set.
        gains[15] = k.gain;
        e.eq.setGains (gains);
        const auto img = render (e.eq);

        // The label box (x - 16, y - 18, 32, 14) above the point.
        const int x = (int) e.bandX (15), y = (int) e.gainY (k.gain);
        int hits = 0;
        // Rows y - 18 to y - 5 across 32 columns. When a label should show, only its expected
        // colour counts, so text in the other colour fails; when none should, any pixel of either
        // colour does.
        for (int py = y - 18; py < y - 4; ++py)
            for (int px = x - 16; px < x + 16; ++px)
                for (const auto c : { juce::Colour (0xffff453a), juce::Colour (0xff30d158) })
                    if (tinted (img.getPixelAt (px, py), c, plotFill, 0.5f)
                        && (k.shown ? c == k.colour : true))
                        ++hits;
        if (k.shown)
            EXPECT_GT (hits, 3);
        else
            EXPECT_EQ (hits, 0);
    }
}

TEST (EQ31Display, TooSmallToHoldBandsDrawsOnlyTheBackground)
{
    EQ31Display eq (31, 12);
    // 20 px is less than the 24 px of row margins and 100 px less than the 104 px of column
    // margins, so no band is drawn.
    eq.setSize (100, 20);
    const auto img = render (eq);
    EXPECT_TRUE (near (img.getPixelAt (50, 10), plotFill, 0));

    // A 10 px drag up on a 20 px display spans 10 / 20 of 24 dB, 12 dB, and the press picks band
    // 0.
    eq.mouseDown (mouseAt (eq, { 50, 10 }));
    eq.mouseDrag (mouseEvent (eq, { 50, 0 }, { 50, 10 }));
    EXPECT_EQ (eq.gains[0], 12.0f);

    // With no bands, painting and every handler must run through and leave the gains empty.
    EQ31Display none (0, 12);
    none.setSize (400, 200);
    render (none);
    none.mouseDown (mouseAt (none, { 200, 100 }));
    none.mouseDrag (mouseEvent (none, { 200, 0 }, { 200, 100 }));
    none.mouseWheelMove (mouseAt (none, { 200, 100 }), wheel (1.0f));
    none.mouseDoubleClick (mouseAt (none, { 200, 100 }));
    EXPECT_TRUE (none.gains.empty());
}

TEST (EQ31Display, ManyBandsDrawSmallerRingsAndNoGainLabels)
{
    // 100 bands over 1096 px of columns, about 11 px each.
    EQ31Display eq (100, 12);
    eq.setSize (1200, 240);
    eq.setGains (std::vector<float> (100, 6.0f));
    const auto img = render (eq);

    const auto x = eq.xForBand (50), y = eq.yForGain (6.0f);
    // Radius 3.5: accent 3 px from the centre, nothing of the ring 5 px out.
    EXPECT_TRUE (tinted (img.getPixelAt ((int) x, (int) (y + 3.0f)), accent, plotFill, 0.5f));
    // 5.5 px out lies beyond the 3.5 px ring.
    EXPECT_FALSE (tinted (img.getPixelAt ((int) x, (int) (y + 5.5f)), accent, plotFill, 0.5f));

    // At 6 dB a 31-band display would show a boost label; with 100 bands no pixel of that colour
    // appears anywhere.
    for (int py = 0; py < img.getHeight(); ++py)
        for (int px = 0; px < img.getWidth(); ++px)
            ASSERT_FALSE (tinted (img.getPixelAt (px, py), juce::Colour (0xff30d158), plotFill, 0.5f)) << px << "," << py;
}

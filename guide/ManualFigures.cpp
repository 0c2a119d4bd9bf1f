/*
 * Draws eight numbered instructional figures onto a juce::Graphics. It also gives each figure a
 * height for a given width and a caption, both chosen by the figure index 0 to 7. drawManualFigure
 * picks the painter by index. Each painter first draws the shared rounded frame, then places
 * boxes, arrows, labels or plots. Several painters take their geometry from a matching ...Layout
 * function and repeat its inner margin through Inner, so both must keep the same margin. The
 * before/after and crossover figures share ResponsePlot, which maps frequency to a log axis and dB
 * to a clamped linear axis.
 */
#include "guide/ManualFigures.h"

#include <algorithm>
#include <cmath>

namespace
{
// Colours are packed 0xAARRGGBB values, the form juce::Colour(uint32) reads, so the top byte is
// alpha.
constexpr juce::uint32 frameFill = 0xff121214, frameLine = 0xb238383a;
constexpr juce::uint32 blue = 0xff0a84ff, green = 0xff30d158, orange = 0xffff9f0a, red = 0xffff453a;
constexpr juce::uint32 greyText = 0xff9a9aa2, dimText = 0xff6e6e76;
constexpr juce::uint32 carBody = 0xff2c2c2e, carLine = 0xff38383a, seatFill = 0xff1c1c1e;

// The labels hold non-ASCII text, so they are decoded explicitly as UTF-8 rather than handed over
// as plain char pointers.
juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }
juce::Colour colourOf (juce::uint32 argb) { return juce::Colour (argb); }
// Keeps the RGB bytes and replaces only the alpha byte; e.g. withAlpha(0xff0a84ff, 0x29) gives
// 0x290a84ff, a faint fill of the same hue.
juce::Colour withAlpha (juce::uint32 argb, juce::uint8 alpha) { return juce::Colour ((argb & 0x00ffffffu) | ((juce::uint32) alpha << 24)); }
juce::Font bold (float h)    { return juce::Font (h, juce::Font::bold); }
juce::Font regular (float h) { return juce::Font (h, juce::Font::plain); }
int toInt (float v)   { return (int) v; }               // truncation toward zero
// Unlike toInt, this rounds to nearest: 2.6 becomes 3 here but 2 through toInt.
int roundPx (float v) { return juce::roundToInt (v); }

/** The inner area of a painter with margin m (sizes clamped at 0). */
struct Inner
{
    // X/Y/W/H keep the outer rectangle, x0/y0 move in by m, and iw/ih shrink by 2m. E.g. a width
    // of 100 with m=16 gives iw=68, while a width of 20 gives 0. x0 and y0 are not clamped, so on
    // a tiny area they can lie past the far edge.
    Inner (juce::Rectangle<int> a, int m)
        : X ((float) a.getX()), Y ((float) a.getY()), W ((float) a.getWidth()), H ((float) a.getHeight()),
          x0 (X + (float) m), y0 (Y + (float) m),
          iw (std::max (W - 2.0f * (float) m, 0.0f)), ih (std::max (H - 2.0f * (float) m, 0.0f)) {}
    float X, Y, W, H, x0, y0, iw, ih;
};

// Moves in by half a pixel and shrinks by one so that a 1px stroke centred on the edge stays
// inside the filled shape; (0,0,10,10) becomes (0.5,0.5,9,9).
juce::Rectangle<float> insetHalf (juce::Rectangle<float> r)
{
    return { r.getX() + 0.5f, r.getY() + 0.5f, std::max (r.getWidth() - 1.0f, 0.0f), std::max (r.getHeight() - 1.0f, 0.0f) };
}

// The final true lets JUCE end over-long text with an ellipsis instead of spilling outside r.
void plainText (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> r, juce::Justification j)
{
    g.drawText (text, r, j, true);
}

// Wraps the text into at most `lines` lines inside r, shrinking it as JUCE's fitted-text drawing
// allows.
void fittedText (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> r, juce::Justification j, int lines)
{
    g.drawFittedText (text, r, j, lines, 0.0f);
}

juce::Rectangle<int> intRect (float x, float y, float w, float h)
{
    // Truncates each value and turns negative sizes into 0; (10.9, 5.2, -3, 8.7) becomes (10, 5,
    // 0, 8).
    return { toInt (x), toInt (y), std::max (toInt (w), 0), std::max (toInt (h), 0) };
}

void fillCircle (juce::Graphics& g, juce::Point<float> centre, float diameter, juce::Colour c)
{
    g.setColour (c);
    // fillEllipse takes a top-left corner, so the centre is shifted back by half the diameter.
    g.fillEllipse (centre.x - diameter / 2, centre.y - diameter / 2, diameter, diameter);
}

void strokeCurve (juce::Graphics& g, const juce::Path& p, juce::Colour c, float thickness)
{
    g.setColour (c);
    // Curved joints keep the many short segments of sampled response curves smooth; butt ends stop
    // the line exactly at the first and last points.
    g.strokePath (p, juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
}

// Callers draw this last, so the border lies on top of the grid and curves.
void outlinePlot (juce::Graphics& g, const ResponsePlot& p)
{
    g.setColour (colourOf (0xcc38383a));
    g.drawRect (p.area, 1.0f);
}

juce::Rectangle<float> zeroClamped (float x, float y, float w, float h)
{
    // Like intRect but stays in float; only the size is clamped at 0, and the position is kept.
    return { x, y, std::max (w, 0.0f), std::max (h, 0.0f) };
}
} // namespace

//==============================================================================
const std::array<WorkOrderRow, 8> manualWorkOrder {{
    { "1", "Device",          "장치 · 샘플레이트" },
    { "2", "Reference Level", "출력 / 입력 기준" },
    { "3", "Channels",        "장착 스피커 선택" },
    { "4", "Crossover / EQ",  "HPF · LPF 설계" },
    { "5", "Time Alignment",  "거리 · 지연 보정" },
    { "6", "Level Match",     "채널 레벨 정렬" },
    { "7", "RTA / SPL",       "현재 응답 확인" },
    { "8", "Live EQ",         "최종 EQ 보정" },
}};

// drawMicPlacementFigure gives each note a 34px slot, and micPlacementLayout sizes the notes
// column as 34 times this count.
const std::array<const char*, 7> micPlacementNotes {{
    "· 마이크는 운전자 귀 높이, 머리가 있던 자리에 둡니다.",
    "· 마이크 끝은 천장을 향하게 두는 것이 기본입니다 (정면도 되지만 끝까지 같은 방향).",
    "· 삼각대나 헤드레스트 고정을 쓰고, 손으로 들지 않습니다.",
    "· 측정 중에는 사람이 차 안에 없어야 반사가 일정합니다.",
    "· 모든 측정이 끝날 때까지 한 자리에 둡니다 -- 지연과 레벨은 같은 자리에서 잰 값끼리만 비교됩니다.",
    "· 창문·에어컨·시동은 모두 끄고 측정합니다.",
    "※ 국내 차량(좌핸들) 기준 그림입니다 -- 운전석이 차량 왼쪽.",
}};

// The spans are contiguous from -60 to 0 dBFS, the same range InputLevelLayout::xOf maps across
// the bar, so together the zones fill the whole bar.
const std::array<InputLevelZone, 4> inputLevelZones {{
    { -60.0f, -30.0f, 0xffff453a, "너무 낮음" },
    { -30.0f, -10.0f, 0xff30d158, "권장 범위" },
    { -10.0f,  -3.0f, 0xffff9f0a, "높음" },
    {  -3.0f,   0.0f, 0xffff453a, "클리핑" },
}};

// Ten tick positions from 20 Hz to 20 kHz, the same range ResponsePlot::xF clamps to, so the first
// and last ticks fall on the plot edges.
const std::array<GridFrequency, 10> responseGridFrequencies {{
    { 20.0f, "20" }, { 50.0f, "50" }, { 100.0f, "100" }, { 200.0f, "200" }, { 500.0f, "500" },
    { 1000.0f, "1k" }, { 2000.0f, "2k" }, { 5000.0f, "5k" }, { 10000.0f, "10k" }, { 20000.0f, "20k" },
}};

//==============================================================================
int manualFigureHeight (int type, int width)
{
    // The width is clamped to 520..1100, so c runs from 52 to 110. E.g. width 700 gives c=70, so
    // type 0 is 220 and type 1 is 230. At width 900 or more both reach their caps of 230 and 250.
    // Type 2 grows as w/8+200 (520 gives 265, 799 gives 299) and then sits at 300.
    const int w = juce::jlimit (520, 1100, width);
    const int c = w / 10;
    switch (type)
    {
        case 0:  return c < 80 ? c + 150 : 230;
        case 1:  return c < 90 ? c + 160 : 250;
        case 2:  return w < 800 ? w / 8 + 200 : 300;
        case 3:  return 210;
        case 4:
        case 7:  return c < 90 ? c + 190 : 280;
        case 5:
        case 6:  return c < 90 ? c + 210 : 300;
        // Indexes outside 0..7 still get a height even though drawManualFigure draws nothing for
        // them.
        default: return 200;
    }
}

juce::String manualFigureCaption (int type)
{
    // Eight entries, indexed by the same figure numbers as drawManualFigure.
    static const char* const captions[] = {
        "그림 1. 측정 신호가 지나가는 경로 -- 이 고리 중 한 곳이라도 끊기면 측정이 되지 않습니다.",
        "그림 2. 권장 작업 순서 -- 앞 단계를 건너뛰면 뒤 단계의 값이 전부 다시 틀어집니다.",
        "그림 3. 측정 마이크 설치 위치와 지켜야 할 조건.",
        "그림 4. 마이크 입력 레벨 구간과 권장 목표값.",
        "그림 5. 같은 차량의 보정 전/후 주파수 응답 예시 (주황 점선 = 목표 곡선).",
        "그림 6. 크로스오버가 겹치는 방식 (예: 2.5 kHz, Linkwitz-Riley 24 dB/oct).",
        "그림 7. 좌우 거리 차이로 지연값을 계산하는 방법.",
        "유닛별 확인용 근접 측정: 유닛 정면 30 cm, 축 위.",
    };
    // Out-of-range indexes return an empty string instead of reading past the array.
    if (type < 0 || type > 7)
        return {};
    return utf8 (captions[type]);
}

void drawManualFigure (juce::Graphics& g, int type, int x, int y, int width, int height)
{
    const juce::Rectangle<int> area (x, y, width, height);
    // Unknown indexes fall through to default and paint nothing, not even the frame.
    switch (type)
    {
        case 0: drawSignalPathFigure (g, area); break;
        case 1: drawWorkOrderFigure (g, area); break;
        case 2: drawMicPlacementFigure (g, area); break;
        case 3: drawInputLevelFigure (g, area); break;
        case 4: drawBeforeAfterFigure (g, area); break;
        case 5: drawCrossoverFigure (g, area); break;
        case 6: drawDelayFigure (g, area); break;
        case 7: drawCloseMicFigure (g, area); break;
        default: break;
    }
}

//==============================================================================
void drawFigureFrame (juce::Graphics& g, juce::Rectangle<int> area)
{
    const auto r = area.toFloat();
    g.setColour (colourOf (frameFill));
    // The frame is filled first and its outline drawn after, half a pixel in, so the 1px line is
    // not clipped at the area edge.
    g.fillRoundedRectangle (r, 12.0f);
    g.setColour (colourOf (frameLine));
    g.drawRoundedRectangle (insetHalf (r), 12.0f, 1.0f);
}

void drawFigureBox (juce::Graphics& g, juce::Rectangle<float> box, const juce::String& title,
                    juce::uint32 argb, const juce::String& subtitle, float s)
{
    // The box gets a faint fill in its accent colour, made by swapping in alpha 0x29, and then a
    // full-strength outline.
    g.setColour (withAlpha (argb, 0x29));
    g.fillRoundedRectangle (box, 8.0f);
    g.setColour (colourOf (argb));
    g.drawRoundedRectangle (insetHalf (box), 8.0f, 1.4f);

    // The text area is inset 6px on each side and 4px top and bottom; e.g. a 46px-tall box leaves
    // 38px.
    const juce::Rectangle<int> t (roundPx (box.getX() + 6), roundPx (box.getY() + 4),
                                  std::max (roundPx (box.getWidth() - 12), 0), std::max (roundPx (box.getHeight() - 8), 0));
    // With a subtitle, the text height is split in half. The title is bottom-aligned in the top
    // half and the subtitle top-aligned in the bottom half, so the two lines hug the middle. With
    // a 38px text area, h1 is 19.
    if (subtitle.isNotEmpty())
    {
        const int h1 = t.getHeight() / 2;
        g.setColour (juce::Colours::white);
        g.setFont (bold (s));
        fittedText (g, title, { t.getX(), t.getY(), t.getWidth(), h1 }, juce::Justification::centredBottom, 1);
        g.setColour (colourOf (greyText));
        g.setFont (regular (s - 2));
        fittedText (g, subtitle, { t.getX(), t.getY() + h1, t.getWidth(), t.getHeight() - h1 }, juce::Justification::centredTop, 1);
    }
    else
    {
        g.setColour (juce::Colours::white);
        g.setFont (bold (s));
        // Without a subtitle, the title may wrap onto a second line across the whole text area.
        fittedText (g, title, t, juce::Justification::centred, 2);
    }
}

void drawFigureArrow (juce::Graphics& g, juce::Point<float> s, juce::Point<float> e, juce::uint32 argb, float thickness)
{
    g.setColour (colourOf (argb));
    g.drawLine ({ s, e }, thickness);
    // atan2(dx, -dy) measures the shaft direction clockwise from screen-up. corner(b) then gives
    // the point 8px from e in direction b, so corner(a) would lie 8px ahead of the tip. Swinging a
    // by plus and minus 2.576106 radians turns both barbs back toward the start. E.g. s=(0,0),
    // e=(10,0) gives a=π/2, pointing right. When s equals e, atan2(0,0) is 0 and the head points
    // up.
    const float a = std::atan2 (e.x - s.x, s.y - e.y);
    auto corner = [e] (float b) { return juce::Point<float> (e.x + 8.0f * std::sin (b), e.y - 8.0f * std::cos (b)); };
    juce::Path head;
    head.addTriangle (e, corner (a + 2.576106f), corner (a - 2.576106f));
    g.fillPath (head);
}

void drawFigureLabel (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& text,
                      juce::uint32 argb, juce::Justification j, float fontHeight)
{
    g.setColour (colourOf (argb));
    g.setFont (regular (fontHeight));
    // Labels are limited to two lines; the text shrinks to fit within that limit.
    fittedText (g, text, area, j, 2);
}

//==============================================================================
SignalPathLayout signalPathLayout (juce::Rectangle<int> area)
{
    const Inner a (area, 16);
    SignalPathLayout l;
    // Four upper boxes share the inner width after three 22px gaps (66px). E.g. iw=768 gives
    // bw=175.5. The lower row has three boxes and two gaps (44px).
    const float bw = std::max ((a.iw - 66.0f) / 4.0f, 0.0f);
    for (int k = 0; k < 4; ++k)
        l.upper[(size_t) k] = { a.x0 + (float) k * (bw + 22.0f), a.y0, bw, 46.0f };

    // The top 64px hold the upper row. The lower row is pushed toward the bottom: of the remaining
    // r, up to 68px are used, and the box starts 22px into that strip. E.g. ih=198 gives r=134,
    // used=68 and yb=y0+152, so the 46px box ends exactly at y0+198. When r is small the box runs
    // past the inner bottom.
    const float top = std::min (a.ih, 64.0f);
    const float r = a.ih - top;
    const float used = std::min (r, 68.0f);
    const float yb = a.y0 + top + r - used + std::min (used, 22.0f);
    const float bw2 = std::max ((a.iw - 44.0f) / 3.0f, 0.0f);
    for (int k = 0; k < 3; ++k)
        l.lower[(size_t) k] = { a.x0 + (float) k * (bw2 + 22.0f), yb, bw2, 46.0f };
    return l;
}

void drawSignalPathFigure (juce::Graphics& g, juce::Rectangle<int> area)
{
    drawFigureFrame (g, area);
    const Inner a (area, 16);
    const auto l = signalPathLayout (area);

    static const char* const upper[4][2] = {
        { "PC (Velq)", "테스트 신호 생성" }, { "오디오 인터페이스", "출력 (RCA/AUX)" },
        { "헤드유닛 / DSP", "볼륨 · 크로스오버" }, { "앰프 → 스피커", "차량 실내로 재생" } };
    // The first two upper boxes are blue and the last two orange.
    static const juce::uint32 upperColours[4] = { blue, blue, orange, orange };
    for (size_t k = 0; k < 4; ++k)
        drawFigureBox (g, l.upper[k], utf8 (upper[k][0]), upperColours[k], utf8 (upper[k][1]), 13.0f);
    // 23px is half the 46px box height, so the arrows meet the boxes at their vertical middle.
    const float ya = a.y0 + 23.0f;
    for (size_t k = 0; k < 3; ++k)
        drawFigureArrow (g, { l.upper[k].getRight() + 3.0f, ya }, { l.upper[k + 1].getX() - 3.0f, ya }, greyText, 2.0f);

    static const char* const lower[3][2] = {
        { "PC (Velq)", "분석 · 그래프 표시" }, { "인터페이스 입력", "게인 트림 · 팬텀" }, { "측정 마이크", "청취 위치에 설치" } };
    for (size_t k = 0; k < 3; ++k)
        drawFigureBox (g, l.lower[k], utf8 (lower[k][0]), green, utf8 (lower[k][1]), 13.0f);
    const float yb = l.lower[0].getY() + 23.0f;
    // The lower arrows run right to left, from the microphone box back toward the first box, the
    // opposite of the upper row.
    drawFigureArrow (g, { l.lower[2].getX() - 3.0f, yb }, { l.lower[1].getRight() + 3.0f, yb }, green, 2.0f);
    drawFigureArrow (g, { l.lower[1].getX() - 3.0f, yb }, { l.lower[0].getRight() + 3.0f, yb }, green, 2.0f);

    // The vertical link starts just under the last upper box (46px tall, so y0+48) and ends 2px
    // above the rightmost lower box.
    drawFigureArrow (g, { l.upper[3].getCentreX(), a.y0 + 48.0f }, { l.lower[2].getCentreX(), l.lower[2].getY() - 2.0f }, orange, 2.0f);
    // The label spans from the left edge of the third lower box to 16px short of the outer right
    // edge, right-aligned just below the upper row.
    drawFigureLabel (g, intRect (l.lower[2].getX(), a.y0 + 52.0f, a.X + a.W - l.lower[2].getX() - 16.0f, 18.0f),
                     utf8 ("실제 소리 (공기 전달)"), orange, juce::Justification::centredRight, 12.0f);
}

//==============================================================================
WorkOrderLayout workOrderLayout (juce::Rectangle<int> area)
{
    const Inner a (area, 16);
    WorkOrderLayout l;
    // Four columns with three 18px gaps (54px). The int cast happens before the division, so the
    // result is integer-divided: iw=668 gives 614/4 = 153. The height splits into two rows around
    // one 18px gap.
    const int bw = std::max ((int) (a.iw - 54.0f) / 4, 0);
    const int bh = std::max ((int) (a.ih - 18.0f) / 2, 0);
    for (int i = 0; i < 8; ++i)
        l.boxes[(size_t) i] = { (int) a.x0 + (i % 4) * (bw + 18), (int) a.y0 + (i / 4) * (bh + 18), bw, bh };
    // The return arrow uses outer X/Y, which are 16px outside the inner area. It starts at y0+bh+4
    // and ends at y0+bh+14, both inside the 18px gap between rows. It runs from 22px inside the
    // right edge to 22px inside the left edge.
    l.rowArrowStart = { a.X + a.W - 22.0f, a.Y + (float) bh + 20.0f };
    l.rowArrowEnd = { a.X + 22.0f, a.Y + (float) bh + 30.0f };
    return l;
}

void drawWorkOrderFigure (juce::Graphics& g, juce::Rectangle<int> area)
{
    drawFigureFrame (g, area);
    const auto l = workOrderLayout (area);
    for (size_t i = 0; i < 8; ++i)
    {
        const auto box = l.boxes[i].toFloat();
        // The first row is blue and the second green, matching the row split in workOrderLayout.
        const auto colour = i < 4 ? blue : green;
        drawFigureBox (g, box, manualWorkOrder[i].screen, colour, utf8 (manualWorkOrder[i].description), 13.5f);
        g.setColour (colourOf (colour));
        // A 20px badge sits 6px in from the box's top-left corner, and the step number is centred
        // in the same square.
        g.fillEllipse (box.getX() + 6, box.getY() + 6, 20, 20);
        g.setColour (colourOf (0xff000000));
        g.setFont (bold (11.5f));
        plainText (g, manualWorkOrder[i].number, { roundPx (box.getX() + 6), roundPx (box.getY() + 6), 20, 20 }, juce::Justification::centred);
        // Only columns 0 to 2 get a 14px arrow into the 18px gap; the last box of each row is left
        // to the return arrow.
        if (i % 4 < 3)
            drawFigureArrow (g, { box.getRight() + 2, box.getCentreY() }, { box.getRight() + 16, box.getCentreY() }, dimText, 1.6f);
    }
    drawFigureArrow (g, l.rowArrowStart, l.rowArrowEnd, dimText, 1.6f);
}

//==============================================================================
MicPlacementLayout micPlacementLayout (juce::Rectangle<int> area)
{
    const Inner a (area, 20);
    MicPlacementLayout l;
    // The car takes 70% of the inner width. 28px below it stay free for the side caption drawn at
    // y0+carH+14.
    const float carW = std::max (a.iw - 0.3f * a.iw, 0.0f);
    const float carH = std::max (a.ih - 28.0f, 0.0f);
    l.car = { a.x0, a.y0, carW, carH };
    // These fractions match the first seat in drawMicPlacementFigure, so the microphone lands on
    // that drawn seat. It is centred horizontally and 35% of the way down.
    l.driverSeat = { a.x0 + 0.4f * carW, a.y0 + 0.54f * carH, 0.16f * carW, 0.3f * carH };
    l.microphone = { l.driverSeat.getCentreX(), l.driverSeat.getY() + 0.35f * l.driverSeat.getHeight() };
    // The notes column starts 20px right of the car and fills the rest of the width. Its height is
    // fixed at 34px per note (238 for seven) and ignores the area height.
    l.notesColumn = { roundPx (a.x0 + carW + 20.0f), roundPx (a.y0) + 4,
                      roundPx (std::max (a.iw - carW - 20.0f, 0.0f)), 34 * (int) micPlacementNotes.size() };
    return l;
}

void drawMicPlacementFigure (juce::Graphics& g, juce::Rectangle<int> area)
{
    drawFigureFrame (g, area);
    const Inner a (area, 20);
    const auto l = micPlacementLayout (area);
    const float carW = l.car.getWidth(), carH = l.car.getHeight();

    g.setColour (colourOf (carBody));
    g.fillRoundedRectangle (l.car, 26.0f);
    g.setColour (colourOf (carLine));
    g.drawRoundedRectangle (insetHalf (l.car), 26.0f, 1.4f);
    g.setColour (colourOf (0xcc38383a));
    // A 1.2px vertical line at 30% of the car width, stopping 8px short of the top and bottom.
    g.drawLine (a.x0 + 0.3f * carW, a.y0 + 8, a.x0 + 0.3f * carW, a.y0 + carH - 8, 1.2f);

    g.setColour (colourOf (dimText));
    g.setFont (bold (11.0f));
    plainText (g, utf8 ("← 차량 앞"), { toInt (a.x0) + 8, toInt (a.y0 + carH / 2) - 8, 80, 16 }, juce::Justification::centredLeft);
    plainText (g, utf8 ("차량 좌측 (운전석 쪽)"), { toInt (a.x0), toInt (a.y0 + carH) + 14, toInt (carW), 14 }, juce::Justification::centred);

    struct Seat { float fx, fy; const char* label; };
    // All seats share the 0.16×0.3 size. fy values of 0.54 and 0.16 give two rows, and fx values
    // of 0.4 and 0.66 give two columns.
    const Seat seats[] = { { 0.4f, 0.54f, "운전석" }, { 0.4f, 0.16f, "조수석" }, { 0.66f, 0.54f, "뒷좌석 L" }, { 0.66f, 0.16f, "뒷좌석 R" } };
    for (const auto& s : seats)
    {
        const juce::Rectangle<float> seat (a.x0 + s.fx * carW, a.y0 + s.fy * carH, 0.16f * carW, 0.3f * carH);
        g.setColour (colourOf (seatFill));
        g.fillRoundedRectangle (seat, 8.0f);
        g.setColour (colourOf (carLine));
        g.drawRoundedRectangle (insetHalf (seat), 8.0f, 1.0f);
        g.setColour (colourOf (greyText));
        g.setFont (regular (12.0f));
        fittedText (g, utf8 (s.label), { roundPx (seat.getX() + 4), roundPx (seat.getY() + 4),
                                         std::max (roundPx (seat.getWidth() - 8), 0), std::max (roundPx (seat.getHeight() - 8), 0) },
                    juce::Justification::centredBottom, 1);
    }

    struct Mark { float fx; float py; const char* label; };
    // The first two marks are labelled, near the bottom and top edges at 34% of the width. The
    // last two sit on the edges at 46% and have no label; the nullptr check below skips their
    // text.
    const Mark marks[] = { { 0.34f, a.y0 + carH - 6, "트위터 L" }, { 0.34f, a.y0 + 6, "트위터 R" },
                           { 0.46f, a.y0 + 2, nullptr }, { 0.46f, a.y0 + carH - 2, nullptr } };
    for (const auto& m : marks)
    {
        const juce::Point<float> p (a.x0 + m.fx * carW, m.py);
        fillCircle (g, p, 12.0f, colourOf (orange));
        if (m.label != nullptr)
        {
            g.setColour (colourOf (greyText));
            g.setFont (regular (10.0f));
            plainText (g, utf8 (m.label), { toInt (p.x) - 40, toInt (p.y) + 8, 80, 14 }, juce::Justification::centred);
        }
    }

    const auto mic = l.microphone;
    // A 40px translucent halo is drawn first, then the 14px solid dot on top. The label sits 40px
    // above the centre, clear of the halo.
    fillCircle (g, mic, 40.0f, colourOf (0x400a84ff));
    fillCircle (g, mic, 14.0f, colourOf (blue));
    g.setColour (colourOf (blue));
    g.setFont (bold (12.0f));
    plainText (g, utf8 ("측정 마이크"), { toInt (mic.x) - 60, toInt (mic.y) - 40, 120, 16 }, juce::Justification::centred);

    g.setColour (colourOf (greyText));
    g.setFont (regular (12.0f));
    // Each note gets its own 34px slot with up to two wrapped lines, matching the column height
    // set in the layout.
    for (size_t i = 0; i < micPlacementNotes.size(); ++i)
        fittedText (g, utf8 (micPlacementNotes[i]),
                    { l.notesColumn.getX(), l.notesColumn.getY() + 34 * (int) i, l.notesColumn.getWidth(), 34 },
                    juce::Justification::topLeft, 2);
}

//==============================================================================
float InputLevelLayout::xOf (float d) const
{
    // Maps -60..0 dB linearly across the bar and clamps values outside that range. E.g. a bar at
    // x=20 with width 600 puts -18 dB at 20 + 0.7×600 = 440.
    return bar.getX() + juce::jlimit (0.0f, 1.0f, (d + 60.0f) / 60.0f) * bar.getWidth();
}

InputLevelLayout inputLevelLayout (juce::Rectangle<int> area)
{
    const Inner a (area, 20);
    // The bar spans the full inner width and is at most 38px tall.
    return { { a.x0, a.y0, a.iw, std::min (a.ih, 38.0f) } };
}

void drawInputLevelFigure (juce::Graphics& g, juce::Rectangle<int> area)
{
    drawFigureFrame (g, area);
    const Inner a (area, 20);
    const auto l = inputLevelLayout (area);
    const float bh = l.bar.getHeight();

    for (const auto& z : inputLevelZones)
    {
        // Each zone is filled faintly (alpha 0x4c) between the x positions of its two dB bounds,
        // with its label centred in that span.
        const float x1 = l.xOf (z.fromDb), x2 = l.xOf (z.toDb);
        g.setColour (withAlpha (z.colour, 0x4c));
        g.fillRect (juce::Rectangle<float> (x1, a.y0, x2 - x1, bh));
        g.setColour (colourOf (z.colour));
        g.setFont (bold (11.5f));
        fittedText (g, utf8 (z.label), { roundPx (x1), roundPx (a.y0), roundPx (x2 - x1), roundPx (bh) }, juce::Justification::centred, 1);
    }
    g.setColour (colourOf (carLine));
    g.drawRoundedRectangle (insetHalf (l.bar), 8.0f, 1.0f);

    g.setColour (colourOf (dimText));
    g.setFont (regular (11.0f));
    // Seven tick labels from -60 to 0 in 10 dB steps, each in a 40px box centred on its x position
    // just under the bar.
    for (int d = -60; d <= 0; d += 10)
        plainText (g, juce::String (d), { toInt (l.xOf ((float) d)) - 20, toInt (a.y0 + bh) + 2, 40, 16 }, juce::Justification::centred);

    // 0.7 of the inner width is where xOf puts -18 dB, because the bar starts at x0 and is iw
    // wide, so this marker lines up with the target written in its label.
    const float mx = a.x0 + 0.7f * a.iw;
    g.setColour (colourOf (orange));
    g.drawLine (mx, a.y0 - 12, mx, a.y0 + bh + 2, 2.0f);
    g.setFont (bold (12.0f));
    plainText (g, utf8 ("목표 -18 dBFS"), { toInt (mx) - 70, toInt (a.y0) - 30, 140, 16 }, juce::Justification::centred);

    // Up to 24px below the bar stay free for the tick labels; the explanation text gets whatever
    // height is left, possibly zero.
    const float r = a.ih - bh;
    drawFigureLabel (g, intRect (a.x0, a.y0 + bh + std::min (r, 24.0f), a.iw, r - std::min (r, 24.0f)),
                     utf8 ("핑크노이즈를 재생한 상태에서 인터페이스의 입력 게인 노브를 돌려 -18 dBFS 근처에 맞춥니다.\n"
                           "예시) 현재 -27.4 dBFS로 표시되면 게인을 약 9 dB 올립니다. 반대로 -6 dBFS면 12 dB 내립니다.\n"
                           "너무 낮으면 잔향·저음이 노이즈에 묻히고, 너무 높으면 피크에서 잘려 THD·위상 측정이 모두 틀어집니다."),
                     greyText, juce::Justification::topLeft, 12.5f);
}

//==============================================================================
float ResponsePlot::xF (float hz) const
{
    const float l20 = std::log10 (20.0f);
    // Log-frequency axis over three decades, 20 Hz to 20 kHz, so 200 Hz falls at 1/3 of the width
    // and 2 kHz at 2/3. Frequencies outside that range are pinned to the edges.
    return area.getX() + area.getWidth() * (std::log10 (juce::jlimit (20.0f, 20000.0f, hz)) - l20) / (std::log10 (20000.0f) - l20);
}

float ResponsePlot::yP (float db) const
{
    // topDb maps to the top edge and bottomDb to the bottom, clamped. With 12 and -18, 0 dB falls
    // 12/30 = 0.4 of the way down.
    return area.getY() + area.getHeight() * juce::jlimit (0.0f, 1.0f, (topDb - db) / (topDb - bottomDb));
}

void drawResponseGrid (juce::Graphics& g, const ResponsePlot& p)
{
    g.setFont (regular (10.5f));
    for (const auto& f : responseGridFrequencies)
    {
        const float x = p.xF (f.hz);
        if (p.area.getHeight() > 0)
        {
            g.setColour (colourOf (0x6638383a));
            // Each grid line is snapped to a whole pixel by truncation and drawn as a 1px filled
            // strip. It is skipped for a zero-height plot, but its frequency label still goes 2px
            // below the plot.
            g.fillRect (juce::Rectangle<float> ((float) toInt (x), p.area.getY(), 1.0f, p.area.getHeight()));
        }
        g.setColour (colourOf (dimText));
        plainText (g, f.label, { toInt (x) - 18, toInt (p.area.getBottom()) + 2, 36, 14 }, juce::Justification::centred);
    }
    if (p.area.getWidth() > 0)
    {
        g.setColour (colourOf (0x6638383a));
        // A single horizontal reference line at 0 dB, snapped the same way.
        g.fillRect (juce::Rectangle<float> (p.area.getX(), (float) toInt (p.yP (0.0f)), p.area.getWidth(), 1.0f));
    }
}

float beforeAfterTargetDb (float hz)
{
    // The target is a flat +4 dB below 100 Hz and -4 dB above 10 kHz. Between them it falls 4 dB
    // per decade: 1 kHz gives 0 dB, and both ends meet the flat parts without a step.
    if (hz < 100.0f)
        return 4.0f;
    if (hz > 10000.0f)
        return -4.0f;
    return 4.0f - 4.0f * std::log10 (hz / 100.0f);
}

float beforeAfterMeasuredDb (int i, bool after)
{
    // Sample i of 0..120 maps to 20·1000^(i/120) Hz, so i=60 is about 632 Hz and i=120 is 20 kHz,
    // the same spacing as the measured loop in drawResponsePanel.
    const double f = 20.0 * std::pow (1000.0, i / 120.0);
    const double t = beforeAfterTargetDb ((float) f);
    if (after)
        return (float) (t + 1.2 * std::sin (0.7 * i));
    const double L = std::log10 (f);
    // A Gaussian bump on log10 frequency, with its width in decades. At one width from the centre
    // it reaches exp(-1), about 0.37 of its peak.
    auto bump = [L] (double centreHz, double width) { const double u = (L - std::log10 (centreHz)) / width; return std::exp (-u * u); };
    // Before correction, the curve is the target plus peaks or dips near 60 Hz (+7), 220 Hz (-9),
    // 3.2 kHz (+6.5) and 14 kHz (-5), plus up to ±1.8 dB of ripple.
    return (float) (t + 7.0 * bump (60.0, 0.22) - 9.0 * bump (220.0, 0.16) + 6.5 * bump (3200.0, 0.14)
                      - 5.0 * bump (14000.0, 0.25) + 1.8 * std::sin (1.9 * i));
}

float crossoverFigureDb (float hz, bool lowPass)
{
    // r is frequency over 2500 Hz for the low-pass and its inverse for the high-pass. At 2500 Hz
    // r=1 and the result is -20·log10(2), about -6.02 dB. One octave past the crossover r=2,
    // giving -20·log10(17), about -24.6 dB. Ten times past it gives about -80 dB.
    const double r = lowPass ? hz / 2500.0 : 2500.0 / hz;
    return (float) (-20.0 * std::log10 (1.0 + std::pow (r, 4.0)));
}

BeforeAfterLayout beforeAfterLayout (juce::Rectangle<int> area)
{
    BeforeAfterLayout l;
    const int X = area.getX(), Y = area.getY();
    // Two side-by-side panels share the width minus 36px, with 24px on the left, 18px on top and a
    // 12px gap. E.g. width 900 gives hw=864, half=432, so each panel is 420 wide and the second
    // starts at X+456.
    const int hw = std::max (area.getWidth() - 36, 0), half = hw / 2, ph = std::max (area.getHeight() - 36, 0);
    l.panels[0] = { X + 24, Y + 18, std::max (half - 12, 0), ph };
    l.panels[1] = { X + 24 + half, Y + 18, std::max (hw - half - 12, 0), ph };
    for (int k = 0; k < 2; ++k)
    {
        const auto r = l.panels[k].toFloat();
        const float th = std::min (r.getHeight(), 20.0f);
        const float rest = r.getHeight() - th;
        // Each plot drops a title band of up to 20px and keeps up to 18px below for frequency
        // labels. drawResponsePanel repeats this same calculation, so the two must change
        // together.
        l.plots[k] = { { r.getX(), r.getY() + th, r.getWidth(), rest - std::min (rest, 18.0f) }, 12.0f, -18.0f };
    }
    return l;
}

void drawResponsePanel (juce::Graphics& g, juce::Rectangle<int> area, bool after)
{
    const auto r = area.toFloat();
    // Same title-band and label-strip split as beforeAfterLayout, computed again from the panel
    // rectangle.
    const float th = std::min (r.getHeight(), 20.0f);
    const auto colour = after ? green : red;
    g.setColour (colourOf (colour));
    g.setFont (bold (13.0f));
    plainText (g, utf8 (after ? "보정 후 (좋은 예)" : "보정 전 (나쁜 예)"), intRect (r.getX(), r.getY(), r.getWidth(), th),
               juce::Justification::centredLeft);

    const float rest = r.getHeight() - th;
    const ResponsePlot p { { r.getX(), r.getY() + th, r.getWidth(), rest - std::min (rest, 18.0f) }, 12.0f, -18.0f };
    g.setColour (colourOf (0xff0d0d0f));
    g.fillRect (p.area.toNearestInt());
    drawResponseGrid (g, p);

    juce::Path target;
    // The target is sampled at 61 log-spaced points and the measured curve at 121. The measured
    // loop's index is passed straight to beforeAfterMeasuredDb, which rebuilds the frequency from
    // it.
    for (int i = 0; i <= 60; ++i)
    {
        const float f = 20.0f * std::pow (1000.0f, (float) i / 60.0f);
        const juce::Point<float> pt (p.xF (f), p.yP (beforeAfterTargetDb (f)));
        if (i == 0) target.startNewSubPath (pt); else target.lineTo (pt);
    }
    strokeCurve (g, target, colourOf (0xe6ff9f0a), 1.6f);

    juce::Path measured;
    for (int i = 0; i <= 120; ++i)
    {
        const float f = 20.0f * std::pow (1000.0f, (float) i / 120.0f);
        const juce::Point<float> pt (p.xF (f), p.yP (beforeAfterMeasuredDb (i, after)));
        if (i == 0) measured.startNewSubPath (pt); else measured.lineTo (pt);
    }
    strokeCurve (g, measured, colourOf (colour), 2.0f);
    // The outline is drawn after both curves so it lies on top of them at the plot edges.
    outlinePlot (g, p);
}

void drawBeforeAfterFigure (juce::Graphics& g, juce::Rectangle<int> area)
{
    drawFigureFrame (g, area);
    const auto l = beforeAfterLayout (area);
    // Before correction goes in the left panel and after correction in the right.
    drawResponsePanel (g, l.panels[0], false);
    drawResponsePanel (g, l.panels[1], true);
}

//==============================================================================
ResponsePlot crossoverPlot (juce::Rectangle<int> area)
{
    const Inner a (area, 20);
    // Up to 52px at the bottom are kept for the explanation and up to 18px above that for
    // frequency labels. The vertical range runs from +6 to -30 dB.
    const float nh = std::min (a.ih, 52.0f);
    const float rest = a.ih - nh;
    return { { a.x0, a.y0, a.iw, rest - std::min (rest, 18.0f) }, 6.0f, -30.0f };
}

void drawCrossoverFigure (juce::Graphics& g, juce::Rectangle<int> area)
{
    drawFigureFrame (g, area);
    const Inner a (area, 20);
    const auto p = crossoverPlot (area);
    drawResponseGrid (g, p);

    // Low-pass is drawn first, then high-pass, each sampled at 161 log-spaced points.
    for (bool lowPass : { true, false })
    {
        juce::Path curve;
        for (int i = 0; i <= 160; ++i)
        {
            const float f = 20.0f * std::pow (1000.0f, (float) i / 160.0f);
            const juce::Point<float> pt (p.xF (f), p.yP (crossoverFigureDb (f, lowPass)));
            if (i == 0) curve.startNewSubPath (pt); else curve.lineTo (pt);
        }
        strokeCurve (g, curve, colourOf (lowPass ? 0xff64d2ff : 0xffbf5af2), 2.2f);
    }

    const float xc = p.xF (2500.0f);
    g.setColour (colourOf (orange));
    g.drawLine (xc, p.area.getY(), xc, p.area.getBottom(), 1.4f);
    // The dot sits at -6 dB because crossoverFigureDb returns about -6.02 dB at 2500 Hz for both
    // curves.
    g.fillEllipse (xc - 4, p.yP (-6.0f) - 4, 8, 8);
    g.setFont (bold (12.0f));
    plainText (g, "2.5 kHz / -6 dB", { toInt (xc) - 80, toInt (p.area.getY()) + 4, 160, 16 }, juce::Justification::centred);
    outlinePlot (g, p);

    // The same 52px band crossoverPlot left free, placed at the inner bottom.
    const float nh = std::min (a.ih, 52.0f);
    drawFigureLabel (g, intRect (a.x0, a.y0 + a.ih - nh, a.iw, nh),
                     utf8 ("파란 곡선 = 미드에 걸린 LPF, 보라 곡선 = 트위터에 걸린 HPF (예: LR 24 dB/oct).\n"
                           "두 곡선이 만나는 지점이 크로스오버 주파수이고, LR 필터는 이 지점이 각각 -6 dB입니다 --\n"
                           "두 유닛이 합쳐졌을 때 정확히 원래 크기로 복원되는 조합입니다."),
                     greyText, juce::Justification::topLeft, 12.5f);
}

//==============================================================================
void drawPointMarker (juce::Graphics& g, juce::Point<float> p, juce::uint32 argb, const juce::String& text,
                      juce::Justification j, int dy, int dx)
{
    // The label is 180px wide, centred on p.x + dx and offset dy vertically from the point, so
    // each caller can move it clear of its dot.
    fillCircle (g, p, 14.0f, colourOf (argb));
    g.setColour (colourOf (argb));
    g.setFont (bold (11.5f));
    plainText (g, text, { toInt (p.x) + dx - 90, toInt (p.y) + dy, 180, 16 }, j);
}

void drawDelayFigure (juce::Graphics& g, juce::Rectangle<int> area)
{
    drawFigureFrame (g, area);
    const Inner a (area, 20);
    // Up to 74px at the bottom hold the explanation, and 10px more separate it from the car, which
    // takes 94% of the inner width.
    const float nh = std::min (a.ih, 74.0f);
    const float rest = a.ih - nh;
    const float carW = std::max (a.iw - 0.06f * a.iw, 0.0f);
    const float carH = rest - std::min (rest, 10.0f);
    const juce::Rectangle<float> car (a.x0, a.y0, carW, carH);
    g.setColour (colourOf (carBody));
    g.fillRoundedRectangle (car, 22.0f);
    g.setColour (colourOf (carLine));
    g.drawRoundedRectangle (insetHalf (car), 22.0f, 1.2f);

    const juce::Point<float> ear (a.x0 + 0.58f * carW, a.y0 + 0.66f * carH);
    // Both speakers sit at 30% of the car width, 10px inside the bottom and top edges. The ear is
    // at 58% across and 66% down, much closer to the bottom speaker.
    const juce::Point<float> left (a.x0 + 0.3f * carW, a.y0 + carH - 10.0f);
    const juce::Point<float> right (a.x0 + 0.3f * carW, a.y0 + 10.0f);
    drawPointMarker (g, left, orange, utf8 ("좌측 도어 스피커 (가까움)"), juce::Justification::centredRight, -22, -12);
    drawPointMarker (g, right, orange, utf8 ("우측 도어 스피커 (멀다)"), juce::Justification::centredRight, 6, -12);
    drawPointMarker (g, ear, blue, utf8 ("운전자 귀 위치"), juce::Justification::centred, -30, 0);

    g.setColour (colourOf (dimText));
    g.setFont (bold (11.0f));
    plainText (g, utf8 ("← 차량 앞"), { toInt (a.x0) + 8, toInt (a.y0 + carH / 2) - 8, 80, 16 }, juce::Justification::centredLeft);

    g.setColour (colourOf (green));
    g.drawLine ({ left, ear }, 1.8f);
    g.setColour (colourOf (red));
    g.drawLine ({ right, ear }, 1.8f);

    g.setFont (bold (12.0f));
    g.setColour (colourOf (green));
    // The distance texts are fixed strings; they are not computed from the lengths of the drawn
    // lines.
    plainText (g, "0.65 m", { toInt ((ear.x + left.x) / 2) - 40, toInt ((ear.y + left.y) / 2) - 20, 80, 16 }, juce::Justification::centred);
    g.setColour (colourOf (red));
    plainText (g, "1.35 m", { toInt ((ear.x + left.x) / 2) - 40, toInt ((ear.y + right.y) / 2) + 4, 80, 16 }, juce::Justification::centred);

    drawFigureLabel (g, intRect (a.x0, a.y0 + a.ih - nh, a.iw, nh),
                     utf8 ("거리 차 = 1.35 m - 0.65 m = 0.70 m.  소리는 상온에서 약 343 m/s로 이동하므로,\n"
                           "지연 = 0.70 / 343 = 0.00204 초 = 약 2.04 ms.  가까운 쪽(좌측)에 이 지연을 걸어\n"
                           "두 스피커의 소리가 귀에 동시에 도착하게 만드는 것이 타임 얼라인먼트입니다."),
                     greyText, juce::Justification::topLeft, 12.5f);
}

//==============================================================================
CloseMicLayout closeMicLayout (juce::Rectangle<int> area)
{
    const Inner a (area, 20);
    CloseMicLayout l;
    // The door is 16% of the inner width and leaves 50px free below it. Its height is clamped at 0
    // on short areas.
    const float dw = 0.16f * a.iw, dh = a.ih - 50.0f;
    l.door = zeroClamped (a.x0, a.y0 + 10.0f, dw, dh);
    const float cy = a.y0 + 0.45f * a.ih;
    // The speaker circle is centred 0.35r inside the door's right edge, so it sticks out 0.65r
    // past it. E.g. iw=700 gives dw=112 and r=min(34, 80.6)=34. The centre is then at x0+100.1,
    // with its right edge at x0+134.1.
    l.radius = std::min (34.0f, 0.72f * dw);
    l.speaker = { a.x0 + dw - 0.35f * l.radius, cy };
    l.micX = a.x0 + 0.62f * a.iw;
    // The dashed distance line runs from the speaker's right edge to 8px before the microphone.
    l.distance = { l.speaker.x + l.radius, cy, l.micX - 8.0f, cy };
    return l;
}

void drawCloseMicFigure (juce::Graphics& g, juce::Rectangle<int> area)
{
    drawFigureFrame (g, area);
    const Inner a (area, 20);
    const auto l = closeMicLayout (area);
    const float cy = l.speaker.y, r = l.radius, sx = l.speaker.x, mx = l.micX;

    g.setColour (colourOf (carBody));
    g.fillRoundedRectangle (l.door, 6.0f);
    g.setColour (colourOf (carLine));
    g.drawRoundedRectangle (insetHalf (l.door), 6.0f, 1.2f);

    g.setColour (colourOf (0x3364d2ff));
    g.fillEllipse (sx - r, cy - r, 2 * r, 2 * r);
    g.setColour (colourOf (0xff64d2ff));
    g.drawEllipse (sx - r, cy - r, 2 * r, 2 * r, 1.6f);
    // A 1.6px outer circle and a second circle at 0.32 of the radius.
    g.drawEllipse (sx - 0.32f * r, cy - 0.32f * r, 0.64f * r, 0.64f * r, 1.2f);

    g.setColour (colourOf (greyText));
    // The microphone body is 10×52px centred on the speaker's height, with a 14px head above it. A
    // stand line runs down to 26px above the inner bottom and ends in a 44px base.
    g.fillRoundedRectangle (mx - 5, cy - 26, 10, 52, 5.0f);
    g.setColour (colourOf (blue));
    g.fillEllipse (mx - 7, cy - 34, 14, 14);
    g.setColour (colourOf (carLine));
    g.drawLine (mx, cy + 26, mx, a.y0 + a.ih - 26, 1.6f);
    g.drawLine (mx - 22, a.y0 + a.ih - 26, mx + 22, a.y0 + a.ih - 26, 2.0f);

    const float dashes[] = { 5.0f, 4.0f };
    g.setColour (colourOf (0xd90a84ff));
    g.drawDashedLine (l.distance, dashes, 2, 1.6f);

    // Both gap labels fill the span between the speaker's edge and the microphone, clamped to zero
    // width if they overlap.
    const int gapX = toInt (sx + r), gapW = std::max (toInt (mx - sx - r), 0);
    g.setColour (juce::Colours::white);
    g.setFont (bold (13.0f));
    plainText (g, "30 cm", { gapX, toInt (cy - 26), gapW, 16 }, juce::Justification::centred);
    g.setColour (colourOf (dimText));
    g.setFont (regular (11.0f));
    plainText (g, utf8 ("유닛 정면(on-axis)"), { gapX, toInt (cy + 8), gapW, 14 }, juce::Justification::centred);

    g.setColour (colourOf (greyText));
    g.setFont (regular (11.5f));
    // The six-line note list fills the space right of the microphone, with room for up to eight
    // lines when wrapping is needed.
    fittedText (g, utf8 ("· 트위터는 돔 정중앙을 겨냥\n· 스탠드 사용, 손으로 들지 않기\n· 대시보드·시트·노트북에 닿지 않게\n"
                         "  (닿으면 진동이 그대로 실립니다)\n· 이 위치는 유닛 확인 전용입니다.\n  레벨·타임·EQ는 청취 위치에서."),
                intRect (mx + 30, a.y0, a.x0 + a.iw - mx - 30, a.ih), juce::Justification::centredLeft, 8);

    g.setColour (colourOf (dimText));
    g.setFont (bold (11.0f));
    // The caption under the door is 40px wider than the door so that short doors still fit the
    // text.
    plainText (g, utf8 ("도어 / 유닛"), { toInt (a.x0), toInt (l.door.getBottom()) + 8, toInt (l.door.getWidth()) + 40, 14 },
               juce::Justification::centredLeft);
}

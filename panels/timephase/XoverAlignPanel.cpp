/*
 * Drives the crossover-alignment screen. It pulls measured channels through getMeasured and lets
 * the user pick two different channels, A and B. It keeps B's delay and polarity per ordered pair
 * of channel ids, stamped with each channel's print, so a pair measured again starts over at 0 ms
 * and normal polarity. Each control change stores the pair's setting, then recompute redraws the
 * chart's four curves and the overlap band and writes the result line. autoAlign finds the best
 * setting, adds it to the CrossoverAdvice unless it gains nothing, and showTotals lists the
 * figures beside the chart; onAdviceChanged fires after each change to the advice.
 */
#include "panels/timephase/XoverAlignPanel.h"

#include "app/UiHelpers.h"

namespace
{
// The literals below are UTF-8 bytes, so they go through fromUTF8; the plain const char*
// constructor is meant for ASCII text.
juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }
}

//==============================================================================
XoverAlignPanel::XoverAlignPanel()
{
    // Each pair starts from its own delay and polarity.
    channelA.onChange = [this] { loadPairSetting(); recompute(); };
    // loadPairSetting runs before recompute so the chart uses the newly chosen pair's delay. It
    // sets the controls without notification, so it never stores the old pair's values into the
    // new pair.
    channelB.onChange = [this] { loadPairSetting(); recompute(); };
    addAndMakeVisible (channelA);
    addAndMakeVisible (channelB);

    delaySlider.setSliderStyle (juce::Slider::LinearHorizontal);
    // The range is ±5 ms in 0.01 ms steps, for B's offset on top of Time Alignment's delays.
    delaySlider.setRange (-5.0, 5.0, 0.01);
    delaySlider.setValue (0.0, juce::dontSendNotification);
    delaySlider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 80, 22);
    delaySlider.setTextValueSuffix (" ms");
    readTypedNumbers (delaySlider);
    delaySlider.setColour (juce::Slider::textBoxTextColourId, juce::Colours::white);
    delaySlider.setColour (juce::Slider::textBoxBackgroundColourId, juce::Colour (0xff2c2c2e));
    delaySlider.setColour (juce::Slider::textBoxOutlineColourId, juce::Colour (0xff38383a));
    // Each move, dragged or typed, is kept as the selected pair's own before the redraw.
    // storePairSetting does nothing while no valid pair is selected.
    delaySlider.onValueChange = [this] { storePairSetting(); recompute(); };
    addAndMakeVisible (delaySlider);

    delayLabel.setText (utf8 ("B 채널 지연"), juce::dontSendNotification);
    delayLabel.setColour (juce::Label::textColourId, juce::Colour (0xff9a9aa2));
    delayLabel.setFont (juce::Font (11.5f, juce::Font::bold));
    addAndMakeVisible (delayLabel);

    // The controls hold Auto Align's relative finding; the advice may put it on A (the tweeter).
    relativeLabel.setText (utf8 ("지연·극성 버튼은 Auto Align이 찾은 A 대비 B의 상대 설정입니다 — DSP에 넣을 값이 아닙니다 "
                                 "(넣을 값은 권장 줄과 오른쪽 표)"),
                           juce::dontSendNotification);
    relativeLabel.setColour (juce::Label::textColourId, juce::Colour (0xff9a9aa2));
    relativeLabel.setFont (juce::Font (11.5f, juce::Font::plain));
    relativeLabel.setMinimumHorizontalScale (1.0f);
    addAndMakeVisible (relativeLabel);

    invertButton.setButtonText (utf8 ("B 극성 반전"));
    autoAlignButton.setButtonText ("Auto Align");
    refreshButton.setButtonText (utf8 ("채널 새로고침"));

    // The button toggles itself on click. The handler below also flips invertB and sets the toggle
    // state from it, so the member, which recompute reads, and the button always agree.
    invertButton.setClickingTogglesState (true);
    invertButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff2c2c2e));
    invertButton.setColour (juce::TextButton::textColourOffId, juce::Colour (0xff9a9aa2));
    invertButton.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xffff453a));
    invertButton.setColour (juce::TextButton::textColourOnId, juce::Colours::white);
    invertButton.onClick = [this]
    {
        invertB = ! invertB;
        invertButton.setToggleState (invertB, juce::dontSendNotification);
        storePairSetting();
        recompute();
    };
    addAndMakeVisible (invertButton);

    styleButtonGreen (autoAlignButton);
    autoAlignButton.onClick = [this] { autoAlign(); };
    addAndMakeVisible (autoAlignButton);

    refreshButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff2c2c2e));
    refreshButton.setColour (juce::TextButton::textColourOffId, juce::Colour (0xff9a9aa2));
    refreshButton.onClick = [this] { refreshChannels(); };
    addAndMakeVisible (refreshButton);

    resultLabel.setColour (juce::Label::textColourId, juce::Colours::white);
    resultLabel.setFont (juce::Font (13.0f, juce::Font::bold));
    addAndMakeVisible (resultLabel);

    hintLabel.setColour (juce::Label::textColourId, juce::Colour (0xff6e6e76));
    hintLabel.setFont (juce::Font (11.5f, juce::Font::plain));
    hintLabel.setJustificationType (juce::Justification::topLeft);
    hintLabel.setText (utf8 ("두 유닛의 응답이 겹치는 대역(파란 띠)에서 합이 최대가 되는 지연·극성을 찾습니다. "
                             "B 채널 지연은 Time Alignment 지연 위에 더하는 값이고, 권장 지연은 Time Alignment 지연을 포함한 합계입니다 — "
                             "그 합계를 차량 DSP의 해당 채널에 그대로 입력하세요."),
                       juce::dontSendNotification);
    addAndMakeVisible (hintLabel);

    totalsLabel.setColour (juce::Label::textColourId, juce::Colour (0xffd1d1d6));
    totalsLabel.setColour (juce::Label::backgroundColourId, juce::Colour (0xff121214));
    totalsLabel.setFont (juce::Font (12.0f, juce::Font::plain));
    totalsLabel.setJustificationType (juce::Justification::topLeft);
    sideContent.addAndMakeVisible (totalsLabel);

    // The cost of the advice is written in the warning colour, under the totals in the same
    // scrolling side panel.
    costLabel.setColour (juce::Label::textColourId, juce::Colour (warningStatusColour));
    costLabel.setColour (juce::Label::backgroundColourId, juce::Colour (0xff121214));
    costLabel.setFont (juce::Font (12.0f, juce::Font::bold));
    costLabel.setJustificationType (juce::Justification::topLeft);
    sideContent.addAndMakeVisible (costLabel);
    // With many channels and pairs the figures, the advice and its cost outgrow the side: they
    // scroll there, whole.
    sideView.setViewedComponent (&sideContent, false);
    // The side panel scrolls vertically only, because resized makes its content exactly as wide as
    // the view minus the scrollbar.
    sideView.setScrollBarsShown (true, false);
    addAndMakeVisible (sideView);

    // The chart only displays what recompute hands it through setData and setBand.
    chart = std::make_unique<XoverAlignChart>();
    addAndMakeVisible (*chart);
}

XoverAlignPanel::~XoverAlignPanel() = default;

//==============================================================================
std::pair<float, float> XoverAlignPanel::findOverlapBand (const LogSpectrum& a, const LogSpectrum& b)
{
    // Unpacks XoverAlignment's Band into a plain lo/hi pair for callers of this static helper.
    const auto band = XoverAlignment::findOverlapBand (a, b);
    return { band.lo, band.hi };
}

bool XoverAlignPanel::selectedPair (int& indexA, int& indexB) const
{
    // Box ids are the index in measured plus one, as refreshChannels assigns them, and 0 means
    // nothing is chosen. The range check protects the measured[id - 1] lookups that callers make.
    // For example, with 3 channels, ids 1 and 3 give measured[0] and measured[2], while ids 2 and
    // 2 give false.
    indexA = channelA.getSelectedId();
    indexB = channelB.getSelectedId();
    const int n = (int) measured.size();
    return indexA >= 1 && indexB >= 1 && indexA <= n && indexB <= n && indexA != indexB;
}

void XoverAlignPanel::refreshChannels()
{
    // The choice is remembered by name, not id, because the new list may hold the channels at
    // other positions.
    const auto oldA = channelA.getText(), oldB = channelB.getText();
    // Without a callback the list is emptied, which clears both boxes and takes the fewer-than-two
    // branch below.
    measured = getMeasured ? getMeasured() : std::vector<Measured>();

    channelA.clear (juce::dontSendNotification);
    channelB.clear (juce::dontSendNotification);
    // Channels with an empty name are not listed but still count as index i, so every item's id
    // still points at its own entry in measured.
    for (size_t i = 0; i < measured.size(); ++i)
        if (measured[i].name.isNotEmpty())
        {
            channelA.addItem (measured[i].name, (int) i + 1);
            channelB.addItem (measured[i].name, (int) i + 1);
        }

    if (measured.size() >= 2)
    {
        // The first two channels are the default, and a remembered name anywhere in the list
        // overrides it; with duplicate names the last match wins. For example, if the old A's name
        // is now the second channel, idA becomes 2 while idB stays 2, and recompute then reports
        // that the same channel was chosen twice.
        int idA = 1, idB = 2;
        for (size_t i = 0; i < measured.size(); ++i)
        {
            if (measured[i].name == oldA)
                idA = (int) i + 1;
            if (measured[i].name == oldB)
                idB = (int) i + 1;
        }
        // The ids are set silently so onChange does not recompute once per box; loadPairSetting
        // and recompute run once, explicitly.
        channelA.setSelectedId (idA, juce::dontSendNotification);
        channelB.setSelectedId (idB, juce::dontSendNotification);
        loadPairSetting();
    }
    else
    {
        // No pair left (its records were removed): its overlap band, delay and polarity go
        // with it, so none is drawn or added to the next pair measured.
        chart->setBand (0.0f, 0.0f);
        // With fewer than two channels selectedPair fails, so this puts the slider at 0 ms and the
        // polarity back to normal.
        loadPairSetting();
    }

    // Totals are rewritten too, since the channel list the advice is computed against may have
    // changed.
    recompute();
    showTotals();
}

void XoverAlignPanel::loadPairSetting()
{
    int iA = 0, iB = 0;
    Setting s;
    if (selectedPair (iA, iB))
    {
        const auto& a = measured[(size_t) iA - 1];
        const auto& b = measured[(size_t) iB - 1];
        // The key is the ordered id pair, so A/B and B/A keep separate settings. A stored setting
        // is used only while both prints still match; otherwise the default Setting (0 ms, normal)
        // is loaded.
        const auto found = settings.find ({ a.id, b.id });
        if (found != settings.end() && found->second.aPrint == a.print && found->second.bPrint == b.print)
            s = found->second;
    }
    delaySlider.setValue (s.tauMs, juce::dontSendNotification);
    invertB = s.inverted;
    invertButton.setToggleState (invertB, juce::dontSendNotification);
}

void XoverAlignPanel::storePairSetting()
{
    int iA = 0, iB = 0;
    if (! selectedPair (iA, iB))
        return;
    const auto& a = measured[(size_t) iA - 1];
    const auto& b = measured[(size_t) iB - 1];
    // This overwrites any earlier setting for the pair and stamps it with the current prints,
    // which loadPairSetting checks later.
    settings[{ a.id, b.id }] = { (float) delaySlider.getValue(), invertB, a.print, b.print };
}

void XoverAlignPanel::showTotals()
{
    const auto channels = XoverAlignment::adviceChannels (measured);
    // With no advice, or no channels to compute it on, both side labels are emptied and get zero
    // height in the layout.
    if (advice.pairs().empty() || channels.empty())
    {
        totalsLabel.setText ({}, juce::dontSendNotification);
        costLabel.setText ({}, juce::dontSendNotification);
        // resized is called by hand because the side labels' heights come from their text, which
        // just changed.
        resized();
        return;
    }
    auto text = utf8 ("DSP에 넣을 값 (Time Alignment + 크로스오버 정합)\n");
    for (const auto& row : advice.totals (channels))
    {
        const auto cells = CrossoverAdvice::cells (row);
        // Time Alignment's own figure only as what the total is made of, said to be the one before.
        text << cells[0] << ": " << (row.hasDelay ? cells[3] + utf8 (" ms (정합 전 ") + cells[1] + " " + cells[2] + ")" : cells[1])
             << ", " << cells[4] << "\n";
    }
    // The advice lines follow the per-channel figures in the same label, after a blank line.
    text << "\n" << utf8 ("정합 권장:\n") << advice.adviceLines (channels).joinIntoString ("\n");
    totalsLabel.setText (text, juce::dontSendNotification);
    // Warnings go to the separate cost label, which resized places directly under the totals.
    costLabel.setText (advice.warnings (channels).joinIntoString ("\n"), juce::dontSendNotification);
    resized();
}

void XoverAlignPanel::recompute()
{
    int iA = 0, iB = 0;
    // Without a valid pair the chart is emptied. The channel count alone chooses the message: with
    // two or more channels the failure must be the same channel chosen twice, or no choice at all.
    if (! selectedPair (iA, iB))
    {
        chart->setData ({});
        showResult (measured.size() >= 2 ? XoverAlignment::samePairText() : XoverAlignment::fewChannelsText(),
                    StatusKind::failure);
        return;
    }

    const auto& ma = measured[(size_t) iA - 1];
    const auto& mb = measured[(size_t) iB - 1];
    const auto [a, b] = XoverAlignment::toLogSpectra (ma, mb);
    // If either resampled spectrum is empty, the chart and the result line keep what they showed
    // before.
    if (a.empty() || b.empty())
        return;

    // The slider holds B's offset relative to A; the polarity comes from invertB, not from the
    // button.
    const auto tau = (float) delaySlider.getValue();
    const auto band = XoverAlignment::findOverlapBand (a, b);
    auto curves = XoverAlignment::sumCurves (a, b, tau, invertB);

    std::vector<XoverAlignChart::Curve> shown;
    // freqHz is copied into every curve while each dB vector is moved, since all four curves share
    // the same frequencies. The aligned sum gets the widest stroke (2.6 px), and the uncorrected
    // sum the thinnest (1.2 px) in a translucent grey.
    shown.push_back ({ curves.freqHz, std::move (curves.plainSumDb), juce::Colour (0x8c6e6e76), utf8 ("보정 전 합"), 1.2f });
    shown.push_back ({ curves.freqHz, std::move (curves.aDb), juce::Colour (0xff64d2ff), ma.name, 1.5f });
    shown.push_back ({ curves.freqHz, std::move (curves.bDb), juce::Colour (0xffff9f0a), mb.name, 1.5f });
    shown.push_back ({ curves.freqHz, std::move (curves.sumDb), juce::Colour (0xff30d158), utf8 ("합산"), 2.6f });
    chart->setData (std::move (shown));
    // The band is set after the curves; with no overlap the chart draws no strip, because it needs
    // 0 < lo < hi.
    chart->setBand (band.lo, band.hi);

    // The gain shown compares the current setting with 0 ms and normal polarity over the band.
    if (band.exists())
        showResult (XoverAlignment::settingText (band, XoverAlignment::settingGainDb (a, b, tau, invertB, band), invertB),
                    StatusKind::success);
    else
        showResult (XoverAlignment::noOverlapText(), StatusKind::failure);
}

void XoverAlignPanel::showResult (const juce::String& text, StatusKind kind)
{
    showStatus (resultLabel, text, kind, juce::Colours::white);
}

void XoverAlignPanel::autoAlign()
{
    int iA = 0, iB = 0;
    if (! selectedPair (iA, iB))
        return;

    // The spectra are built from the two selected channels in box order, so a delay found here
    // always belongs to B.
    const auto [a, b] = XoverAlignment::toLogSpectra (measured[(size_t) iA - 1], measured[(size_t) iB - 1]);
    if (a.empty() || b.empty())
        return;

    const auto band = XoverAlignment::findOverlapBand (a, b);
    if (! band.exists())
    {
        showResult (XoverAlignment::noOverlapAutoText(), StatusKind::failure);
        return;
    }

    // The best delay, polarity and gain are put in the controls silently and stored as the pair's
    // own before recompute, so the chart shows them before the advice text below replaces the
    // result line.
    const auto best = XoverAlignment::autoAlign (a, b, band);
    invertB = best.inverted;
    invertButton.setToggleState (invertB, juce::dontSendNotification);
    delaySlider.setValue (best.tauMs, juce::dontSendNotification);
    storePairSetting();
    recompute();

    const auto& ma = measured[(size_t) iA - 1];
    const auto& mb = measured[(size_t) iB - 1];
    const auto channels = XoverAlignment::adviceChannels (measured);
    // If either channel has no delay to enter, the advice is left untouched and the result shows
    // the setting and the reason in the failure colour.
    if (XoverAlignment::noTotalText (ma, mb).isNotEmpty())
    {
        // A channel with no delay to enter gives no total: the pair is not advice, and the line
        // says the slider's setting is none to enter, and why.
        showResult (XoverAlignment::recommendationText (ma, mb, best, band, advice.totals (channels), advice.totals (channels)),
                    StatusKind::failure);
        return;
    }
    const auto pair = XoverAlignment::advicePair (ma, mb, best, band);
    if (CrossoverAdvice::gainsNothing (pair))
    {
        // Time Alignment's figures already sum the two: never advice, alone or beside earlier
        // pairs, and it takes no other pair's place. Its own earlier advice (either box order)
        // that gives no figure goes with this finding; advice that gives figures stays.
        const auto outcomes = advice.outcomes (channels);
        // own gathers this pair's earlier entries, in either box order, that the advice did not
        // turn into figures; these are the ones removed below.
        std::vector<CrossoverAdvice::Pair> own;
        for (size_t i = 0; i < advice.pairs().size(); ++i)
            if (CrossoverAdvice::samePair (advice.pairs()[i], pair) && outcomes[i].kind != CrossoverAdvice::PairOutcome::Kind::advised)
                own.push_back (advice.pairs()[i]);
        // add is applied to a temporary copy, so the advice is unchanged and its return value
        // lists the pairs this one would replace. Those in own are taken out, since they go
        // anyway, leaving the pairs the message says stay.
        auto kept = CrossoverAdvice (advice).add (pair);
        kept.erase (std::remove_if (kept.begin(), kept.end(), [&own] (const CrossoverAdvice::Pair& p)
                                    { return std::find (own.begin(), own.end(), p) != own.end(); }),
                    kept.end());
        showResult (CrossoverAdvice::gainsNothingText (pair, kept) + wiringOf (ma, mb), StatusKind::success);
        // remove returns how many pairs went. Only when some did are the totals rewritten and
        // listeners told.
        if (advice.remove (own) > 0)
        {
            showTotals();
            if (onAdviceChanged)
                onAdviceChanged();
        }
        return;
    }
    // The totals are captured before the add so the recommendation can name only the channels this
    // pair changed.
    const auto before = advice.totals (channels);
    // add returns the pairs this one displaced, which are listed under the recommendation.
    const auto replaced = advice.add (pair);
    // The pair just added is the last; the advice may hold it back where it costs more than it gains.
    const auto outcome = advice.outcomes (channels).back();
    const bool heldBack = outcome.kind == CrossoverAdvice::PairOutcome::Kind::heldBack;
    auto why = heldBack ? CrossoverAdvice::heldBackText (advice.pairs().back(), outcome.cost) : juce::String();
    if (heldBack && outcome.needsMirror())
        why << " " << CrossoverAdvice::mirrorText (advice.pairs().back(), outcome.alignNext);
    auto text = XoverAlignment::recommendationText (ma, mb, best, band, advice.totals (channels), before, why);
    if (! replaced.empty())
        text << "\n" << CrossoverAdvice::replacedText (replaced);
    // Held-back advice shows in the failure colour even though a setting was found.
    showResult (text, heldBack ? StatusKind::failure : StatusKind::success);
    showTotals();
    if (onAdviceChanged)
        onAdviceChanged();
}

juce::String XoverAlignPanel::wiringOf (const Measured& a, const Measured& b)
{
    // adviceChannels is built for just these two channels, so the wiring line names only them.
    const auto wiring = CrossoverAdvice::wiringText (XoverAlignment::adviceChannels ({ a, b }));
    return wiring.isEmpty() ? juce::String() : "\n" + wiring;
}

void XoverAlignPanel::restoreAdvice (const CrossoverAdvice& restored)
{
    // The settings are rebuilt from the restored pairs alone, so setting made before the load are
    // dropped. Each setting carries the prints its pair was found on, so a pair whose channels
    // were measured again since then loads at 0 ms, normal.
    advice = restored;
    settings.clear();
    for (const auto& p : advice.pairs())
        settings[{ p.aId, p.bId }] = { p.offsetMs, p.invertB, p.aPrint, p.bPrint };
    // The channel list is pulled first so showAdvisedPair finds ids in the current boxes.
    refreshChannels();
    // The screen opens on advice it holds, not on a pair nobody aligned.
    showAdvisedPair();
    if (onAdviceChanged)
        onAdviceChanged();
}

void XoverAlignPanel::removeAdviceOn (const juce::StringArray& channelIds)
{
    // A count of zero means nothing was removed, so the list, the totals and the listeners stay as
    // they are.
    if (advice.removeOn (channelIds) == 0)
        return;
    refreshChannels();
    if (onAdviceChanged)
        onAdviceChanged();
}

void XoverAlignPanel::showAdvisedPair()
{
    const auto channels = XoverAlignment::adviceChannels (measured);
    const auto indexOf = [this] (const juce::String& id)
    {
        for (size_t i = 0; i < measured.size(); ++i)
            if (measured[i].id == id)
                return (int) i + 1;
        return 0;
    };
    int iA = 0, iB = 0;
    const CrossoverAdvice::Pair* shown = nullptr;
    const auto outcomes = advice.outcomes (channels);
    // The loop keeps the last advised pair, but stops early at the one matching the current
    // selection. For example, with advised pairs P1, P2 and P3 and P2 selected, P2 is shown; with
    // an unadvised pair selected, P3 is shown.
    for (size_t i = 0; i < advice.pairs().size(); ++i)
        if (const auto& p = advice.pairs()[i]; outcomes[i].kind == CrossoverAdvice::PairOutcome::Kind::advised)
        {
            const bool selected = selectedPair (iA, iB) && measured[(size_t) iA - 1].id == p.aId && measured[(size_t) iB - 1].id == p.bId;
            shown = &p;
            if (selected)
                break;
        }
    // The advised pair at the setting it was advised with; with none advised, the pair shown at
    // Time Alignment's figures alone, which every refusal keeps: a refused setting is never shown.
    if (shown != nullptr)
    {
        // indexOf gives 0 for an id no longer measured, which leaves that box with nothing chosen.
        channelA.setSelectedId (indexOf (shown->aId), juce::dontSendNotification);
        channelB.setSelectedId (indexOf (shown->bId), juce::dontSendNotification);
    }
    // These values are not stored as the pair's setting: showing a pair leaves settings as they
    // were.
    delaySlider.setValue (shown != nullptr ? shown->offsetMs : 0.0, juce::dontSendNotification);
    invertB = shown != nullptr && shown->invertB;
    invertButton.setToggleState (invertB, juce::dontSendNotification);
    recompute();
}

XoverAlignPanel::View XoverAlignPanel::currentView() const
{
    // The colour is read from the label because showStatus shows the result kind through the text
    // colour.
    return { channelA.getSelectedId(), channelB.getSelectedId(), resultLabel.getText(),
             resultLabel.findColour (juce::Label::textColourId) };
}

void XoverAlignPanel::restoreView (const View& view)
{
    channelA.setSelectedId (view.a, juce::dontSendNotification);
    channelB.setSelectedId (view.b, juce::dontSendNotification);
    // The pair's own setting is loaded before recompute; the saved result line then overwrites the
    // one recompute wrote, so an earlier recommendation comes back word for word.
    loadPairSetting();
    recompute();
    resultLabel.setText (view.result, juce::dontSendNotification);
    resultLabel.setColour (juce::Label::textColourId, view.resultColour);
}

int XoverAlignPanel::wrappedHeight (const juce::Label& label, int width)
{
    if (label.getText().isEmpty())
        return 0;
    // As the label draws it, word-wrapped inside its border: each line as many times as its
    // words wrap, and never fewer than its width takes.
    const auto border = label.getBorderSize();
    const auto font = label.getFont();
    // The inner width is kept at 1 px or more, so the division below never divides by zero on a
    // narrow or zero width.
    const auto inner = (float) juce::jmax (1, width - border.getLeftAndRight());
    float lines = 0.0f;
    for (const auto& line : juce::StringArray::fromLines (label.getText()))
    {
        juce::GlyphArrangement glyphs;
        glyphs.addJustifiedText (font, line, 0.0f, 0.0f, inner, juce::Justification::topLeft);
        // The lines a text line wraps to are measured as the height of its laid-out glyphs in
        // units of font height; an empty line still counts as one.
        const auto wrapped = glyphs.getNumGlyphs() == 0 ? 1.0f : std::round (glyphs.getBoundingBox (0, -1, true).getHeight() / font.getHeight());
        // The larger of the wrapped count and the width estimate wins. For example, a 500 px line
        // in a 200 px inner width counts as at least ceil(2.5) = 3 lines.
        lines += juce::jmax (1.0f, wrapped, std::ceil (font.getStringWidthFloat (line) / inner));
    }
    // Six pixels of slack are added. For example, 3 lines at a 15 px font height give 45 px plus
    // the border plus 6.
    return (int) std::ceil (lines * font.getHeight()) + border.getTopAndBottom() + 6;
}

//==============================================================================
void XoverAlignPanel::visibilityChanged()
{
    // Each time the screen is shown, the list is pulled again, so channels measured elsewhere
    // meanwhile appear.
    if (isVisible())
        refreshChannels();
}

void XoverAlignPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff000000));
}

void XoverAlignPanel::resized()
{
    auto area = getLocalBounds().reduced (6);

    auto top = area.removeFromTop (38);
    channelA.setBounds (top.removeFromLeft (150).reduced (2));
    channelB.setBounds (top.removeFromLeft (150).reduced (2));
    refreshButton.setBounds (top.removeFromLeft (120).reduced (2));
    autoAlignButton.setBounds (top.removeFromLeft (110).reduced (2));
    invertButton.setBounds (top.removeFromLeft (110).reduced (2));

    auto second = area.removeFromTop (30);
    delayLabel.setBounds (second.removeFromLeft (90).reduced (2, 0));
    delaySlider.setBounds (second.removeFromLeft (320).reduced (2, 0));
    relativeLabel.setBounds (second.reduced (6, 0));
    // The result on a row of its own: a recommendation with what its total is made of, and the
    // advice it replaces, takes three lines.
    resultLabel.setBounds (area.removeFromTop (54).reduced (8, 0));

    area.removeFromTop (4);
    // The hint is cut from the bottom before the side panel, so it spans the full width under both
    // the chart and the side panel.
    hintLabel.setBounds (area.removeFromBottom (34).reduced (4, 0));
    // Every channel's figures to enter beside the chart, and under them what the advice costs,
    // each as tall as its lines wrap to, scrolling where they outgrow the side.
    const auto side = area.removeFromRight (380).reduced (4, 0);
    sideView.setBounds (side);
    // The scrollbar's thickness is subtracted so the labels never sit under the vertical
    // scrollbar.
    const int width = side.getWidth() - sideView.getScrollBarThickness();
    const int totalsHeight = wrappedHeight (totalsLabel, width);
    const int costHeight = wrappedHeight (costLabel, width);
    totalsLabel.setBounds (0, 0, width, totalsHeight);
    costLabel.setBounds (0, totalsHeight, width, costHeight);
    // The content is made as tall as both labels together; the viewport scrolls whatever is taller
    // than itself.
    sideContent.setSize (width, totalsHeight + costHeight);
    chart->setBounds (area);
}

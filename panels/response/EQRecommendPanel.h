#pragma once

#include "core/AudioEngine.h"
#include "core/charts/SpectrumDisplay.h"
#include "panels/response/EQBandList.h"
#include "panels/response/EQRecommendation.h"
#include "panels/response/MeasuredChannels.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

/** The "EQ Recommend" screen: proposes parametric bands that bring a time-alignment
    measurement (the channel picked in its channel box, the last measured by default) towards
    a target, shows the measurement as Time Alignment shows it, the target the bands chase (at
    every moment the one "Auto Calc EQ" uses, at the level it is aligned to) and the predicted
    response, lists the bands, copies them as CSV text and hands them to the live EQ. Plays
    and records nothing. A proposal is computed from the unsmoothed measurement, whatever
    smoothing is shown, and made only by "Auto Calc EQ"; it is dropped as soon as the
    measurement is another one: bands are never shown, copied or applied for a measurement
    they were not computed from, and go stale (gone, with Copy and Apply off) as soon as a
    setting they were made with changes. Another smoothing shown is no such setting.
    A channel measured on every output gets no proposal: the status says why (noEqReason).
    The proposal is computed on a thread of the screen's own, so the window keeps answering;
    its result is shown only when nothing it was made from has changed meanwhile. */
class EQRecommendPanel : public juce::Component
{
public:
    using EQBand = ::EQBand;

    /** The engine is taken like every screen's, and not used. */
    explicit EQRecommendPanel (AudioEngine& engine);
    ~EQRecommendPanel() override;

    /** "Apply": the current proposal, possibly empty. Set by the main component. */
    std::function<void (const std::vector<EQBand>& bands)> onApply;

    /** A measured response of no named channel: frequencies (Hz, value i at i * fs / 2 / n) and levels (dB),
        shown and proposed from as they are. A different one drops the proposal. */
    void setMeasurement (const std::vector<float>& frequencies, const std::vector<float>& magnitudesDb);

    /** The measured channels to choose from; shows the one of selectId (else the one shown
        before, else the first). An empty list keeps the measurement and says why: the
        reason is shown as the status. */
    void setChannels (std::vector<MeasuredChannel> channels, const juce::String& selectId,
                      const juce::String& reasonWhenEmpty = {});

    /** The same channels with their curves smoothed anew on the time-alignment screen: the
        channel shown stays, now with its new curve; a proposal, made from the unsmoothed
        measurement, stays too, its prediction drawn on the new curve. */
    void setChannelsSmoothedAnew (std::vector<MeasuredChannel> channels);

    /** Shows the channel at this index of the list as the measurement. */
    void selectChannel (int index);

    /** Name of the channel the proposal works on; empty for an unnamed measurement. */
    const juce::String& getChannelName() const noexcept { return channelName; }
    /** Id of that channel (a time-alignment channel id), which Apply puts the bands on; empty
        for an unnamed measurement. */
    const juce::String& getChannelId() const noexcept { return channelId; }
    juce::ComboBox& getChannelBox() noexcept { return channelBox; }
    /** The applied target curve (Hz, dB), used by "Current Target". A curve applied is the one
        to chase: the box turns to "Current Target". Another curve, or the box turning, makes a
        proposal stale, as any change of the screen's settings does. */
    void setTargetCurve (const std::vector<float>& frequencies, const std::vector<float>& levelsDb);

    /** The box's name of the built-in target (flat to 2 kHz, -3 dB per octave above), which a
        proposal chases until a target is applied on Target Curve. */
    static constexpr const char* builtInTargetName = "Built-in Slope";
    /** Which target a proposal chases, said beside the box; it says so when the box asks for
        the applied target and none was applied (the built-in one stands in). */
    juce::String getTargetNoteText() const { return targetNoteLabel.getText(); }

    /** "Auto Calc EQ": starts the proposal from the measurement, the chosen target and limits
        on the screen's thread (any earlier one's result is then dropped); it is shown when it
        comes back, unless the measurement or a setting changed meanwhile. */
    void calculate();
    /** "Copy": the bands as "Freq(Hz),Gain(dB),Q,Note" text on the system clipboard; without
        a proposal for the measurement shown the clipboard is left alone. */
    void copyToClipboard();
    /** "Apply": hands the bands on; without a proposal for the measurement shown, nothing. */
    void apply();

    /** True while the bands were computed from the measurement shown. */
    bool hasProposal() const noexcept { return proposalShown; }
    /** True while a proposal started here has not come back to the message thread yet
        (to be shown, or dropped when something it was made from changed). */
    bool isCalculating() const noexcept { return jobsOut > 0; }

    //==============================================================================
    const std::vector<EQBand>& getBands() const noexcept { return bandList.getBands(); }
    const std::vector<float>& getMeasuredFreqs() const noexcept { return measuredFreqs; }
    const std::vector<float>& getMeasuredDb() const noexcept { return measuredDb; }
    /** The measurement a proposal is computed from: the one shown, unsmoothed. */
    const std::vector<float>& getUnsmoothedDb() const noexcept { return unsmoothedDb; }
    const std::vector<float>& getTargetFreqs() const noexcept { return targetFreqs; }
    const std::vector<float>& getTargetDb() const noexcept { return targetDb; }
    const SpectrumDisplay& getDisplay() const noexcept { return *display; }
    juce::String getStatusText() const { return statusLabel.getText(); }
    juce::String getMinText() const { return minLabel.getText(); }
    juce::String getMaxText() const { return maxLabel.getText(); }
    juce::ComboBox& getBandCountBox() noexcept { return bandCountBox; }
    juce::ComboBox& getTargetBox() noexcept { return targetBox; }
    juce::Slider& getMinSlider() noexcept { return minSlider; }
    juce::Slider& getMaxSlider() noexcept { return maxSlider; }
    juce::TextButton& getCalcButton() noexcept { return calcButton; }
    juce::TextButton& getCopyButton() noexcept { return copyButton; }
    juce::TextButton& getApplyButton() noexcept { return applyButton; }
    EQBandList& getBandList() noexcept { return bandList; }

    //==============================================================================
    /** The background; the band list (in the right third) draws itself. */
    void paint (juce::Graphics&) override;
    void resized() override;

private:
    /** Shows a measurement; one other than the measurement shown drops the proposal (returns
        whether it did). */
    bool showMeasurement (const std::vector<float>& frequencies, const std::vector<float>& magnitudesDb,
                          const std::vector<float>& unsmoothed, const std::vector<float>& noise, const juce::String& id,
                          const juce::String& name);
    /** The target "Auto Calc EQ" would chase now, one value per measured bin, aligned to where
        the measurement plays clear of its noise (returned in reading); empty without a measurement. */
    std::vector<float> targetToChase (EQRecommendation::Reading& reading) const;
    /** Without a proposal shown: the target a calculation would chase now on the chart. */
    void drawTargetToChase();
    /** The prediction on the chart: the measurement shown through the bands. */
    void drawPrediction();
    /** No bands, no prediction, the target to chase on the chart, Copy and Apply off; a
        proposal being computed is dropped too. */
    void dropProposal();
    /** What the proposal is computed from, copied, and what it came to. */
    struct Job;
    /** The status while a proposal for the measurement shown is being computed. */
    juce::String calculatingText() const;
    /** A proposal being computed will not be shown (it is told to stop). */
    void abandonCalculation();
    /** The target box, band count, Min, Max or applied target changed: a proposal shown or
        being computed used the old one and is dropped (the status says so). */
    void settingChanged();
    /** On the message thread: a job's result, shown when it is still the one awaited. */
    void jobDone (Job& job);

    std::unique_ptr<SpectrumDisplay> display;
    juce::ComboBox bandCountBox, targetBox, channelBox;
    juce::Slider minSlider, maxSlider;
    juce::Label minLabel, maxLabel, statusLabel, targetNoteLabel;
    /** Whether Target Curve handed on a curve "Current Target" can use. */
    bool hasAppliedTarget() const noexcept { return ! targetDb.empty() && targetFreqs.size() == targetDb.size(); }
    /** Says beside the box which target a proposal chases now. */
    void showTargetNote();
    juce::TextButton calcButton { "Auto Calc EQ" }, copyButton { "Copy" }, applyButton { "Apply" };
    EQBandList bandList;   // the bands, ascending in frequency

    std::vector<float> measuredFreqs, measuredDb, unsmoothedDb;
    std::vector<float> noiseDb;   // what the measurement's noise reads; empty: not known
    std::vector<float> targetFreqs, targetDb;
    bool proposalShown = false;  // bands (possibly none) computed from the measurement shown
    std::vector<MeasuredChannel> channels;
    juce::String channelId, channelName;   // the channel shown; empty for setMeasurement
    juce::String noProposalReason;         // why the channel shown gets no proposal (noEqReason); empty: it may

    std::unique_ptr<juce::ThreadPool> worker;   // one thread, made on the first calculation
    std::shared_ptr<std::atomic<bool>> awaited;   // the stop flag of the job whose result is awaited; none when none is
    juce::uint64 generation = 0;   // bumped by everything that makes a result in progress stale
    int jobsOut = 0;   // jobs started whose result has not come back

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EQRecommendPanel)
};

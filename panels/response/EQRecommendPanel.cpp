#include "panels/response/EQRecommendPanel.h"

#include "app/UiHelpers.h"
#include "core/NumberText.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr juce::uint32 measuredColour = 0xfff87171;
constexpr juce::uint32 predictedColour = 0xff34d399;
constexpr const char* settingsChangedText = "Settings changed -- press Auto Calc EQ";
} // namespace

struct EQRecommendPanel::Job
{
    juce::uint64 generation = 0;
    std::vector<float> measuredDb, targetDb;   // targetDb: one value per measured bin
    float binWidth = 0.0f;
    EQRecommendation::Limits limits;   // limits.abandoned points at *abandoned
    bool noiseLimited = false;         // limits.playing is where the measurement stands clear of its noise
    juce::String channelName;
    std::shared_ptr<std::atomic<bool>> abandoned;
    EQRecommendation::Proposal proposal;   // written by the worker, read once it is back
};

EQRecommendPanel::EQRecommendPanel (AudioEngine&)
    : display (std::make_unique<SpectrumDisplay>())
{
    display->sampleRate = 48000.0;
    display->fftSize = 16384;
    display->setDbRange (-30.0f, 15.0f);
    addAndMakeVisible (*display);

    calcButton.onClick = [this] { calculate(); };
    copyButton.onClick = [this] { copyToClipboard(); };
    applyButton.onClick = [this] { apply(); };

    int id = 1;
    for (const char* text : { "5 bands", "7 bands", "10 bands", "15 bands", "31 bands" })
        bandCountBox.addItem (text, id++);
    bandCountBox.setSelectedId (2, juce::dontSendNotification);

    // Its own name: Target Curve's curves are other curves, whatever they are called.
    targetBox.addItem (builtInTargetName, EQRecommendation::harmanInCar);
    targetBox.addItem ("Flat", EQRecommendation::flat);
    targetBox.addItem ("Current Target", EQRecommendation::currentTarget);
    // The box shows the target a proposal chases from the start.
    targetBox.setSelectedId (EQRecommendation::harmanInCar, juce::dontSendNotification);

    styleHorizontalSlider (minSlider, 0.5, 3.0, 0.5, 1.0);
    styleHorizontalSlider (maxSlider, 3.0, 12.0, 0.5, 6.0);
    minSlider.onValueChange = [this]
    {
        minLabel.setText ("Min: " + formatDecimals (minSlider.getValue(), 1) + " dB", juce::dontSendNotification);
        settingChanged();
    };
    maxSlider.onValueChange = [this]
    {
        maxLabel.setText ("Max: " + formatDecimals (maxSlider.getValue(), 1) + " dB", juce::dontSendNotification);
        settingChanged();
    };
    bandCountBox.onChange = [this] { settingChanged(); };
    targetBox.onChange = [this]
    {
        showTargetNote();
        settingChanged();
    };
    minLabel.setText ("Min: 1.0 dB", juce::dontSendNotification);
    maxLabel.setText ("Max: 6.0 dB", juce::dontSendNotification);
    for (auto* l : { &minLabel, &maxLabel })
        l->setColour (juce::Label::textColourId, juce::Colour (0xff9a9aa2));
    statusLabel.setColour (juce::Label::textColourId, juce::Colour (0xff6e6e76));
    targetNoteLabel.setColour (juce::Label::textColourId, juce::Colour (0xff9a9aa2));
    targetNoteLabel.setFont (juce::Font (11.0f));
    showTargetNote();
    // Two lines fit the status row at this size: a refusal says its cause and what to do whole.
    statusLabel.setFont (juce::Font (13.0f));

    channelBox.setTextWhenNothingSelected ("(no channel measured)");
    channelBox.setTooltip ("Which measured channel the proposal works on");
    channelBox.onChange = [this] { selectChannel (channelBox.getSelectedId() - 1); };

    // Nothing to copy or apply until a proposal is made.
    copyButton.setEnabled (false);
    applyButton.setEnabled (false);

    addChildComponent (bandList);
    for (auto* c : std::initializer_list<juce::Component*> { &calcButton, &bandCountBox, &targetBox, &minSlider, &minLabel,
                                                             &maxSlider, &maxLabel, &copyButton, &applyButton, &channelBox,
                                                             &statusLabel, &targetNoteLabel })
        addAndMakeVisible (*c);
}

EQRecommendPanel::~EQRecommendPanel()
{
    // A job still running works on copies of its own; told to stop, it ends within a few of
    // its fit's steps, and no thread outlives the screen.
    abandonCalculation();
    if (worker != nullptr)
        worker->removeAllJobs (true, -1);
}

//==============================================================================
void EQRecommendPanel::setMeasurement (const std::vector<float>& frequencies, const std::vector<float>& magnitudesDb)
{
    noProposalReason = {};
    const bool dropped = showMeasurement (frequencies, magnitudesDb, magnitudesDb, {}, {}, {});
    if (dropped)
        statusLabel.setText ("New measurement -- press Auto Calc EQ", juce::dontSendNotification);
}

bool EQRecommendPanel::showMeasurement (const std::vector<float>& frequencies, const std::vector<float>& magnitudesDb,
                                        const std::vector<float>& unsmoothed, const std::vector<float>& noise,
                                        const juce::String& id, const juce::String& name)
{
    // The proposal reads the unsmoothed curve: the same one smoothed otherwise is the same measurement.
    const bool same = id == channelId && frequencies == measuredFreqs && unsmoothed == unsmoothedDb && noise == noiseDb;
    channelId = id;
    channelName = name;
    measuredFreqs = frequencies;
    measuredDb = magnitudesDb;
    unsmoothedDb = unsmoothed;
    noiseDb = noise;
    // The chart places bin i at i * sampleRate / (2n): the measurement's own rate.
    if (! measuredDb.empty() && measuredFreqs.size() >= 2 && measuredFreqs[1] > measuredFreqs[0])
        display->sampleRate = (double) (measuredFreqs[1] - measuredFreqs[0]) * 2.0 * (double) measuredDb.size();
    display->setTrace (0, measuredDb, juce::Colour (measuredColour), name.isEmpty() ? juce::String ("Measured") : "Measured: " + name,
                       false, false);

    // A record is normalised at 1 kHz, so a subwoofer's or a tweeter's passband can lie far above
    // 0 dB: the scale keeps its 45 dB span but follows the level the channel plays at.
    float top = 15.0f;
    if (measuredFreqs.size() >= 2)
        if (const auto playing = EQRecommendation::readingOf (unsmoothedDb, EQRecommendation::binWidthOf (measuredFreqs), noiseDb).playing;
            playing.found && std::isfinite (playing.levelDb))
            if (playing.levelDb > 0.0f || playing.levelDb < -15.0f)
                top = 5.0f * std::ceil ((playing.levelDb + 15.0f) / 5.0f);
    display->setDbRange (top - 45.0f, top);

    // Bands from another measurement (another channel, the same one measured again, a loaded
    // session) would be copied and applied as if they were this one's.
    if (same && proposalShown)
        drawPrediction();
    if (same || (! proposalShown && awaited == nullptr))
    {
        drawTargetToChase();
        return false;
    }
    dropProposal();
    return true;
}

std::vector<float> EQRecommendPanel::targetToChase (EQRecommendation::Reading& reading) const
{
    reading = {};
    if (unsmoothedDb.empty())
        return {};
    const float width = EQRecommendation::binWidthOf (measuredFreqs);
    reading = EQRecommendation::readingOf (unsmoothedDb, width, noiseDb);
    return EQRecommendation::alignTargetToPassband (
        EQRecommendation::targetPerBin (targetBox.getSelectedId(), (int) unsmoothedDb.size(), width, targetFreqs, targetDb), unsmoothedDb,
        width, reading.playing);
}

void EQRecommendPanel::drawTargetToChase()
{
    if (proposalShown)
        return;
    EQRecommendation::Reading reading;
    if (auto target = targetToChase (reading); ! target.empty())
        display->setTargetCurve (measuredFreqs, target);
    else
        display->setTargetCurve ({}, {});
    repaint();
}

void EQRecommendPanel::drawPrediction()
{
    display->setTrace (1, EQRecommendation::predict (measuredDb, getBands(), EQRecommendation::binWidthOf (measuredFreqs)),
                       juce::Colour (predictedColour), "Predicted", false, false);
}

void EQRecommendPanel::dropProposal()
{
    abandonCalculation();
    proposalShown = false;
    bandList.setBands ({});
    display->clearTrace (1);
    drawTargetToChase();
    copyButton.setEnabled (false);
    applyButton.setEnabled (false);
    repaint();
}

void EQRecommendPanel::setChannels (std::vector<MeasuredChannel> list, const juce::String& selectId,
                                    const juce::String& reasonWhenEmpty)
{
    channels = std::move (list);
    const int shown = fillChannelBox (channelBox, channels, selectId, channelId);
    if (shown >= 0)
        return selectChannel (shown);
    // Nothing left to work on: no stale curve stays behind under the reason.
    noProposalReason = {};
    showMeasurement ({}, {}, {}, {}, {}, {});
    statusLabel.setText (reasonWhenEmpty, juce::dontSendNotification);
}

void EQRecommendPanel::setChannelsSmoothedAnew (std::vector<MeasuredChannel> list)
{
    const bool hadProposal = proposalShown || awaited != nullptr;
    const auto shownId = channelId;
    const auto status = statusLabel.getText();
    setChannels (std::move (list), channelId);
    if (hadProposal && ! proposalShown && awaited == nullptr)
        statusLabel.setText (settingsChangedText, juce::dontSendNotification);
    else if (! hadProposal && channelId == shownId)
        statusLabel.setText (status, juce::dontSendNotification);   // nothing dropped: what it said still holds
}

void EQRecommendPanel::selectChannel (int index)
{
    if (index < 0 || index >= (int) channels.size())
        return;
    const auto& c = channels[(size_t) index];
    noProposalReason = noEqReason (c);
    showMeasurement (EQRecommendation::binFrequencies ((int) c.magnitudeDb.size(), c.sampleRate), c.magnitudeDb, c.unsmoothed(), c.noiseDb,
                     c.id, c.name);
    channelBox.setSelectedId (index + 1, juce::dontSendNotification);
    if (noProposalReason.isNotEmpty())
    {
        // The same curves now known to be a mixture: nothing made or being made from them stays.
        dropProposal();
        statusLabel.setText (noProposalReason, juce::dontSendNotification);
    }
    else if (measuredDb.empty())
        calculate();   // says what the record lacks
    else if (awaited != nullptr)
        statusLabel.setText (calculatingText(), juce::dontSendNotification);   // its result is still on its way
    else if (! proposalShown)
        statusLabel.setText (channelName + " selected -- press Auto Calc EQ", juce::dontSendNotification);
}

void EQRecommendPanel::setTargetCurve (const std::vector<float>& frequencies, const std::vector<float>& levelsDb)
{
    bool changed = frequencies != targetFreqs || levelsDb != targetDb;
    targetFreqs = frequencies;
    targetDb = levelsDb;
    // The target the installer applied is the one to chase, not one of this screen's own.
    if (hasAppliedTarget() && targetBox.getSelectedId() != EQRecommendation::currentTarget)
    {
        targetBox.setSelectedId (EQRecommendation::currentTarget, juce::dontSendNotification);
        changed = true;
    }
    showTargetNote();
    if (changed)
        settingChanged();
    // A proposal keeps showing the target its bands were computed against.
    drawTargetToChase();
}

void EQRecommendPanel::showTargetNote()
{
    // A curve of the box's own is a stand-in until a target is applied, or a choice over it.
    const auto notApplied = hasAppliedTarget() ? juce::String ("; applied target not used") : juce::String ("; no target applied yet");
    juce::String note;
    switch (targetBox.getSelectedId())
    {
        case EQRecommendation::currentTarget:
            // "Current Target" without one stands in the built-in curve: that is said, never silent.
            note = hasAppliedTarget() ? juce::String ("Target applied on Target Curve")
                                      : "No target applied on Target Curve -- " + juce::String (builtInTargetName) + " used";
            break;
        case EQRecommendation::flat:
            note = "0 dB at every frequency" + notApplied;
            break;
        default:
            note = "Flat to 2 kHz, -3 dB/oct above" + notApplied;
            break;
    }
    targetNoteLabel.setText (note, juce::dontSendNotification);
}

void EQRecommendPanel::calculate()
{
    // A new press supersedes the proposal shown and any being computed.
    dropProposal();
    if (noProposalReason.isNotEmpty())
        return statusLabel.setText (noProposalReason, juce::dontSendNotification);
    if (measuredDb.empty())
    {
        statusLabel.setText (channelName.isEmpty() ? juce::String ("No measurement data. Run RTA or Time Alignment first.")
                                                   : channelName + ": the record holds no magnitude curve -- measure it again on Time Alignment",
                             juce::dontSendNotification);
        return;
    }

    EQRecommendation::Reading reading;
    auto target = targetToChase (reading);
    if (reading.tooNoisy)
    {
        // Bands read from noise would differ from one measurement to the next, and could boost
        // a speaker where it does not play.
        statusLabel.setText (EQRecommendation::tooNoisyText (channelName), juce::dontSendNotification);
        return;
    }

    // The job gets copies of everything it reads: the screen may change (or go) meanwhile.
    auto job = std::make_shared<Job>();
    job->generation = generation;
    job->measuredDb = unsmoothedDb;
    job->binWidth = EQRecommendation::binWidthOf (measuredFreqs);
    job->targetDb = std::move (target);
    job->limits.maxBands = EQRecommendation::bandCountForItem (bandCountBox.getSelectedId());
    job->limits.minDb = (float) minSlider.getValue();
    job->limits.maxDb = (float) maxSlider.getValue();
    job->limits.playing = reading.playing;
    job->noiseLimited = reading.noiseLimited;
    job->channelName = channelName;
    job->abandoned = awaited = std::make_shared<std::atomic<bool>> (false);
    job->limits.abandoned = job->abandoned.get();

    if (worker == nullptr)
        worker = std::make_unique<juce::ThreadPool> (1);
    ++jobsOut;
    worker->addJob ([job, panel = juce::Component::SafePointer<EQRecommendPanel> (this)]
                    {
                        if (! job->abandoned->load())
                            job->proposal = EQRecommendation::propose (job->measuredDb, job->targetDb, job->binWidth, job->limits);
                        juce::MessageManager::callAsync ([job, panel]
                                                         {
                                                             if (auto* p = panel.getComponent())
                                                                 p->jobDone (*job);
                                                         });
                    });

    statusLabel.setText (calculatingText(), juce::dontSendNotification);
}

juce::String EQRecommendPanel::calculatingText() const
{
    return "Calculating EQ" + (channelName.isEmpty() ? juce::String() : " for " + channelName) + " ...";
}

void EQRecommendPanel::abandonCalculation()
{
    ++generation;
    if (awaited != nullptr)
        awaited->store (true);
    awaited.reset();
}

void EQRecommendPanel::settingChanged()
{
    // Bands made for other settings must never reach the live EQ: shown or still being
    // computed, they go, as Copy and Apply do.
    if (! proposalShown && awaited == nullptr)
        return drawTargetToChase();
    dropProposal();
    statusLabel.setText (settingsChangedText, juce::dontSendNotification);
}

void EQRecommendPanel::jobDone (Job& job)
{
    --jobsOut;
    // Made from a measurement or settings no longer shown: the change has said what it did.
    if (job.generation != generation)
        return;
    awaited.reset();

    auto& proposal = job.proposal;
    bandList.setBands (std::move (proposal.bands));
    proposalShown = true;
    const auto& bands = getBands();
    drawPrediction();
    display->setTargetCurve (measuredFreqs, job.targetDb);
    copyButton.setEnabled (true);
    applyButton.setEnabled (true);
    const auto& playing = job.limits.playing;
    juce::String status = countOf ((juce::int64) bands.size(), "band") + " calculated";
    if (job.channelName.isNotEmpty())
    {
        status << " for " << job.channelName;
        if (playing.found)
            status << (job.noiseLimited ? " (reads " : " (plays ") << formatTruncated (playing.lowHz) << " Hz - "
                   << formatTruncated (playing.highHz) << (job.noiseLimited ? " Hz clear of its noise" : " Hz")
                   << "; no boost outside)";
    }
    // "0 bands" says why: nothing to correct, or nothing that would not make matters worse.
    if (proposal.outcome == EQRecommendation::Outcome::alreadyWithinMin)
        status << " -- already within " << formatDecimals (job.limits.minDb, 1) << " dB of the target";
    else if (proposal.outcome == EQRecommendation::Outcome::noBandHolds)
        status << " -- no band brings it closer without making some frequency worse";
    statusLabel.setText (status, juce::dontSendNotification);
    repaint();
}

void EQRecommendPanel::copyToClipboard()
{
    if (proposalShown)
        juce::SystemClipboard::copyTextToClipboard (EQRecommendation::clipboardText (getBands()));
}

void EQRecommendPanel::apply()
{
    if (! proposalShown)
        return;
    if (onApply)
        onApply (getBands());
    statusLabel.setText ("Applied " + countOf ((juce::int64) getBands().size(), "band"), juce::dontSendNotification);
}

//==============================================================================
void EQRecommendPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff000000));
}

void EQRecommendPanel::resized()
{
    auto area = getLocalBounds().reduced (6);
    juce::Rectangle<int> row;
    const auto place = [&row] (juce::Component& c, int width) { placeInRow (row, c, width); };

    row = area.removeFromTop (std::min (38, area.getHeight()));
    place (calcButton, 110);
    place (bandCountBox, 90);
    place (targetBox, 120);
    place (minSlider, 90);
    place (minLabel, 72);
    place (maxSlider, 90);
    place (maxLabel, 72);
    place (targetNoteLabel, -1);

    row = area.removeFromTop (std::min (30, area.getHeight()));
    place (copyButton, 72);
    place (applyButton, 80);
    place (channelBox, 190);
    place (statusLabel, -1);

    area.removeFromTop (std::min (4, area.getHeight()));
    const int a = area.getWidth();
    display->setBounds (area.withWidth (a - a / 3));
    // The list takes the right third, level with the chart, below the status line, which
    // may run the row's whole width.
    const int c = 2 * getWidth() / 3;
    bandList.setBounds (c + 6, area.getY(), std::max (0, getWidth() - 12 - c), std::max (0, getHeight() - 6 - area.getY()));
}

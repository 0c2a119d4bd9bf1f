#include "panels/response/MeasuredChannels.h"

#include "panels/response/EQRecommendation.h"

#include <cmath>

int fillChannelBox (juce::ComboBox& box, const std::vector<MeasuredChannel>& channels, const juce::String& wantedId,
                    const juce::String& previousId)
{
    box.clear (juce::dontSendNotification);
    int wanted = -1, previous = -1;
    for (size_t i = 0; i < channels.size(); ++i)
    {
        box.addItem (channels[i].name.isNotEmpty() ? channels[i].name : channels[i].id, (int) i + 1);
        if (channels[i].id == wantedId && wantedId.isNotEmpty())
            wanted = (int) i;
        if (channels[i].id == previousId && previousId.isNotEmpty())
            previous = (int) i;
    }
    const int chosen = wanted >= 0 ? wanted : (previous >= 0 ? previous : (channels.empty() ? -1 : 0));
    if (chosen >= 0)
        box.setSelectedId (chosen + 1, juce::dontSendNotification);
    return chosen;
}

std::vector<float> passbandNormalised (const std::vector<float>& magnitudeDb, const std::vector<float>& unsmoothedDb,
                                       double sampleRate)
{
    // A record is normalised at 1 kHz, where a subwoofer or a tweeter hardly plays: its passband
    // would lie far above the chart, its stop band not far enough below. The passband is the
    // one the EQ proposal reads, so every screen puts the channel's level alike.
    auto shown = magnitudeDb;
    const auto& reference = unsmoothedDb.empty() ? magnitudeDb : unsmoothedDb;
    if (shown.empty() || reference.size() < 2 || ! (sampleRate > 0.0))
        return shown;
    const auto playing = EQRecommendation::passbandOf (reference, (float) (sampleRate / (2.0 * (double) reference.size())));
    if (playing.found && std::isfinite (playing.levelDb))
        for (auto& v : shown)
            v -= playing.levelDb;
    return shown;
}

juce::String noEqReason (const MeasuredChannel& c)
{
    if (! c.onAllOutputs)
        return {};
    return (c.name.isNotEmpty() ? c.name : c.id)
         + " was measured on Out: All (every speaker at once) -- no EQ for it: choose its Out on Time Alignment and measure it again";
}

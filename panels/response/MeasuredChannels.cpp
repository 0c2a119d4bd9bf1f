#include "panels/response/MeasuredChannels.h"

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

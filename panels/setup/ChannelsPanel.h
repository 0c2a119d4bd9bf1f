#pragma once

#include "app/PanelActivity.h"
#include "core/AudioEngine.h"
#include "panels/setup/ChannelBtn.h"
#include "panels/setup/ChannelGroupBox.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>
#include <memory>
#include <set>
#include <vector>

/** One channel of the channels screen's table. */
struct ChannelGroupEntry
{
    const char* id;
    const char* name;
    juce::uint32 colour;
    const char* range;
};

/** One speaker position of the channels screen and its channels. */
struct ChannelGroup
{
    const char* title;
    std::vector<ChannelGroupEntry> entries;
};

/** The six speaker positions with their 19 channels, top row then bottom row. */
extern const std::vector<ChannelGroup> channelGroups;

/** The "Channels" screen: the installer switches on the speaker channels the
    car really has. It owns the system's one set of active channel ids, which
    lives only in memory and starts empty at every run. */
class ChannelsPanel : public juce::Component,
                      public PanelMinimumHeight
{
public:
    /** The engine is taken like every screen's, and not used. */
    explicit ChannelsPanel (AudioEngine& engine);
    ~ChannelsPanel() override;

    /** After every card press, "All ON" and "All OFF", with the whole set (also when it did not change). */
    std::function<void (const std::set<juce::String>& activeIds)> onActiveChannelsChanged;

    /** A copy of the active channel ids, in byte order. */
    std::set<juce::String> getActiveChannels() const { return activeChannels; }

    /** Switches these channels on besides those already on (ids of no channel are ignored),
        then tells onActiveChannelsChanged as a card press does. */
    void activate (const std::set<juce::String>& ids);

    /** Shows "Active: n / 19". */
    void updateActiveLabel();

    //==============================================================================
    const std::vector<std::unique_ptr<ChannelBtn>>& getChannelButtons() const noexcept      { return channelButtons; }
    const std::vector<std::unique_ptr<ChannelGroupBox>>& getGroupBoxes() const noexcept    { return groupBoxes; }
    juce::TextButton& getAllOnButton() noexcept        { return allOnButton; }
    juce::TextButton& getAllOffButton() noexcept       { return allOffButton; }
    const juce::Label& getCounterLabel() const noexcept { return counterLabel; }
    const juce::Label& getInfoLabel() const noexcept    { return infoLabel; }

    void paint (juce::Graphics&) override;
    void resized() override;
    /** Header rows and both rows of group boxes whole. */
    int minimumHeight (int width) const override;

private:
    void toggled (const juce::String& id, bool on);
    void setAll (bool on);
    void announce();

    juce::Label infoLabel, counterLabel;
    juce::TextButton allOnButton { "All ON" }, allOffButton { "All OFF" };
    std::vector<std::unique_ptr<ChannelBtn>> channelButtons;   // outlive the boxes that point to them
    std::vector<std::unique_ptr<ChannelGroupBox>> groupBoxes;
    std::set<juce::String> activeChannels;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChannelsPanel)
};

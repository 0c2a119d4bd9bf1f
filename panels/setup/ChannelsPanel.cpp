/*
 * Presents the channel table as six speaker-position boxes of toggle cards and keeps the set of
 * active channel ids. Every change, whether one card press, All ON, All OFF or activate, updates
 * the "Active" counter and then hands the whole set to onActiveChannelsChanged through announce.
 * The cards are owned by channelButtons while each group box only receives a raw pointer to its
 * cards. Layout puts the first three groups of the table in the top row and the next three in the
 * bottom row.
 */
#include "panels/setup/ChannelsPanel.h"

// Table order is layout order: the entries sum to 4+2+4+3+3+3 = 19 channels. Each entry holds an
// id, a label, an ARGB colour and a frequency-range caption.
const std::vector<ChannelGroup> channelGroups = {
    { "Front Left", {
        { "fl_tw", "FL Tweeter",   0xff5eead4, "1k-20kHz" },
        { "fl_mr", "FL Midrange",  0xff22d3ee, "150-8kHz" },
        { "fl_mw", "FL Midwoofer", 0xff34d399, "50-4kHz" },
        { "fl_wf", "FL Woofer",    0xff10b981, "30-2kHz" } } },
    { "Center (Dash)", {
        { "ce_tw", "Ctr Tweeter",  0xfff9a8d4, "1k-20kHz" },
        { "ce_wf", "Ctr Woofer",   0xfff472b6, "60-4kHz" } } },
    { "Front Right", {
        { "fr_tw", "FR Tweeter",   0xfffbbf24, "1k-20kHz" },
        { "fr_mr", "FR Midrange",  0xfffb923c, "150-8kHz" },
        { "fr_mw", "FR Midwoofer", 0xfff87171, "50-4kHz" },
        { "fr_wf", "FR Woofer",    0xffef4444, "30-2kHz" } } },
    { "Rear Left", {
        { "rl_tw", "RL Tweeter",   0xffa78bfa, "1k-20kHz" },
        { "rl_mr", "RL Midrange",  0xff8b5cf6, "150-8kHz" },
        { "rl_wf", "RL Woofer",    0xff7c3aed, "30-2kHz" } } },
    { "Subwoofer", {
        { "sub_l", "Sub Left",     0xff60a5fa, "20-200Hz" },
        { "sub_c", "Sub Center",   0xff3b82f6, "20-200Hz" },
        { "sub_r", "Sub Right",    0xff818cf8, "20-200Hz" } } },
    { "Rear Right", {
        { "rr_tw", "RR Tweeter",   0xffc084fc, "1k-20kHz" },
        { "rr_mr", "RR Midrange",  0xffd8b4fe, "150-8kHz" },
        { "rr_wf", "RR Woofer",    0xffa855f7, "30-2kHz" } } },
};

ChannelsPanel::ChannelsPanel (AudioEngine&)
{
    infoLabel.setText ("Enable only the speakers actually installed in your car.\n"
                       "Active channels will be used for all measurements, EQ, and pink noise.",
                       juce::dontSendNotification);
    infoLabel.setColour (juce::Label::textColourId, juce::Colour (0xff6e6e76));
    infoLabel.setJustificationType (juce::Justification::topLeft);
    addAndMakeVisible (infoLabel);

    allOnButton.onClick = [this] { setAll (true); };
    allOffButton.onClick = [this] { setAll (false); };
    addAndMakeVisible (allOnButton);
    addAndMakeVisible (allOffButton);

    counterLabel.setColour (juce::Label::textColourId, juce::Colour (0xff0a84ff));
    counterLabel.setFont (juce::Font (12.0f, juce::Font::bold));
    counterLabel.setJustificationType (juce::Justification::centredRight);
    addAndMakeVisible (counterLabel);

    for (const auto& group : channelGroups)
    {
        // One box per table group, titled by the group, holding that group's cards in table order.
        auto box = std::make_unique<ChannelGroupBox> (group.title);
        for (const auto& entry : group.entries)
        {
            auto card = std::make_unique<ChannelBtn> (entry.id, entry.name, entry.colour, entry.range);
            // Every card reports its own id and new state, so one handler serves all 19 cards.
            card->onToggle = [this] (const juce::String& id, bool on) { toggled (id, on); };
            box->addChannelButton (card.get());
            channelButtons.push_back (std::move (card));
        }
        addAndMakeVisible (*box);
        groupBoxes.push_back (std::move (box));
    }

    // The set starts empty, so the counter first reads "Active: 0 / 19".
    updateActiveLabel();
}

ChannelsPanel::~ChannelsPanel() = default;

void ChannelsPanel::updateActiveLabel()
{
    // The 19 is fixed text and is not derived from the table; All ON makes the count 19.
    counterLabel.setText ("Active: " + juce::String ((int) activeChannels.size()) + " / 19", juce::dontSendNotification);
}

// Inserting an id already present or erasing one that is absent leaves the set unchanged, and the
// set is still announced.
void ChannelsPanel::toggled (const juce::String& id, bool on)
{
    if (on)
        activeChannels.insert (id);
    else
        activeChannels.erase (id);
    announce();
}

void ChannelsPanel::setAll (bool on)
{
    // Cleared first, so All OFF leaves the set empty and All ON rebuilds it from the cards' own
    // ids.
    activeChannels.clear();
    for (auto& card : channelButtons)
    {
        // The state is set directly rather than through onToggle, so toggled runs for no card and
        // the listener hears a single announce at the end.
        card->isOn = on;
        card->repaint();
        if (on)
            activeChannels.insert (card->id);
    }
    announce();
}

// Only adds channels and never clears any. Already-active ids are reinserted without effect, and
// ids matching no card are skipped.
void ChannelsPanel::activate (const std::set<juce::String>& ids)
{
    for (auto& card : channelButtons)
        if (ids.count (card->id) > 0)
        {
            card->isOn = true;
            card->repaint();
            activeChannels.insert (card->id);
        }
    announce();
}

// The counter is refreshed before the listener is called, so a listener that reads the label sees
// the new count.
void ChannelsPanel::announce()
{
    updateActiveLabel();
    if (onActiveChannelsChanged)
        onActiveChannelsChanged (activeChannels);
}

//==============================================================================
void ChannelsPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff000000));
}

int ChannelsPanel::minimumHeight (int) const
{
    // 114 pixels of fixed height: 10 top margin, 46 info, 6 gap, 34 button row, 8 gap, and 10
    // bottom margin.
    int h = 10 + 46 + 6 + 34 + 8 + 10;
    for (size_t row = 0; row < 2; ++row)
    {
        int rowHeight = 0;
        // Each row is as tall as its tallest box. The bound check lets a row with fewer than three
        // boxes count only the boxes that exist.
        for (size_t col = 0; col < 3 && row * 3 + col < groupBoxes.size(); ++col)
            rowHeight = juce::jmax (rowHeight, groupBoxes[row * 3 + col]->getPreferredHeight());
        h += rowHeight + 10;
    }
    return h;
}

void ChannelsPanel::resized()
{
    auto content = getLocalBounds().reduced (10);

    infoLabel.setBounds (content.removeFromTop (juce::jmin (46, content.getHeight())));
    content.removeFromTop (6);

    auto buttonRow = content.removeFromTop (34);
    allOnButton.setBounds (buttonRow.removeFromLeft (90).reduced (2));
    allOffButton.setBounds (buttonRow.removeFromLeft (90).reduced (2));
    counterLabel.setBounds (buttonRow.reduced (2));
    content.removeFromTop (8);

    // Example with a width of 920: content is 900, so columns are 300 wide and boxes are 292 wide.
    const int columnWidth = content.getWidth() / 3;
    const int boxWidth = juce::jmax (0, columnWidth - 8);
    int y = content.getY();
    for (size_t row = 0; row < 2; ++row)
    {
        int rowHeight = 0;
        for (size_t col = 0; col < 3; ++col)
            rowHeight = juce::jmax (rowHeight, groupBoxes[row * 3 + col]->getPreferredHeight());
        for (size_t col = 0; col < 3; ++col)
            groupBoxes[row * 3 + col]->setBounds (14 + (int) col * columnWidth, y, boxWidth, rowHeight);
        y += rowHeight + 10;
    }
}

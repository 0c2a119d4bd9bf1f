#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <set>
#include <vector>

/** One channel the level-match screen can show: id, display name, ARGB colour. */
struct LevelMatchChannel
{
    const char* id;
    const char* name;
    juce::uint32 colour;
};

/** The level-match screen's own channel list: 19 channels in card order. */
extern const std::vector<LevelMatchChannel> levelMatchChannelTable;

/** The cards of the level-match screen without their buttons: live and saved levels per
    shown channel, and the reference channel the differences are taken against.
    Message thread only. */
class LevelMatchBoard
{
public:
    /** Output value of a level taken while every output played (all speakers at once). */
    static constexpr int allOutputs = -1;

    /** One shown channel. Levels in dBFS; -120 when not measured or not saved. Each level
        keeps the output it was measured on (0-based, or allOutputs). */
    struct Entry
    {
        juce::String id, name;
        juce::uint32 colour = 0;
        float level = -120.0f;
        float saved = -120.0f;
        bool hasSaved = false;
        int levelOutput = allOutputs;
        int savedOutput = allOutputs;
        int saveNumber = 0;   // which save of the board's the saved level is; 0 for none
    };

    static constexpr float noLevel = -120.0f;

    /** Shows the channels of the table whose ids are in the set, in table order (unknown
        ids ignored). Channels that stay keep their levels, saved level and reference mark;
        the others are dropped. */
    void setEnabledChannels (const std::set<juce::String>& ids);

    const std::vector<Entry>& entries() const noexcept { return rows; }
    int size() const noexcept { return (int) rows.size(); }
    bool isValidIndex (int index) const noexcept { return index >= 0 && index < size(); }

    /** Index of the shown channel with this id; -1 when not shown. */
    int indexOf (const juce::String& id) const;

    /** Stores the live level (dBFS) of a shown channel and the output it was measured on. */
    void setLevel (int index, float levelDb, int output);

    /** Saves the channel's live level with its output (also -120 when it never played);
        false when not shown. */
    bool save (const juce::String& id);

    /** Makes the channel the reference, or clears the reference when it already is. */
    void toggleReference (const juce::String& id);

    /** Index of the reference channel; -1 when none. */
    int referenceIndex() const noexcept { return refRow; }

    /** Forgets every saved level and the reference; live levels stay. */
    void clearSaved();

    /** The level a card shows: its saved level when it has one, else its live level. */
    float shownLevel (int index) const;

    /** Saved level minus the reference's saved level (dB), when both are saved and the
        channel is not the reference itself. */
    std::optional<float> difference (int index) const;

    /** Whether the level the card shows was taken while every output played. */
    bool shownOnAllOutputs (int index) const;

    /** Whether the difference of the card compares a level taken on every output at once. */
    bool differenceOnAllOutputs (int index) const;

    /** "Ref: FL Woofer  -22.4 dBFS" while a reference is set, "(all outputs)" added when it
        was saved so; empty otherwise. */
    juce::String referenceText() const;

    /** What a card's difference tells, beside the reference: "+ = louder than Ref", so a
        difference is never read as the change to make; empty while no card has a difference. */
    juce::String differenceNote() const;

    /** The gain to enter on the card's channel to match the reference: its difference with the
        sign turned, "enter -1.8 dB" for +1.8; empty without a difference, or where the difference
        compares a level taken on every output at once (no gain of one channel). */
    juce::String gainToEnterText (int index) const;

    /** The note that names the saved levels taken while every output played, which are no
        single speaker's levels; empty when there are none. */
    juce::String allOutputsNote() const;

private:
    std::vector<Entry> rows;
    int refRow = -1;
    int savesMade = 0;   // a level saved again is never taken for the one saved before
};

/** Where a level was measured: "all outputs", or "Out 3" for the 0-based output 2. */
juce::String levelOutputTag (int output);

/** A card's level: "--" at -119 dB and below, else one decimal. */
juce::String formatMatchLevel (float levelDb);

/** A difference to the reference: "+0.3", "-2.5" (one decimal, "+" unless negative). */
juce::String formatMatchDifference (float differenceDb);

/** Green within 0.5 dB of the reference, orange within 3 dB, red beyond. */
juce::uint32 matchDifferenceColour (float differenceDb);

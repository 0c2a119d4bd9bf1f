/*
 * Keeps the level-match screen's per-channel state without any GUI. There is one row per enabled
 * channel of levelMatchChannelTable, holding a live level and an optional saved level, each tagged
 * with the output it was measured on. setLevel writes the live reading and save freezes it. A
 * reference row chosen by toggleReference is subtracted from every other saved level. The text
 * helpers turn the rows into the labels the panel draws, and the free functions at the end format
 * single values.
 */
#include "panels/setup/LevelMatchBoard.h"

#include "core/NumberText.h"
#include "panels/setup/LevelGuidance.h"

#include <cmath>

// Card order follows this table. The ids are what setEnabledChannels and the panel's buttons use
// to look channels up.
const std::vector<LevelMatchChannel> levelMatchChannelTable {
    { "ce_tw", "Center Tweeter", 0xffff6eb4 },
    { "ce_wf", "Center Woofer", 0xffc2185b },
    { "fl_tw", "FL Tweeter", 0xff00ffc8 },
    { "fl_mr", "FL Midrange", 0xff00b4d8 },
    { "fl_mw", "FL Midwoofer", 0xff0077b6 },
    { "fl_wf", "FL Woofer", 0xff03045e },
    { "fr_tw", "FR Tweeter", 0xffffe600 },
    { "fr_mr", "FR Midrange", 0xffff8c00 },
    { "fr_mw", "FR Midwoofer", 0xffff3300 },
    { "fr_wf", "FR Woofer", 0xff8b0000 },
    { "rl_tw", "RL Tweeter", 0xffd4aaff },
    { "rl_mr", "RL Midrange", 0xff9b30ff },
    { "rl_wf", "RL Woofer", 0xff3d00bf },
    { "rr_tw", "RR Tweeter", 0xffccff00 },
    { "rr_mr", "RR Midrange", 0xff66ff44 },
    { "rr_wf", "RR Woofer", 0xff2e7d32 },
    { "sub_l", "Sub Left", 0xffffffff },
    { "sub_c", "Sub Center", 0xffb0bec5 },
    { "sub_r", "Sub Right", 0xff607d8b },
};

void LevelMatchBoard::setEnabledChannels (const std::set<juce::String>& ids)
{
    // The reference is remembered by id, because row indices shift when channels are added or
    // dropped.
    const juce::String refId = isValidIndex (refRow) ? rows[(size_t) refRow].id : juce::String();

    std::vector<Entry> next;
    // Walking the table rather than the set keeps card order fixed and skips ids the table lacks.
    for (const auto& channel : levelMatchChannelTable)
    {
        if (ids.count (channel.id) == 0)
            continue;

        // A channel that stays active keeps what was measured and saved for it.
        const int old = indexOf (channel.id);
        next.push_back (old >= 0 ? rows[(size_t) old] : Entry { channel.id, channel.name, channel.colour });
    }

    rows = std::move (next);
    // A reference whose channel was dropped becomes -1 through indexOf.
    refRow = refId.isNotEmpty() ? indexOf (refId) : -1;
}

// This is a linear search over the shown rows, and the first match wins.
int LevelMatchBoard::indexOf (const juce::String& id) const
{
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].id == id)
            return (int) i;
    return -1;
}

void LevelMatchBoard::setLevel (int index, float levelDb, int output)
{
    if (! isValidIndex (index))
        return;
    rows[(size_t) index].level = levelDb;
    // Any negative output is normalised to allOutputs, so later checks only need == allOutputs.
    rows[(size_t) index].levelOutput = output < 0 ? allOutputs : output;
}

bool LevelMatchBoard::save (const juce::String& id)
{
    const int index = indexOf (id);
    if (index < 0)
        return false;

    auto& row = rows[(size_t) index];
    row.saved = row.level;
    row.savedOutput = row.levelOutput;
    row.hasSaved = true;
    // savesMade counts every save on the board, so each saved level gets a distinct number.
    // clearSaved resets the rows' numbers but not this counter.
    row.saveNumber = ++savesMade;
    return true;
}

void LevelMatchBoard::toggleReference (const juce::String& id)
{
    const int index = indexOf (id);
    if (index < 0)
        return;
    // Toggling the current reference clears it, while toggling another row moves the mark there.
    refRow = index == refRow ? -1 : index;
}

void LevelMatchBoard::clearSaved()
{
    for (auto& row : rows)
    {
        row.hasSaved = false;
        row.saved = noLevel;
        row.saveNumber = 0;
    }
    // The reference goes too, because a difference needs a saved reference level.
    refRow = -1;
}

float LevelMatchBoard::shownLevel (int index) const
{
    if (! isValidIndex (index))
        return noLevel;
    const auto& row = rows[(size_t) index];
    // The saved level wins, so a card keeps its frozen value while the live level keeps changing.
    return row.hasSaved ? row.saved : row.level;
}

std::optional<float> LevelMatchBoard::difference (int index) const
{
    // There is no difference for the reference itself, or when either side lacks a saved level. A
    // saved -20.0 against a reference of -22.4 gives +2.4.
    if (! isValidIndex (index) || ! isValidIndex (refRow) || index == refRow)
        return std::nullopt;

    const auto& row = rows[(size_t) index];
    const auto& ref = rows[(size_t) refRow];
    if (! row.hasSaved || ! ref.hasSaved)
        return std::nullopt;
    return row.saved - ref.saved;
}

bool LevelMatchBoard::shownOnAllOutputs (int index) const
{
    if (! isValidIndex (index))
        return false;
    // A card that never played holds no level, so nothing was measured anywhere.
    const auto& row = rows[(size_t) index];
    // This uses the output of whichever level is shown, saved before live, matching shownLevel.
    return shownLevel (index) > noLevel && (row.hasSaved ? row.savedOutput : row.levelOutput) == allOutputs;
}

bool LevelMatchBoard::differenceOnAllOutputs (int index) const
{
    // One side taken on all outputs is enough to make the comparison a mix of speakers.
    return difference (index).has_value() && (shownOnAllOutputs (index) || shownOnAllOutputs (refRow));
}

juce::String LevelMatchBoard::referenceText() const
{
    if (! isValidIndex (refRow))
        return {};
    const auto& ref = rows[(size_t) refRow];
    return "Ref: " + ref.name + "  " + formatDecimals (shownLevel (refRow), 1) + " dBFS"
         + (shownOnAllOutputs (refRow) ? " (all outputs)" : "");
}

juce::String LevelMatchBoard::differenceNote() const
{
    // The note appears as soon as any card has a difference.
    for (int i = 0; i < size(); ++i)
        if (difference (i).has_value())
            return "+ = louder than Ref, - = quieter: enter the opposite";
    return {};
}

juce::String LevelMatchBoard::gainToEnterText (int index) const
{
    const auto d = difference (index);
    if (! d.has_value() || differenceOnAllOutputs (index))
        return {};
    // The figure shown with its sign turned, so the two always read as the same amount.
    const auto shown = formatMatchDifference (*d);
    // formatMatchDifference always begins with a sign character, so substring(1) is the bare
    // amount. "+1.8" becomes "enter -1.8 dB", and an amount equal to the formatted zero is shown
    // without a sign.
    const auto amount = shown.substring (1);
    return "enter " + (amount == formatDecimals (0.0, 1) ? amount : (shown.startsWithChar ('-') ? "+" : "-") + amount) + " dB";
}

juce::String LevelMatchBoard::allOutputsNote() const
{
    juce::StringArray names;
    // Only saved levels that hold a measurement (above noLevel) and were taken on all outputs are
    // named.
    for (const auto& row : rows)
        if (row.hasSaved && row.saved > noLevel && row.savedOutput == allOutputs)
            names.add (row.name);
    if (names.isEmpty())
        return {};
    return "Saved on Out: All (every speaker at once, not this channel alone): " + names.joinIntoString (", ")
         + " -- choose each speaker's output, play and save again.";
}

juce::String levelOutputTag (int output)
{
    // Output 2 gives "Out 3". Every negative value, not only allOutputs, reads "all outputs".
    return output < 0 ? juce::String ("all outputs") : "Out " + juce::String (output + 1);
}

juce::String formatMatchLevel (float levelDb)
{
    // -119 leaves 1 dB above noLevel (-120), so an unmeasured level prints as "--".
    return levelDb <= -119.0f ? juce::String ("--") : formatDecimals (levelDb, 1);
}

juce::String formatMatchDifference (float differenceDb)
{
    const auto text = formatDecimals (differenceDb, 1);
    // A difference that rounds to zero reads "+0.0", whichever side of zero it lies.
    return text.startsWithChar ('-') ? text : "+" + text;
}

juce::uint32 matchDifferenceColour (float differenceDb)
{
    // The sign is ignored. 0.4 dB is green, 2.0 is orange, and 3.0 or more is red.
    const float a = std::abs (differenceDb);
    if (a < 0.5f)
        return LevelColours::green;
    if (a < 3.0f)
        return LevelColours::orange;
    return LevelColours::red;
}

/*
 * Checks LevelMatchBoard, which keeps one entry per enabled channel of levelMatchChannelTable with
 * a live level, a saved level and the output each was measured on, plus an optional reference
 * channel. A test enables channels, sets live levels with setLevel, stores them with save, picks a
 * reference with toggleReference, then reads the differences, gain to enter and note texts.
 * Indexes come from indexOf after each setEnabledChannels call, because a changed set can move
 * every entry. The free formatters for levels, differences, colours and output tags are checked
 * alongside.
 */
#include <gtest/gtest.h>

#include "panels/setup/LevelGuidance.h"
#include "panels/setup/LevelMatchBoard.h"

namespace
{
// Collects the ids in card order, so a test can compare the order the board shows.
std::vector<juce::String> shownIds (const LevelMatchBoard& board)
{
    std::vector<juce::String> ids;
    for (const auto& e : board.entries())
        ids.push_back (e.id);
    return ids;
}

// Sets a live level and saves it.
void measureAndSave (LevelMatchBoard& board, const juce::String& id, float levelDb)
{
    board.setLevel (board.indexOf (id), levelDb, 0);   // each on a speaker's own output
    // A fatal assertion in this void helper ends only the helper; the test goes on with whatever
    // was saved.
    ASSERT_TRUE (board.save (id));
}
} // namespace

TEST (LevelMatchBoard, ShowsTheActiveChannelsInTableOrderAndIgnoresUnknownIds)
{
    LevelMatchBoard board;
    EXPECT_EQ (board.size(), 0) << "an empty set shows no cards";

    // The ids come out of order and include one not in the table; the board keeps table order and
    // drops "bogus".
    board.setEnabledChannels ({ "sub_r", "fl_wf", "bogus", "ce_tw" });
    EXPECT_EQ (shownIds (board), (std::vector<juce::String> { "ce_tw", "fl_wf", "sub_r" }));
    EXPECT_EQ (board.entries()[1].name, "FL Woofer");
    EXPECT_EQ (board.entries()[1].colour, 0xff03045eu);
    // A fresh entry starts at -120 with nothing saved.
    EXPECT_EQ (board.entries()[1].level, -120.0f);
    EXPECT_FALSE (board.entries()[1].hasSaved);
    EXPECT_EQ (board.indexOf ("bogus"), -1);
    EXPECT_EQ (levelMatchChannelTable.size(), 19u);
}

TEST (LevelMatchBoard, DifferencesToTheReferenceAndTheirColours)
{
    LevelMatchBoard board;
    board.setEnabledChannels ({ "fl_wf", "fr_wf" });
    // The reference line shows the channel's name and its saved level.
    measureAndSave (board, "fl_wf", -22.4f);
    board.toggleReference ("fl_wf");
    EXPECT_EQ (board.referenceText(), "Ref: FL Woofer  -22.4 dBFS");

    EXPECT_EQ (board.differenceNote(), "") << "nothing compared yet";

    // "+" is louder than the reference: the gain to enter turns the sign, by the amount shown.
    struct Case { float level; const char* text; juce::uint32 colour; const char* enter; };
    // The difference is the saved level minus the reference's saved level, one decimal with a sign
    // even for zero: -22.43 - (-22.4) = -0.03 shows "+0.0". Below 0.5 in size is green, below 3.0
    // orange, and 3.0 or more red; -24.9 gives -2.5, orange, and "enter +2.5 dB".
    const Case cases[] = {
        { -22.1f, "+0.3", LevelColours::green, "enter -0.3 dB" },
        { -22.4f, "+0.0", LevelColours::green, "enter 0.0 dB" },
        { -22.43f, "+0.0", LevelColours::green, "enter 0.0 dB" },
        { -24.9f, "-2.5", LevelColours::orange, "enter +2.5 dB" },
        { -26.0f, "-3.6", LevelColours::red, "enter +3.6 dB" },
        { -19.0f, "+3.4", LevelColours::red, "enter -3.4 dB" },
        { -20.6f, "+1.8", LevelColours::orange, "enter -1.8 dB" },
        { -20.65f, "+1.8", LevelColours::orange, "enter -1.8 dB" },
    };
    const int fr = board.indexOf ("fr_wf");
    for (const auto& c : cases)
    {
        // Saving fr_wf again replaces the level stored in the previous case.
        measureAndSave (board, "fr_wf", c.level);
        const auto d = board.difference (fr);
        ASSERT_TRUE (d.has_value());
        EXPECT_EQ (formatMatchDifference (*d), c.text);
        EXPECT_EQ (matchDifferenceColour (*d), c.colour) << c.text;
        EXPECT_EQ (board.gainToEnterText (fr), c.enter) << c.text;
    }
    EXPECT_EQ (board.gainToEnterText (board.indexOf ("fl_wf")), "") << "the reference has nothing to enter";
    EXPECT_EQ (board.differenceNote(), "+ = louder than Ref, - = quieter: enter the opposite");
    EXPECT_FALSE (board.difference (board.indexOf ("fl_wf")).has_value()) << "the reference has no difference to itself";

    // Colour bands are half-open: 0.5 is orange, 3.0 red.
    EXPECT_EQ (matchDifferenceColour (0.49f), LevelColours::green);
    EXPECT_EQ (matchDifferenceColour (-0.5f), LevelColours::orange);
    EXPECT_EQ (matchDifferenceColour (2.99f), LevelColours::orange);
    EXPECT_EQ (matchDifferenceColour (3.0f), LevelColours::red);
}

TEST (LevelMatchBoard, NoDifferenceWithoutASavedReferenceOrSavedLevel)
{
    LevelMatchBoard board;
    board.setEnabledChannels ({ "fl_wf", "fr_wf", "sub_l" });
    measureAndSave (board, "fr_wf", -20.0f);
    // A difference needs both a reference and a saved level on the compared channel.
    EXPECT_FALSE (board.difference (board.indexOf ("fr_wf")).has_value()) << "no reference";

    board.toggleReference ("fl_wf");   // never saved
    EXPECT_FALSE (board.difference (board.indexOf ("fr_wf")).has_value());
    // A reference that was never saved is still named, showing the -120 start level.
    EXPECT_EQ (board.referenceText(), "Ref: FL Woofer  -120.0 dBFS");

    board.setLevel (board.indexOf ("sub_l"), -30.0f, 0);
    EXPECT_FALSE (board.difference (board.indexOf ("sub_l")).has_value()) << "live levels are not compared";

    // Saving a channel that never played stores -120, and the difference uses it.
    ASSERT_TRUE (board.save ("fl_wf"));
    EXPECT_FLOAT_EQ (*board.difference (board.indexOf ("fr_wf")), 100.0f);
    EXPECT_EQ (formatMatchLevel (board.shownLevel (board.indexOf ("fl_wf"))), "--");

    // Toggling the current reference a second time clears it.
    board.toggleReference ("fl_wf");
    EXPECT_EQ (board.referenceIndex(), -1);
    EXPECT_TRUE (board.referenceText().isEmpty());
    // A channel that is not enabled cannot be saved.
    EXPECT_FALSE (board.save ("rr_tw"));
}

TEST (LevelMatchBoard, ClearForgetsSavedLevelsAndTheReferenceButKeepsLiveLevels)
{
    LevelMatchBoard board;
    board.setEnabledChannels ({ "fl_wf", "fr_wf" });
    measureAndSave (board, "fl_wf", -22.0f);
    // The live level set after the save must survive clearSaved, while the saved level, its flag
    // and the reference are reset.
    board.setLevel (0, -25.0f, 0);
    board.toggleReference ("fl_wf");

    board.clearSaved();
    EXPECT_EQ (board.referenceIndex(), -1);
    EXPECT_FALSE (board.entries()[0].hasSaved);
    EXPECT_EQ (board.entries()[0].saved, -120.0f);
    EXPECT_EQ (board.shownLevel (0), -25.0f);
}

TEST (LevelMatchBoard, ChangingTheChannelSetKeepsWhatStaysActive)
{
    LevelMatchBoard board;
    board.setEnabledChannels ({ "fl_tw", "fl_wf", "fr_wf" });
    measureAndSave (board, "fl_wf", -22.0f);
    measureAndSave (board, "fr_wf", -24.0f);
    measureAndSave (board, "fl_tw", -18.0f);
    board.toggleReference ("fr_wf");

    // fl_tw goes, ce_tw comes: it lands in front, so every index moves.
    board.setEnabledChannels ({ "ce_tw", "fl_wf", "fr_wf" });
    EXPECT_EQ (shownIds (board), (std::vector<juce::String> { "ce_tw", "fl_wf", "fr_wf" }));
    EXPECT_FALSE (board.entries()[0].hasSaved);
    EXPECT_EQ (board.entries()[1].saved, -22.0f);
    EXPECT_EQ (board.entries()[2].saved, -24.0f);
    // The reference follows fr_wf to its new index rather than staying at index 1.
    EXPECT_EQ (board.referenceIndex(), 2);
    // fl_wf's saved -22 minus the reference's -24 gives +2.0.
    EXPECT_FLOAT_EQ (*board.difference (1), 2.0f);

    // The reference goes: no reference; the others keep their levels.
    board.setEnabledChannels ({ "fl_wf", "fl_tw" });
    EXPECT_EQ (board.referenceIndex(), -1);
    // fl_tw sorts before fl_wf in the table, so fl_wf now sits at index 1.
    EXPECT_EQ (board.entries()[1].saved, -22.0f);
    EXPECT_FALSE (board.entries()[0].hasSaved) << "a channel that left and came back starts afresh";
}

TEST (LevelMatchBoard, LevelFormat)
{
    // Levels at or below -119 show "--", yet -118.96 still prints and rounds to "-119.0".
    EXPECT_EQ (formatMatchLevel (-120.0f), "--");
    EXPECT_EQ (formatMatchLevel (-200.0f), "--");
    EXPECT_EQ (formatMatchLevel (-119.0f), "--");
    EXPECT_EQ (formatMatchLevel (-118.96f), "-119.0");
    EXPECT_EQ (formatMatchLevel (-22.44f), "-22.4");
}

// Each level keeps the output it was measured on; a level of every output at once is marked in
// its card, in a difference it enters and in the reference line, and named in the note.
TEST (LevelMatchBoard, LevelsKeepTheirOutputAndThoseOfEveryOutputAtOnceAreMarked)
{
    // An output of -1 stands for playing on every output at once; 0 and 2 are single outputs,
    // tagged from 1 so that 2 reads "Out 3".
    struct Step { const char* id; float level; int output; bool save; };
    struct Case
    {
        const char* name;
        std::vector<Step> steps;
        bool flOnAll, frOnAll, differenceOnAll;
        const char* reference;
        const char* note;
    };
    const Case cases[] = {
        { "each on its own output", { { "fl_wf", -40.0f, 0, true }, { "fr_wf", -42.0f, 2, true } }, false, false, false,
          "Ref: FL Woofer  -40.0 dBFS", "" },
        { "both on every output", { { "fl_wf", -30.2f, -1, true }, { "fr_wf", -30.3f, -1, true } }, true, true, true,
          "Ref: FL Woofer  -30.2 dBFS (all outputs)",
          "Saved on Out: All (every speaker at once, not this channel alone): FL Woofer, FR Woofer -- choose each speaker's output, play and save again." },
        { "the other on every output", { { "fl_wf", -40.0f, 0, true }, { "fr_wf", -30.3f, -1, true } }, false, true, true,
          "Ref: FL Woofer  -40.0 dBFS",
          "Saved on Out: All (every speaker at once, not this channel alone): FR Woofer -- choose each speaker's output, play and save again." },
        { "saved on every output, then played on one without a save",
          { { "fl_wf", -30.2f, -1, true }, { "fr_wf", -42.0f, 2, true }, { "fl_wf", -40.0f, 0, false } }, true, false, true,
          "Ref: FL Woofer  -30.2 dBFS (all outputs)",
          "Saved on Out: All (every speaker at once, not this channel alone): FL Woofer -- choose each speaker's output, play and save again." },
        { "saved on every output, then again on its own", { { "fl_wf", -30.2f, -1, true }, { "fl_wf", -40.0f, 0, true },
                                                             { "fr_wf", -42.0f, 2, true } }, false, false, false,
          "Ref: FL Woofer  -40.0 dBFS", "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LevelMatchBoard board;
        board.setEnabledChannels ({ "fl_wf", "fr_wf" });
        for (const auto& s : c.steps)
        {
            board.setLevel (board.indexOf (s.id), s.level, s.output);
            if (s.save)
            {
                ASSERT_TRUE (board.save (s.id));
            }
        }
        board.toggleReference ("fl_wf");
        const int fl = board.indexOf ("fl_wf"), fr = board.indexOf ("fr_wf");
        EXPECT_EQ (board.shownOnAllOutputs (fl), c.flOnAll);
        EXPECT_EQ (board.shownOnAllOutputs (fr), c.frOnAll);
        EXPECT_EQ (board.differenceOnAllOutputs (fr), c.differenceOnAll);
        // A difference that involves an every-output level offers no gain to enter, whichever side
        // holds it.
        EXPECT_EQ (board.gainToEnterText (fr).isEmpty(), c.differenceOnAll) << "no gain to enter from every output at once";
        EXPECT_EQ (board.referenceText(), c.reference);
        EXPECT_EQ (board.allOutputsNote(), c.note);
        EXPECT_EQ (levelOutputTag (board.entries()[(size_t) fr].savedOutput), c.frOnAll ? "all outputs" : "Out 3");
    }
}

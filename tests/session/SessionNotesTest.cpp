#include <gtest/gtest.h>

#include "session/SessionFile.h"
#include "session/SessionPanel.h"
#include "tests/core/TempFolder.h"
#include "tests/session/FakeFileDialogs.h"
#include "tests/session/FileJobDriver.h"
#include "tests/session/SessionTestData.h"

using velq::test::utf8;

namespace
{
/** The Save & Report screen at the program's size, measuring one channel, its dialogs fakes. */
struct NotesRig
{
    NotesRig()
    {
        measured.channels.resize (1);
        measured.channels[0].id = "fl_tw";
        measured.channels[0].magDb = measured.channels[0].phaseDeg = { 0.0f, -1.0f };
        panel.getSessionData = [this] { return measured; };
        panel.onSessionLoaded = [] (const Session::Data&) { return juce::String(); };
        dialogs.install (panel.getFileActions());
        panel.setSize (1230, 700);
    }

    Session::Data measured;
    SessionPanel panel;
    velq::test::FakeFileDialogs dialogs;
};

/** Where the box puts letter i: the top-left of its caret. */
juce::Point<int> shownAt (const juce::TextEditor& box, int i)
{
    return box.getCaretRectangleForCharIndex (i).getPosition();
}
} // namespace

// Notes of one long word, as text without spaces is in several languages, load into the notes
// box, are shown whole (every letter, in order, in lines as full as the box allows) and are
// saved as they were read.
TEST (SessionNotesTest, NotesWithoutSpacesAreShownAndSavedUnchanged)
{
    struct Case { const char* what; juce::String notes; bool oneLetter; };
    const Case cases[] = {
        { "100,000 letters", juce::String::repeatedString ("a", Session::maxNotesLength), true },
        { "20,000 Hangul syllables", juce::String::repeatedString (utf8 ("메"), 20000), true },
        { "a long word among short ones", utf8 ("서브 위상 확인 ") + juce::String::repeatedString ("x", 70000)
                                              + utf8 (" 끝\n다음 줄"), false },
    };
    TempFolder temp;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto n = c.notes.length();
        NotesRig r;
        Session::Data stored = r.measured;
        stored.notes = c.notes;
        const auto file = temp.file ("notes.velq");
        juce::String error;
        ASSERT_TRUE (Session::save (stored, file, error)) << error;

        r.dialogs.answer = file;
        r.panel.doLoad();
        ASSERT_TRUE (velq::test::finishFileJob (r.panel));
        auto& box = r.panel.getNotesEditor();

        // Every letter is there and counted.
        EXPECT_TRUE (box.getText() == c.notes);
        EXPECT_EQ (box.getTotalNumChars(), n);
        EXPECT_TRUE (box.getTextInRange ({ 0, n }) == c.notes);
        box.moveCaretToEnd();
        EXPECT_EQ (box.getCaretPosition(), n);

        if (c.oneLetter)
        {
            // Lines of equal letters: letter i stands on line i / perLine at its place in it.
            const auto origin = shownAt (box, 0);
            int lo = 1, hi = n; // the first letter of the second line, found by halves
            while (lo < hi)
            {
                const int mid = (lo + hi) / 2;
                if (shownAt (box, mid).y > origin.y)
                    hi = mid;
                else
                    lo = mid + 1;
            }
            const int perLine = lo;
            ASSERT_LT (perLine, n) << "the word is broken into lines";
            const auto font = box.getFont();
            const auto letter = c.notes.substring (0, 1);
            const float advance = font.getStringWidthFloat (juce::String::repeatedString (letter, 64)) / 64.0f;
            EXPECT_LE ((float) perLine * advance, (float) box.getWidth()) << "a line fits the box";
            EXPECT_GT ((float) (perLine + 1) * advance, (float) box.getWidth() - 40.0f) << "a line is as full as fits";
            for (const int i : { 1, perLine - 1, perLine, perLine + 1, 5 * perLine + 3, n / 2, n - 1, n })
            {
                SCOPED_TRACE (i);
                const auto at = shownAt (box, i);
                const int column = i == n ? n - (n - 1) / perLine * perLine : i % perLine;
                EXPECT_NEAR (at.x, origin.x + (float) column * advance, 1.0f);
                EXPECT_NEAR (at.y, origin.y + (float) ((i == n ? n - 1 : i) / perLine) * font.getHeight(), 1.0f);
            }
        }

        // Saved as read: python's own reader finds the same letters as the text written beside it.
        const auto saved = temp.file ("saved.velq");
        r.dialogs.answer = saved;
        r.panel.doSave();
        ASSERT_TRUE (velq::test::finishFileJob (r.panel));
        const auto expected = temp.file ("expected.txt");
        ASSERT_TRUE (expected.replaceWithText (c.notes, false, false, nullptr));
        const auto read = velq::test::runTool ({ "python3", "-c",
                                                 "import json,sys\n"
                                                 "n=json.load(open(sys.argv[1],encoding='utf-8'))['notes']\n"
                                                 "e=open(sys.argv[2],encoding='utf-8',newline='').read()\n"
                                                 "print(len(n), n == e)\n",
                                                 saved.getFullPathName(), expected.getFullPathName() });
        ASSERT_EQ (read.exitCode, 0) << read.output;
        EXPECT_EQ (read.output.trim(), juce::String (n) + " True");
    }
}

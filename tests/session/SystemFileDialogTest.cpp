#include <gtest/gtest.h>

#include "session/SystemFileDialog.h"

// What the system's dialog printed, and the file it counts as: only one absolute path without
// control characters names a file; anything else is no file chosen, never a name in some folder.
TEST (SystemFileDialogTest, OnlyAnAbsolutePathAnswerNamesAFile)
{
    juce::String controls;
    for (int i = 0; i < 255; ++i)
        controls += juce::String::charToString ((juce::juce_wchar) (1 + i % 31));
    struct Case { const char* what; juce::String answer; juce::String file; };
    const Case cases[] = {
        { "an absolute path, as the dialog prints it", "/home/kim/job.velq\n", "/home/kim/job.velq" },
        { "an absolute path without its line end", "/home/kim/job.velq", "/home/kim/job.velq" },
        { "an absolute path in Hangul with spaces", juce::String::fromUTF8 ("/home/kim/김 작업.velq\n"),
          juce::String::fromUTF8 ("/home/kim/김 작업.velq") },
        { "a relative path", "job.velq\n", {} },
        { "a relative path into a folder", "jobs/job.velq\n", {} },
        { "a name beginning with a tilde", "~/job.velq\n", {} },
        { "255 bytes of control characters", controls, {} },
        { "control characters after a slash", "/" + controls, {} },
        { "an absolute path with a tab in it", "/home/kim/a\tb.velq\n", {} },
        { "two paths on two lines", "/home/kim/a.velq\n/home/kim/b.velq\n", {} },
        { "a delete character", juce::String ("/home/kim/a") + juce::String::charToString (0x7f) + ".velq", {} },
        { "empty", "", {} },
        { "only a line end", "\n", {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto file = SystemFileDialog::answeredFile (c.answer);
        if (c.file.isEmpty())
            EXPECT_EQ (file, juce::File()) << file.getFullPathName();
        else
            EXPECT_EQ (file.getFullPathName(), c.file);
    }
}

// How the dialog program ended: a confirmed dialog names a file or answers unusably (a relative
// path, garbage, nothing), which is not a cancel; any other status is a cancel, whatever it printed.
TEST (SystemFileDialogTest, AConfirmedAnswerThatNamesNoFileIsNoCancel)
{
    struct Case { const char* what; int exitCode; const char* output; const char* file; bool unusable; };
    const Case cases[] = {
        { "a file chosen", 0, "/home/kim/job.velq\n", "/home/kim/job.velq", false },
        { "cancelled", 1, "", "", false },
        { "cancelled, printing something", 1, "/home/kim/job.velq\n", "", false },
        { "ended by an error", 255, "", "", false },
        { "a relative path", 0, "job.velq\n", "", true },
        { "garbage", 0, "\x01\x02 x", "", true },
        { "nothing printed", 0, "", "", true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto answer = SystemFileDialog::answerOf (c.exitCode, c.output);
        EXPECT_EQ (answer.file.getFullPathName(), juce::String (c.file));
        EXPECT_EQ (answer.unusable, c.unusable);
    }
}

// The dialog program is asked for a save or open dialog of the request, starting where asked.
TEST (SystemFileDialogTest, ArgumentsAskForTheRequestedDialog)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory);
    const auto proposed = folder.getChildFile ("job.velq");
    juce::StringArray save { "zenity", "--file-selection", "--title=Save", "--save", "--file-filter=*.velq" };
    save.add ("--filename=" + proposed.getFullPathName());
    EXPECT_EQ (SystemFileDialog::arguments ("Save", proposed, "*.velq", true, false), save);
    juce::StringArray load { "zenity", "--file-selection", "--title=Load" };
    load.add ("--filename=" + folder.getFullPathName() + "/");
    EXPECT_EQ (SystemFileDialog::arguments ("Load", folder, "*", false, false), load);
    const auto kde = SystemFileDialog::arguments ("Save", proposed, "*.pdf", true, true);
    EXPECT_EQ (kde[0], "kdialog");
    EXPECT_TRUE (kde.contains ("--getsavefilename"));
    EXPECT_TRUE (kde.contains (proposed.getFullPathName()));
    EXPECT_TRUE (kde.contains ("(*.pdf)"));
}

#pragma once

#include "session/FileActions.h"

#include <vector>

namespace velq::test
{
/** Stands in for the file dialog, the two questions and the process start of a
    screen's FileActions: answers at once and remembers what was asked. */
struct FakeFileDialogs
{
    juce::File answer;                       // the file "chosen"; an empty file cancels
    bool unusableAnswer = false;             // the dialog confirmed with an answer that names no file
    bool replace = true;                     // the answer to the overwrite question
    bool replaceUnsaved = true;              // the answer to the question before a load replaces unsaved work
    std::vector<FileActions::Request> requests;
    std::vector<juce::File> overwriteQuestions;
    std::vector<juce::File> unsavedQuestions;
    std::vector<Session::Unsaved> unsavedAsked; // what each of those questions was told is unsaved
    std::vector<juce::StringArray> started;

    void install (FileActions& files)
    {
        files.chooseFile = [this] (const FileActions::Request& r, FileActions::FileCallback done)
        {
            requests.push_back (r);
            done (unusableAnswer ? SystemFileDialog::Answer::unusableAnswer() : SystemFileDialog::Answer (answer));
            return true;
        };
        files.askOverwrite = [this] (const juce::File& f, std::function<void (bool)> done)
        {
            overwriteQuestions.push_back (f);
            done (replace);
            return true;
        };
        files.askReplaceUnsaved = [this] (const juce::File& f, const Session::Unsaved& unsaved, std::function<void (bool)> done)
        {
            unsavedQuestions.push_back (f);
            unsavedAsked.push_back (unsaved);
            done (replaceUnsaved);
            return true;
        };
        files.startProcess = [this] (const juce::StringArray& args)
        {
            started.push_back (args);
            return true;
        };
    }
};
} // namespace velq::test

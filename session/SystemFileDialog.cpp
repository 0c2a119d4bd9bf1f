/*
 * Asks the user for a file by running zenity or kdialog as a separate process and reading the path
 * it prints. The program is picked from what `which` finds and the desktop session, and arguments
 * builds its command line. launch starts the process and keeps the callback; a 100 ms timer then
 * polls until the process ends, turns its exit code and output into an Answer through answerOf and
 * answeredFile, and hands that to the callback. While a dialog runs, launch refuses another.
 */
#include "session/SystemFileDialog.h"

#include <cstdlib>
#include <map>

namespace
{
/** Whether `which` finds the program, as the framework looks for the dialog programs; asked
    once per name. */
bool programAvailable (const juce::String& name)
{
    // Lookups are cached for the life of the program and never cleared, so each name is checked
    // with `which` only once.
    static std::map<juce::String, bool> known;
    const auto found = known.find (name);
    if (found != known.end())
        return found->second;
    juce::ChildProcess which;
    // A failed start, a wait longer than 60 seconds or a non-zero exit all count as not available.
    const bool available = which.start (juce::StringArray { "which", name }, 0) && which.waitForProcessToFinish (60 * 1000)
                        && which.getExitCode() == 0;
    known[name] = available;
    return available;
}

/** kdialog on a KDE desktop or where zenity is missing, as the framework chooses. */
bool usesKdialog()
{
    // When neither program is found this returns false, zenity is tried, and launch fails because
    // its process does not start.
    return programAvailable ("kdialog")
        && (juce::SystemStats::getEnvironmentVariable ("KDE_FULL_SESSION", {}).equalsIgnoreCase ("true") || ! programAvailable ("zenity"));
}

juce::uint64 activeWindowId()
{
    // The native handle is passed as an integer; 0 means no active window, and callers then leave
    // the window out.
    if (auto* top = juce::TopLevelWindow::getActiveTopLevelWindow())
        return (juce::uint64) (juce::pointer_sized_uint) top->getWindowHandle();
    return 0;
}
} // namespace

SystemFileDialog::~SystemFileDialog()
{
    // Stopping the timer first keeps timerCallback from running while the child is torn down.
    stopTimer();
    // A dialog left open after its program ended would take a file to nowhere.
    if (child != nullptr && child->isRunning())
    {
        child->kill();
        child->waitForProcessToFinish (1000);
    }
}

bool SystemFileDialog::isAvailable()
{
    return juce::FileChooser::isPlatformDialogAvailable();
}

juce::StringArray SystemFileDialog::arguments (const juce::String& title, const juce::File& start, const juce::String& pattern,
                                               bool save, bool kdialog)
{
    // These patterns select every file, so no filter argument is added for them.
    const bool everyFile = pattern.isEmpty() || pattern == "*" || pattern == "*.*";
    juce::StringArray args;
    if (kdialog)
    {
        args.add ("kdialog");
        if (title.isNotEmpty())
            args.add ("--title=" + title);
        if (const auto window = activeWindowId(); window != 0)
        {
            args.add ("--attach");
            args.add (juce::String (window));
        }
        args.add (save ? "--getsavefilename" : "--getopenfilename");
        // With no start file, kdialog opens in the home directory.
        args.add (start != juce::File() ? start.getFullPathName() : juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName());
        if (! everyFile)
            args.add ("(" + pattern.replaceCharacter (';', ' ') + ")");
        return args;
    }
    args.add ("zenity");
    args.add ("--file-selection");
    if (title.isNotEmpty())
        args.add ("--title=" + title);
    if (save)
        args.add ("--save");
    if (! everyFile)
        args.add ("--file-filter=" + juce::StringArray::fromTokens (pattern, ";,|", "\"").joinIntoString (" "));
    // A folder's path ends with "/", or the dialog would propose the folder's name as the file's.
    if (start.isDirectory())
        args.add ("--filename=" + start.getFullPathName() + (start.getFullPathName().endsWith ("/") ? "" : "/"));
    else if (start != juce::File())
        args.add ("--filename=" + start.getFullPathName());
    return args;
}

juce::File SystemFileDialog::answeredFile (const juce::String& answer)
{
    // Only one trailing line end is dropped; any other is rejected by the loop below.
    const auto path = answer.endsWith ("\n") ? answer.dropLastCharacters (1) : answer;
    // An empty or relative path names no file.
    if (! path.startsWithChar ('/'))
        return {};
    // Any character below 0x20, or DEL, makes the whole answer unusable, for example output with a
    // second line.
    for (auto p = path.getCharPointer(); ! p.isEmpty(); ++p)
        if (*p < 0x20 || *p == 0x7f)
            return {};
    return juce::File (path);
}

SystemFileDialog::Answer SystemFileDialog::answerOf (int exitCode, const juce::String& output)
{
    // Cancelled, the dialog ends with another status and prints nothing.
    if (exitCode != 0)
        return {};
    if (const auto file = answeredFile (output); file != juce::File())
        return file;
    return Answer::unusableAnswer();
}

bool SystemFileDialog::launch (const juce::String& title, const juce::File& start, const juce::String& pattern, bool save,
                               std::function<void (const Answer&)> done)
{
    if (isRunning())
        return false;
    const bool kdialog = usesKdialog();
    // zenity stays above the window it is told of.
    if (const auto window = activeWindowId(); ! kdialog && window != 0)
        setenv ("WINDOWID", juce::String (window).toRawUTF8(), 1);
    auto process = std::make_unique<juce::ChildProcess>();
    // When the start fails, the child, the callback and the timer are left as they were.
    if (! process->start (arguments (title, start, pattern, save, kdialog), juce::ChildProcess::wantStdOut))
        return false;
    child = std::move (process);
    callback = std::move (done);
    startTimer (100);
    return true;
}

bool SystemFileDialog::isRunning() const
{
    return child != nullptr && child->isRunning();
}

void SystemFileDialog::timerCallback()
{
    // Still running: check again on the next tick.
    if (child == nullptr || child->isRunning())
        return;
    stopTimer();
    const auto output = child->readAllProcessOutput();
    const auto answer = answerOf ((int) child->getExitCode(), output);
    // Resetting first makes isRunning false, so the callback can call launch again.
    child.reset();
    // The callback may start another dialog here.
    auto done = std::move (callback);
    // The callback is cleared explicitly because a moved-from std::function is not guaranteed to
    // be empty.
    callback = nullptr;
    if (done != nullptr)
        done (answer);
}

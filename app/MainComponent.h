#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "app/PanelShot.h"
#include "app/SidebarComponent.h"
#include "app/TabBar.h"
#include "app/UiHelpers.h"
#include "app/VelqLookAndFeel.h"
#include "core/AudioEngine.h"
#include "core/MicCalibration.h"
#include "core/MicInputSetup.h"
#include "guide/AutoFlow.h"
#include "guide/AutoStatusBar.h"
#include "guide/MenuInfoPanel.h"
#include "panels/response/MeasuredChannels.h"
#include "session/KeptFromFile.h"
#include "session/Reports.h"
#include "session/UnsavedWork.h"

/** The first Button among root's descendants (children in order, each before
    its own children) whose text equals text exactly, or null. */
juce::Button* findButtonByText (juce::Component& root, const juce::String& text);

/** As findButtonByText, among the buttons a picture of root shows: visible ones (in
    visible parents) of a size above 0. A button kept only for its click handler is
    passed over for the one on screen. */
juce::Button* findShownButtonByText (juce::Component& root, const juce::String& text);

/** The part of a component inside root that its parents let show (not scrolled away or cut),
    in root's coordinates. */
juce::Rectangle<int> shownPartOf (juce::Component& root, juce::Component& component);

/** The main window's content: owns the theme, the audio engine, the
    navigation, the header and status line and every screen, and is the only
    place that decides which screen is visible. */
class MainComponent : public juce::Component,
                      public juce::Timer,
                      private juce::ChangeListener
{
public:
    /** Builds the shell; reloads the microphone calibration its settings name first (the
        process-wide one in the program; tests pass one on settings of their own). */
    explicit MainComponent (MicCalibration& calibration = MicCalibration::getInstance());
    ~MainComponent() override;

    /** Switches to the screen of this id: stops and hides the one it leaves (and closes its open
        lists), sets the header, shows the new one and marks the sidebar and tab bar. Save & Report
        says so when the switch stops a measurement before its end. */
    void showPanel (const juce::String& id);

    /** Closes every open drop-down list, menu and call-out box. */
    static void closePopups();

    /** Starts (or restarts) the guided AUTO mode at its first step, every step's
        verdict reset (from the sidebar, or posted by the main window when AUTO was
        chosen at start). */
    void startAutoMode();

    /** Makes an AUTO step current: status bar, the step's screen and its guide. An index
        past the last step ends AUTO mode with the completion message; others are clamped. */
    void goToAutoStep (int index);

    /** "확인하고 다음 ▶": grades the current step, records the verdict and either moves on
        (a step without a check) or opens the guide with the verdict, "not measured" too. */
    void advanceAutoStep();

    /** Opens the current step's guide without a verdict. */
    void showAutoGuide();

    /** What the AUTO checks read of the running system now. */
    AutoFlow::Snapshot buildAutoSnapshot();
    /** Each channel's speaker output where it is known (the simulated car, time-alignment records). */
    std::map<juce::String, int> knownSpeakerOutputs();

    bool isAutoMode() const noexcept                                      { return autoMode; }
    int getAutoStep() const noexcept                                      { return autoStep; }
    const std::vector<AutoFlow::Verdict::State>& getAutoStates() const    { return autoStates; }
    AutoStatusBar* getAutoStatusBar() const noexcept                      { return autoStatusBar.get(); }

    /** The visible screen's rectangle in this component. */
    juce::Rectangle<int> getPanelArea() const;

    /** The screen registered under this id, or null. */
    juce::Component* findPanel (const juce::String& id) const;

    /** Registers a screen under its id, hidden, after the ones already there
        (or in the place of the screen that had the id). */
    void addPanel (const juce::String& id, std::unique_ptr<juce::Component> panel);

    /** The screen of this id rendered at width x height (not the manual, sizes above 0),
        with the bounds of the first shown button carrying each label; the screen's own
        bounds and visibility are as before afterwards. */
    PanelShot snapshotPanel (const juce::String& id, int width, int height, const juce::StringArray& buttonLabels);

    /** The record of everything measured (reference levels, calibration file,
        time-alignment records ...), with what the last loaded session holds that no newer
        result replaced; the job fields stay empty. */
    Session::Data collectSessionData();

    /** Puts a loaded session's channel records into the time-alignment screen, with its loopback
        calibration where that is the one to use here; its distortion, acoustics and AUTO trims
        are kept for the record. Returns the note on refused records, in the
        Korean of the Save & Report screen that shows it. */
    juce::String applyLoadedSession (const Session::Data& loaded);

    /** What work a session save has not kept, and whether one can (the rule a session load asks by). */
    Session::Unsaved unsavedWork() const;
    /** Shows Save & Report and starts saving the session there; calls ended once the save
        has ended, true when it was written. When it was not, the screen says why, followed by
        the note ifNotSaved. */
    void saveWork (std::function<void (bool written)> ended, const juce::String& ifNotSaved);

    /** The report's charts: each measured screen rendered at 1230 x 700. */
    Session::ChartList reportCharts();

    /** Hands a microphone calibration (dB from dBFS to dB SPL, flag, and what the screens say of
        it, see MicCalibrationUse::shortNote) to the screens that show levels in dB SPL. */
    void passCalibration (float offsetDb, bool calibrated, const juce::String& note = {});

    /** Hands on a calibration of the stored set-up (offset in dB, flag) as it stands on the
        set-up open now (applied only on the one it was made on): the stored one at start-up and
        whenever the device changes what applies, and each the reference-level screen reports. */
    void passCalibrationHere (float offsetDb, bool calibrated);

    /** The status line's text for a device's sample rate (Hz) and buffer size (samples); no device: "... |  JUCE". */
    static juce::String statusText (bool hasDevice, double sampleRate, int bufferSize);

    AudioEngine& getAudioEngine() noexcept { return engine; }

    //==============================================================================
    const juce::String& getCurrentPanelId() const noexcept  { return currentPanelId; }
    juce::Component* getCurrentPanel() const noexcept        { return currentPanel; }
    const juce::Label& getTitleLabel() const noexcept        { return titleLabel; }
    const juce::Label& getBreadcrumbLabel() const noexcept   { return breadcrumbLabel; }
    const juce::Label& getStatusLabel() const noexcept       { return statusLabel; }
    SidebarComponent* getSidebar() const noexcept            { return sidebar.get(); }
    TabBar* getTabBar() const noexcept                       { return tabBar.get(); }
    juce::TextButton& getHelpButton() noexcept               { return helpButton; }
    bool isMenuInfoShown() const noexcept                    { return menuInfoShown; }
    MenuInfoPanel* getMenuInfoPanel() const noexcept         { return menuInfoPanel.get(); }

    /** Set once the Channels screen exists: whether any channel is switched on. */
    std::function<bool()> hasActiveChannels;

    //==============================================================================
    void paint (juce::Graphics&) override;
    void resized() override;
    /** Escape closes the help card while it shows. */
    bool keyPressed (const juce::KeyPress&) override;
    /** Refreshes the status line (every 500 ms) and retires the tooltips of a resting pointer;
        at the first tick with no dialog open, tells what the settings had to say at start. */
    void timerCallback() override;

    /** The pointer moved, pressed or scrolled in one of the program's windows: tooltips show
        again (the hover time first, as ever). */
    void pointerMoved();
    /** Drops the tooltip window once the pointer has rested for tooltipRestMs by nowMs (the
        millisecond counter); a tip it showed goes with it. */
    void retireIdleTooltips (juce::uint32 nowMs);
    static constexpr juce::uint32 tooltipRestMs = 10000;
    bool hasTooltipWindow() const noexcept { return tooltipWindow != nullptr; }

protected:
    /** Asks, in an asynchronous box, whether to go to the Channels screen
        instead of "xover"; the answer goes to answerChannelsQuestion. */
    virtual void askToGoToChannels();
    /** Answer 1 goes to "channels"; any other re-marks the visible screen in the sidebar. */
    void answerChannelsQuestion (int result);
    /** Whether showPanel asks a question instead of showing this screen (Crossover while no
        channel is on). */
    bool asksBeforeShowing (const juce::String& id) const;

    // The AUTO dialogs, asynchronous and modal; tests replace them.
    /** primaryMovesOn: the main action goes to the next step, and its button says so. */
    virtual void openAutoGuide (const AutoFlow::Step& step, int index, int count, AutoFlow::Verdict verdict, bool primaryMovesOn,
                                std::function<void()> primary, std::function<void()> secondary, std::function<void()> backTo);
    virtual void openAutoStepList (int current, const std::vector<AutoFlow::Verdict::State>& states, std::function<void (int)> onPick);
    /** The end message (AutoFlow::completionMessage); allPassed: no required step is named in it. */
    virtual void showAutoCompleted (const juce::String& message, bool allPassed);

    /** A note about the settings found at start, in an asynchronous warning box; tests replace it. */
    virtual void showSettingsNotice (const juce::String& message);

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    /** The screens in creation order, released last-created first. */
    struct PanelList
    {
        ~PanelList();
        std::vector<std::pair<juce::String, std::unique_ptr<juce::Component>>> entries;
    };

    void buildUI();
    void createPanels();
    void installHandOffs();
    void toggleMenuInfo();
    /** The guide's three actions for the current step: primary opens the step's screen
        (or, when moveOnFirst, goes to the next step), secondary goes to the next step,
        back-to goes to the step's back-to step. */
    void openGuideForCurrentStep (AutoFlow::Verdict verdict, bool moveOnFirst);
    void endAutoMode();
    /** The results the session record is assembled from now, by number, for what a load keeps. */
    Session::KeptFromFile::Marks resultMarks() const;
    /** Keeps the level trims AUTO has just told (none told: the earlier ones stay). */
    /** Keeps the trims the snapshot gives as the set in use; false when it gives none, or only
        reads again the loaded file's records while a set stands. */
    bool keepAutoGains (const AutoFlow::Snapshot&);
    /** The levels Channel Level Match holds saved now, each with its save's number. */
    std::vector<AutoFlow::SavedLevel> savedLevels();
    /** Every channel the time-alignment screen holds, with its curves as shown there. */
    std::vector<MeasuredChannel> measuredChannels() const;
    /** The channels to the screens that work from them (waterfall, EQ proposal), selectId shown. */
    void passMeasuredChannels (const std::vector<MeasuredChannel>& channels, const juce::String& selectId,
                               const juce::String& reasonWhenEmpty);
    /** Loads a screen's help into the card (its id as title when it has none), then lays it out. */
    void updateMenuInfo (const juce::String& id);
    /** Places the help card over the top of the panel area, as high as its text within bounds. */
    void layoutMenuInfo();
    /** Gives the visible screen the panel area, or, where the area is lower than the screen
        needs (PanelMinimumHeight), puts it in a vertical scroller over the area. */
    void placeCurrentPanel();
    /** Shows what the settings had to say at start (an unreadable settings file), once. */
    void showStartNotices();

    //==============================================================================
    VelqLookAndFeel lookAndFeel;
    MicCalibration& micCalibration;   // and, through it, the reference-level settings
    MicCalibrationUse passedCalibration;   // what passCalibrationHere last handed on
    AudioEngine engine;
    std::unique_ptr<SidebarComponent> sidebar;
    PanelList panels;
    juce::Component* currentPanel = nullptr;
    juce::String currentPanelId;
    juce::Label titleLabel, breadcrumbLabel, statusLabel;
    juce::Viewport panelScroller;
    std::unique_ptr<TabBar> tabBar;
    std::unique_ptr<MenuInfoPanel> menuInfoPanel;
    // Made when the pointer moves and dropped after it rested a while: the framework's
    // tooltip window asks the display for the pointer eight times a second while it lives.
    std::unique_ptr<juce::TooltipWindow> tooltipWindow;
    juce::uint32 lastPointerActivityMs = 0;
    std::unique_ptr<AutoStatusBar> autoStatusBar;
    bool autoMode = false;
    int autoStep = 0;
    std::vector<AutoFlow::Verdict::State> autoStates;
    /** The noise step's reading as it stood when the step was left: the step and the end judge
        what was heard within the step, never what the meter heard before or after it. */
    struct NoiseReading
    {
        float levelDb = 0.0f;
        double seconds = 0.0;
        bool calibrated = false;
        juce::String weightingUnit;   // empty: nothing kept
    };
    NoiseReading keptNoise;
    /** Keeps the noise step's reading, when the step AUTO is on is the noise step. */
    void keepNoiseReading();
    juce::TextButton helpButton { "?" };
    bool menuInfoShown = false;
    bool startNoticesDue = true;
    /** The level trims AUTO last told, and their number (a new set has a new one). */
    Session::Data::AutoGains autoGains;
    int autoGainsNumber = 0;
    /** What the last loaded session holds that the screens do not show again. */
    Session::KeptFromFile keptFromFile;
    ClickFocusGuard clickFocusGuard { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};

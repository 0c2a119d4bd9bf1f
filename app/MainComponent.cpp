#include "app/MainComponent.h"

#include "app/PanelActivity.h"
#include "app/PanelTable.h"

#include <optional>
#include "guide/ManualPanel.h"
#include "guide/MenuInfo.h"
#include "core/MicCalibration.h"
#include "core/ReferenceLevels.h"
#include "panels/response/RTAPanel.h"
#include "panels/response/LiveEQPanel.h"
#include "panels/response/AcousticsPanel.h"
#include "panels/response/EQRecommendPanel.h"
#include "panels/response/SPLPanel.h"
#include "guide/AutoGuide.h"
#include "guide/AutoStepList.h"
#include "panels/response/TargetPanel.h"
#include "panels/response/WaterfallPanel.h"
#include "panels/setup/ChannelsPanel.h"
#include "panels/setup/DevicePanel.h"
#include "panels/setup/LRLevelPanel.h"
#include "panels/setup/PinkNoisePanel.h"
#include "panels/setup/LevelMatchPanel.h"
#include "panels/setup/ReferenceLevelPanel.h"
#include "panels/setup/XoverPanel.h"
#include "panels/setup/SoundMeterPanel.h"
#include "panels/timephase/DelayCalcPanel.h"
#include "panels/timephase/OscilloscopePanel.h"
#include "panels/timephase/SweepPanel.h"
#include "panels/timephase/XoverAlignPanel.h"
#include "panels/verify/ImpedancePanel.h"
#include "panels/verify/DistortionPanel.h"
#include "panels/verify/THDPanel.h"
#include "platform/VirtualVehicleDevice.h"
#include "platform/VirtualVehicleDeviceType.h"
#include "session/ReportFacts.h"
#include "session/SessionPanel.h"

#include <algorithm>
#include <set>

namespace
{
constexpr int sidebarWidth = 232;
constexpr int contentLeft = 248;
constexpr int panelTop = 80;
// What the screens that show measured channels say when Time Alignment holds none.
constexpr const char* nothingMeasuredText = "No channel measured: measure on Time Alignment";
}

namespace
{
juce::Button* findButton (juce::Component& root, const juce::String& text, bool shownOnly)
{
    for (auto* child : root.getChildren())
    {
        if (shownOnly && ! child->isVisible())
            continue;
        if (auto* button = dynamic_cast<juce::Button*> (child))
            if (button->getButtonText() == text && ! (shownOnly && button->getLocalBounds().isEmpty()))
                return button;
        if (auto* found = findButton (*child, text, shownOnly))
            return found;
    }
    return nullptr;
}
}

juce::Button* findButtonByText (juce::Component& root, const juce::String& text)
{
    return findButton (root, text, false);
}

juce::Button* findShownButtonByText (juce::Component& root, const juce::String& text)
{
    return findButton (root, text, true);
}

juce::Rectangle<int> shownPartOf (juce::Component& root, juce::Component& component)
{
    auto area = component.getLocalBounds();
    for (auto* c = &component; c != &root && c->getParentComponent() != nullptr; c = c->getParentComponent())
    {
        auto* parent = c->getParentComponent();
        area = parent->getLocalArea (c, area).getIntersection (parent->getLocalBounds());
    }
    return area;
}

MainComponent::PanelList::~PanelList()
{
    while (! entries.empty())
        entries.pop_back();
}

//==============================================================================
MainComponent::MainComponent (MicCalibration& calibration)
    : micCalibration (calibration)
{
    setLookAndFeel (&lookAndFeel);

    // A calibration file chosen once holds for every later start; one that does not load
    // now stays chosen, the reference-level screen says why, and it loads once it is back.
    calibration.loadFromSettings();

    // A device that cannot be opened is not reported here: the status line
    // shows it, and the device screen is where the user picks another.
    engine.initialiseDevice();

    buildUI();
    VelqLookAndFeel::onPointerActivity (this, [this] { pointerMoved(); });
    startTimer (500);
    setSize (1440, 900);
}

void MainComponent::showStartNotices()
{
    startNoticesDue = false;
    if (const auto notice = micCalibration.getSettings().takeStartNotice(); notice.isNotEmpty())
        showSettingsNotice (notice);
}

void MainComponent::showSettingsNotice (const juce::String& message)
{
    if (! autoDialogsCanOpen())
        return;
    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon,
                                            juce::String::fromUTF8 ("설정 파일을 읽지 못했습니다"), message,
                                            juce::String::fromUTF8 ("확인"), this);
}

MainComponent::~MainComponent()
{
    stopTimer();
    engine.getDeviceManager().removeChangeListener (this);
    VelqLookAndFeel::onPointerActivity (this, nullptr);
    // A step's measurement (or any other) ends the way leaving its screen ends it.
    if (auto* activity = dynamic_cast<PanelActivity*> (currentPanel))
        activity->deactivate();
    // The device closes first, so no audio callback can reach a screen that is going.
    engine.shutdownDevice();
    setLookAndFeel (nullptr);
}

//==============================================================================
void MainComponent::buildUI()
{
    sidebar = std::make_unique<SidebarComponent>();
    sidebar->onNavigate = [this] (const juce::String& id)
    {
        if (id == "auto")
            startAutoMode();
        else
            showPanel (id);
    };
    addAndMakeVisible (*sidebar);

    tabBar = std::make_unique<TabBar>();
    tabBar->onTabSelected = [this] (const juce::String& id) { showPanel (id); };
    addAndMakeVisible (*tabBar);

    titleLabel.setFont (juce::Font (28.0f, juce::Font::bold));
    titleLabel.setColour (juce::Label::textColourId, juce::Colour (0xffffffff));
    titleLabel.setJustificationType (juce::Justification::centredLeft);
    addAndMakeVisible (titleLabel);

    breadcrumbLabel.setFont (juce::Font (13.0f, juce::Font::plain));
    breadcrumbLabel.setColour (juce::Label::textColourId, juce::Colour (0xff6e6e76));
    breadcrumbLabel.setJustificationType (juce::Justification::centredLeft);
    addAndMakeVisible (breadcrumbLabel);

    statusLabel.setFont (juce::Font (juce::Font::getDefaultMonospacedFontName(), 10.0f, juce::Font::plain));
    statusLabel.setColour (juce::Label::textColourId, juce::Colour (0xff6e6e76));
    statusLabel.setJustificationType (juce::Justification::centredRight);
    addAndMakeVisible (statusLabel);

    helpButton.setToggleable (true);
    helpButton.setClickingTogglesState (false);
    helpButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff26262a));
    helpButton.setColour (juce::TextButton::textColourOffId, juce::Colour (0xff9a9aa2));
    helpButton.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff0a84ff));
    helpButton.setColour (juce::TextButton::textColourOnId, juce::Colour (0xff000000));
    helpButton.onClick = [this] { toggleMenuInfo(); };
    addAndMakeVisible (helpButton);

    createPanels();
    installHandOffs();

    // Holds the visible screen where the panel area is lower than the screen needs.
    panelScroller.setScrollBarsShown (true, false);
    addChildComponent (panelScroller);

    // Above every screen, hidden until "?" is pressed.
    menuInfoPanel = std::make_unique<MenuInfoPanel>();
    addChildComponent (*menuInfoPanel);

    showPanel ("device");
}

void MainComponent::createPanels()
{
    // Every screen of the sidebar, one line each, in this order (destroyed in the
    // reverse one). A screen's hand-offs to the others go into installHandOffs(),
    // except the two that are set right after their screen is made.
    addPanel ("liveeq", std::make_unique<LiveEQPanel> (engine));
    addPanel ("rta", std::make_unique<RTAPanel> (engine));
    addPanel ("scope", std::make_unique<OscilloscopePanel> (engine));
    addPanel ("sweep", std::make_unique<SweepPanel> (engine));
    addPanel ("levelmatch", std::make_unique<LevelMatchPanel> (engine, micCalibration));
    addPanel ("device", std::make_unique<DevicePanel> (engine));
    addPanel ("reflevel", std::make_unique<ReferenceLevelPanel> (engine, micCalibration.getSettings(), micCalibration));
    addPanel ("session", std::make_unique<SessionPanel>());
    addPanel ("waterfall", std::make_unique<WaterfallPanel> (engine));
    addPanel ("thd", std::make_unique<THDPanel> (engine));
    addPanel ("impedance", std::make_unique<ImpedancePanel> (engine));
    addPanel ("distortion", std::make_unique<DistortionPanel> (engine));
    addPanel ("target", std::make_unique<TargetPanel> (engine));
    addPanel ("xover", std::make_unique<XoverPanel> (engine));
    addPanel ("spl", std::make_unique<SPLPanel> (engine));
    addPanel ("delay_calc", std::make_unique<DelayCalcPanel> (engine));
    addPanel ("eq_recommend", std::make_unique<EQRecommendPanel> (engine));
    addPanel ("pinknoise", std::make_unique<PinkNoisePanel> (engine));
    addPanel ("lr_level", std::make_unique<LRLevelPanel> (engine));
    addPanel ("channels", std::make_unique<ChannelsPanel> (engine));
    addPanel ("soundmeter", std::make_unique<SoundMeterPanel> (engine));
    addPanel ("acoustics", std::make_unique<AcousticsPanel> (engine));
    auto xoverAlign = std::make_unique<XoverAlignPanel>();
    // Crossover alignment works on the time-alignment screen's records.
    xoverAlign->getMeasured = [this]
    {
        if (auto* sweep = dynamic_cast<SweepPanel*> (findPanel ("sweep")))
            return XoverAlignment::measuredFromRecords (sweep->exportResults());
        return std::vector<XoverAlignment::Measured>();
    };
    addPanel ("xoveralign", std::move (xoverAlign));

    auto manual = std::make_unique<ManualPanel>();
    manual->shotProvider = [this] (const juce::String& id, int width, int height, const juce::StringArray& labels)
    {
        return snapshotPanel (id, width, height, labels);
    };
    addPanel ("manual", std::move (manual));
}

void MainComponent::installHandOffs()
{
    // Callbacks between screens, set once all of them exist; each closure
    // captures only this component and reaches a screen through
    // dynamic_cast<...> (findPanel (id)).

    // Each channel the time-alignment screen measures: the waterfall first, then the EQ
    // proposal, each with every measured channel to choose from and this one shown.
    if (auto* sweep = dynamic_cast<SweepPanel*> (findPanel ("sweep")))
        sweep->onChannelMeasured = [this] (const std::vector<float>& impulse, double, const std::vector<float>&,
                                           const std::vector<float>&)
        {
            // The hand-over carries the channel's curves, not its id: the one whose impulse
            // response it is.
            const auto channels = measuredChannels();
            juce::String measuredId;
            for (const auto& c : channels)
                if (c.impulse == impulse)
                    measuredId = c.id;
            passMeasuredChannels (channels, measuredId, {});
        };
    // Another smoothing redraws every channel: the screens that show them take the curves
    // anew at once, each keeping the channel it shows. Nothing measured: none shows a channel.
    if (auto* sweep = dynamic_cast<SweepPanel*> (findPanel ("sweep")))
        sweep->onSmoothingChanged = [this]
        {
            const auto channels = measuredChannels();
            if (channels.empty())
                return passMeasuredChannels (channels, {}, nothingMeasuredText);
            if (auto* waterfall = dynamic_cast<WaterfallPanel*> (findPanel ("waterfall")))
                waterfall->setChannels (channels, {});
            if (auto* eq = dynamic_cast<EQRecommendPanel*> (findPanel ("eq_recommend")))
                eq->setChannelsSmoothedAnew (channels);
        };
    // Results removed on Time Alignment leave every screen that shows them.
    if (auto* sweep = dynamic_cast<SweepPanel*> (findPanel ("sweep")))
        sweep->onResultsCleared = [this] (const juce::StringArray& clearedIds)
        {
            // The crossover-alignment advice goes with the measurements it was found on.
            if (auto* xoverAlign = dynamic_cast<XoverAlignPanel*> (findPanel ("xoveralign")))
                xoverAlign->removeAdviceOn (clearedIds);
            passMeasuredChannels (measuredChannels(), {}, nothingMeasuredText);
        };
    // Time Alignment's advice gives each channel Crossover Align's total where its advice moves it.
    if (auto* xoverAlign = dynamic_cast<XoverAlignPanel*> (findPanel ("xoveralign")))
        xoverAlign->onAdviceChanged = [this]
        {
            auto* sweep = dynamic_cast<SweepPanel*> (findPanel ("sweep"));
            auto* xover = dynamic_cast<XoverAlignPanel*> (findPanel ("xoveralign"));
            if (sweep != nullptr && xover != nullptr)
                sweep->setCrossoverAdvice (xover->getAdvice());
        };
    if (auto* waterfall = dynamic_cast<WaterfallPanel*> (findPanel ("waterfall")))
        waterfall->getChannels = [this] { return measuredChannels(); };

    // The proposed bands go to the live EQ's graphic EQ as (frequency, gain) pairs in list
    // order, on the channel they were proposed for; Q and note stay behind.
    if (auto* eq = dynamic_cast<EQRecommendPanel*> (findPanel ("eq_recommend")))
        eq->onApply = [this] (const std::vector<EQBand>& bands)
        {
            auto* proposer = dynamic_cast<EQRecommendPanel*> (findPanel ("eq_recommend"));
            if (auto* liveEq = dynamic_cast<LiveEQPanel*> (findPanel ("liveeq")))
                liveEq->applyEqCurve (EQRecommendation::eqCurvePoints (bands),
                                      proposer != nullptr ? proposer->getChannelId() : juce::String());
        };

    // The applied target curve goes on unchanged; nothing is kept here, each
    // receiver stores its own copy.
    if (auto* target = dynamic_cast<TargetPanel*> (findPanel ("target")))
        target->onApply = [this] (const std::vector<float>& frequencies, const std::vector<float>& levelsDb)
        {
            // In this order: the EQ proposal, the RTA, the live EQ, then the SPL screen.
            if (auto* eq = dynamic_cast<EQRecommendPanel*> (findPanel ("eq_recommend")))
                eq->setTargetCurve (frequencies, levelsDb);
            if (auto* rta = dynamic_cast<RTAPanel*> (findPanel ("rta")))
                rta->setTargetCurve (frequencies, levelsDb);
            if (auto* liveEq = dynamic_cast<LiveEQPanel*> (findPanel ("liveeq")))
                liveEq->setTargetCurve (frequencies, levelsDb);
            if (auto* spl = dynamic_cast<SPLPanel*> (findPanel ("spl")))
                spl->setTargetCurve (frequencies, levelsDb);
        };

    // The microphone calibration (offset in dB, calibrated): after every change on the
    // reference-level screen, and once now when an earlier run left the microphone calibrated.
    if (auto* refLevel = dynamic_cast<ReferenceLevelPanel*> (findPanel ("reflevel")))
        refLevel->onCalibrationChanged = [this] (float offsetDb, bool calibrated) { passCalibrationHere (offsetDb, calibrated); };
    const auto& levels = micCalibration.getSettings();
    if (levels.micCalibrated.load())
        passCalibrationHere (levels.micCalOffset.load(), true);
    // A calibration holds for the input it was made on: another device, type or input drops it.
    engine.getDeviceManager().addChangeListener (this);

    // The Save & Report screen pulls the measured record and the chart images
    // when it needs them and hands a loaded session's channel records back.
    if (auto* session = dynamic_cast<SessionPanel*> (findPanel ("session")))
    {
        session->getSessionData = [this] { return collectSessionData(); };
        session->onSessionLoaded = [this] (const Session::Data& loaded) { return applyLoadedSession (loaded); };
        session->getReportCharts = [this] { return reportCharts(); };
    }

    // The active channel set: once now with the start set (empty), then after
    // every change on the channels screen.
    if (auto* channels = dynamic_cast<ChannelsPanel*> (findPanel ("channels")))
    {
        auto passActiveChannels = [this] (const std::set<juce::String>& ids)
        {
            if (auto* xover = dynamic_cast<XoverPanel*> (findPanel ("xover")))
                xover->setEnabledChannels (ids);
            if (auto* levelMatch = dynamic_cast<LevelMatchPanel*> (findPanel ("levelmatch")))
                levelMatch->setEnabledChannels (ids);
            if (auto* sweep = dynamic_cast<SweepPanel*> (findPanel ("sweep")))
                sweep->setEnabledChannels (ids);
            if (auto* liveEq = dynamic_cast<LiveEQPanel*> (findPanel ("liveeq")))
                liveEq->setEnabledChannels (ids);
        };
        channels->onActiveChannelsChanged = passActiveChannels;
        passActiveChannels (channels->getActiveChannels());

        hasActiveChannels = [this]
        {
            auto* panel = dynamic_cast<ChannelsPanel*> (findPanel ("channels"));
            return panel == nullptr || ! panel->getActiveChannels().empty();
        };
    }

    // The crossover curve of the channel being edited, for the live EQ's overlay.
    if (auto* xover = dynamic_cast<XoverPanel*> (findPanel ("xover")))
        xover->onResponseChanged = [this] (const std::vector<float>& frequencies, const std::vector<float>& levelsDb)
        {
            if (auto* liveEq = dynamic_cast<LiveEQPanel*> (findPanel ("liveeq")))
                liveEq->setCrossoverResponse (frequencies, levelsDb);
        };
}

//==============================================================================
Session::Data MainComponent::collectSessionData()
{
    Session::Data d;
    // The settings and curve this shell was built on (the process-wide ones in the program).
    const auto& levels = micCalibration.getSettings();
    d.outputRefDBFS = levels.outputRefDBFS.load();
    d.targetSPL = levels.targetSPL.load();
    d.inputTargetDBFS = levels.inputTargetDBFS.load();
    // The calibration the readings are made with: none where the stored one is another device's.
    const auto use = levels.calibrationOn (micInputSetupOf (engine.getDeviceManager()));
    d.micCalOffset = use.applies() ? levels.micCalOffset.load() : 0.0f;
    d.micCalibrated = use.applies();
    d.micCalFile = micCalibration.fileName();

    if (auto* sweep = dynamic_cast<SweepPanel*> (findPanel ("sweep")))
    {
        d.channels = sweep->exportResults();
        d.loopback = sweep->getLoopbackCalibration();
    }
    if (auto* xoverAlign = dynamic_cast<XoverAlignPanel*> (findPanel ("xoveralign")))
        d.crossover = xoverAlign->getAdvice();

    if (auto* distortion = dynamic_cast<DistortionPanel*> (findPanel ("distortion")))
    {
        const auto& r = distortion->getResult();
        if (r.ok)
        {
            auto& out = d.distortion;
            out.hasDistortion = true;
            out.distortionChannel = distortion->getResultOutputText();
            out.distortionFreqs = r.freqs;
            out.thdPct = r.thdPct;
            out.rubBuzzPct = r.rubBuzzPct;
            out.worstThdPct = r.worstThdPct;
            out.worstThdHz = r.worstThdHz;
            out.worstRubPct = r.worstRubPct;
            out.worstRubHz = r.worstRubHz;
            out.noiseFloorPct = r.noiseFloorPct;
            out.pointUse = r.pointUse;
        }
    }
    if (auto* acoustics = dynamic_cast<AcousticsPanel*> (findPanel ("acoustics")))
    {
        // A run that has no response yet is stopped before a save: the earlier run's figures stay.
        const auto& r = acoustics->keptResults();
        if (r.valid)
        {
            auto& a = d.acoustics;
            a.hasAcoustics = true;
            a.edtMs = r.edtMs;
            a.t20Ms = r.t20Ms;
            a.t30Ms = r.t30Ms;
            a.c50Db = r.c50Db;
            a.c80Db = r.c80Db;
            a.d50Pct = r.d50Pct;
            a.tsMs = r.tsMs;
            a.sti = r.sti;
            a.bandCentres = r.bandCentres;
            a.bandT20Ms = r.bandT20Ms;
        }
    }
    d.autoGains = autoGains;
    keptFromFile.fill (d, resultMarks());
    // Gains read from records or levels since cleared or measured again were told for a car that is gone.
    if (! AutoFlow::gainsStand (d.autoGains, d.channels, savedLevels()))
        d.autoGains = {};
    return d;
}

Session::KeptFromFile::Marks MainComponent::resultMarks() const
{
    Session::KeptFromFile::Marks marks;
    if (auto* distortion = dynamic_cast<DistortionPanel*> (findPanel ("distortion")))
        marks.distortion = distortion->getResultNumber();
    if (auto* acoustics = dynamic_cast<AcousticsPanel*> (findPanel ("acoustics")))
        marks.acoustics = acoustics->getKeptRunNumber();
    marks.autoGains = autoGainsNumber;
    return marks;
}

juce::String MainComponent::applyLoadedSession (const Session::Data& loaded)
{
    // Only the channel records are applied, with their timing basis (the loopback
    // calibration, where it is the one to use here), their channels switched on and the
    // crossover-alignment advice given on them; the file's
    // reference levels and microphone calibration stay in the file. Its distortion, acoustics
    // and AUTO trims, which no screen shows again, stay in the record until replaced.
    auto* sweep = dynamic_cast<SweepPanel*> (findPanel ("sweep"));
    if (sweep == nullptr)
        return {};
    sweep->restoreLoopbackCalibration (loaded.loopback);
    const auto message = sweep->importResults (loaded.channels);
    // The file's delays as the screen holds them: a save tells them from delays measured since.
    auto held = loaded;
    held.channels = sweep->exportResults();
    keptFromFile.keep (held, resultMarks());
    if (auto* channelsPanel = dynamic_cast<ChannelsPanel*> (findPanel ("channels")))
    {
        std::set<juce::String> loadedIds;
        for (const auto& entry : sweep->getResults().results())
            loadedIds.insert (entry.first);
        if (! loadedIds.empty())
            channelsPanel->activate (loadedIds);
    }

    // The screens that work from the time-alignment records take the loaded ones. Their
    // status lines are narrow: the count of records left out comes first.
    const auto channels = measuredChannels();
    const auto skipped = (juce::int64) loaded.channels.size() - (juce::int64) sweep->getResults().results().size();
    const juce::String why = loaded.channels.empty() ? "The loaded session holds no time-alignment records: measure on Time Alignment"
                           : skipped > 0 ? "No record of the loaded session could be used (" + juce::String (skipped)
                                               + " skipped): " + message
                                         : "No record of the loaded session could be used: " + message;
    passMeasuredChannels (channels, channels.empty() ? juce::String() : channels.front().id, why);
    // The file's crossover-alignment advice replaces this run's; pairs found on records the file
    // no longer holds as they were show as stale.
    if (auto* xoverAlign = dynamic_cast<XoverAlignPanel*> (findPanel ("xoveralign")))
        xoverAlign->restoreAdvice (loaded.crossover);
    if (message.isEmpty())
        return {};
    // The note is shown on the Save & Report screen, whose messages are Korean.
    return SweepResults::skippedRecords (loaded.channels, MessageLanguage::korean).text (MessageLanguage::korean);
}

std::vector<MeasuredChannel> MainComponent::measuredChannels() const
{
    std::vector<MeasuredChannel> list;
    if (auto* sweep = dynamic_cast<SweepPanel*> (findPanel ("sweep")))
        for (const auto& [id, r] : sweep->getResults().results())
            if (id != loopbackChannelId)
                list.push_back ({ id, SweepResults::displayName (id), r.ir, r.magnitude, r.phase, r.sampleRate, r.rawMagnitude,
                                  r.noise(), r.outputIndex == SweepResults::allOutputs });
    return list;
}

void MainComponent::passMeasuredChannels (const std::vector<MeasuredChannel>& channels, const juce::String& selectId,
                                          const juce::String& reasonWhenEmpty)
{
    if (auto* waterfall = dynamic_cast<WaterfallPanel*> (findPanel ("waterfall")))
        waterfall->setChannels (channels, selectId, reasonWhenEmpty);
    if (auto* eq = dynamic_cast<EQRecommendPanel*> (findPanel ("eq_recommend")))
        eq->setChannels (channels, selectId, reasonWhenEmpty);
    // Crossover alignment pulls the records itself when shown; a pair it holds may be gone.
    if (auto* xoverAlign = dynamic_cast<XoverAlignPanel*> (findPanel ("xoveralign")))
        xoverAlign->refreshChannels();
}

Session::ChartList MainComponent::reportCharts()
{
    auto* sweep = dynamic_cast<SweepPanel*> (findPanel ("sweep"));
    auto* distortion = dynamic_cast<DistortionPanel*> (findPanel ("distortion"));
    auto* acoustics = dynamic_cast<AcousticsPanel*> (findPanel ("acoustics"));
    const bool hasChannels = sweep != nullptr && ! sweep->exportResults().empty();

    // A screen's chart goes with its figures only where the record holds them, not a loaded
    // file's in their place.
    Session::Data shown;
    shown.distortion.hasDistortion = distortion != nullptr && distortion->getResult().ok;
    shown.acoustics.hasAcoustics = acoustics != nullptr && acoustics->results().valid;
    keptFromFile.fill (shown, resultMarks());

    // Which charts to render is decided before any screen is rendered.
    struct Row { const char* id; const char* title; bool wanted; };
    const Row rows[] = {
        { "sweep", "Time Alignment", hasChannels },
        { "xoveralign", "Crossover Align", hasChannels },
        { "distortion", "Distortion Sweep", shown.distortion.hasDistortion && ! shown.distortion.fromFile },
        { "acoustics", "Room Acoustics", shown.acoustics.hasAcoustics && ! shown.acoustics.fromFile },
    };

    Session::ChartList charts;
    for (const auto& row : rows)
    {
        if (! row.wanted)
            continue;
        // A screen never opened has not pulled the measurements yet and would show an empty chart.
        // Its picture shows a pair it advised, as it was set; the screen then shows what it did.
        auto* xoverAlign = juce::String (row.id) == "xoveralign" ? dynamic_cast<XoverAlignPanel*> (findPanel ("xoveralign")) : nullptr;
        std::optional<XoverAlignPanel::View> view;
        if (xoverAlign != nullptr)
        {
            xoverAlign->refreshChannels();
            view = xoverAlign->currentView();
            xoverAlign->showAdvisedPair();
        }
        auto shot = snapshotPanel (row.id, 1230, 700, {});
        if (xoverAlign != nullptr)
            xoverAlign->restoreView (*view);
        if (shot.image.isValid())
            charts.emplace_back (row.title, shot.image);
    }
    return charts;
}

PanelShot MainComponent::snapshotPanel (const juce::String& id, int width, int height, const juce::StringArray& buttonLabels)
{
    PanelShot shot;
    auto* panel = findPanel (id);
    if (panel == nullptr || id == "manual" || width <= 0 || height <= 0)
        return shot;

    const auto bounds = panel->getBounds();
    const bool visible = panel->isVisible();
    panel->setVisible (false);
    panel->setBounds (0, 0, width, height);
    // The picture shows the state the manual's callouts describe, whatever the user left, laid
    // out at the picture's size.
    std::function<void()> restoreState;
    if (auto* documented = dynamic_cast<ManualShotState*> (panel))
        restoreState = documented->showManualState();
    shot.image = panel->createComponentSnapshot ({ 0, 0, width, height }, false, 1.0f);
    for (const auto& label : buttonLabels)
        if (auto* button = findShownButtonByText (*panel, label))
        {
            const auto area = panel->getLocalArea (button->getParentComponent(), button->getBounds());
            // A button scrolled out of its list, or cut by its parent, is not on the picture.
            if (shownPartOf (*panel, *button) == area)
                shot.areas[label] = area;
        }
    panel->setBounds (bounds);
    if (restoreState)
        restoreState();
    panel->setVisible (visible);
    return shot;
}

void MainComponent::passCalibrationHere (float offsetDb, bool calibrated)
{
    const auto& levels = micCalibration.getSettings();
    const auto use = micCalibrationUse (calibrated, offsetDb, levels.getMicCalSetup(), micInputSetupOf (engine.getDeviceManager()));
    passedCalibration = use;
    passCalibration (use.offsetDb, use.applies(), use.shortNote());
}

void MainComponent::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // Only a change in what applies is handed on: a screen's own calibration stays otherwise.
    const auto& levels = micCalibration.getSettings();
    const auto use = levels.calibrationOn (micInputSetupOf (engine.getDeviceManager()));
    if (use.state != passedCalibration.state || use.offsetDb != passedCalibration.offsetDb)
        passCalibrationHere (levels.micCalOffset.load(), levels.micCalibrated.load());
}

void MainComponent::passCalibration (float offsetDb, bool calibrated, const juce::String& note)
{
    // In this order: the SPL screen, the RTA, the sound meter. The reference level the
    // microphone was calibrated against is the one the reference-level screen holds.
    const float referenceSpl = calibrated ? micCalibration.getSettings().micRefSPL.load() : 0.0f;
    if (auto* spl = dynamic_cast<SPLPanel*> (findPanel ("spl")))
        spl->setCalibration (offsetDb, calibrated, referenceSpl, note);
    if (auto* rta = dynamic_cast<RTAPanel*> (findPanel ("rta")))
        rta->setCalibration (calibrated, offsetDb, referenceSpl, note);
    if (auto* soundMeter = dynamic_cast<SoundMeterPanel*> (findPanel ("soundmeter")))
        soundMeter->setCalibrationOffset (offsetDb, calibrated, note);
}

void MainComponent::addPanel (const juce::String& id, std::unique_ptr<juce::Component> panel)
{
    jassert (panel != nullptr);
    addChildComponent (*panel);
    if (auto* sized = dynamic_cast<PanelMinimumHeight*> (panel.get()))
        sized->minimumHeightChanged = [this, placed = panel.get()]
        {
            if (currentPanel == placed)
                placeCurrentPanel();
        };
    for (auto& [panelId, existing] : panels.entries)
    {
        if (panelId == id)
        {
            // A second screen for an id takes the first one's place.
            removeChildComponent (existing.get());
            existing = std::move (panel);
            return;
        }
    }
    panels.entries.emplace_back (id, std::move (panel));
}

juce::Component* MainComponent::findPanel (const juce::String& id) const
{
    for (const auto& [panelId, panel] : panels.entries)
        if (panelId == id)
            return panel.get();
    return nullptr;
}

//==============================================================================
void MainComponent::startAutoMode()
{
    // The guide opens over the screen: a help card left open would stand between them.
    if (menuInfoShown)
        toggleMenuInfo();
    if (autoStatusBar == nullptr)
    {
        autoStatusBar = std::make_unique<AutoStatusBar>();
        // Each action reads the current step when it runs.
        autoStatusBar->onPrevious = [this] { goToAutoStep (autoStep - 1); };
        autoStatusBar->onConfirm = [this] { advanceAutoStep(); };
        autoStatusBar->onGuide = [this] { showAutoGuide(); };
        autoStatusBar->onAllSteps = [this]
        {
            juce::Component::SafePointer<MainComponent> safeThis (this);
            openAutoStepList (autoStep, autoStates, [safeThis] (int picked)
            {
                if (safeThis != nullptr)
                    safeThis->goToAutoStep (picked);
            });
        };
        autoStatusBar->onExit = [this] { endAutoMode(); };
        addAndMakeVisible (*autoStatusBar);
    }
    autoStatusBar->setVisible (true);
    autoMode = true;
    autoStates.assign (AutoFlow::steps().size(), AutoFlow::Verdict::notMeasured);
    keptNoise = {};
    resized();
    goToAutoStep (0);
}

void MainComponent::endAutoMode()
{
    autoMode = false;
    // Outside AUTO the level screen plays on the output the installer chooses.
    if (auto* levelMatch = dynamic_cast<LevelMatchPanel*> (findPanel ("levelmatch")))
        levelMatch->setSpeakerOutputs ({});
    if (autoStatusBar != nullptr)
        autoStatusBar->setVisible (false);
    // A sweep or noise left running by the step would go on under a screen the
    // installer no longer follows step by step.
    if (auto* activity = dynamic_cast<PanelActivity*> (currentPanel))
        activity->deactivate();
    resized();
}

void MainComponent::keepNoiseReading()
{
    const auto& steps = AutoFlow::steps();
    if (! autoMode || autoStep < 0 || autoStep >= (int) steps.size() || steps[(size_t) autoStep].check != AutoFlow::noise)
        return;
    if (auto* soundMeter = dynamic_cast<SoundMeterPanel*> (findPanel ("soundmeter")))
    {
        const auto noise = soundMeter->averagedLevel();
        keptNoise = { noise.levelDb, noise.seconds, noise.calibrated, noise.weightingUnit };
    }
}

void MainComponent::goToAutoStep (int index)
{
    const auto& steps = AutoFlow::steps();
    const int count = (int) steps.size();
    if (count == 0)
        return;
    keepNoiseReading();
    if (index >= count)
    {
        autoStep = count - 1;
        endAutoMode();
        // Each step judged on what stands at the end: a step passed by the list or "나중에"
        // is named when it has not passed.
        const auto snapshot = buildAutoSnapshot();
        std::vector<AutoFlow::Verdict> verdicts;
        for (const auto& step : steps)
            verdicts.push_back (AutoFlow::evaluate (step, snapshot));
        // The trims in use close the summary, named by where they came from, as the session and
        // the reports hold them.
        keepAutoGains (snapshot);
        auto message = AutoFlow::completionMessage (verdicts, snapshot.session.channels, snapshot.session.crossover);
        if (const auto trims = AutoFlow::levelTrimsParagraph (collectSessionData().autoGains); trims.isNotEmpty())
            message << "\n\n" << trims;
        showAutoCompleted (message, AutoFlow::everyRequiredStepPassed (verdicts));
        return;
    }

    autoStep = juce::jlimit (0, count - 1, index);
    const auto& step = steps[(size_t) autoStep];
    if (autoStatusBar != nullptr)
    {
        autoStatusBar->setStep (autoStep, count, juce::String::fromUTF8 (step.title), step.required);
        autoStatusBar->setState (AutoFlow::Verdict::notMeasured);
    }
    // A screen that asks a question first (Crossover with no channel on) waits for the guide's
    // button: the question and the guide opened together, the window manager puts the one not
    // focused behind the main window, out of sight.
    const juce::String panelId (step.panelId);
    if (panelId.isNotEmpty() && ! asksBeforeShowing (panelId))
        showPanel (panelId);
    // The level step plays each speaker on its own output where that output is known.
    if (step.check == AutoFlow::levelMatch)
        if (auto* levelMatch = dynamic_cast<LevelMatchPanel*> (findPanel ("levelmatch")))
            levelMatch->setSpeakerOutputs (knownSpeakerOutputs());
    // The noise check judges what the meter hears during this step only: from after the round
    // trip of what the screen just left played, and without any test signal.
    if (step.check == AutoFlow::noise)
        if (auto* soundMeter = dynamic_cast<SoundMeterPanel*> (findPanel ("soundmeter")))
            soundMeter->restartLevelAverage (SoundMeterPanel::SpanStart::afterRoundTrip);
    showAutoGuide();
}

void MainComponent::advanceAutoStep()
{
    const auto& steps = AutoFlow::steps();
    if (autoStep < 0 || autoStep >= (int) steps.size())
        return;
    const auto& step = steps[(size_t) autoStep];
    const auto snapshot = buildAutoSnapshot();
    auto verdict = AutoFlow::evaluate (step, snapshot);
    if (step.check == AutoFlow::levelMatch && ! keepAutoGains (snapshot))
        if (const auto inUse = collectSessionData().autoGains; ! inUse.trims.empty())
            verdict.details.insert (0, juce::String::fromUTF8 ("이번 실행에서 잰 레벨이 없어, DSP에 넣을 값은 쓰고 있는 AUTO 레벨 게인(")
                                           + Session::autoGainsOrigin (inUse)
                                           + juce::String::fromUTF8 (")입니다 — 아래는 불러온 기록에서 다시 읽은 참고값일 뿐입니다."));
    if (autoStatusBar != nullptr)
        autoStatusBar->setState (verdict.state);
    if ((size_t) autoStep < autoStates.size())
        autoStates[(size_t) autoStep] = verdict.state;

    // A failed required step's guide, or one with nothing measured, sends the installer back
    // to the screen first; "나중에" or "건너뛰기" still moves on. Only a step without a check
    // moves on at once.
    const bool mustFix = (verdict.state == AutoFlow::Verdict::fail && step.required) || verdict.state == AutoFlow::Verdict::notMeasured;
    if (step.check == AutoFlow::none)
        goToAutoStep (autoStep + 1);
    else
        openGuideForCurrentStep (std::move (verdict), ! mustFix);
}

bool MainComponent::keepAutoGains (const AutoFlow::Snapshot& snapshot)
{
    auto gains = AutoFlow::autoGains (snapshot);
    if (gains.trims.empty())
        return false;
    // Trims that stand are replaced only by a level reading of this run: the loaded file's own
    // records read again are no new reading.
    if (! snapshot.session.autoGains.trims.empty() && keptFromFile.readOnlyFromFile (gains))
        return false;
    autoGains = std::move (gains);
    ++autoGainsNumber;
    // Save & Report, where AUTO ends, may be showing: its summary names the set now in use.
    if (auto* session = dynamic_cast<SessionPanel*> (findPanel ("session")); session != nullptr && session->isVisible())
        session->updateSummary();
    return true;
}

void MainComponent::showAutoGuide()
{
    if (autoStep < 0 || autoStep >= (int) AutoFlow::steps().size())
        return;
    openGuideForCurrentStep ({}, false);
}

void MainComponent::openGuideForCurrentStep (AutoFlow::Verdict verdict, bool moveOnFirst)
{
    const auto& steps = AutoFlow::steps();
    const auto& step = steps[(size_t) autoStep];
    // The guide may outlive this component (quit while it is open).
    juce::Component::SafePointer<MainComponent> safeThis (this);
    const juce::String panelId (step.panelId);
    const juce::String backTo (step.backTo != nullptr ? step.backTo : "");

    auto next = [safeThis]
    {
        if (safeThis != nullptr)
            safeThis->goToAutoStep (safeThis->autoStep + 1);
    };
    auto openPanel = [safeThis, panelId]
    {
        if (safeThis != nullptr && panelId.isNotEmpty())
            safeThis->showPanel (panelId);
    };
    auto goBack = [safeThis, backTo]
    {
        const int target = AutoFlow::findStep (backTo);
        if (safeThis != nullptr && target >= 0)
            safeThis->goToAutoStep (target);
    };

    std::function<void()> primary = moveOnFirst ? std::function<void()> (next) : std::function<void()> (openPanel);
    openAutoGuide (step, autoStep, (int) steps.size(), std::move (verdict), moveOnFirst, std::move (primary), next, goBack);
}

void MainComponent::openAutoGuide (const AutoFlow::Step& step, int index, int count, AutoFlow::Verdict verdict, bool primaryMovesOn,
                                   std::function<void()> primary, std::function<void()> secondary, std::function<void()> backTo)
{
    AutoGuideContent::show (step, index, count, std::move (verdict), primaryMovesOn, std::move (primary), std::move (secondary),
                            std::move (backTo));
}

void MainComponent::openAutoStepList (int current, const std::vector<AutoFlow::Verdict::State>& states, std::function<void (int)> onPick)
{
    AutoStepList::show (current, states, std::move (onPick));
}

void MainComponent::showAutoCompleted (const juce::String& message, bool allPassed)
{
    if (! autoDialogsCanOpen())
        return;
    juce::AlertWindow::showMessageBoxAsync (allPassed ? juce::MessageBoxIconType::InfoIcon : juce::MessageBoxIconType::WarningIcon,
                                            juce::String::fromUTF8 ("AUTO 모드 완료"), message, "OK");
}

Session::Unsaved MainComponent::unsavedWork() const
{
    auto* session = dynamic_cast<SessionPanel*> (findPanel ("session"));
    return session != nullptr ? session->unsavedWork() : Session::Unsaved();
}

void MainComponent::saveWork (std::function<void (bool written)> then, const juce::String& ifNotSaved)
{
    // A measurement the switch stops is said again should the save not happen.
    const auto* activity = dynamic_cast<PanelActivity*> (currentPanel);
    const auto stopped = activity != nullptr && currentPanelId != "session" ? activity->stopNote() : juce::String();
    showPanel ("session");
    if (auto* session = dynamic_cast<SessionPanel*> (findPanel ("session")))
        session->saveThen (std::move (then), stopped.isEmpty() ? ifNotSaved : stopped + "\n" + ifNotSaved);
    else if (then != nullptr)
        then (false);
}

std::map<juce::String, int> MainComponent::knownSpeakerOutputs()
{
    std::vector<VirtualVehicle::Speaker> carSpeakers;
    if (auto* car = VirtualVehicleDeviceType::currentDevice (engine.getDeviceManager()))
        carSpeakers = car->getVehicle().getScene().speakers;
    std::vector<TimeAlignmentRecord> records;
    if (auto* session = dynamic_cast<SessionPanel*> (findPanel ("session")))
        if (session->getSessionData)
            records = session->getSessionData().channels;
    return AutoFlow::knownSpeakerOutputs (carSpeakers, records);
}

std::vector<AutoFlow::SavedLevel> MainComponent::savedLevels()
{
    std::vector<AutoFlow::SavedLevel> levels;
    if (auto* levelMatch = dynamic_cast<LevelMatchPanel*> (findPanel ("levelmatch")))
        for (const auto& entry : levelMatch->getBoard().entries())
            if (entry.hasSaved && entry.saved > LevelMatchBoard::noLevel)
                levels.push_back ({ entry.id, entry.name, entry.saved, entry.savedOutput == LevelMatchBoard::allOutputs, entry.saveNumber });
    return levels;
}

AutoFlow::Snapshot MainComponent::buildAutoSnapshot()
{
    AutoFlow::Snapshot s;
    if (auto* device = engine.getDeviceManager().getCurrentAudioDevice())
    {
        s.deviceOpen = true;
        s.deviceName = device->getName();
        s.sampleRate = device->getCurrentSampleRate();
        s.inputChannels = device->getActiveInputChannels().countNumberOfSetBits();
    }

    // The background noise as the sound meter read it over the step: a power mean taken
    // since the step began or the meter's calibration last changed, never an older reading,
    // and none of a test signal. Off the step, the reading it was left with.
    if (auto* soundMeter = dynamic_cast<SoundMeterPanel*> (findPanel ("soundmeter")))
    {
        const auto& steps = AutoFlow::steps();
        const bool onStep = autoMode && autoStep >= 0 && autoStep < (int) steps.size()
                         && steps[(size_t) autoStep].check == AutoFlow::noise;
        const auto noise = soundMeter->averagedLevel();
        const NoiseReading reading = onStep || keptNoise.weightingUnit.isEmpty()
                                         ? NoiseReading { noise.levelDb, onStep ? noise.seconds : 0.0, noise.calibrated, noise.weightingUnit }
                                         : keptNoise;
        s.noiseDbSpl = reading.seconds > 0.0 ? reading.levelDb : 0.0f;
        s.noiseSeconds = reading.seconds;
        s.noiseCalibrated = reading.calibrated;
        s.noiseWeightingUnit = reading.weightingUnit;
        s.noiseMeterRunning = soundMeter->isRunning();
        s.noiseTestSignal = onStep && noise.testSignal;
    }

    const auto& levels = micCalibration.getSettings();
    const auto use = levels.calibrationOn (micInputSetupOf (engine.getDeviceManager()));
    s.micCalibrated = use.applies();
    s.micCalOffset = use.applies() ? levels.micCalOffset.load() : 0.0f;
    s.micCalOtherDevice = use.state == MicCalibrationUse::State::otherDevice;
    s.micCalDeviceUnknown = use.state == MicCalibrationUse::State::deviceUnknown;
    s.outputRefDBFS = levels.outputRefDBFS.load();
    s.micCurveLoaded = micCalibration.isLoaded();

    std::set<juce::String> active;
    if (auto* channels = dynamic_cast<ChannelsPanel*> (findPanel ("channels")))
        active = channels->getActiveChannels();
    s.activeChannels = (int) active.size();
    s.activeChannelIds.assign (active.begin(), active.end());

    // Only active channels count: a filter left on a switched-off channel does not.
    if (auto* xover = dynamic_cast<XoverPanel*> (findPanel ("xover")))
        s.crossoverChannels = AutoFlow::countActiveWithCrossover (active, xover->crossoverChannelIds());

    s.savedLevels = savedLevels();

    // The left/right step's own readings: L/R Level's saved groups and Pink Noise's snapshots.
    if (auto* lrLevel = dynamic_cast<LRLevelPanel*> (findPanel ("lr_level")))
        for (const auto& row : lrLevel->getRows())
            if (row.saved)
                s.sideLevels.push_back ({ row.id, row.name, row.savedLevel, row.savedOutput < 0 });
    if (auto* pink = dynamic_cast<PinkNoisePanel*> (findPanel ("pinknoise")))
    {
        s.pinkSnapshots = pink->getSnapshots();
        s.pinkSampleRate = pink->getSnapshotSampleRate();
    }

    if (auto* session = dynamic_cast<SessionPanel*> (findPanel ("session")))
        if (session->getSessionData)
            s.session = session->getSessionData();
    // AUTO judges what this run measured: a sweep kept from a loaded file is no step done.
    if (s.session.distortion.fromFile)
        s.session.distortion = {};
    return s;
}

//==============================================================================
void MainComponent::closePopups()
{
    juce::PopupMenu::dismissAllActiveMenus();
    auto& desktop = juce::Desktop::getInstance();
    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* box = dynamic_cast<juce::CallOutBox*> (desktop.getComponent (i)))
            box->dismiss();
}

void MainComponent::showPanel (const juce::String& id)
{
    if (asksBeforeShowing (id))
    {
        askToGoToChannels();
        return;
    }

    juce::String stopped;   // a measurement that leaving stops before its end, for Save & Report to say
    if (currentPanel != nullptr)
    {
        if (id != currentPanelId)
        {
            if (auto* activity = dynamic_cast<PanelActivity*> (currentPanel))
            {
                stopped = activity->stopNote();
                activity->deactivate();
            }
            // An open list of the screen left would float over the next one, and hold the keyboard.
            closePopups();
        }
        currentPanel->setVisible (false);
    }

    currentPanelId = id;

    const auto* header = findPanelHeader (id);
    if (header != nullptr)
    {
        titleLabel.setText (header->title, juce::dontSendNotification);
        breadcrumbLabel.setText (panelBreadcrumb (*header), juce::dontSendNotification);
    }

    // An id without a screen shows the live EQ, so the panel area is never empty.
    currentPanel = findPanel (id);
    if (currentPanel == nullptr)
        currentPanel = findPanel ("liveeq");
    // A level screen waits for the round trip the loopback calibration in use measured.
    if (auto* sweep = dynamic_cast<SweepPanel*> (findPanel ("sweep")))
    {
        if (auto* lrLevel = dynamic_cast<LRLevelPanel*> (currentPanel))
            lrLevel->setLoopbackCalibration (sweep->getLoopbackCalibration());
        if (auto* levelMatch = dynamic_cast<LevelMatchPanel*> (currentPanel))
            levelMatch->setLoopbackCalibration (sweep->getLoopbackCalibration());
    }
    if (currentPanel != nullptr)
    {
        currentPanel->setVisible (true);
        placeCurrentPanel();
    }

    if (stopped.isNotEmpty())
        if (auto* session = dynamic_cast<SessionPanel*> (currentPanel))
            session->showNote (stopped);

    if (sidebar != nullptr)
        sidebar->setActive (id);
    if (tabBar != nullptr)
        tabBar->setActiveForPanel (id);

    if (menuInfoPanel != nullptr)
    {
        updateMenuInfo (id);
        menuInfoPanel->toFront (false);
    }

    repaint();
}

bool MainComponent::asksBeforeShowing (const juce::String& id) const
{
    return id == "xover" && hasActiveChannels && ! hasActiveChannels();
}

void MainComponent::updateMenuInfo (const juce::String& id)
{
    if (menuInfoPanel == nullptr)
        return;
    if (const auto* info = findMenuInfo (id))
        menuInfoPanel->setInfo (info->title, info->body);
    else
        menuInfoPanel->setInfo (id, {});
    layoutMenuInfo();
}

void MainComponent::layoutMenuInfo()
{
    if (menuInfoPanel == nullptr)
        return;
    const auto area = getPanelArea();
    const int wanted = menuInfoPanel->preferredHeight (area.getWidth());
    const int h = wanted < 70 ? 70 : std::min (wanted, std::max (area.getHeight() - 40, 70));
    menuInfoPanel->setBounds (area.getX(), area.getY(), area.getWidth(), h);
}

void MainComponent::askToGoToChannels()
{
    juce::Component::SafePointer<MainComponent> safeThis (this);
    juce::AlertWindow::showOkCancelBox (
        juce::MessageBoxIconType::WarningIcon,
        juce::String::fromUTF8 ("채널 선택 필요"),
        juce::String::fromUTF8 ("선택된 채널이 없습니다.\nChannels 화면으로 이동하시겠습니까?"),
        juce::String::fromUTF8 ("확인"),
        juce::String::fromUTF8 ("취소"),
        this,
        juce::ModalCallbackFunction::create ([safeThis] (int result)
        {
            if (safeThis != nullptr)
                safeThis->answerChannelsQuestion (result);
        }));
}

void MainComponent::answerChannelsQuestion (int result)
{
    if (result == 1)
        showPanel ("channels");
    else if (sidebar != nullptr)
        sidebar->setActive (currentPanelId);
}

bool MainComponent::keyPressed (const juce::KeyPress& key)
{
    if (key != juce::KeyPress::escapeKey || ! menuInfoShown)
        return false;
    toggleMenuInfo();
    return true;
}

void MainComponent::toggleMenuInfo()
{
    menuInfoShown = ! menuInfoShown;
    helpButton.setToggleState (menuInfoShown, juce::dontSendNotification);
    if (menuInfoPanel != nullptr)
        menuInfoPanel->setVisible (menuInfoShown);
}

//==============================================================================
juce::Rectangle<int> MainComponent::getPanelArea() const
{
    const int w = std::max (getWidth() - 264, 0);
    int h = std::max (getHeight() - 172, 0);
    if (autoMode)
        h -= std::min (h, 64);
    return { contentLeft, panelTop, w, h };
}

void MainComponent::placeCurrentPanel()
{
    const auto area = getPanelArea();
    int needed = 0;
    if (auto* sized = dynamic_cast<PanelMinimumHeight*> (currentPanel))
        needed = sized->minimumHeight (area.getWidth() - panelScroller.getScrollBarThickness());

    // A screen left in the scroller goes back to this component before another is placed.
    auto* scrolled = panelScroller.getViewedComponent();
    if (scrolled != nullptr && (scrolled != currentPanel || needed <= area.getHeight()))
    {
        panelScroller.setViewedComponent (nullptr, false);
        addChildComponent (scrolled);
        scrolled->toBehind (&panelScroller);
        scrolled->setVisible (scrolled == currentPanel);
    }

    if (currentPanel == nullptr || needed <= area.getHeight())
    {
        panelScroller.setVisible (false);
        if (currentPanel != nullptr)
            currentPanel->setBounds (area);
        return;
    }

    panelScroller.setBounds (area);
    if (panelScroller.getViewedComponent() != currentPanel)
        panelScroller.setViewedComponent (currentPanel, false);
    currentPanel->setBounds (0, 0, std::max (0, area.getWidth() - panelScroller.getScrollBarThickness()), needed);
    panelScroller.setVisible (true);
}

void MainComponent::resized()
{
    const int W = getWidth(), H = getHeight();
    const int w = std::max (W - 264, 0);
    const int t = std::min (H, 76);

    if (sidebar != nullptr)
        sidebar->setBounds (0, 0, sidebarWidth, H);
    breadcrumbLabel.setBounds (contentLeft, 12, 560, 16);
    titleLabel.setBounds (contentLeft, 28, 620, 36);
    helpButton.setBounds (W - 56, 20, 40, 40);
    if (tabBar != nullptr)
    {
        tabBar->setBounds (contentLeft, H - t, w, std::max (t - 8, 0));
        // In the gap between the panel area and the tab bar, clear of both.
        statusLabel.setBounds (w - 72, H - t - 16, 310, 16);
    }
    if (currentPanel != nullptr)
        placeCurrentPanel();
    if (autoStatusBar != nullptr && autoMode)
    {
        const auto panel = getPanelArea();
        autoStatusBar->setBounds (panel.getX(), panel.getBottom() + 8, panel.getWidth(), 56);
    }
    layoutMenuInfo();
}

void MainComponent::paint (juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight();
    g.fillAll (juce::Colour (0xff000000));
    g.setColour (juce::Colour (0x9938383a));
    if (W > 200)
        g.fillRect (200, 47, W - 200, 1);
    if (W > 0)
        g.fillRect (0, H - 24, W, 1);
}

juce::String MainComponent::statusText (bool hasDevice, double sampleRate, int bufferSize)
{
    const juce::String version = juce::String ("Velq v") + VELQ_VERSION_STRING;
    if (! hasDevice)
        return version + "  |  JUCE";
    const int kHz = ((int) sampleRate) / 1000;
    return juce::String (kHz) + " kHz  |  " + juce::String (bufferSize) + " buf  |  " + version;
}

void MainComponent::timerCallback()
{
    auto* device = engine.getDeviceManager().getCurrentAudioDevice();
    const auto text = device != nullptr
        ? statusText (true, device->getCurrentSampleRate(), device->getCurrentBufferSizeSamples())
        : statusText (false, 0.0, 0);
    statusLabel.setText (text, juce::dontSendNotification);
    micCalibration.reloadStoredIfBack();
    retireIdleTooltips (juce::Time::getMillisecondCounter());
    // Once the window is up and nothing else asks for an answer (AUTO's first guide is closed).
    if (startNoticesDue && juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0)
        showStartNotices();
}

void MainComponent::pointerMoved()
{
    lastPointerActivityMs = juce::Time::getMillisecondCounter();
    if (tooltipWindow == nullptr)
        tooltipWindow = std::make_unique<juce::TooltipWindow> (nullptr, 600);
}

void MainComponent::retireIdleTooltips (juce::uint32 nowMs)
{
    if (tooltipWindow != nullptr && nowMs - lastPointerActivityMs >= tooltipRestMs)
        tooltipWindow.reset();
}

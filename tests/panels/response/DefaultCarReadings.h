#pragma once

// The Virtual Vehicle's default car read as an installer reads it for EQ: each speaker swept on
// Time Alignment (its own screen, on one running cabin) at the screen's level and lower, as a
// lower amplifier gain gives it, and proposed for as EQ Recommend proposes from the record
// (the reading with the record's noise estimate, the target at the reading's level, Min 1 dB,
// Max 6 dB). How far two proposals lie apart is the RMS of their summed band curves.

#include "panels/response/EQRecommendation.h"
#include "tests/panels/response/ProposalFigures.h"
#include "tests/panels/timephase/SweepPanelTestRig.h"

#include <algorithm>
#include <map>
#include <vector>

namespace velq::test
{
/** The default car, every speaker driven lowerDb lower (a lower amplifier gain), in its own
    cabin noise. */
inline VirtualVehicle::Scene defaultCarLowerBy (float lowerDb)
{
    auto scene = VirtualVehicle::Scene::defaultCar();
    for (auto& speaker : scene.speakers)
        speaker.splAtFullScaleDb -= lowerDb;
    return scene;
}

/** One channel's record as EQ Recommend gets it from Time Alignment: the unsmoothed magnitude
    and the noise estimate on its scale (empty: none), bin i at i * binWidth Hz. */
struct CarRecord
{
    juce::String id;
    int output = 0;
    std::vector<float> measured, noise;
    float binWidth = 0.0f;
    double sampleRate = 48000.0;
};

/** The default car's outputs measured on the time-alignment screen, one cabin running from one
    sweep to the next (its noise runs on, so no two rounds read alike); the level changes only
    the speakers' drive. */
struct DefaultCarSweeps
{
    SweepPanelRig rig;
    float drivenLowerDb = 0.0f;   // the level the cabin runs at (the rig starts on the default car)

    /** Every output named swept once, in that order, at lowerDb under the screen's level. The
        cabin is set up again only when the level changes; a sweep the screen does not take
        (no arrival found, say) gives no record: a caller that needs every one counts them. */
    std::vector<CarRecord> sweep (float lowerDb, const std::vector<int>& outputs)
    {
        if (lowerDb != drivenLowerDb)
            rig.rig.vehicle().setScene (defaultCarLowerBy (drivenLowerDb = lowerDb));
        std::vector<CarRecord> records;
        for (const int output : outputs)
        {
            const juce::String id = SweepDriver::channelOfOutput[output];
            rig.selectOutput (output);
            rig.measure (id);
            const auto& results = rig.panel->getResults().results();
            const auto found = results.find (id);
            if (! rig.panel->getStatusText().startsWith ("Done: " + id) || found == results.end())
                continue;
            CarRecord r;
            r.id = id;
            r.output = output;
            r.measured = found->second.rawMagnitude;
            r.noise = found->second.rawNoise;
            r.sampleRate = found->second.sampleRate;
            r.binWidth = (float) (r.sampleRate / 2.0 / (double) std::max<size_t> (1, r.measured.size()));
            records.push_back (std::move (r));
        }
        return records;
    }
};

/** What EQ Recommend makes of a record: the reading (with its noise estimate) and, unless it is
    too noisy, the proposal against the target chosen. */
struct RecordProposal
{
    EQRecommendation::Reading reading;
    std::vector<float> target;
    EQRecommendation::Proposal proposal;
    bool refused() const noexcept { return reading.tooNoisy; }
};

inline RecordProposal proposeFromRecord (const std::vector<float>& measured, const std::vector<float>& noise, float binWidth,
                                         int targetChoice, int bands = 31, float minDb = 1.0f, float maxDb = 6.0f)
{
    RecordProposal p;
    p.reading = EQRecommendation::readingOf (measured, binWidth, noise);
    p.target = EQRecommendation::alignTargetToPassband (
        EQRecommendation::targetPerBin (targetChoice, (int) measured.size(), binWidth, {}, {}), measured, binWidth, p.reading.playing);
    if (p.reading.tooNoisy)
        return p;
    EQRecommendation::Limits l;
    l.maxBands = bands;
    l.minDb = minDb;
    l.maxDb = maxDb;
    l.playing = p.reading.playing;
    p.proposal = EQRecommendation::propose (measured, p.target, binWidth, l);
    return p;
}

inline RecordProposal proposeFromRecord (const CarRecord& r, int targetChoice, int bands = 31)
{
    return proposeFromRecord (r.measured, r.noise, r.binWidth, targetChoice, bands);
}

/** The largest RMS apart (curvesApartDb) of any two of the tables, and which two (indices). */
struct WorstApart
{
    double db = 0.0;
    size_t a = 0, b = 0;
};

inline WorstApart worstApart (const std::vector<std::vector<EQBand>>& tables, double sampleRate)
{
    WorstApart w;
    for (size_t a = 0; a < tables.size(); ++a)
        for (size_t b = a + 1; b < tables.size(); ++b)
            if (const double d = curvesApartDb (tables[a], tables[b], sampleRate); d > w.db)
                w = { d, a, b };
    return w;
}

/** The tables of each channel and target over rounds of readings at several levels: key
    "<channel id>, <Harman|Flat>", one entry per reading proposed for, with its level and round. */
struct TablesOverReadings
{
    struct Entry
    {
        float lowerDb = 0.0f;
        int round = 0;
        bool refused = false;
        Passband playing;
        std::vector<EQBand> bands;
    };
    std::map<juce::String, std::vector<Entry>> byKey;
    double sampleRate = 48000.0;

    static juce::String keyOf (const juce::String& id, int targetChoice)
    {
        return id + (targetChoice == EQRecommendation::flat ? ", Flat" : ", Harman");
    }

    void add (const CarRecord& r, float lowerDb, int round, std::initializer_list<int> targets, int bands = 31)
    {
        sampleRate = r.sampleRate;
        for (const int t : targets)
        {
            const auto p = proposeFromRecord (r, t, bands);
            byKey[keyOf (r.id, t)].push_back ({ lowerDb, round, p.refused(), p.reading.playing, p.proposal.bands });
        }
    }

    /** The worst two tables of a key among the readings proposed for (refusals left out). */
    WorstApart worst (const juce::String& key) const
    {
        std::vector<std::vector<EQBand>> tables;
        for (const auto& e : byKey.at (key))
            if (! e.refused)
                tables.push_back (e.bands);
        return worstApart (tables, sampleRate);
    }

    /** A line on an entry: its level, round, passband and table. */
    static std::string describe (const Entry& e)
    {
        juce::String s;
        s << "-" << e.lowerDb << " dB, round " << e.round + 1 << ": ";
        if (e.refused)
            return (s + "refused").toStdString();
        s << "plays " << (int) e.playing.lowHz << "-" << (int) e.playing.highHz << " Hz\n"
          << EQRecommendation::clipboardText (e.bands);
        return s.toStdString();
    }

    /** The two entries the worst pair of a key came from, described. */
    std::string describeWorst (const juce::String& key) const
    {
        std::vector<const Entry*> proposed;
        for (const auto& e : byKey.at (key))
            if (! e.refused)
                proposed.push_back (&e);
        const auto w = worst (key);
        if (proposed.size() < 2)
            return {};
        return describe (*proposed[w.a]) + "against\n" + describe (*proposed[w.b]);
    }
};
} // namespace velq::test

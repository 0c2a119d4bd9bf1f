#include <gtest/gtest.h>

#include "guide/AutoFlow.h"
#include "panels/timephase/SweepPanelTestRig.h"

#include <cmath>
#include <map>

// AUTO's level step on the default car's speakers measured one by one on Time Alignment: the
// trims it advises compare what each speaker plays in its own band, so they follow the car
// model's in-band sensitivities (tweeter 95, midwoofer 96, centre 94.5, rear 94 dB) within
// 1 dB, and the subwoofer keeps its line of its own.
TEST (AutoFlowVirtualVehicle, LevelTrimsFollowTheSpeakersInBandSensitivities)
{
    for (const double rate : { 44100.0, 48000.0 })
    {
        SCOPED_TRACE (rate);
        const auto car = VirtualVehicle::Scene::defaultCar();
        SweepPanelRig r (car, { rate, 512, 2, 8 });
        for (const auto& speaker : car.speakers)
        {
            r.selectOutput (speaker.output);
            r.measure (speaker.channelId);
            ASSERT_TRUE (r.panel->getStatusText().startsWith ("Done: ")) << r.panel->getStatusText();
        }

        AutoFlow::Snapshot s;
        s.session.channels = r.panel->exportResults();
        for (const auto& speaker : car.speakers)
            s.activeChannelIds.push_back (speaker.channelId);
        const auto v = AutoFlow::evaluate (AutoFlow::steps()[(size_t) AutoFlow::findStep ("levelmatch")], s);
        ASSERT_EQ (v.details.size(), (int) car.speakers.size()) << v.details.joinIntoString ("\n");

        // The model's trims: every speaker down to the quietest in its band.
        float quietest = 1.0e9f;
        for (const auto& speaker : car.speakers)
            if (! AutoFlow::isSubwooferChannel (speaker.channelId))
                quietest = std::min (quietest, speaker.splAtFullScaleDb);
        for (const auto& speaker : car.speakers)
        {
            const auto name = AutoFlow::channelDisplayName (speaker.channelId, {});
            juce::String found;
            for (const auto& d : v.details)
                if (d.startsWith (name + " : "))
                    found = d;
            ASSERT_TRUE (found.isNotEmpty()) << name << " in\n" << v.details.joinIntoString ("\n");
            if (AutoFlow::isSubwooferChannel (speaker.channelId))
            {
                EXPECT_TRUE (found.contains (juce::String::fromUTF8 ("자기 대역에서 다른 채널보다 "))) << found;
                continue;
            }
            const float advised = found.contains (juce::String::fromUTF8 ("그대로 (기준)"))
                                      ? 0.0f
                                      : found.fromFirstOccurrenceOf (juce::String::fromUTF8 ("DSP 게인 "), false, false).getFloatValue();
            EXPECT_NEAR (advised, quietest - speaker.splAtFullScaleDb, 1.0f) << found;
        }
    }
}

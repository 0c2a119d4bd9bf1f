#pragma once

#include "session/SessionData.h"
#include "tests/session/SessionTestData.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace velq::test
{
/** The stamp the saved-document cases are written with. */
inline const char* const documentCaseStamp = "2026-03-01T09:30:15.250+09:00";

/** A float of the given bits. */
inline float floatOfBits (juce::uint32 bits)
{
    float f;
    std::memcpy (&f, &bits, 4);
    return f;
}

/** Records whose saved documents are kept as files written by the earlier writer
    (tests/fixtures/session_documents/<name>.velq): any change to the bytes shows. */
inline std::vector<std::pair<std::string, Session::Data>> documentCases()
{
    std::vector<std::pair<std::string, Session::Data>> cases;
    cases.emplace_back ("default", Session::Data());
    cases.emplace_back ("filled", filledRecord());

    {
        // Curves of 0 to 7 values: every Base64 ending (no fill, "=", "=="), and
        // bytes of every value so the whole alphabet shows.
        Session::Data d;
        d.title = "curves";
        const int outputs[] = { TimeAlignmentRecord::unknownOutput, -1, 0, 7 };
        for (int n = 0; n < 8; ++n)
        {
            TimeAlignmentRecord r;
            r.id = "c" + juce::String (n);
            r.name = utf8 ("채널 ") + juce::String (n);
            r.colour = (juce::uint32) (0x01020304u * (juce::uint32) (n + 1));
            r.sampleRate = n % 2 == 0 ? 48000.0 : 44100.0;
            r.delayMs = 0.1f * (float) n;
            r.snrDb = 60.0f - 7.5f * (float) n;
            r.polarityPositive = n % 2 == 0;
            r.polarityCertain = n % 3 != 0;
            r.normOffsetDb = -1.0f * (float) n;
            r.outputIndex = outputs[n % 4];
            for (int i = 0; i < n; ++i)
            {
                const auto b = (juce::uint32) (37 * (n * 8 + i));
                r.ir.push_back (floatOfBits (0x3f000000u | ((b & 0xff) << 8) | ((b * 7) & 0xff)));
                r.magDb.push_back (floatOfBits (0x80000000u | ((b & 0x7f) << 23) | (b * 977u) % 0x7fffff));
                r.phaseDeg.push_back (-180.0f + 45.0f * (float) i);
            }
            d.channels.push_back (std::move (r));
        }
        TimeAlignmentRecord ramp;
        ramp.id = "ramp";
        ramp.name = "ramp";
        for (int i = 0; i < 1000; ++i)
        {
            ramp.ir.push_back (std::sin (0.01f * (float) i));
            ramp.magDb.push_back (-0.001f * (float) i);
            ramp.phaseDeg.push_back ((float) (i % 360) - 180.0f);
        }
        d.channels.push_back (std::move (ramp));
        cases.emplace_back ("curves", std::move (d));
    }

    {
        // Numbers in every range of the writer's number form.
        Session::Data d;
        const std::vector<float> values = {
            0.0f, -0.0f, 1.0f, -1.0f, 0.5f, 0.1f, -0.1f, 0.01f, 0.001f, 1.0e-4f, 1.0e-5f, 1.5e-5f, 9.9e-6f,
            2.0e-5f, 0.123456789f, 3.14159265f, 12.5f, 99.99f, 123.456f, 999.999f, 1234.5f, 9999.99f, 12345.6f,
            99999.9f, 123456.7f, 999999.9f, 1.0e6f, 1.5e6f, 16777216.0f, 1.0e10f, -2.5e20f,
            3.0e38f, -3.0e38f, std::numeric_limits<float>::min(), std::numeric_limits<float>::denorm_min(),
            -std::numeric_limits<float>::denorm_min(), 2147483648.0f, -2147483648.0f, 0.3f, 85.5f, 114.25f
        };
        d.outputRefDBFS = -20.05f;
        d.targetSPL = 1.0e-6f;
        d.inputTargetDBFS = 1.0e7f;
        d.micCalOffset = -0.0f;
        auto& x = d.distortion;
        x.hasDistortion = true;
        x.distortionChannel = "Out: All";
        x.distortionFreqs = values;
        x.thdPct = { values.rbegin(), values.rend() };
        x.rubBuzzPct = { 0.0f };
        x.worstThdPct = 0.001f;
        x.worstThdHz = 19999.9f;
        x.worstRubPct = 1.0e-5f;
        x.worstRubHz = 1.0e6f;
        x.noiseFloorPct = 3.0e-4f;
        auto& a = d.acoustics;
        a.hasAcoustics = true;
        a.edtMs = 1.0e-7f;
        a.t20Ms = 123456.789f;
        a.t30Ms = 0.02f;
        a.c50Db = -12.75f;
        a.c80Db = 7.0f;
        a.d50Pct = 100.0f;
        a.tsMs = 0.000123f;
        a.sti = 0.66f;
        a.bandCentres = values;
        a.bandT20Ms = {};
        cases.emplace_back ("numbers", std::move (d));
    }

    {
        // Texts with every control character, quotes, slashes, Korean and
        // characters beyond the basic plane.
        Session::Data d;
        juce::String controls;
        for (juce::juce_wchar c = 1; c < 0x20; ++c)
            controls += juce::String::charToString (c);
        d.title = "\"quoted\" \\back\\ /slash/ " + utf8 ("\x7f del");
        d.vehicle = controls;
        d.engineer = utf8 ("김민준 😀 𝄞 \xef\xbf\xbd \xe2\x80\xa8");
        d.notes = utf8 ("line 1\nline 2\r\nline 3\rlone CR\n\n\t탭 끝 \n");
        d.micCalFile = utf8 ("C:\\교정\\umik-1 (7000123).txt");
        d.app = "9.9.9-dev";
        TimeAlignmentRecord r;
        r.id = utf8 ("\"id\"\n");
        r.name = utf8 ("이름\t\\");
        d.channels.push_back (r);
        cases.emplace_back ("texts", std::move (d));
    }
    return cases;
}

/** A hand-made session document under tests/fixtures/session_loads and what loading it gives. */
struct LoadCase
{
    const char* name;      // <name>.velq
    juce::String error;    // the reader's message; empty when the file loads
    int kept = 0;          // channel records loaded
    int inFile = 0;        // channel records the file holds
};

inline juce::File loadCaseFile (const char* name)
{
    return juce::File (VELQ_TEST_FIXTURES).getChildFile ("session_loads").getChildFile (juce::String (name) + ".velq");
}

/** Files without a usable channel list are refused whole; of a list, the records that
    cannot be used (a second one of a channel, a broken one) are counted out. */
inline std::vector<LoadCase> loadCases()
{
    return {
        { "no_channels", utf8 ("채널 목록(channels)이 없는 파일이라 불러오지 않았습니다."), 0, 0 },
        { "channels_object", utf8 ("채널 목록(channels)이 목록 형식이 아니라서 불러오지 않았습니다."), 0, 0 },
        { "empty_channel_list", {}, 0, 0 },
        { "two_channels", {}, 2, 2 },
        { "fifty_claimed_one_kept", {}, 1, 50 },
    };
}
} // namespace velq::test

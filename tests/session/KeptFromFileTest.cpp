#include <gtest/gtest.h>

#include "session/KeptFromFile.h"
#include "session/SessionTestData.h"

namespace
{
using velq::test::sweep;

Session::Data::Acoustics room (float t20Ms)
{
    Session::Data::Acoustics a;
    a.hasAcoustics = true;
    a.t20Ms = t20Ms;
    return a;
}

Session::Data::AutoGains trims (float tweeterDb)
{
    return { { { "fl_tw", "FL Tweeter", tweeterDb, false, false }, { "sub_c", "Sub", 2.3f, true, false } },
             Session::Data::AutoGains::Source::notSaid, false };
}

LoopbackCalibration calibration (float ms, double rate)
{
    return { true, ms, { "Virtual Vehicle", rate, 512, 512, 512 } };
}
} // namespace

// What a loaded file holds and no screen shows stays in every record assembled after the load,
// marked as from the file, until a newer result of its own kind replaces it: a result held
// before the load (the screens' numbers unchanged) does not, and where the file holds none the
// screens' results stand.
TEST (KeptFromFile, TheFilesSectionsStandUntilANewerResultReplacesEach)
{
    Session::Data file;
    file.distortion = sweep (3.0f);
    file.acoustics = room (300.0f);
    file.autoGains = trims (-0.9f);
    const Session::KeptFromFile::Marks atLoad { 4, 2, 1 };

    struct Case
    {
        const char* what;
        Session::Data screens;   // the record as the screens give it now
        Session::KeptFromFile::Marks now;
        bool fileDistortion, fileAcoustics, fileGains;
    };
    Session::Data before;        // results held before the load, unchanged since
    before.distortion = sweep (1.0f);
    before.acoustics = room (200.0f);
    before.autoGains = trims (-3.0f);
    Session::Data none;
    auto newer = atLoad;
    newer.distortion = 5;
    newer.acoustics = 3;
    newer.autoGains = 2;

    const Case cases[] = {
        { "nothing on the screens", none, atLoad, true, true, true },
        { "the screens' results from before the load", before, atLoad, true, true, true },
        { "a result of each kind after the load", before, newer, false, false, false },
        { "new runs that gave nothing", none, newer, true, true, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Session::KeptFromFile kept;
        kept.keep (file, atLoad);
        auto record = c.screens;
        kept.fill (record, c.now);
        EXPECT_EQ (record.distortion == file.distortion, c.fileDistortion);
        EXPECT_EQ (record.distortion.fromFile, c.fileDistortion);
        EXPECT_EQ (record.acoustics == file.acoustics, c.fileAcoustics);
        EXPECT_EQ (record.acoustics.fromFile, c.fileAcoustics);
        EXPECT_EQ (record.autoGains == file.autoGains, c.fileGains);
        EXPECT_EQ (record.autoGains.fromFile, c.fileGains);
        if (! c.fileDistortion)
        {
            EXPECT_TRUE (record.distortion == c.screens.distortion);
        }
    }

    // A file without them leaves the screens' results in the record, unmarked.
    Session::KeptFromFile empty;
    empty.keep ({}, atLoad);
    auto record = before;
    empty.fill (record, atLoad);
    EXPECT_TRUE (record.distortion == before.distortion);
    EXPECT_FALSE (record.distortion.fromFile || record.acoustics.fromFile || record.autoGains.fromFile);
    EXPECT_TRUE (record.autoGains == before.autoGains);
}

// The loopback calibration saved is the one the saved delays were measured on: the one in use
// where a delay on the loopback basis was measured after the load (a file calibrated at 11 ms on
// a 512-sample buffer, then again at 6 ms on 256 with every channel measured again, saves the
// 6 ms one), the file's where every such delay is the file's own; with no such delay, the one in
// use, or the file's where none is in use.
TEST (KeptFromFile, TheCalibrationSavedIsTheOneTheSavedDelaysWereMeasuredOn)
{
    const auto run = calibration (5.0f, 48000.0);
    auto older = calibration (6.0f, 48000.0);
    older.setup.bufferSize = older.setup.inputLatency = older.setup.outputLatency = DeviceSetup::notKnown;
    LoopbackCalibration at11ms512 { true, 11.0f, { "Virtual Vehicle", 48000.0, 512, 512, 512 } };
    LoopbackCalibration at6ms256 { true, 6.0f, { "Virtual Vehicle", 48000.0, 256, 256, 256 } };

    using Latency = TimeAlignmentRecord::Latency;
    const auto delay = [] (const char* id, float ms, Latency basis)
    {
        TimeAlignmentRecord r;
        r.id = id;
        r.name = id;
        r.delayMs = ms;
        r.magDb = { -3.0f, 0.0f, -1.0f };
        r.latency = basis;
        return r;
    };
    const std::vector<TimeAlignmentRecord> fileDelays { delay ("fl_tw", 3.1f, Latency::loopback),
                                                        delay ("fr_tw", 4.2f, Latency::loopback) };
    const std::vector<TimeAlignmentRecord> measuredAgain { delay ("fl_tw", 3.15f, Latency::loopback),
                                                           delay ("fr_tw", 4.18f, Latency::loopback) };
    const std::vector<TimeAlignmentRecord> oneAgain { fileDelays[0], measuredAgain[1] };
    const std::vector<TimeAlignmentRecord> onTheDriver { delay ("fl_tw", 3.6f, Latency::driver) };

    struct Case
    {
        const char* what;
        LoopbackCalibration inFile, inUse;
        std::vector<TimeAlignmentRecord> saved;   // the delays the save writes
        LoopbackCalibration written;
    };
    const Case cases[] = {
        { "every channel measured again on a new calibration", at11ms512, at6ms256, measuredAgain, at6ms256 },
        { "one channel measured again", at11ms512, at6ms256, oneAgain, at6ms256 },
        { "the file's delays, another set-up's calibration in use", at11ms512, at6ms256, fileDelays, at11ms512 },
        { "the file's delays, this set-up's made again", calibration (6.0f, 48000.0), run, fileDelays, calibration (6.0f, 48000.0) },
        { "delays on the driver's latency, this run's in use", calibration (4.0f, 44100.0), run, onTheDriver, run },
        { "no delays, another set-up's in the file, this run's in use", calibration (4.0f, 44100.0), run, {}, run },
        { "no delays, this set-up's in the file", calibration (6.0f, 48000.0), run, {}, run },
        { "the file's in use", calibration (4.0f, 44100.0), calibration (4.0f, 44100.0), fileDelays, calibration (4.0f, 44100.0) },
        { "an older file's on the device and rate in use", older, run, {}, run },
        { "none in use", calibration (4.0f, 44100.0), {}, {}, calibration (4.0f, 44100.0) },
        { "none in use, the file's delays", calibration (4.0f, 44100.0), {}, fileDelays, calibration (4.0f, 44100.0) },
        { "none in the file", {}, run, fileDelays, run },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Session::Data file;
        file.loopback = c.inFile;
        file.channels = fileDelays;
        Session::KeptFromFile kept;
        kept.keep (file, {});
        Session::Data record;
        record.loopback = c.inUse;
        record.channels = c.saved;
        kept.fill (record, {});
        EXPECT_EQ (record.loopback, c.written);
    }
}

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
    return { { { "fl_tw", "FL Tweeter", tweeterDb, false, false }, { "sub_c", "Sub", 2.3f, true, false } }, false };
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

// The file's loopback calibration is written back wherever the one in use is for another
// set-up: a calibration made in this run replaces it only on its own set-up (as far as the
// file's is known: an older file kept only the device and rate).
TEST (KeptFromFile, TheFilesCalibrationIsSavedBackUnlessOneForItsSetUpIsInUse)
{
    const auto run = calibration (5.0f, 48000.0);
    auto older = calibration (6.0f, 48000.0);
    older.setup.bufferSize = older.setup.inputLatency = older.setup.outputLatency = DeviceSetup::notKnown;
    struct Case
    {
        const char* what;
        LoopbackCalibration inFile, inUse, saved;
    };
    const Case cases[] = {
        { "another set-up's, this run's in use", calibration (4.0f, 44100.0), run, calibration (4.0f, 44100.0) },
        { "this set-up's, this run's in use", calibration (6.0f, 48000.0), run, run },
        { "the file's in use", calibration (4.0f, 44100.0), calibration (4.0f, 44100.0), calibration (4.0f, 44100.0) },
        { "an older file's on the device and rate in use", older, run, run },
        { "none in use", calibration (4.0f, 44100.0), {}, calibration (4.0f, 44100.0) },
        { "none in the file", {}, run, run },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Session::Data file;
        file.loopback = c.inFile;
        Session::KeptFromFile kept;
        kept.keep (file, {});
        Session::Data record;
        record.loopback = c.inUse;
        kept.fill (record, {});
        EXPECT_EQ (record.loopback, c.saved);
    }
}

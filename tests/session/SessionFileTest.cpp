/*
 * Tests the session file writer and reader end to end: saving a record to disk and loading it
 * back, the exact bytes, key order and number text of the written JSON, how the reader fills
 * defaults and converts mistyped values, and which files it refuses with which message. Each test
 * gets a SessionFileTest fixture with its own temporary folder and a helper that writes raw bytes
 * there, and sentinel() supplies a record that every failed load must leave unchanged. Several
 * tests run python3, and jq when it can be run, on a saved file to check that a JSON reader
 * outside this program accepts it. Others fork a child, lower the file-size limit or change
 * permissions so that saves fail, then check that the earlier file remains and that a later good
 * save removes only the writer's own leftovers.
 */
#include <gtest/gtest.h>

#include "core/AtomicFile.h"
#include "panels/response/EQRecommendation.h"
#include "panels/timephase/SweepAnalysis.h"
#include "panels/timephase/SweepResults.h"
#include "session/JsonText.h"
#include "session/ReportPages.h"
#include "session/Reports.h"
#include "session/SessionFile.h"
#include "support/FakeAudioDevice.h"
#include "tests/core/TempFolder.h"
#include "tests/session/SessionDocumentCases.h"
#include "tests/session/SessionTestData.h"

#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using velq::test::bytesOf;
using velq::test::utf8;

namespace
{
// Fixture for every TEST_F here; gtest builds a new fixture object for each test, so each test
// gets a fresh temp member and files named alike in different tests never meet.
class SessionFileTest : public ::testing::Test
{
protected:
    // All files of a test are made here: temp.file(name) names a file inside the folder, and
    // temp.folder is scanned by the save tests for temporary files left beside a target.
    TempFolder temp;

    // Creates the named file and fills it with the bytes exactly as given, with no text
    // conversion, so a test can place a byte order mark, invalid UTF-8 or a cut document in it.
    // For empty bytes only create() runs, which gives the zero-length file the empty-file case
    // needs.
    juce::File write (const juce::String& name, const std::string& bytes)
    {
        auto f = temp.file (name);
        f.create();
        if (! bytes.empty())
            f.replaceWithData (bytes.data(), bytes.size());
        return f;
    }

    // A document with one channel whose members are replaced by the given text.
    /** A document of one record with these members and a delay (a record without one is left out). */
    static std::string oneChannel (const std::string& members)
    {
        // Example: oneChannel("\"id\": \"c\"") gives {"format": 1, "channels": [{"delayMs": 0,
        // "id": "c"}]}; the delay of 0 is what makes the record count as one, so a case can give
        // one member and still get a channel to check.
        return "{\"format\": 1, \"channels\": [{\"delayMs\": 0, " + members + "}]}";
    }
};

// True when a hidden temporary file with content lies in the folder.
bool tempFileHasBytes (const juce::File& folder)
{
    // The pattern ".*" matches only names that begin with a dot, and the scan does not go into
    // subfolders; the target job.velq does not begin with a dot, so its earlier content never
    // counts as a temporary file with bytes.
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, ".*"))
        if (f.getSize() > 0)
            return true;
    return false;
}

// A record that a failed load must leave exactly as it was.
Session::Data sentinel()
{
    // Its fields differ from what a load of any test document yields (a title, a target level of
    // 77 and one channel), so comparing the record with a fresh sentinel() after a failed load
    // shows whether the load wrote to it at all.
    Session::Data d;
    d.title = "kept";
    d.targetSPL = 77.0f;
    d.channels.resize (1);
    d.channels[0].id = "c_l";
    return d;
}
// What python3's own json reader prints of a saved file: the lines of the script run on d.
velq::test::ToolRun pythonReads (const juce::File& file, const char* lines)
{
    // The script's first two lines open the file given as argv[1] as UTF-8 and parse it into d,
    // and the caller's lines follow, so they can use d directly and print what the test compares.
    // If the file is not valid JSON the script raises and the exit code is not 0.
    return velq::test::runTool ({ "python3", "-c",
                                  juce::String ("import json,sys\n"
                                                "d=json.load(open(sys.argv[1],encoding='utf-8'))\n") + lines,
                                  file.getFullPathName() });
}
} // namespace

//==============================================================================
TEST_F (SessionFileTest, FilledRecordWithKoreanTextsSavesAndLoadsEqual)
{
    // The file name is Korean, so the path itself, not only the contents, goes through UTF-8 on
    // the way to disk and back.
    const auto original = velq::test::filledRecord();
    const auto file = temp.file (utf8 ("작업 1.velq"));
    // The error text starts as a marker: a save or load that succeeds must not write to it, which
    // the two checks against "untouched" confirm.
    juce::String error = "untouched";
    ASSERT_TRUE (Session::save (original, file, error)) << error;
    EXPECT_EQ (error, "untouched");

    Session::Data loaded;
    ASSERT_TRUE (Session::load (loaded, file, error)) << error;
    EXPECT_EQ (error, "untouched");

    // createdAt holds the time of saving: local time with milliseconds and the UTC offset.
    const auto stamp = loaded.createdAt;
    // Checks the ISO 8601 shape by position: in a stamp such as 2026-01-02T03:04:05.678+09:00,
    // index 10 is 'T' and index 19 is the '.' before the milliseconds, and the stamp ends either
    // in Z or in an offset whose part after the last colon has two digits.
    EXPECT_TRUE (stamp[10] == 'T' && stamp[19] == '.' && (stamp.endsWith ("Z") || stamp.fromLastOccurrenceOf (":", false, false).length() == 2))
        << stamp;
    // The stamp must also parse back to within a minute of now, which shows it is the time of this
    // save and not a value carried over from the record.
    EXPECT_LT (std::abs ((juce::Time::fromISO8601 (stamp) - juce::Time::getCurrentTime()).inSeconds()), 60.0) << stamp;
    auto expected = original;
    // createdAt is the one field that save sets itself, so the expected record takes the loaded
    // stamp before the two records are compared whole.
    expected.createdAt = loaded.createdAt;
    EXPECT_TRUE (loaded == expected);
    EXPECT_EQ (loaded.notes, original.notes);
    ASSERT_EQ (loaded.channels.size(), 2u);
    // Curves come back bit for bit, the sign of -0 included.
    EXPECT_TRUE (std::signbit (loaded.channels[0].ir[3]));
    // The smallest subnormal float comes back exactly; a number format with limited digits, or one
    // that flushes subnormals to zero, would lose it, while curves here travel as Base64 of their
    // raw float bytes.
    EXPECT_EQ (loaded.channels[0].ir[2], std::numeric_limits<float>::denorm_min());
    EXPECT_EQ (loaded.channels[0].normOffsetDb, -37.25f);
    EXPECT_EQ (loaded.distortion.thdPct.size(), 2u);
    EXPECT_TRUE (loaded.distortion.rubBuzzPct.empty());

    // Which points the screen judged comes back with them.
    auto marked = original;
    // A non-empty pointUse list is saved over the same file, so the second load shows that the
    // list is written and read, not left empty as in filledRecord.
    marked.distortion.pointUse = { DistortionPointUse::fadingIn, DistortionPointUse::summarised,
                                   DistortionPointUse::summarised, DistortionPointUse::weakFundamental };
    ASSERT_TRUE (Session::save (marked, file, error)) << error;
    ASSERT_TRUE (Session::load (loaded, file, error)) << error;
    EXPECT_EQ (loaded.distortion.pointUse, marked.distortion.pointUse);
}

TEST_F (SessionFileTest, DefaultRecordGivesTheMinimalDocument)
{
    const std::string expected =
        "{\n"
        "  \"format\": 1,\n"
        "  \"app\": \"\",\n"
        "  \"createdAt\": \"2026-01-02T03:04:05.678+09:00\",\n"
        "  \"title\": \"\",\n"
        "  \"vehicle\": \"\",\n"
        "  \"engineer\": \"\",\n"
        "  \"notes\": \"\",\n"
        "  \"reference\": {\n"
        "    \"outputRefDBFS\": 0.0,\n"
        "    \"targetSPL\": 0.0,\n"
        "    \"inputTargetDBFS\": 0.0,\n"
        "    \"micCalOffset\": 0.0,\n"
        "    \"micCalibrated\": false,\n"
        "    \"micCalFile\": \"\"\n"
        "  },\n"
        "  \"channels\": []\n"
        "}";
    EXPECT_EQ (Session::toDocument ({}, "2026-01-02T03:04:05.678+09:00"), expected);
}

TEST_F (SessionFileTest, FileIsRawUtf8WithCrLfAndThePartsKeyOrder)
{
    auto record = velq::test::filledRecord();
    // Only the first channel is kept, so each channel key in the order list below is met once on
    // its way through the file.
    record.channels.resize (1);
    // The notes hold a line break, which must be written as the two characters \n inside the
    // string and not as a line end of the file.
    record.notes = utf8 ("메모 첫 줄\n둘째 줄");
    const auto file = temp.file ("bytes.velq");
    juce::String error;
    ASSERT_TRUE (Session::save (record, file, error)) << error;
    const auto bytes = bytesOf (file);

    // The file starts with '{' and not with a UTF-8 byte order mark; the reader accepts one (see
    // the escapes case of the reader test) but the writer never adds it.
    EXPECT_NE (bytes.substr (0, 3), "\xef\xbb\xbf");
    EXPECT_EQ (bytes.front(), '{');
    // Korean texts as raw UTF-8, never \u escapes; the notes' line break as an escape.
    EXPECT_NE (bytes.find (std::string ("\"vehicle\": \"") + "현대 쏘나타 2021" + "\""), std::string::npos);
    EXPECT_EQ (bytes.find ("\\u"), std::string::npos);
    EXPECT_NE (bytes.find (std::string ("\"notes\": \"") + "메모 첫 줄\\n둘째 줄\""), std::string::npos);
    EXPECT_NE (bytes.find ("\"title\": \"" + std::string ("쏘나타 DN8 \\\"프론트 스테이지\\\" <튜닝>") + "\""), std::string::npos);

    // Every line ends in CR LF; there is no other CR or LF.
    size_t lines = 0;
    // Each LF needs a CR right before it and each CR an LF right after it, which together rule out
    // bare LF, bare CR and CR CR LF; the check that i is above 0 guards the read of bytes[i - 1].
    for (size_t i = 0; i < bytes.size(); ++i)
    {
        if (bytes[i] == '\n')
        {
            ASSERT_GT (i, 0u);
            EXPECT_EQ (bytes[i - 1], '\r') << "at byte " << i;
            ++lines;
        }
        else if (bytes[i] == '\r')
        {
            EXPECT_TRUE (i + 1 < bytes.size() && bytes[i + 1] == '\n') << "lone CR at byte " << i;
        }
    }
    // More than 40 line ends shows the document is laid out one member a line rather than written
    // as a single line.
    EXPECT_GT (lines, 40u);

    // Keys in writing order, each one once.
    const char* order[] = { "\"format\": 1,", "\"app\": \"0.3.0\"", "\"createdAt\"", "\"title\"", "\"vehicle\"",
                            "\"engineer\"", "\"notes\"", "\"reference\": {", "\"outputRefDBFS\": -20.0",
                            "\"targetSPL\": 85.5", "\"inputTargetDBFS\": -0.100000001490116", "\"micCalOffset\": 114.25",
                            "\"micCalibrated\": true", "\"micCalFile\"", "\"channels\": [", "\"id\": \"fl_tw\"",
                            "\"name\"", "\"colour\": \"ffffff\"", "\"sampleRate\": 44100.5", "\"delayMs\"", "\"snrDb\"",
                            "\"polarityPositive\": false", "\"polarityCertain\": true", "\"ir\": \"", "\"magDb\": \"",
                            "\"phaseDeg\": \"", "\"normOffsetDb\": -37.25", "\"distortion\": {", "\"channelName\": \"Out: 3\"",
                            "\"freqs\": [", "\"thdPct\": [", "\"rubBuzzPct\": []", "\"worstThdPct\"", "\"worstThdHz\"",
                            "\"worstRubPct\"", "\"worstRubHz\"", "\"noiseFloorPct\"", "\"acoustics\": {", "\"edtMs\": 45.0",
                            "\"t20Ms\"", "\"t30Ms\"", "\"c50Db\"", "\"c80Db\"", "\"d50Pct\"", "\"tsMs\"", "\"sti\"",
                            "\"bandCentres\": [", "\"bandT20Ms\": [" };
    // Each key is searched from where the one before it was found, so the order is checked
    // cumulatively: a key present only earlier in the file than its predecessor fails the ASSERT.
    size_t at = 0;
    for (const char* key : order)
    {
        const auto found = bytes.find (key, at);
        ASSERT_NE (found, std::string::npos) << key << " missing or out of order";
        at = found;
    }
    // Number arrays: one number a line, indented under their key.
    EXPECT_NE (bytes.find ("\"freqs\": [\r\n      24.0,\r\n      100.5,\r\n"), std::string::npos);
}

TEST_F (SessionFileTest, NumbersUseTheShortFormWithAtMostFifteenDecimals)
{
    // Whole values keep a trailing .0 (48000.0), large and small magnitudes switch to an exponent
    // without a plus sign (1.0e7, 1.5e-7), and 0.1f widened to double shows its binary error
    // rounded to 0.100000001490116 rather than 0.1.
    const std::pair<double, const char*> cases[] = {
        { 0.0, "0.0" }, { 48000.0, "48000.0" }, { -20.0, "-20.0" }, { 1.0e7, "1.0e7" },
        { (double) 0.1f, "0.100000001490116" }, { 0.12345678901234567, "0.123456789012346" },
        { 123456.78901234567, "123456.7890123457" }, { 1.5e-7, "1.5e-7" }, { -3.7e-27, "-3.7e-27" },
        { 1234567.8901234567, "1.234567890123457e6" }, { 1.0e40, "1.0e40" }
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ (Session::JsonWriter::formatNumber (value), text) << value;
}

TEST_F (SessionFileTest, IndependentJsonToolsReadTheFile)
{
    const auto file = temp.file ("tool.velq");
    juce::String error;
    // The saved record is filledRecord, so the file holds Korean text, escaped quotes, two
    // channels and the distortion and acoustics blocks for the outside readers to parse.
    ASSERT_TRUE (Session::save (velq::test::filledRecord(), file, error)) << error;

    // python3 -m json.tool exits 0 only when it parses the whole file, so a zero exit code shows
    // the file is JSON that reader accepts.
    const auto tool = velq::test::runTool ({ "python3", "-m", "json.tool", file.getFullPathName() });
    EXPECT_EQ (tool.exitCode, 0) << tool.output;

    const auto read = pythonReads (file, "print(','.join(d.keys()))\n"
                                         "print(d['vehicle'])\n"
                                         "print(d['channels'][0]['colour'], d['reference']['micCalibrated'], len(d['notes']))\n");
    ASSERT_EQ (read.exitCode, 0) << read.output;
    const auto lines = juce::StringArray::fromLines (read.output.trim());
    ASSERT_EQ (lines.size(), 3) << read.output;
    // Python dicts keep the order of the file, so this line is the top-level key order: channels
    // comes before distortion and acoustics.
    EXPECT_EQ (lines[0], "format,app,createdAt,title,vehicle,engineer,notes,reference,channels,distortion,acoustics");
    EXPECT_EQ (lines[1], utf8 ("현대 쏘나타 2021"));
    // True is Python's printing of JSON true; len() counts characters as juce::String::length()
    // does, so equal counts show no character of the notes was split or merged on the way.
    EXPECT_EQ (lines[2], "ffffff True " + juce::String (velq::test::filledRecord().notes.length()));

    const auto jq = velq::test::runTool ({ "jq", "-r", ".channels[1].name", file.getFullPathName() });
    // An exit code of -1 is taken here as jq not being available, and its check is then skipped
    // rather than failed.
    if (jq.exitCode != -1)
    {
        // jq -r prints the raw string, so the expected text has the comma and the inner quotes
        // unescaped.
        EXPECT_EQ (jq.output.trim(), "Sub, \"L\"");
    }
}

//==============================================================================
TEST_F (SessionFileTest, ReaderFollowsTheFilesValuesAndDefaults)
{
    // Each case is a label for SCOPED_TRACE, a document held in memory and a check run on the
    // record that document loads into.
    struct Case { const char* what; std::string doc; std::function<void (const Session::Data&)> check; };
    const Case cases[] = {
        { "channel defaults", oneChannel ("\"id\": \"c\""), [] (const Session::Data& d) {
              ASSERT_EQ (d.channels.size(), 1u);
              // A channel given only an id gets these defaults: colour with all bits set, 48 kHz,
              // both polarity flags true, no level offset and unknownOutput.
              EXPECT_EQ (d.channels[0].colour, 0xffffffffu);
              EXPECT_EQ (d.channels[0].sampleRate, 48000.0);
              EXPECT_TRUE (d.channels[0].polarityPositive && d.channels[0].polarityCertain);
              EXPECT_EQ (d.channels[0].normOffsetDb, 0.0f);
              EXPECT_EQ (d.channels[0].outputIndex, TimeAlignmentRecord::unknownOutput); } },
        { "measured on all outputs", oneChannel ("\"outputIndex\": -1"), [] (const Session::Data& d) {
              EXPECT_EQ (d.channels[0].outputIndex, TimeAlignmentRecord::allOutputs); } },
        { "measured on one output", oneChannel ("\"outputIndex\": 5"), [] (const Session::Data& d) {
              EXPECT_EQ (d.channels[0].outputIndex, 5); } },
        { "an output that is no output", oneChannel ("\"outputIndex\": 2.5"), [] (const Session::Data& d) {
              // 2.5 is not a whole output index, so it reads as unknownOutput and is not cut down
              // to output 2.
              EXPECT_EQ (d.channels[0].outputIndex, TimeAlignmentRecord::unknownOutput); } },
        { "colour text", oneChannel ("\"colour\": \"ff30d158\""), [] (const Session::Data& d) {
              EXPECT_EQ (d.channels[0].colour, 0xff30d158u); } },
        // An element that is no object gives no delay: it is left out, not read as a record at 0 ms.
        { "element that is no object", "{\"format\": 1, \"channels\": [7, {\"id\": \"x\", \"delayMs\": 1.5}]}", [] (const Session::Data& d) {
              ASSERT_EQ (d.channels.size(), 1u);
              EXPECT_EQ (d.channels[0].id, "x");
              EXPECT_EQ (d.channels[0].delayMs, 1.5f); } },
        { "reference as a number", "{\"format\": 1, \"title\": \"t\", \"reference\": 5, \"channels\": []}", [] (const Session::Data& d) {
              EXPECT_EQ (d.title, "t");
              EXPECT_EQ (d.outputRefDBFS, 0.0f);
              EXPECT_FALSE (d.micCalibrated); } },
        { "distortion without lists", "{\"format\": 1, \"distortion\": {}, \"channels\": []}", [] (const Session::Data& d) {
              // An empty distortion object still marks the distortion block as present, with empty
              // lists; a document without an acoustics key leaves hasAcoustics false.
              EXPECT_TRUE (d.distortion.hasDistortion);
              EXPECT_TRUE (d.distortion.distortionFreqs.empty());
              EXPECT_FALSE (d.acoustics.hasAcoustics); } },
        { "points judged and left out", "{\"format\": 1, \"distortion\": {\"freqs\": [20, 100, 1000], "
                                        "\"pointUse\": [\"fadingIn\", \"weakFundamental\", \"judged\"]}, \"channels\": []}",
          [] (const Session::Data& d) {
              // Known names are taken one to one; the third name, "judged", reads as summarised,
              // as the expected list shows.
              EXPECT_EQ (d.distortion.pointUse, (std::vector<DistortionPointUse> { DistortionPointUse::fadingIn,
                                                                                   DistortionPointUse::weakFundamental,
                                                                                   DistortionPointUse::summarised })); } },
        // A list that does not name one known use per point marks none, as an older file.
        { "point uses of another count", "{\"format\": 1, \"distortion\": {\"freqs\": [20, 100], \"pointUse\": [\"judged\"]}, "
                                         "\"channels\": []}",
          [] (const Session::Data& d) { EXPECT_TRUE (d.distortion.pointUse.empty()); } },
        { "an unknown point use", "{\"format\": 1, \"distortion\": {\"freqs\": [20, 100], \"pointUse\": [\"judged\", 3]}, "
                                  "\"channels\": []}",
          [] (const Session::Data& d) { EXPECT_TRUE (d.distortion.pointUse.empty()); } },
        { "values of other types", "{\"format\": 1.0, \"title\": 12, \"reference\": {\"targetSPL\": \"85.5\", "
                                   "\"micCalibrated\": \"true\", \"outputRefDBFS\": null}, \"channels\": []}", [] (const Session::Data& d) {
              // Mistyped values are converted where their text allows: format 1.0 passes as format
              // 1, the number 12 becomes the title "12", the strings "85.5" and "true" become 85.5
              // and true, and null leaves outputRefDBFS at 0.
              EXPECT_EQ (d.title, "12");
              EXPECT_EQ (d.targetSPL, 85.5f);
              EXPECT_TRUE (d.micCalibrated);
              EXPECT_EQ (d.outputRefDBFS, 0.0f); } },
        { "five bytes of curve", oneChannel ("\"ir\": \"AACAPwA=\""), [] (const Session::Data& d) {
              // AACAPwA= decodes to five bytes; the first four are 00 00 80 3F, which is 1.0f, and
              // the fifth is not a whole float and is dropped, giving a curve of one value.
              EXPECT_EQ (d.channels[0].ir, std::vector<float> { 1.0f }); } },
        { "curve text outside the alphabet", oneChannel ("\"ir\": \"AACA*w==\""), [] (const Session::Data& d) {
              // '*' is outside the Base64 alphabet, so the curve reads as empty rather than partly
              // decoded.
              EXPECT_TRUE (d.channels[0].ir.empty()); } },
        { "escapes and a BOM", "\xef\xbb\xbf{\"format\": 1, \"notes\": \"a\\nb\\u00e9\\ud55c\\/\", \"channels\": []}", [] (const Session::Data& d) {
              EXPECT_EQ (d.notes, utf8 ("a\nb\xc3\xa9\xed\x95\x9c/")); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each case loads over sentinel(), so a check of a default value also shows that the
        // sentinel's value did not survive the load.
        Session::Data d = sentinel();
        juce::String error;
        ASSERT_TRUE (Session::loadFromText (d, c.doc.data(), c.doc.size(), error)) << error;
        // createdAt stays empty because none of these documents carries one and loadFromText adds
        // no stamp of its own.
        EXPECT_TRUE (d.createdAt.isEmpty());
        c.check (d);
    }
}

TEST_F (SessionFileTest, Base64CurvesHaveTheExpectedLength)
{
    // Lengths 0 to 4 cover each remainder of 4n bytes by three, and 1000 a long curve.
    for (size_t n : { 0, 1, 2, 3, 4, 1000 })
    {
        std::vector<float> v (n);
        for (size_t i = 0; i < n; ++i)
            v[i] = (float) i * -0.37f;
        const auto text = Session::floatsToBase64 (v);
        // Base64 turns each three bytes into four characters, padding the last group. For n = 1: 4
        // bytes, (4 + 2) / 3 = 2 groups, 8 characters, as in AACAPw==; n = 0 gives an empty text.
        EXPECT_EQ ((size_t) text.length(), 4 * ((4 * n + 2) / 3)) << n;
        EXPECT_EQ (Session::floatsFromBase64 (text), v);
    }
    // 1.0f is 00 00 80 3F in little-endian order.
    EXPECT_EQ (Session::floatsToBase64 ({ 1.0f }), "AACAPw==");
}

//==============================================================================
TEST_F (SessionFileTest, EveryBadFileGivesItsMessageAndChangesNothing)
{
    // Messages are compared as whole strings, so the loader's wording and this test must change
    // together.
    const auto notFound = utf8 ("파일을 찾을 수 없습니다.");
    const auto notSession = utf8 ("측정 파일 형식이 아닙니다.");
    const auto empty = utf8 ("세션 파일이 비어 있습니다.");

    // good first collects the save's error and is then reused for the file's text, whose bytes
    // give the truncated case a real document to cut in half.
    juce::String good;
    {
        const auto f = temp.file ("good.velq");
        ASSERT_TRUE (Session::save (velq::test::filledRecord(), f, good));
        good = f.loadFileAsString();
    }
    const auto goodBytes = good.toStdString();
    const auto fifo = temp.file ("pipe.velq");
    // mkfifo makes a named pipe; opening one for reading waits until a writer appears, which the
    // timing check in the loop below would catch.
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    temp.file ("folder.velq").createDirectory();

    // Sparse files: their size costs no disk space.
    const auto sparse = [this] (const char* name, juce::int64 size) {
        const auto f = temp.file (name);
        f.create();
        EXPECT_EQ (::truncate (f.getFullPathName().toRawUTF8(), (off_t) size), 0);
        return f;
    };

    // prefixOnly allows a check of the message's start only; every case below sets it false, so
    // each message is matched in full.
    struct Case { const char* what; juce::File file; juce::String message; bool prefixOnly; };
    const Case cases[] = {
        { "empty path", juce::File(), notFound, false },
        { "missing file", temp.file ("missing.velq"), notFound, false },
        { "folder", temp.file ("folder.velq"), utf8 ("파일을 읽을 수 없습니다. 그 경로는 파일이 아니라 폴더입니다."), false },
        { "FIFO", fifo, utf8 ("파일을 읽을 수 없습니다. 그 경로는 일반 파일이 아닙니다 (장치, FIFO 또는 소켓)."), false },
        { "device", juce::File ("/dev/zero"), utf8 ("파일을 읽을 수 없습니다. 그 경로는 일반 파일이 아닙니다 (장치, FIFO 또는 소켓)."), false },
        // Empty is said as such, not as a damaged file.
        { "empty file", write ("empty.velq", ""), empty, false },
        { "only blanks and line ends", write ("blank.velq", " \r\n\t \n"), empty, false },
        { "a blank and a letter", write ("letter.velq", " x\n"), notSession, false },
        { "not JSON", write ("text.velq", "hello"), notSession, false },
        { "JSON array", write ("array.velq", "[{\"format\": 1}]"), notSession, false },
        { "truncated", write ("cut.velq", goodBytes.substr (0, goodBytes.size() / 2)), notSession, false },
        { "NaN", write ("nan.velq", "{\"format\": 1, \"reference\": {\"targetSPL\": NaN}}"), notSession, false },
        { "nested too deeply", write ("deep.velq", "{\"format\": 1, \"x\": " + std::string (100000, '[')),
          utf8 ("측정 파일을 읽지 않았습니다: 목록과 객체의 중첩이 한도인 32단계를 넘습니다."), false },
        { "100 MB of zeros", sparse ("big.velq", 100 * 1024 * 1024), notSession, false },
        { "over the size cap", sparse ("huge.velq", Session::maxFileBytes() + 1),
          utf8 ("파일이 너무 큽니다 (최대 ") + juce::String (Session::maxFileBytes() / (1024 * 1024)) + " MB).", false },
        { "format 2", write ("f2.velq", "{\"format\": 2, \"title\": \"x\"}"), utf8 ("이 버전에서 열 수 없는 측정 파일입니다 (형식 2)."), false },
        { "format absent", write ("f0.velq", "{\"title\": \"x\"}"), utf8 ("이 버전에서 열 수 없는 측정 파일입니다 (형식 0)."), false },
        // The format is quoted as written, never rounded to another one.
        { "format 2.5", write ("f25.velq", "{\"format\": 2.5, \"channels\": []}"), utf8 ("이 버전에서 열 수 없는 측정 파일입니다 (형식 2.5)."), false },
        { "format 1.5", write ("f15.velq", "{\"format\": 1.5, \"channels\": []}"), utf8 ("이 버전에서 열 수 없는 측정 파일입니다 (형식 1.5)."), false },
        { "format as words", write ("fw.velq", "{\"format\": \"one\", \"channels\": []}"), utf8 ("이 버전에서 열 수 없는 측정 파일입니다 (형식 one)."), false },
        { "invalid UTF-8", write ("utf.velq", "{\"format\": 1, \"title\": \"\xc0\xaf\"}"), notSession, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto record = sentinel();
        juce::String error;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE (Session::load (record, c.file, error));
        // No load waits on the FIFO or the device; the bound only tells a hang from a busy machine.
        EXPECT_LT (std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count(),
                   velq::test::hungAfterSeconds);
        if (c.prefixOnly)
            EXPECT_TRUE (error.startsWith (c.message)) << error;
        else
            EXPECT_EQ (error, c.message);
        // The record compares equal to a fresh sentinel(), so no partly read value reached it
        // before the failure.
        EXPECT_TRUE (record == sentinel());
    }
}

//==============================================================================
// A well-formed file over one of the reader's limits is refused with that limit named and its
// value; the same file within the limit loads.
TEST_F (SessionFileTest, AFileOverALimitOfTheReaderNamesTheLimit)
{
    // Example: nested("x", 3) gives {"format": 1, "channels": [], "x": [[]]}, the outer object and
    // two arrays making three levels.
    const auto nested = [] (const char* key, int depth)
    {
        // The document is 1 deep; the arrays under the key add depth - 1.
        return "{\"format\": 1, \"channels\": [], \"" + std::string (key) + "\": " + std::string ((size_t) depth - 1, '[')
             + std::string ((size_t) depth - 1, ']') + "}";
    };
    // Builds a freqs list of n zeros. Besides the n numbers the document holds five values (outer
    // object, format, channel list, distortion object, freqs list), so n = maxValues is over the
    // limit while maxValues - 100 stays under it.
    const auto numbers = [] (size_t n)
    {
        std::string list;
        list.reserve (3 * n);
        for (size_t i = 0; i < n; ++i)
            list += i == 0 ? "0" : ",0";
        return "{\"format\": 1, \"channels\": [], \"distortion\": {\"freqs\": [" + list + "]}}";
    };
    // The messages are built from the reader's own constants, so the test follows any change of a
    // limit's value.
    const auto sizeLimit = utf8 ("파일이 너무 큽니다 (최대 ") + juce::String (Session::maxFileBytes() / (1024 * 1024)) + " MB).";
    const auto depthLimit = utf8 ("측정 파일을 읽지 않았습니다: 목록과 객체의 중첩이 한도인 ") + juce::String (Session::maxNesting)
                          + utf8 ("단계를 넘습니다.");
    const auto valueLimit = utf8 ("측정 파일을 읽지 않았습니다: 읽을 값(숫자, 문자열, 목록, 객체)이 한도인 ")
                          + juce::String ((juce::int64) Session::maxValues) + utf8 ("개를 넘습니다.");

    const auto big = temp.file ("big.velq");
    {
        // The file opens a string that never closes and is then extended by a hole to one byte
        // over the cap; the size refusal must come before any parsing, or the unclosed string
        // would give the no-session message instead.
        const std::string start = "{\"format\": 1, \"channels\": [], \"x\": \"";
        ASSERT_TRUE (big.replaceWithData (start.data(), start.size()));
        ASSERT_EQ (::truncate (big.getFullPathName().toRawUTF8(), (off_t) Session::maxFileBytes() + 1), 0); // sparse
    }

    struct Case { const char* what; juce::File file; juce::String error; };
    const Case cases[] = {
        { "larger than the file limit", big, sizeLimit },
        { "a known list nested one deeper than the limit", write ("deep.velq", nested ("channels", Session::maxNesting + 1)), depthLimit },
        { "an unknown key nested one deeper than the limit", write ("deep2.velq", nested ("x", Session::maxNesting + 1)), depthLimit },
        { "an unknown key nested to the limit", write ("deep3.velq", nested ("x", Session::maxNesting)), {} },
        { "one list of more values than the limit", write ("many.velq", numbers (Session::maxValues)), valueLimit },
        { "one list of fewer values", write ("fewer.velq", numbers (Session::maxValues - 100)), {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto record = sentinel();
        juce::String error;
        // An empty expected error means the case must load, and a load that succeeds leaves the
        // error text empty.
        EXPECT_EQ (Session::load (record, c.file, error), c.error.isEmpty());
        EXPECT_EQ (error, c.error);
        // Only a refused load must leave the sentinel untouched; a load that succeeds replaces it.
        if (c.error.isNotEmpty())
        {
            EXPECT_TRUE (record == sentinel());
        }
    }
}

// Keys this version does not know are ignored however many there are: a valid session of
// 4 MB with 300,000 of them loads as it loads without them.
TEST_F (SessionFileTest, KeysOfNoMeaningToTheReaderAreIgnoredHoweverMany)
{
    auto job = velq::test::filledRecord();
    const auto plain = Session::toDocument (job, "2026-01-01T00:00:00.000Z");
    std::string extra;
    // Each key holds a one-element list, every thousandth an object inside that list instead of a
    // number, so nested values under unknown keys are read and thrown away too.
    for (int i = 0; i < 150000; ++i)
        extra += "\"x" + std::to_string (i) + "\": [" + (i % 1000 == 0 ? "{\"a\": \"b\"}" : "1") + "],\n";
    // Half at the top, half inside the first channel record.
    auto padded = plain;
    // Inserting right after the first '{' puts the keys first in the object; each ends in a comma
    // and a line end, so the original first member still follows as valid JSON.
    padded.insert (padded.find ('{') + 1, extra);
    const auto channels = padded.find ("\"channels\"");
    ASSERT_NE (channels, std::string::npos);
    // The first '{' after the channels key opens the first channel record, so the second half of
    // the keys lands inside that record.
    padded.insert (padded.find ('{', channels) + 1, extra);
    // The size bounds show the padding came out at the intended size, so a change in the loop
    // above cannot quietly shrink the test.
    ASSERT_GT (padded.size(), 4u * 1000 * 1000);
    ASSERT_LT (padded.size(), 5u * 1000 * 1000);

    Session::Data expected, loaded;
    juce::String error;
    Session::LoadNotes notes;
    // The expected record comes from the unpadded text through the same reader, so both sides
    // carry the same fixed createdAt and are comparable whole.
    ASSERT_TRUE (Session::loadFromText (expected, plain.data(), plain.size(), error)) << error;
    ASSERT_TRUE (Session::load (loaded, write ("padded.velq", padded), error, &notes)) << error;
    // Unknown keys add no note to the skip list, however many there are.
    EXPECT_TRUE (notes.skipped.isEmpty()) << notes.skipped.text();
    EXPECT_TRUE (loaded == expected);
}

// A load that leaves out a hundred thousand records counts them, names the first five, and
// keeps no room for them in the record.
TEST_F (SessionFileTest, ALoadThatLeavesOutManyRecordsCountsThemAndKeepsNothingOfThem)
{
    // One usable record is followed by 100000 that have a sample rate of 0 and no delay; the note
    // for each names its sample rate of 0 Hz.
    std::string document = "{\"format\": 1, \"channels\": [{\"id\": \"fl_tw\", \"name\": \"FL Tweeter\", \"delayMs\": 1.5}";
    for (int i = 0; i < 100000; ++i)
        document += ",\n{\"sampleRate\": 0}";
    document += "]}";

    Session::Data record;
    juce::String error;
    Session::LoadNotes notes;
    ASSERT_TRUE (Session::loadFromText (record, document.data(), document.size(), error, &notes)) << error;
    // channelsInFile counts every element of the list, the 100000 left out included.
    EXPECT_EQ (notes.channelsInFile, 100001);
    EXPECT_EQ (notes.skipped.size(), 100000);
    // named() is capped at namedAtMost entries; with five named, the tail of the text counts the
    // other 99995.
    ASSERT_EQ (notes.skipped.named().size(), SkipList::namedAtMost);
    EXPECT_TRUE (notes.skipped.named()[0].startsWith ("channels[1].sampleRate: 0 Hz")) << notes.skipped.named()[0];
    EXPECT_TRUE (notes.skipped.named()[4].startsWith ("channels[5].sampleRate: 0 Hz")) << notes.skipped.named()[4];
    EXPECT_TRUE (notes.skipped.text().endsWith (utf8 ("… and 99995 more (100000 in all)"))) << notes.skipped.text();
    ASSERT_EQ (record.channels.size(), 1u);
    // The kept list's capacity stays small, so the reader does not reserve room by the count of
    // records in the file.
    EXPECT_LE (record.channels.capacity(), 16u) << "room kept for the records left out";
}

//==============================================================================
TEST_F (SessionFileTest, FailedSavesLeaveTheEarlierFileWhole)
{
    const auto target = temp.file ("job.velq");
    const std::string earlier = "earlier content";
    target.replaceWithData (earlier.data(), earlier.size());
    // Each failure message starts with saveFailed; kept is added only where a file already stood
    // at the target, as the missing-folder and folder cases, which have none, show.
    const auto saveFailed = utf8 ("파일을 저장할 수 없습니다.");
    const auto kept = utf8 (" 이전 파일은 그대로 있습니다.");

    juce::String error;
    // A target inside a folder that does not exist is refused with the missing-folder message.
    EXPECT_FALSE (Session::save ({}, temp.file ("no such folder/job.velq"), error));
    EXPECT_EQ (error, saveFailed + utf8 (" 폴더가 없습니다."));

    // A folder without write permission (root may write anyway, so only checked for others).
    if (::geteuid() != 0)
    {
        const auto locked = temp.file ("locked");
        locked.createDirectory();
        const auto inside = locked.getChildFile ("job.velq");
        inside.replaceWithText ("old");
        // Mode 0555 lets the folder be read but not written, so no file can be made beside the
        // target; the old content must stay.
        ASSERT_EQ (::chmod (locked.getFullPathName().toRawUTF8(), 0555), 0);
        error.clear();
        EXPECT_FALSE (Session::save ({}, inside, error));
        EXPECT_EQ (error, saveFailed + utf8 (" 폴더에 쓰기 권한이 없습니다.") + kept);
        EXPECT_EQ (inside.loadFileAsString(), "old");
        ::chmod (locked.getFullPathName().toRawUTF8(), 0755);
    }

    temp.file ("dir.velq").createDirectory();
    error.clear();
    // A target that is a folder is refused and stays a folder, with no kept text since no file was
    // there.
    EXPECT_FALSE (Session::save ({}, temp.file ("dir.velq"), error));
    EXPECT_EQ (error, saveFailed + utf8 (" 그 경로는 파일이 아니라 폴더입니다."));
    EXPECT_TRUE (temp.file ("dir.velq").isDirectory());

    // A full disk: writes past the limit fail.
    auto big = velq::test::filledRecord();
    // 300000 values in each curve make the document far larger than the 256 KiB limit set below,
    // so the write fails partway through.
    big.channels[0].magDb.assign (300000, 1.0f);
    big.channels[0].phaseDeg.assign (300000, 2.0f);
    {
        struct rlimit old {};
        ASSERT_EQ (::getrlimit (RLIMIT_FSIZE, &old), 0);
        // Past RLIMIT_FSIZE a write raises SIGXFSZ, which ends the process by default; ignoring it
        // makes the write fail with EFBIG instead, which the message reports as File too large.
        const auto oldHandler = std::signal (SIGXFSZ, SIG_IGN);
        struct rlimit small = old;
        small.rlim_cur = 256 * 1024;
        ASSERT_EQ (::setrlimit (RLIMIT_FSIZE, &small), 0);
        error.clear();
        const bool saved = Session::save (big, target, error);
        ::setrlimit (RLIMIT_FSIZE, &old);
        std::signal (SIGXFSZ, oldHandler);
        EXPECT_FALSE (saved);
        EXPECT_EQ (error, saveFailed + utf8 (" 경로와 쓰기 권한을 확인하세요. 시스템 오류: File too large.") + kept);
    }
    // The target still holds the earlier text byte for byte, so the failed write never reached it.
    EXPECT_EQ (bytesOf (target), earlier);

    // Killed in the middle of the write: a child process saves a large record and is
    // killed as soon as its temporary file has bytes in it. Should the child finish
    // first, the attempt is made again.
    auto huge = big;
    for (auto& c : huge.channels)
    {
        // 1.5 million values in each curve of every channel make the save last long enough for the
        // parent to see the temporary file grow.
        c.magDb.assign (1500000, 1.0f);
        c.phaseDeg.assign (1500000, 2.0f);
    }
    bool killed = false;
    for (int attempt = 0; attempt < 5 && ! killed; ++attempt)
    {
        // The target is reset each attempt, since a child that finished its save has replaced it.
        target.replaceWithData (earlier.data(), earlier.size());
        const pid_t child = ::fork();
        ASSERT_GE (child, 0);
        if (child == 0)
        {
            // The writer yields to the watcher: on a loaded machine it is still caught mid-write,
            // where at equal priority it could finish before the watcher looked.
            [[maybe_unused]] const int niceness = ::nice (10);
            juce::String e;
            ::_exit (Session::save (huge, target, e) ? 0 : 1);
        }
        int status = 0;
        // The parent polls without sleeping: once any dot file in the folder has bytes it sends
        // SIGKILL, which the child cannot catch; if the child ends first, waitpid with WNOHANG
        // reaps it and the attempt counts as not killed.
        for (;;)
        {
            if (tempFileHasBytes (temp.folder))
            {
                ::kill (child, SIGKILL);
                ASSERT_EQ (::waitpid (child, &status, 0), child);
                break;
            }
            if (::waitpid (child, &status, WNOHANG) == child)
                break;
        }
        // WIFSIGNALED is true only when the child died from the signal, not when it exited after
        // finishing the save.
        killed = WIFSIGNALED (status);
        if (killed)
        {
            EXPECT_EQ (bytesOf (target), earlier);
        }
    }
    EXPECT_TRUE (killed) << "the save always finished before it could be killed";

    // What the killed saves left carries the writer's own temporary name, and a save that
    // succeeds replaces the target and removes those too.
    const auto leftovers = temp.folder.findChildFiles (juce::File::findFiles, false, ".*");
    EXPECT_FALSE (leftovers.isEmpty());
    for (const auto& f : leftovers)
        EXPECT_TRUE (isUnfinishedWriteOf (f.getFileName(), target)) << f.getFileName();
    error.clear();
    // A good save of a default record replaces the target, whose new content starts with '{'.
    EXPECT_TRUE (Session::save ({}, target, error)) << error;
    EXPECT_EQ (bytesOf (target).front(), '{');
    // With "*" every file is listed, and none may still begin with .job, so each killed save's
    // leftover is gone.
    for (const auto& f : temp.folder.findChildFiles (juce::File::findFiles, false, "*"))
        EXPECT_FALSE (f.getFileName().startsWith (".job")) << f.getFileName();
}

TEST_F (SessionFileTest, SaveRefusesWhatTheReaderWouldRefuse)
{
    // Each spoil adds one value the loader would refuse; save must refuse before creating the
    // target, with the refused part named in the message's parentheses.
    struct Case { const char* what; std::function<void (Session::Data&)> spoil; const char* detail; };
    const Case cases[] = {
        { "NaN curve", [] (Session::Data& d) { d.channels[0].magDb[1] = std::nanf (""); }, "channels[0].magDb" },
        { "curve lengths", [] (Session::Data& d) { d.channels[0].phaseDeg.pop_back(); }, "channels[0]: magDb(4" },
        { "sample rate", [] (Session::Data& d) { d.channels[1].sampleRate = 1.0e308; }, "channels[1].sampleRate" },
        { "notes", [] (Session::Data& d) { d.notes = juce::String::repeatedString ("x", Session::maxNotesLength + 1); }, "notes" },
    };
    const auto target = temp.file ("refused.velq");
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto d = velq::test::filledRecord();
        c.spoil (d);
        juce::String error;
        EXPECT_FALSE (Session::save (d, target, error));
        EXPECT_TRUE (error.startsWith (utf8 ("파일을 저장할 수 없습니다 (") + c.detail)) << error;
        // All cases share one target, so each refusal must leave no file behind, not even an empty
        // one.
        EXPECT_FALSE (target.exists());
    }
    // NaN in a single figure is written as null (JSON has no NaN) and reads back as 0.
    auto d = velq::test::filledRecord();
    d.acoustics.c50Db = std::nanf ("");
    juce::String error;
    ASSERT_TRUE (Session::save (d, target, error)) << error;
    Session::Data loaded;
    ASSERT_TRUE (Session::load (loaded, target, error)) << error;
    // The null written for the NaN reads back as 0, as null does for a single value in the reader
    // test.
    EXPECT_EQ (loaded.acoustics.c50Db, 0.0f);
}

//==============================================================================
// A file without a usable channel list cannot say what was measured: it is refused and
// changes nothing. Of a list, each record that cannot be used is left out and named,
// also a second record of a channel, which would otherwise replace the first unseen.
TEST_F (SessionFileTest, AChannelListIsRequiredAndWhatItHoldsIsCounted)
{
    // Each case is a document from SessionDocumentCases with the expected message, channels kept
    // and channels in the file.
    for (const auto& c : velq::test::loadCases())
    {
        SCOPED_TRACE (c.name);
        auto record = sentinel();
        juce::String error;
        Session::LoadNotes notes;
        // channelsInFile starts at -1, so a load that never sets it fails the comparison with
        // c.inFile.
        notes.channelsInFile = -1;
        const bool loaded = Session::load (record, velq::test::loadCaseFile (c.name), error, &notes);
        EXPECT_EQ (error, c.error);
        if (c.error.isNotEmpty())
        {
            EXPECT_FALSE (loaded);
            EXPECT_TRUE (record == sentinel());
            continue;
        }
        ASSERT_TRUE (loaded);
        EXPECT_EQ ((int) record.channels.size(), c.kept);
        EXPECT_EQ (notes.channelsInFile, c.inFile);
        // Every record in the file that was not kept has one note, so the note count is the
        // difference.
        EXPECT_EQ (notes.skipped.size(), c.inFile - c.kept) << notes.skipped.text();
    }

    Session::Data record;
    juce::String error;
    Session::LoadNotes notes;
    // The file holds fifty records of the same channel; only the first is kept and the other 49
    // are left out with a note each.
    ASSERT_TRUE (Session::load (record, velq::test::loadCaseFile ("fifty_claimed_one_kept"), error, &notes));
    ASSERT_EQ (record.channels.size(), 1u);
    EXPECT_EQ (record.channels[0].name, "FL Tweeter") << "the first record of a channel is the one kept";
    // Of the 49 left out, the first five are named and the rest counted.
    ASSERT_EQ (notes.skipped.named().size(), SkipList::namedAtMost);
    EXPECT_EQ (notes.skipped.named()[0], utf8 ("\"FL Tweeter copy 0\" channels[1]: 같은 채널(id \"fl_tw\")의 기록이 앞에 있습니다"));
    // 49 left out minus the five named leaves 44 counted in the text's tail.
    EXPECT_TRUE (notes.skipped.text().endsWith (utf8 ("… and 44 more (49 in all)"))) << notes.skipped.text();
}

//==============================================================================
// A value that cannot be used inside a valid document costs only its own part, which
// is named; the good channels and blocks load.
TEST_F (SessionFileTest, MalformedValuesInAValidDocumentCostOnlyTheirPart)
{
    // Base64 curves reused below: nanCurve holds a NaN, two and three hold two and three values.
    const auto nanCurve = Session::floatsToBase64 ({ 0.0f, std::numeric_limits<float>::quiet_NaN() }).toStdString();
    const auto two = Session::floatsToBase64 ({ 1.0f, 2.0f }).toStdString();
    const auto three = Session::floatsToBase64 ({ 1.0f, 2.0f, 3.0f }).toStdString();
    // The good first record has a delay and matching two-value curves, so it is kept in every case
    // and its curve is checked after each load.
    const std::string good = "{\"id\": \"c_l\", \"name\": \"Left\", \"delayMs\": 1.25, \"magDb\": \"" + two + "\", \"phaseDeg\": \"" + two + "\"}";
    const std::string good2 = "{\"id\": \"c_r\", \"name\": \"Right\", \"delayMs\": 0}";
    // The middle record gives its delay, unless the case is about the delay.
    const auto threeChannels = [&] (const std::string& middle)
    {
        const auto delay = middle.find ("\"delayMs\"") == std::string::npos ? std::string ("\"delayMs\": 2.5, ") : std::string();
        return "{\"format\": 1, \"title\": \"Job\", \"channels\": [" + good + ", {\"id\": \"sub\", \"name\": \"Sub\", "
             + delay + middle + "}, " + good2 + "]}";
    };
    const auto withoutDelay = [&] (const std::string& middle)
    {
        return "{\"format\": 1, \"title\": \"Job\", \"channels\": [" + good + ", {\"id\": \"sub\", \"name\": \"Sub\", "
             + middle + "}, " + good2 + "]}";
    };

    struct Case { const char* what; std::string document; const char* named; int channels; };
    // named is part of the one note expected; channels is 2 when the middle record is left out,
    // and 1 when the document has only the good record plus a broken part outside the channel list
    // or a broken last record.
    const Case cases[] = {
        { "1e308 sample rate", threeChannels ("\"sampleRate\": 1e308"), "\"Sub\" channels[1].sampleRate", 2 },
        { "NaN as text", threeChannels ("\"sampleRate\": \"nan\""), "\"Sub\" channels[1].sampleRate", 2 },
        { "zero sample rate", threeChannels ("\"sampleRate\": 0"), "\"Sub\" channels[1].sampleRate: 0 Hz", 2 },
        { "NaN in a curve", threeChannels ("\"ir\": \"" + nanCurve + "\""), "\"Sub\" channels[1].ir", 2 },
        { "mismatched curve lengths", threeChannels ("\"magDb\": \"" + three + "\", \"phaseDeg\": \"" + two + "\""),
          "\"Sub\" channels[1]: magDb(3개)와 phaseDeg(2개)의 길이가 다릅니다", 2 },
        { "delay of 1e39", threeChannels ("\"delayMs\": 1e39"), "\"Sub\" channels[1].delayMs", 2 },
        { "name too long", "{\"format\": 1, \"channels\": [" + good + ", {\"id\": \"sub\", \"name\": \"" + std::string (1001, 'n')
                               + "\"}]}", "channels[1]: id나 name의 글자 수가 1000자를 넘습니다", 1 },
        { "1e308 in a level", "{\"format\": 1, \"reference\": {\"targetSPL\": 1e308, \"outputRefDBFS\": -20}, \"channels\": ["
                                  + good + "]}", "reference.targetSPL: 1.0e308", 1 },
        { "1e999 in a list", "{\"format\": 1, \"channels\": [" + good + "], \"acoustics\": {\"t20Ms\": 5, \"bandT20Ms\": [1, -1e999]}}",
          "acoustics.bandT20Ms[1]", 1 },
        { "infinity as text", "{\"format\": 1, \"channels\": [" + good + "], \"distortion\": {\"worstThdHz\": \"-inf\"}}",
          "distortion.worstThdHz", 1 },
        { "title too long", "{\"format\": 1, \"title\": \"" + std::string (1001, 'a') + "\", \"channels\": [" + good + "]}",
          "title: 글자 수가 1000자를 넘습니다", 1 },
        // Curve text that is not Base64 is named, not read as an empty curve.
        { "magnitude text not Base64", threeChannels ("\"magDb\": \"-- not base64 --\", \"phaseDeg\": \"" + two + "\""),
          "\"Sub\" channels[1].magDb: Base64 형식이 아닙니다", 2 },
        { "phase text cut short", threeChannels ("\"magDb\": \"" + two + "\", \"phaseDeg\": \"" + two.substr (0, two.size() - 1) + "\""),
          "\"Sub\" channels[1].phaseDeg: Base64 형식이 아닙니다", 2 },
        { "neither curve Base64", threeChannels ("\"magDb\": \"?!?!\", \"phaseDeg\": \"?!?!\""),
          "\"Sub\" channels[1].magDb: Base64 형식이 아닙니다", 2 },
        { "a number for a curve", threeChannels ("\"magDb\": 12345, \"phaseDeg\": \"" + two + "\""),
          "\"Sub\" channels[1].magDb: Base64 형식이 아닙니다", 2 },
        // A rate just outside the range is quoted as written, not rounded into the range.
        { "sample rate just below the range", threeChannels ("\"sampleRate\": 7999.999"),
          "\"Sub\" channels[1].sampleRate: 7999.999 Hz는 8000~768000 Hz 범위를 벗어납니다", 2 },
        { "sample rate just above the range", threeChannels ("\"sampleRate\": \"768000.4\""),
          "\"Sub\" channels[1].sampleRate: 768000.4 Hz는 8000~768000 Hz 범위를 벗어납니다", 2 },
        { "sample rate far above it", threeChannels ("\"sampleRate\": 2.5e300"),
          "\"Sub\" channels[1].sampleRate: 2.5e+300 Hz는 8000~768000 Hz 범위를 벗어납니다", 2 },
        // A delay the file does not give as a number is no delay, never 0 ms to dial in.
        { "delay missing", withoutDelay ("\"magDb\": \"" + two + "\", \"phaseDeg\": \"" + two + "\""),
          "\"Sub\" channels[1].delayMs: 숫자가 아닙니다", 2 },
        { "delay null", threeChannels ("\"delayMs\": null"), "\"Sub\" channels[1].delayMs: 숫자가 아닙니다", 2 },
        { "delay as text", threeChannels ("\"delayMs\": \"2.5\""), "\"Sub\" channels[1].delayMs: 숫자가 아닙니다", 2 },
        { "delay as a list", threeChannels ("\"delayMs\": [2.5]"), "\"Sub\" channels[1].delayMs: 숫자가 아닙니다", 2 },
        { "delay as an object", threeChannels ("\"delayMs\": {\"ms\": 2.5}"), "\"Sub\" channels[1].delayMs: 숫자가 아닙니다", 2 },
        { "delay as true", threeChannels ("\"delayMs\": true"), "\"Sub\" channels[1].delayMs: 숫자가 아닙니다", 2 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto file = write ("malformed.velq", c.document);
        Session::Data loaded;
        // The error marker must survive: notes about left-out parts go to LoadNotes and never into
        // the error text.
        juce::String error = "untouched";
        Session::LoadNotes notes;
        ASSERT_TRUE (Session::load (loaded, file, error, &notes)) << error;
        EXPECT_EQ (error, "untouched");
        ASSERT_EQ (notes.skipped.size(), 1) << notes.skipped.text();
        EXPECT_TRUE (notes.skipped.named()[0].contains (utf8 (c.named))) << notes.skipped.text();
        ASSERT_EQ ((int) loaded.channels.size(), c.channels);
        EXPECT_EQ (loaded.channels[0].id, "c_l");
        EXPECT_EQ (loaded.channels[0].magDb, (std::vector<float> { 1.0f, 2.0f }));
        if (c.channels == 2)
        {
            EXPECT_EQ (loaded.channels[1].id, "c_r");
        }
        // findProblem gives no problem for the loaded record, so whatever load keeps can be saved
        // again.
        EXPECT_TRUE (Session::findProblem (loaded).isEmpty()) << "what loads can be saved again";
    }

    // An impulse text that is not Base64 costs only the impulse: the channel loads, and the note says so.
    {
        // '#' is no Base64, but in the impulse it costs only the impulse: the channel loads with
        // its curves.
        const auto file = write ("impulse.velq", threeChannels ("\"ir\": \"#\", \"magDb\": \"" + two + "\", \"phaseDeg\": \"" + two + "\""));
        Session::Data loaded;
        juce::String error;
        Session::LoadNotes notes;
        ASSERT_TRUE (Session::load (loaded, file, error, &notes)) << error;
        ASSERT_EQ (loaded.channels.size(), 3u);
        EXPECT_EQ (loaded.channels[1].id, "sub");
        EXPECT_TRUE (loaded.channels[1].ir.empty());
        EXPECT_EQ (loaded.channels[1].magDb, (std::vector<float> { 1.0f, 2.0f }));
        EXPECT_EQ (notes.skipped.named(), juce::StringArray (utf8 ("\"Sub\" channels[1].ir: Base64 형식이 아니어서 임펄스 응답 없이 불러왔습니다")));
    }

    // A noise estimate that cannot be this record's, whatever its form, costs only the estimate:
    // the channel loads with its curves, as one measured before estimates, and the note says so.
    const auto curveOf = [] (float v) { return Session::floatsToBase64 ({ v, v }).toStdString(); };
    const auto inf = std::numeric_limits<float>::infinity();
    // Every form a noiseDb value could take in error: numbers, words, other JSON types, empty
    // text, Base64 whose floats are NaN, infinite or -3e38, three values against two bins, and
    // broken or cut Base64.
    const std::pair<const char*, std::string> noiseValues[] = {
        { "a number", "-5" }, { "a huge number", "1e308" }, { "NaN as text", "\"NaN\"" }, { "a word", "\"hello\"" },
        { "true", "true" }, { "null", "null" }, { "a list", "[1,2,3]" }, { "an object", "{}" }, { "empty text", "\"\"" },
        { "NaN per bin", "\"" + nanCurve + "\"" }, { "+inf per bin", "\"" + curveOf (inf) + "\"" },
        { "-inf per bin", "\"" + curveOf (-inf) + "\"" }, { "-3e38 per bin", "\"" + curveOf (-3.0e38f) + "\"" },
        { "another length", "\"" + three + "\"" }, { "broken Base64", "\"?!?!\"" }, { "Base64 cut short", "\"" + two.substr (0, two.size() - 2) + "\"" },
    };
    for (const auto& [what, value] : noiseValues)
    {
        SCOPED_TRACE (what);
        const auto file = write ("noise.velq", threeChannels ("\"magDb\": \"" + two + "\", \"phaseDeg\": \"" + two + "\", \"noiseDb\": " + value));
        Session::Data loaded;
        juce::String error;
        Session::LoadNotes notes;
        ASSERT_TRUE (Session::load (loaded, file, error, &notes)) << error;
        ASSERT_EQ (loaded.channels.size(), 3u) << notes.skipped.text();
        EXPECT_EQ (loaded.channels[1].id, "sub");
        EXPECT_EQ (loaded.channels[1].magDb, (std::vector<float> { 1.0f, 2.0f }));
        EXPECT_TRUE (loaded.channels[1].noiseDb.empty());
        EXPECT_EQ (notes.skipped.named(),
                   juce::StringArray (utf8 ("\"Sub\" channels[1].noiseDb: 이 기록의 잡음 추정으로 읽을 수 없어 잡음 추정 없이 불러왔습니다")));
        SweepResults imported;
        // importResults gives an empty result here, so the record without an estimate is still
        // taken by SweepResults.
        EXPECT_TRUE (imported.importResults ({ loaded.channels[1] }).isEmpty()) << "the channel reaches Time Alignment";
        EXPECT_TRUE (Session::findProblem (loaded).isEmpty()) << "what loads can be saved again";
    }
    // A good estimate, low as a quiet cabin's may read, is kept.
    {
        // -250 dB is kept while -3e38 is refused, so a very low but finite reading still counts as
        // an estimate.
        const auto low = Session::floatsToBase64 ({ -250.0f, -90.0f }).toStdString();
        const auto file = write ("noise.velq", threeChannels ("\"magDb\": \"" + two + "\", \"phaseDeg\": \"" + two + "\", \"noiseDb\": \"" + low + "\""));
        Session::Data loaded;
        juce::String error;
        Session::LoadNotes notes;
        ASSERT_TRUE (Session::load (loaded, file, error, &notes)) << error;
        ASSERT_EQ (loaded.channels.size(), 3u);
        EXPECT_EQ (loaded.channels[1].noiseDb, (std::vector<float> { -250.0f, -90.0f }));
        EXPECT_EQ (notes.skipped.size(), 0) << notes.skipped.text();
    }

    // What is left out is only that part: the rest of its document stays.
    const auto file = write ("level.velq", cases[7].document);
    Session::Data loaded;
    juce::String error;
    ASSERT_TRUE (Session::load (loaded, file, error));
    EXPECT_EQ (loaded.targetSPL, 0.0f);
    EXPECT_EQ (loaded.outputRefDBFS, -20.0f);
    ASSERT_TRUE (Session::load (loaded, write ("list.velq", cases[8].document), error));
    EXPECT_FALSE (loaded.acoustics.hasAcoustics) << "a block with a broken value is left out whole";
}

//==============================================================================
// Saves go through the program's atomic writer: a read-only file stays as it is (also
// for root), a symbolic link stays a link to the replaced file.
TEST_F (SessionFileTest, ReadOnlyFilesAreRefusedAndLinksFollowedByEveryWriter)
{
    const auto record = velq::test::filledRecord();
    // Each writer takes a file and an error text, so the same read-only and link checks run on
    // sessions, HTML, CSV and PDF output.
    struct Writer { const char* extension; std::function<bool (const juce::File&, juce::String&)> write; };
    const Writer writers[] = {
        { "velq", [&] (const juce::File& f, juce::String& e) { return Session::save (record, f, e); } },
        { "html", [&] (const juce::File& f, juce::String& e) { return Session::writeHtml (record, f, {}, velq::test::reportTime(), e); } },
        { "csv", [&] (const juce::File& f, juce::String& e) { return Session::writeCsv (record, f, e); } },
        { "pdf", [&] (const juce::File& f, juce::String& e) { return Session::writePdf (Session::renderPages (record, {}, velq::test::reportTime()), f, e, 0.92f); } },
    };
    for (const auto& w : writers)
    {
        SCOPED_TRACE (w.extension);
        const auto readOnly = temp.file (juce::String ("locked.") + w.extension);
        readOnly.replaceWithText ("kept");
        // Mode 0444 makes the file read-only; root ignores file modes, so the writers must refuse
        // it by its mode rather than by a failed open.
        ASSERT_EQ (::chmod (readOnly.getFullPathName().toRawUTF8(), 0444), 0);
        juce::String error;
        EXPECT_FALSE (w.write (readOnly, error));
        EXPECT_FALSE (error.isEmpty());
        EXPECT_EQ (readOnly.loadFileAsString(), "kept");
        struct stat info {};
        ASSERT_EQ (::stat (readOnly.getFullPathName().toRawUTF8(), &info), 0);
        // The refused file keeps both its content and its mode, so no writer changed its
        // permissions to get in.
        EXPECT_EQ (info.st_mode & 07777, 0444u);

        const auto real = temp.file (juce::String ("real.") + w.extension);
        real.replaceWithText ("old");
        ASSERT_EQ (::chmod (real.getFullPathName().toRawUTF8(), 0640), 0);
        const auto link = temp.file (juce::String ("link.") + w.extension);
        // The link holds only real's file name, a relative target resolved in the same folder.
        ASSERT_EQ (::symlink (real.getFileName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);
        error.clear();
        // Writing through the link must replace real's content while the link stays a link and
        // real keeps mode 0640.
        EXPECT_TRUE (w.write (link, error)) << error;
        EXPECT_TRUE (link.isSymbolicLink());
        EXPECT_NE (real.loadFileAsString(), "old");
        ASSERT_EQ (::stat (real.getFullPathName().toRawUTF8(), &info), 0);
        EXPECT_EQ (info.st_mode & 07777, 0640u) << "the file keeps its permissions";
    }
    const auto locked = temp.file ("locked.velq");
    juce::String error;
    // locked.velq is still read-only from the loop, so this save gives the full read-only message,
    // with the kept text at the end.
    Session::save (record, locked, error);
    EXPECT_EQ (error, utf8 ("파일을 저장할 수 없습니다. 읽기 전용 파일입니다. 이전 파일은 그대로 있습니다."));
}

// Temporary files that a killed save left beside its target go with the next save to it;
// nothing else does, however much its name looks like a temporary file.
TEST_F (SessionFileTest, AGoodSaveRemovesOnlyWhatItsOwnKilledSavesLeft)
{
    const auto target = temp.file ("job.velq");
    // Both stale names have a leading dot, the full target name, the marker and six characters
    // after it; each kept name breaks one of these, by no dot, another target, a five-character
    // suffix or another pattern altogether.
    const char* const stale[] = { ".job.velq~velq-unfinished-save-Ab3xZ9", ".job.velq~velq-unfinished-save-000000" };
    const char* const kept[] = { ".job.velq.Ab3xZ9", ".job.velq.000000", ".job_temp4c5a3b2f.velq", ".job.velq.notes",
                                 ".other.velq.Ab3xZ9", ".job.velq.Ab3xZ9x", "job.velq.Ab3xZ9", ".job_tempnotes.velq",
                                 ".other.velq~velq-unfinished-save-Ab3xZ9", ".job.velq~velq-unfinished-save-Ab3xZ",
                                 "job.velq~velq-unfinished-save-Ab3xZ9" };
    for (auto* name : stale)
        temp.file (name).replaceWithText ("half a session");
    for (auto* name : kept)
        temp.file (name).replaceWithText ("someone else's");
    // A folder and a link under the writer's own form are not its files either.
    const auto folder = temp.file (".job.velq~velq-unfinished-save-Folder");
    ASSERT_TRUE (folder.createDirectory());
    const auto link = temp.file (".job.velq~velq-unfinished-save-Link00");
    // The link points at a kept file and is named in the writer's form, yet must itself stay.
    ASSERT_EQ (::symlink ("job.velq.Ab3xZ9", link.getFullPathName().toRawUTF8()), 0);

    // A failed save removes nothing.
    juce::String error;
    auto spoilt = velq::test::filledRecord();
    spoilt.channels[0].magDb[0] = std::nanf ("");
    EXPECT_FALSE (Session::save (spoilt, target, error));
    for (auto* name : stale)
        EXPECT_TRUE (temp.file (name).exists()) << name;

    // Only this good save removes the two stale files; every kept file must still hold its own
    // text.
    ASSERT_TRUE (Session::save (velq::test::filledRecord(), target, error)) << error;
    for (auto* name : stale)
        EXPECT_FALSE (temp.file (name).exists()) << name;
    for (auto* name : kept)
        EXPECT_EQ (temp.file (name).loadFileAsString(), "someone else's") << name;
    EXPECT_TRUE (folder.isDirectory());
    EXPECT_TRUE (link.isSymbolicLink());
}

// Every job measured at up to 192 kHz fits: all channels of the time-alignment table
// with the longest sweep's curves. A larger job is refused before anything is written.
TEST_F (SessionFileTest, TheLargestJobAt192KilohertzSavesAndLoadsBack)
{
    // The rate and the curve and impulse lengths come from the program's own limits, so the job is
    // the largest that may be saved.
    const double rate = Session::maxJobSampleRate;
    const auto bins = TimeAlignmentRecord::maxCurveLength (rate), irLength = TimeAlignmentRecord::maxImpulseLength (rate);
    Session::Data job;
    job.title = "192 kHz";
    for (const auto& info : TimeAlignmentRecord::channelTable())
    {
        TimeAlignmentRecord r;
        r.id = info.id;
        r.name = info.name;
        r.sampleRate = rate;
        r.ir.assign (irLength, 0.5f);
        r.magDb.resize (bins);
        r.phaseDeg.resize (bins);
        for (size_t i = 0; i < bins; ++i)
        {
            // Values vary with the bin index, so a shifted or reordered bin shows in the final
            // comparison.
            r.magDb[i] = -0.001f * (float) (i % 5000);
            r.phaseDeg[i] = (float) (i % 360) - 180.0f;
        }
        job.channels.push_back (std::move (r));
    }
    ASSERT_EQ (job.channels.size(), 19u);

    const auto file = temp.file ("large.velq");
    juce::String error;
    ASSERT_TRUE (Session::save (job, file, error)) << error;
    EXPECT_LE (file.getSize(), Session::maxFileBytes());
    // The file lies between 128 MiB and maxFileBytes(), so a job this large fits under the cap.
    EXPECT_GT (file.getSize(), 128 * 1024 * 1024) << "more than the earlier cap";

    const auto tool = pythonReads (file, "print(len(d['channels']), d['channels'][18]['sampleRate'], len(d['channels'][18]['magDb']))\n");
    ASSERT_EQ (tool.exitCode, 0) << tool.output;
    // python3 sees all 19 channels, the rate as a float and magDb as Base64 of length 4 * ((4 *
    // bins + 2) / 3).
    EXPECT_EQ (tool.output.trim(), "19 192000.0 " + juce::String ((juce::int64) (4 * ((4 * bins + 2) / 3))));

    Session::Data loaded;
    Session::LoadNotes notes;
    ASSERT_TRUE (Session::load (loaded, file, error, &notes)) << error;
    EXPECT_TRUE (notes.skipped.isEmpty()) << notes.skipped.text();
    // createdAt and app are set by save, so they are copied from the job before comparing.
    loaded.createdAt = job.createdAt;
    loaded.app = job.app;
    EXPECT_TRUE (loaded == job);

    // Twice the rate: refused, naming the limit, and nothing written.
    for (auto& c : job.channels)
    {
        // Doubling the rate and the curve lengths pushes the document over the cap; the message
        // names the cap in MB and the 192 kHz rate.
        c.sampleRate = 2 * rate;
        c.magDb.resize (TimeAlignmentRecord::maxCurveLength (2 * rate), 0.0f);
        c.phaseDeg.resize (c.magDb.size(), 0.0f);
    }
    loaded = {};
    const auto larger = temp.file ("larger.velq");
    EXPECT_FALSE (Session::save (job, larger, error));
    EXPECT_TRUE (error.contains (juce::String (Session::maxFileBytes() / (1024 * 1024)) + " MB")) << error;
    EXPECT_TRUE (error.contains ("192 kHz")) << error;
    EXPECT_FALSE (larger.exists());
    // No temporary file beginning with .larger is left, so the size check came before any write.
    EXPECT_EQ (temp.folder.findChildFiles (juce::File::findFiles, false, ".larger*").size(), 0);
}

// Which output each channel was measured on is kept under a key of its own, written only when
// known, so that a file without it (an older one) reads as before and older readers skip it.
TEST_F (SessionFileTest, TheMeasuredOutputIsAnOptionalKey)
{
    auto d = velq::test::filledRecord();
    ASSERT_EQ (d.channels.size(), 2u);
    d.channels[0].outputIndex = TimeAlignmentRecord::allOutputs;
    d.channels[1].outputIndex = TimeAlignmentRecord::unknownOutput;
    const auto file = temp.file ("outputs.velq");
    juce::String error;
    ASSERT_TRUE (Session::save (d, file, error)) << error;

    const auto read = pythonReads (file, "print([c.get('outputIndex','none') for c in d['channels']])\n");
    ASSERT_EQ (read.exitCode, 0) << read.output;
    // allOutputs is written as -1, which python prints as -1.0, and unknownOutput writes no key at
    // all.
    EXPECT_EQ (read.output.trim(), "[-1.0, 'none']");

    Session::Data loaded;
    ASSERT_TRUE (Session::load (loaded, file, error)) << error;
    EXPECT_EQ (loaded.channels[0].outputIndex, TimeAlignmentRecord::allOutputs);
    EXPECT_EQ (loaded.channels[1].outputIndex, TimeAlignmentRecord::unknownOutput);

    // A single output index, 7, survives a save and a load over the same file.
    d.channels[1].outputIndex = 7;
    ASSERT_TRUE (Session::save (d, file, error)) << error;
    ASSERT_TRUE (Session::load (loaded, file, error)) << error;
    EXPECT_EQ (loaded.channels[1].outputIndex, 7);
}

// Each delay's timing basis and the loopback calibration behind it are kept under keys of
// their own, written only when known, so that an older file reads as before (basis unknown,
// no calibration) and older readers skip them; a value this version cannot use costs only
// itself and is named.
TEST_F (SessionFileTest, TheTimingBasisAndTheLoopbackCalibrationAreKept)
{
    using Latency = TimeAlignmentRecord::Latency;
    auto d = velq::test::filledRecord();
    ASSERT_EQ (d.channels.size(), 2u);
    d.channels[0].latency = Latency::loopback;
    d.channels[1].latency = Latency::driver;
    // The calibration holds the flag, its value in ms and the set-up: device, rate, buffer, input
    // latency and output latency.
    d.loopback = { true, 22.104f, { "Virtual Vehicle", 48000.0, 512, 256, 1024 } };
    const auto file = temp.file ("basis.velq");
    juce::String error;
    ASSERT_TRUE (Session::save (d, file, error)) << error;

    const auto read = pythonReads (file, "l=d['loopback']\n"
                                         "print([c.get('timingBasis','none') for c in d['channels']], round(l['ms'],6), l['sampleRate'], l['device'],\n"
                                         "      l['bufferSize'], l['inputLatency'], l['outputLatency'])\n");
    ASSERT_EQ (read.exitCode, 0) << read.output;
    // round(ms, 6) is needed because 22.104f is not exactly 22.104, and the writer's digits show
    // the float's error.
    EXPECT_EQ (read.output.trim(), "['loopback', 'driver'] 22.104 48000.0 Virtual Vehicle 512 256 1024");

    Session::Data loaded;
    ASSERT_TRUE (Session::load (loaded, file, error)) << error;
    auto expected = d;
    expected.createdAt = loaded.createdAt;
    EXPECT_TRUE (loaded == expected);

    // Neither known: neither key.
    d.channels[0].latency = d.channels[1].latency = Latency::unknown;
    d.loopback = {};
    ASSERT_TRUE (Session::save (d, file, error)) << error;
    const auto none = pythonReads (file, "print([c.get('timingBasis','none') for c in d['channels']], d.get('loopback','none'))\n");
    ASSERT_EQ (none.exitCode, 0) << none.output;
    EXPECT_EQ (none.output.trim(), "['none', 'none'] none");

    struct Case
    {
        const char* what;
        std::string channelMembers, loopbackMember;
        Latency latency;
        bool calibrated;
        const char* note;   // part of the load's note, or none
    };
    // A calibration keeps the whole set-up it holds for; one from an older file only its device
    // and rate, and is then kept with the rest not known (so it matches no set-up).
    const std::string wire = R"("loopback": {"ms": 22.104, "sampleRate": 48000, "device": "Virtual Vehicle", )"
                             R"("bufferSize": 512, "inputLatency": 256, "outputLatency": 1024})";
    const std::string olderWire = R"("loopback": {"ms": 22.104, "sampleRate": 48000, "device": "Virtual Vehicle"})";
    // Example: withCount("bufferSize", "0") gives the wire calibration's first three members plus
    // "bufferSize": 0 only.
    const auto withCount = [] (const std::string& key, const std::string& value)
    {
        return R"("loopback": {"ms": 22.104, "sampleRate": 48000, "device": "Virtual Vehicle", ")" + key + "\": " + value + "}";
    };
    // A basis this version does not name reads as unknown but leaves the calibration; a bad ms,
    // rate or count drops the calibration with a note; a non-object calibration or null counts are
    // taken without a note.
    const Case cases[] = {
        { "an older file", "", "", Latency::unknown, false, nullptr },
        { "null", R"(, "timingBasis": null)", R"("loopback": null)", Latency::unknown, false, nullptr },
        { "as written", R"(, "timingBasis": "loopback")", wire, Latency::loopback, true, nullptr },
        { "the driver's latency", R"(, "timingBasis": "driver")", "", Latency::driver, false, nullptr },
        { "a basis this version does not know", R"(, "timingBasis": "wire")", wire, Latency::unknown, true,
          "channels[0].timingBasis: \"wire\"" },
        { "a calibration without its value", "", R"("loopback": {"sampleRate": 48000, "device": "V"})",
          Latency::unknown, false, "loopback.ms" },
        { "a calibration later than any arrival", "", R"("loopback": {"ms": 351, "sampleRate": 48000, "device": "V"})",
          Latency::unknown, false, "loopback.ms: 351" },
        { "a calibration at no sample rate", "", R"("loopback": {"ms": 22, "sampleRate": 0, "device": "V"})",
          Latency::unknown, false, "loopback.sampleRate: 0" },
        { "a calibration that is not an object", "", R"("loopback": 22.1)", Latency::unknown, false, nullptr },
        { "a calibration from an older file", "", olderWire, Latency::unknown, true, nullptr },
        { "a calibration with null counts", "", withCount ("bufferSize", "null"), Latency::unknown, true, nullptr },
        { "a buffer of no samples", "", withCount ("bufferSize", "0"), Latency::unknown, false, "loopback.bufferSize: 0" },
        { "a buffer of part of a sample", "", withCount ("bufferSize", "511.5"), Latency::unknown, false, "loopback.bufferSize: 511.5" },
        { "a negative latency", "", withCount ("inputLatency", "-3"), Latency::unknown, false, "loopback.inputLatency: -3" },
        { "a latency beyond any device's", "", withCount ("outputLatency", "2097152"), Latency::unknown, false,
          "loopback.outputLatency: 2097152" },
        { "a latency in words", "", withCount ("outputLatency", "\"long\""), Latency::unknown, false, "loopback.outputLatency: long" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto doc = "{\"format\": 1, " + (c.loopbackMember.empty() ? std::string() : c.loopbackMember + ", ")
                       + "\"channels\": [{\"id\": \"fl_tw\", \"delayMs\": 1.5" + c.channelMembers + "}]}";
        Session::Data out;
        Session::LoadNotes notes;
        ASSERT_TRUE (Session::loadFromText (out, doc.data(), doc.size(), error, &notes)) << error;
        ASSERT_EQ (out.channels.size(), 1u);
        EXPECT_EQ (out.channels[0].latency, c.latency);
        EXPECT_EQ (out.loopback.calibrated, c.calibrated);
        if (c.calibrated)
        {
            // Only the wire calibration carries all three counts; each other calibrated case keeps
            // its counts as notKnown.
            const bool whole = c.loopbackMember == wire;
            const int notKnown = DeviceSetup::notKnown;
            const DeviceSetup setup { "Virtual Vehicle", 48000.0, whole ? 512 : notKnown, whole ? 256 : notKnown,
                                      whole ? 1024 : notKnown };
            EXPECT_EQ (out.loopback, (LoopbackCalibration { true, 22.104f, setup }));
        }
        const auto noted = notes.skipped.text();
        if (c.note == nullptr)
        {
            EXPECT_TRUE (noted.isEmpty()) << noted;
        }
        else
        {
            EXPECT_TRUE (noted.contains (utf8 (c.note))) << noted;
        }
    }
}

// A calibration is made on whatever set-up the driver reports, a buffer of no samples or a
// latency below 0 included: what a set-up cannot hold is kept as not known, so the session saves,
// python3's json reads whole sample counts only, and the calibration loads back as it was made
// (used again on that set-up, as far as the driver reports it, and the loaded one likewise).
TEST_F (SessionFileTest, ACalibrationOnAnySetUpTheDriverReportsSavesAndLoadsBackAsMade)
{
    // Overrides the three counts so setupOf reads exactly the values a case gives.
    struct ReportingDevice : velq::test::FakeAudioDevice
    {
        ReportingDevice (int buffer, int input, int output)
            : FakeAudioDevice ("Interface A", "Test", false), bufferSize (buffer), inputLatency (input), outputLatency (output) {}
        int getCurrentBufferSizeSamples() override { return bufferSize; }
        int getInputLatencyInSamples() override { return inputLatency; }
        int getOutputLatencyInSamples() override { return outputLatency; }
        const int bufferSize, inputLatency, outputLatency;
    };
    struct Case { const char* what; int buffer, input, output; const char* counts; };
    // counts is python's printing: '-' for a count absent or null; 0 latencies are kept, while a
    // buffer of 0 and latencies below 0 are saved as not known.
    const Case cases[] = {
        { "a set-up reported in full", 512, 256, 1024, "512 256 1024" },
        { "no latency reported", 256, 0, 0, "256 0 0" },
        { "a buffer of no samples", 0, 128, 128, "- 128 128" },
        { "an input latency below 0", 512, -3, 512, "512 - 512" },
        { "both latencies below 0", 512, -1, -7, "512 - -" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ReportingDevice device (c.buffer, c.input, c.output);
        Session::Data d;
        d.loopback = { true, 12.5f, setupOf (device) };
        // The calibration applies to its own set-up before saving, so the check after loading
        // compares like with like.
        EXPECT_TRUE (d.loopback.appliesTo (setupOf (device)));

        const auto file = temp.file ("setup.velq");
        juce::String error;
        ASSERT_TRUE (Session::save (d, file, error)) << error;
        const auto read = pythonReads (file, "l=d['loopback']\n"
                                             "v=[l.get(k) for k in ('bufferSize','inputLatency','outputLatency')]\n"
                                             "assert all(x is None or (type(x) is int and x >= 0) for x in v)\n"
                                             "print(' '.join('-' if x is None else str(x) for x in v))\n");
        ASSERT_EQ (read.exitCode, 0) << read.output;
        EXPECT_EQ (read.output.trim(), c.counts);

        Session::Data loaded;
        Session::LoadNotes notes;
        ASSERT_TRUE (Session::load (loaded, file, error, &notes)) << error;
        EXPECT_TRUE (notes.skipped.text().isEmpty()) << notes.skipped.text();
        EXPECT_EQ (loaded.loopback, d.loopback);
        EXPECT_TRUE (loaded.loopback.appliesTo (setupOf (device)));
    }
}

// The sweep's noise estimate is kept with its record under a key of its own: a reading the noise
// limits, or refuses, reads the same after a save and a load (and after a save over the loaded
// file), so a reload gives no bands to the noise. A file without the key loads as before, with no
// estimate.
TEST_F (SessionFileTest, TheNoiseEstimateIsKeptSoAReloadedReadingStaysClearOfItsNoise)
{
    // With n bins from 0 Hz to fs / 2, each is 24000 / 8192, about 2.93 Hz wide.
    constexpr int n = 8193;
    constexpr double fs = 48000.0;
    const float width = (float) (fs / 2.0 / (n - 1));
    // A speaker's level and the noise's per bin, the reading their sum in power.
    const auto measure = [&] (SweepResults& sweep, const char* id, const std::function<double (double)>& speakerDb,
                              const std::function<double (double)>& noiseDb)
    {
        auto& r = sweep[id];
        r.sampleRate = fs;
        r.rawPhase.assign ((size_t) n, 0.0f);
        for (int i = 0; i < n; ++i)
        {
            // The frequency is held at 1 Hz or above, so bin 0 never reaches a log of 0.
            const double hz = std::max (1.0, (double) i * width), s = speakerDb (hz), v = noiseDb (hz);
            r.rawMagnitude.push_back ((float) (10.0 * std::log10 (std::pow (10.0, s / 10.0) + std::pow (10.0, v / 10.0))));
            r.rawNoise.push_back ((float) v);
        }
    };
    SweepResults measured;
    // A tweeter under a noise it barely clears, and a full-range speaker over a cabin's rumble.
    measure (measured, "fr_tw", [] (double hz) { return -10.0 * std::log10 (1.0 + std::pow (hz / 2500.0, -4.0)); },
             [] (double) { return -4.0; });
    measure (measured, "fl_mw", [] (double) { return 0.0; }, [] (double hz) { return -3.0 - 6.0 * std::log2 (hz / 20.0); });
    const auto readings = [&] (const SweepResults& sweep)
    {
        std::map<juce::String, EQRecommendation::Reading> out;
        for (const auto& [id, r] : sweep.results())
            out[id] = EQRecommendation::readingOf (r.rawMagnitude, width, r.rawNoise);
        return out;
    };
    // The readings before saving must be as the cases intend, or the comparisons after loading
    // would prove nothing.
    const auto before = readings (measured);
    ASSERT_TRUE (before.at ("fr_tw").tooNoisy);
    ASSERT_TRUE (before.at ("fl_mw").noiseLimited);
    ASSERT_FALSE (before.at ("fl_mw").tooNoisy);

    const auto file = temp.file ("noisy.velq");
    juce::String error;
    Session::Data d;
    d.channels = measured.exportResults();
    ASSERT_TRUE (Session::save (d, file, error)) << error;
    const auto read = pythonReads (file, "import base64\n"
                                         "print([(c['id'], len(base64.b64decode(c['noiseDb'])) // 4, len(base64.b64decode(c['magDb'])) // 4) "
                                         "for c in d['channels']])\n");
    ASSERT_EQ (read.exitCode, 0) << read.output;
    // Both records carry all 8193 noise values next to their 8193 magnitudes, in the order saved.
    EXPECT_EQ (read.output.trim(), "[('fl_mw', 8193, 8193), ('fr_tw', 8193, 8193)]");

    const auto sameReadings = [&] (const SweepResults& sweep)
    {
        const auto after = readings (sweep);
        ASSERT_EQ (after.size(), before.size());
        for (const auto& [id, b] : before)
        {
            SCOPED_TRACE (id);
            const auto& a = after.at (id);
            EXPECT_EQ (a.tooNoisy, b.tooNoisy);
            EXPECT_EQ (a.noiseLimited, b.noiseLimited);
            EXPECT_EQ (a.playing.found, b.playing.found);
            EXPECT_EQ (a.playing.lowHz, b.playing.lowHz);
            EXPECT_EQ (a.playing.highHz, b.playing.highHz);
            // The estimate comes back value for value, not only the readings drawn from it.
            EXPECT_EQ (sweep.results().at (id).rawNoise, measured.results().at (id).rawNoise);
        }
    };
    Session::Data loaded;
    SweepResults reloaded;
    ASSERT_TRUE (Session::load (loaded, file, error)) << error;
    EXPECT_TRUE (reloaded.importResults (loaded.channels).isEmpty());
    sameReadings (reloaded);

    // A save over the loaded file keeps the estimate.
    d.channels = reloaded.exportResults();
    ASSERT_EQ (d.channels.size(), loaded.channels.size());
    // sameRecord holds for each exported record and the one loaded before it, so a save over the
    // loaded file writes the same records.
    for (size_t i = 0; i < d.channels.size(); ++i)
        EXPECT_TRUE (Session::sameRecord (d.channels[i], loaded.channels[i])) << d.channels[i].id;
    ASSERT_TRUE (Session::save (d, file, error)) << error;
    ASSERT_TRUE (Session::load (loaded, file, error)) << error;
    SweepResults again;
    EXPECT_TRUE (again.importResults (loaded.channels).isEmpty());
    sameReadings (again);

    // An older file, without the key, loads as before: no estimate, and the reading is the measurement's own.
    const auto older = temp.file ("older.velq");
    // The key is removed by python3 outside the reader, so the file differs from the saved one
    // only by the missing noiseDb.
    const auto strip = velq::test::runTool ({ "python3", "-c",
                                              "import json,sys\n"
                                              "d=json.load(open(sys.argv[1],encoding='utf-8'))\n"
                                              "[c.pop('noiseDb') for c in d['channels']]\n"
                                              "json.dump(d,open(sys.argv[2],'w',encoding='utf-8'))\n",
                                              file.getFullPathName(), older.getFullPathName() });
    ASSERT_EQ (strip.exitCode, 0) << strip.output;
    Session::LoadNotes notes;
    ASSERT_TRUE (Session::load (loaded, older, error, &notes)) << error;
    EXPECT_EQ (notes.skipped.size(), 0) << notes.skipped.text();
    SweepResults fromOlder;
    EXPECT_TRUE (fromOlder.importResults (loaded.channels).isEmpty());
    ASSERT_EQ (fromOlder.results().size(), 2u);
    for (const auto& [id, r] : fromOlder.results())
    {
        SCOPED_TRACE (id);
        EXPECT_TRUE (r.rawNoise.empty());
        EXPECT_EQ (r.rawMagnitude, measured.results().at (id).rawMagnitude);
        // Without its noise the tweeter's reading is the measurement's own, no longer
        // noise-limited.
        EXPECT_FALSE (EQRecommendation::readingOf (r.rawMagnitude, width, r.rawNoise).noiseLimited);
    }
}

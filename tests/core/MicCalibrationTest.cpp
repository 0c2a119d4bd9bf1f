/*
 * Tests the microphone calibration code at three levels. The static parse turns text into
 * frequency/correction points, sensitivity header fields and counts of dropped lines, and describe
 * summarises a curve. The stateful MicCalibration loads a file, keeps its path in ReferenceLevels
 * settings and interpolates a correction. Each fixture test gets a fresh temp folder, a settings
 * object backed by a file in it, and a calibration bound to that settings object. A restart is
 * simulated by building new objects on the same settings file. Many tests load a good file first,
 * so a later failed load can be shown to leave the earlier curve, file name, sensitivity and
 * stored path unchanged.
 */
#include <gtest/gtest.h>

#include "core/MicCalibration.h"
#include "core/ReferenceLevels.h"
#include "tests/core/TempFolder.h"
#include "tests/support/Fixtures.h"

#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <sys/stat.h>

namespace
{
// Four points with deviations of 1 to 4 dB, which parse to corrections of -1 to -4 because parse
// negates each deviation. Four is the smallest count loadFromFile accepts (see NeedsFourPoints),
// so tests later read correctionAt (1000) as -3 and correctionAt (10000) as -4.
const juce::String fourPoints = "20 1.0\n100 2.0\n1000 3.0\n10000 4.0\n";

// Members are built in declaration order, and that order is needed: settings takes a path inside
// temp, and calibration keeps a reference to settings. gtest builds a new fixture for each test,
// so no state carries over between tests.
class MicCalibrationTest : public ::testing::Test
{
protected:
    TempFolder temp;
    // The settings live in a real file under the temp folder. A second ReferenceLevels opened on
    // getSettingsFile() therefore shows what was persisted, not only what is held in memory.
    ReferenceLevels settings { temp.file ("settings/Velq Reference Levels.settings") };
    MicCalibration calibration { settings };

    juce::File write (const juce::String& name, const juce::String& text)
    {
        auto f = temp.file (name);
        // The false flags make JUCE write plain UTF-8 with no byte order mark. A null line-feed
        // argument leaves the text's line endings as they are.
        f.replaceWithText (text, false, false, nullptr);
        return f;
    }

    // The error is an out-parameter that tests compare after failed loads and after successful
    // ones too, since a successful load can still report lines it skipped.
    bool load (const juce::File& f, juce::String& error) { return calibration.loadFromFile (f, error); }
};

// Points of a parsed text as (frequency, correction) pairs in file order.
std::vector<std::pair<float, float>> points (const MicCalibration::Parsed& p)
{
    // Pairs are built by index, so corrections must be at least as long as frequencies. parse
    // fills them together, one entry per kept line.
    std::vector<std::pair<float, float>> out;
    for (size_t i = 0; i < p.frequencies.size(); ++i)
        out.emplace_back (p.frequencies[i], p.corrections[i]);
    return out;
}
} // namespace

// Each case is one line of text. A kept line gives (frequency, -deviation), e.g. "20 1.5" gives
// (20, -1.5). Spaces, tabs, commas and semicolons all separate columns, and runs of them count as
// one. The frequency must be above 0 and below 200000 (199999 passes), and the deviation must lie
// within ±60 dB (60 and -60 pass, 60.5 does not).
TEST (MicCalibrationParse, DataLineRules)
{
    using Points = std::vector<std::pair<float, float>>;
    struct Case { const char* line; Points expected; };
    const Case cases[] = {
        { "20 1.5",               { { 20.0f, -1.5f } } },
        { "20,1.5",               { { 20.0f, -1.5f } } },
        { "20;1.5",               { { 20.0f, -1.5f } } },
        { "20 \t 1.5",            { { 20.0f, -1.5f } } },
        { "20,,1.5",              { { 20.0f, -1.5f } } },
        { "  20\t1.5\t-12.3  ",   { { 20.0f, -1.5f } } },    // third column (phase) ignored
        { "20",                   {} },                        // one number
        { "Freq dB",              {} },                        // column titles read as 0 Hz
        { "0 1",                  {} },
        { "-5 1",                 {} },
        { "200000 1",             {} },
        { "199999 1",             { { 199999.0f, -1.0f } } },
        { "1000 60",              { { 1000.0f, -60.0f } } },
        { "1000 -60",             { { 1000.0f, 60.0f } } },
        { "1000 60.5",            {} },
        { "1000 nan",             {} },
        { "inf 1",                {} },
        { "1e-60 1",              {} },                        // 0 once narrowed to float
        { "1000Hz 2dB",           { { 1000.0f, -2.0f } } },   // trailing text ignored
        { "1e22222222222 1",      {} },                        // an exponent past int: infinite, skipped
        { "1000 1e-0000000000000000000099999999999", { { 1000.0f, -0.0f } } },
        { "2e00000000003 1",      { { 2000.0f, -1.0f } } },
        { "* 20 1.5",             {} },                        // header lines are never data
        { "# 20 1.5",             {} },
        { "\"20\" 1.5",           {} },
        { "Sensitivity 20 1.5",   {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.line);
        // Vector equality checks both the count and each float with ==. Under == the value -0.0f
        // equals 0.0f, so the case whose deviation underflows to zero passes whatever sign it
        // keeps.
        EXPECT_EQ (points (MicCalibration::parse (c.line)), c.expected);
    }
}

// A header is found by the words "sens factor" in any case, whether the line is quoted, starts
// with "*" or "#", or is bare. The value is read after "=", and the last header in the text wins,
// even when it is not a number: "-1dB" followed by "abc" ends with value 0 and isNumber false.
// Without "=" the header is found, reads 0 and still counts as a number.
TEST (MicCalibrationParse, SensitivityHeader)
{
    // isNumber false: the text after "=" is no number, and the header cannot be used.
    struct Case { const char* text; bool found; float value; bool isNumber; const char* read; };
    const Case cases[] = {
        { "\"Sens Factor =-1.5dB, SERNO: 123\"", true, -1.5f, true, "-1.5" },
        { "* Sens Factor = -1.5 dB",             true, -1.5f, true, "-1.5" },
        { "# sens factor=-1.5db",                true, -1.5f, true, "-1.5" },
        { "SENS FACTOR = 2.25DB",                true, 2.25f, true, "2.25" },
        { "* Mic 7 Sens Factor: -3 dB",          true, 0.0f, true, "" },     // no "=": found, value 0
        { "SENSITIVITY -1.5 dB",                 false, 0.0f, true, "" },    // "sens" without the words: ignored
        { "* Frequency response of mic 7",       false, 0.0f, true, "" },
        { "* Sens Factor = -1dB\n* Sens Factor = -2.5dB", true, -2.5f, true, "-2.5" }, // the last one counts
        { "* Sens Factor = -1dB\n* Sens Factor = abc", true, 0.0f, false, "abc" },
        { "* Sens Factor = abc\n* Sens Factor = -1dB", true, -1.0f, true, "-1" },
        { "* Sens Factor = nan",                 true, 0.0f, false, "nan" },
        { "\"Sens Factor =nan dB\"",             true, 0.0f, false, "nan" },
        { "\"Sens Factor =abc dB\"",             true, 0.0f, false, "abc" },
        { "* Sens Factor = -inf dB",             true, 0.0f, false, "-inf" },
        { "* Sens Factor = dB",                  true, 0.0f, false, "" },
        { "* Sens Factor =",                     true, 0.0f, false, "" },
        { "* Sens Factor = .5dB",                true, 0.5f, true, ".5" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        // None of these texts holds a data line, so frequencies must stay empty even where a
        // header carries numbers.
        const auto parsed = MicCalibration::parse (c.text);
        EXPECT_EQ (parsed.sensitivityFound, c.found);
        EXPECT_FLOAT_EQ (parsed.sensitivity, c.value);
        EXPECT_EQ (parsed.sensitivityIsNumber, c.isNumber);
        // Here plausible matches isNumber in every case because each numeric value (at most 2.25
        // dB in magnitude) lies inside the accepted range. Out-of-range values such as -100.5 are
        // checked in the loading tests.
        EXPECT_EQ (parsed.sensitivityPlausible, c.isNumber);
        EXPECT_EQ (parsed.sensitivityText, c.read);
        EXPECT_TRUE (parsed.frequencies.empty());
    }
}

// Every data line left out is counted, also one of "nan" or infinite numbers; a line of
// column titles is not.
TEST (MicCalibrationParse, EveryDroppedDataLineIsCounted)
{
    struct Case { const char* text; int dropped; int first; size_t points; };
    const Case cases[] = {
        { "nan 0\n100 nan\ninf 0\n200 -inf\n",          4, 1, 0 },
        { "20 1\n-nan 0\n+INF 3\nInfinity 2\n100 NaN",   4, 2, 1 },
        { "Freq dB\nFrequency Deviation\n20 1",          0, 0, 1 },
        { "Freq dB\n20 99\n0 1\n30 1",                   2, 2, 1 },
        { "20,0 -1,5\nnan 0\n30,0 99,0",                  2, 2, 1 },  // decimal commas
        { "20 1\n30\n",                                  0, 0, 1 },  // one column: not a data line
        { "info 1\nnanometres 2",                         0, 0, 0 },  // words, not numbers
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        const auto parsed = MicCalibration::parse (c.text);
        EXPECT_EQ (parsed.implausibleLines, c.dropped);
        EXPECT_EQ (parsed.firstImplausibleLine, c.first);
        EXPECT_EQ (parsed.frequencies.size(), c.points);
    }
}

TEST (MicCalibrationParse, LineEndsAndEqualFrequencies)
{
    // Each line-ending style is tried in turn. With "\r\n" the doubled ending makes "\r\n\r\n",
    // which must read as a single blank line and not as a data line or a dropped one.
    for (auto* eol : { "\n", "\r\n", "\r" })
    {
        const auto text = juce::String ("* header") + eol + "20 1" + eol + eol + "20 2" + eol + "30 3";
        // Two points at 20 Hz are kept in file order and not merged at parse time. Only a curve
        // whose points all share one frequency is refused, and that happens at load.
        EXPECT_EQ (points (MicCalibration::parse (text)),
                   (std::vector<std::pair<float, float>> { { 20.0f, -1.0f }, { 20.0f, -2.0f }, { 30.0f, -3.0f } }));
    }
}

// Commas are read as decimal commas only when every data line uses them. One line with a decimal
// point, a semicolon, or a comma followed by a space turns them back into separators. Then "20,0
// -1,5" reads as 20 and 0, giving (20, -0), and "20,-1.5" reads as 20 and -1.5, giving (20, 1.5).
TEST (MicCalibrationParse, DecimalCommasAreReadWhenEveryDataLineUsesThem)
{
    using Points = std::vector<std::pair<float, float>>;
    struct Case { const char* text; Points expected; };
    const Case cases[] = {
        { "20,0 -1,5\n1000,0 2,25",              { { 20.0f, 1.5f }, { 1000.0f, -2.25f } } },
        { "20,0\t-1,5\t45,5\n100\t0,5",          { { 20.0f, 1.5f }, { 100.0f, -0.5f } } },   // tabs, a third column
        { "Freq dB\n20,0 -1,5\n2,0e3 1",          { { 20.0f, 1.5f }, { 2000.0f, -1.0f } } },  // titles do not count
        { "20,-1.5\n100,0.5",                     { { 20.0f, 1.5f }, { 100.0f, -0.5f } } },   // commas between numbers
        { "20, 1\n30, 2",                         { { 20.0f, -1.0f }, { 30.0f, -2.0f } } },
        { "20,0 -1,5\n100.5 1.0",                 { { 20.0f, -0.0f }, { 100.5f, -1.0f } } },  // one line with points: separators
        { "20,0;-1,5\n30,0;-2,5",                 { { 20.0f, -0.0f }, { 30.0f, -0.0f } } },    // semicolons: separators
        { "20 1\n30 2",                           { { 20.0f, -1.0f }, { 30.0f, -2.0f } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        EXPECT_EQ (points (MicCalibration::parse (c.text)), c.expected);
    }

    // The sensitivity header follows the same decimal-comma decision as the data lines, so
    // "-1,25dB" reads as -1.25.
    const auto withHeader = MicCalibration::parse ("* Sens Factor =-1,25dB\n20,0 -1,5\n30,0 1,0");
    EXPECT_TRUE (withHeader.sensitivityFound);
    EXPECT_FLOAT_EQ (withHeader.sensitivity, -1.25f);
}

TEST (MicCalibrationDescribe, Pieces)
{
    std::vector<float> curve512;
    // 512 points spaced evenly in log frequency from 20 Hz to 20 kHz. The last point is then set
    // to exactly 20000, because the float pow result may land slightly off it.
    for (int i = 0; i < 512; ++i)
        curve512.push_back (20.0f * std::pow (1000.0f, (float) i / 511.0f));
    curve512.back() = 20000.0f;

    const auto dot = juce::String::fromUTF8 ("  \xc2\xb7  ");
    const auto pointWord = juce::String::fromUTF8 ("\xec\xa0\x90"); // 점

    EXPECT_EQ (MicCalibration::describe (curve512), "20Hz ~ 20.0kHz" + dot + "512" + pointWord);
    EXPECT_EQ (MicCalibration::describe ({ 20.5f, 100.0f, 500.0f, 800.0f }), "21Hz ~ 800Hz" + dot + "4" + pointWord);
    EXPECT_EQ (MicCalibration::describe ({ 1500.4f, 999.6f }), "1500Hz ~ 1000Hz" + dot + "2" + pointWord);
    EXPECT_EQ (MicCalibration::describe ({ 10.0f, 12345.0f }), "10Hz ~ 12.3kHz" + dot + "2" + pointWord);
    EXPECT_EQ (MicCalibration::describe ({ 10.0f, 19950.0f }), "10Hz ~ 20.0kHz" + dot + "2" + pointWord);
}

// A tab-separated file with a quoted header carrying extra fields, a phase column, unsorted
// frequencies and one line above the frequency range. The description equals describe on the
// sorted four points, so the loader sorts ascending and drops the 250 kHz line before describing
// the curve.
TEST_F (MicCalibrationTest, LoadsARealWorldFile)
{
    const auto file = write ("umik.txt",
        "\"Sens Factor =-1.378dB, AGain =18dB, SERNO: 7001234\"\n"
        "* Freq(Hz)\tdB\tPhase\n"
        "10.054\t-3.4\t0\n"
        "1000.0\t0.0\t0\n"
        "100.0\t-0.5\t0\n"
        "20000.0\t2.5\t0\n"
        "250000 9 0\n"); // out of range: skipped

    juce::String error;
    // ASSERT ends the test here if the load fails and prints the loader's message, since every
    // later check depends on the load.
    ASSERT_TRUE (load (file, error)) << error;
    EXPECT_TRUE (calibration.isLoaded());
    EXPECT_TRUE (calibration.hasSensitivity());
    EXPECT_FLOAT_EQ (calibration.sensitivityDb(), -1.378f);
    EXPECT_EQ (calibration.fileName(), "umik.txt");
    EXPECT_EQ (calibration.description(),
               MicCalibration::describe ({ 10.054f, 100.0f, 1000.0f, 20000.0f }));
    EXPECT_TRUE (calibration.description().startsWith ("10Hz ~ 20.0kHz"));
    EXPECT_EQ (settings.getMicCalPath(), file.getFullPathName());
    // A fresh ReferenceLevels on the same settings file reads the same path, which shows the path
    // was written to disk and not only kept in memory.
    EXPECT_EQ (ReferenceLevels (settings.getSettingsFile()).getMicCalPath(), file.getFullPathName());

    // Sorted ascending: each stored point gives back its own negated deviation.
    EXPECT_FLOAT_EQ (calibration.correctionAt (10.054f), 3.4f);
    // Querying a stored frequency returns that point's own value unchanged, so no smoothing is
    // applied across neighbours.
    EXPECT_FLOAT_EQ (calibration.correctionAt (100.0f), 0.5f);
    EXPECT_FLOAT_EQ (calibration.correctionAt (1000.0f), 0.0f);
    EXPECT_FLOAT_EQ (calibration.correctionAt (20000.0f), -2.5f);
}

TEST_F (MicCalibrationTest, Utf16FileWithByteOrderMarkIsRead)
{
    const auto file = temp.file ("utf16.cal");
    // The true flags write UTF-16 with a byte order mark, and the lines end in CRLF. The loader
    // must detect the encoding before parsing, or it would find no numbers.
    file.replaceWithText ("20 1\r\n100 2\r\n1000 3\r\n10000 4\r\n", true, true, nullptr);
    juce::String error;
    EXPECT_TRUE (load (file, error)) << error;
    EXPECT_FLOAT_EQ (calibration.correctionAt (100.0f), -2.0f);
}

// The title line between data lines is neither a point nor a dropped line, so the message is built
// from 3 points, 0 dropped and no first line. A refused first load leaves nothing stored in
// settings.
TEST_F (MicCalibrationTest, NeedsFourPoints)
{
    juce::String error;
    EXPECT_FALSE (load (write ("three.txt", "20 1\n100 2\nFreq dB\n1000 3\n"), error));
    EXPECT_EQ (error, MicCalibration::tooFewPointsMessage (3, 0, 0));
    EXPECT_FALSE (calibration.isLoaded());
    EXPECT_TRUE (settings.getMicCalPath().isEmpty());

    // The same file content with a fourth point is accepted, which fixes the minimum at four.
    EXPECT_TRUE (load (write ("four.txt", fourPoints), error));
}

TEST_F (MicCalibrationTest, ADecimalCommaFileLoadsItsCurve)
{
    juce::String error;
    // The fixture file's points and header use decimal commas. The checks cover corrections at
    // points inside and beyond its range, its sensitivity, and a description of five points.
    ASSERT_TRUE (load (velq::test::fixtureFile ("calibration/decimal_comma.txt"), error)) << error;
    EXPECT_FLOAT_EQ (calibration.correctionAt (20.0f), 1.5f);
    EXPECT_FLOAT_EQ (calibration.correctionAt (100.0f), 0.25f);
    EXPECT_FLOAT_EQ (calibration.correctionAt (10000.0f), -2.75f);
    EXPECT_FLOAT_EQ (calibration.correctionAt (30000.0f), -3.5f);
    EXPECT_FLOAT_EQ (calibration.sensitivityDb(), -1.25f);
    EXPECT_EQ (calibration.description(), "20Hz ~ 20.0kHz" + juce::String::fromUTF8 ("  \xc2\xb7  5점"));
}

// Points that all sit at one frequency give no curve to interpolate, so such a file is refused
// whatever its count. The message names the frequency and the full count.
TEST_F (MicCalibrationTest, PointsAllAtOneFrequencyAreRefused)
{
    juce::String error;
    // A good curve is loaded first so each refused file can be shown to leave it in place.
    ASSERT_TRUE (load (write ("good.txt", fourPoints), error));
    const auto goodPath = settings.getMicCalPath();

    juce::MemoryOutputStream lines;
    for (int i = 0; i < 100000; ++i)
        lines << "1000 " << (i % 7) << "\n";
    const auto manyAtOne = lines.toString();
    struct Case { const char* name; juce::String text; float frequency; int points; };
    const Case cases[] = {
        { "four.txt", "20 1\n20 2\n20 3\n20,0 4,0\n", 20.0f, 4 },
        { "many.txt", manyAtOne, 1000.0f, 100000 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_FALSE (load (write (c.name, c.text), error));
        EXPECT_EQ (error, MicCalibration::oneFrequencyMessage (c.frequency, c.points));
        EXPECT_TRUE (error.contains (juce::String (c.points))) << error;
        EXPECT_EQ (settings.getMicCalPath(), goodPath) << "the earlier curve stays";
        // -4 is the good curve's correction at 10 kHz, so the earlier curve is still the one in
        // use.
        EXPECT_FLOAT_EQ (calibration.correctionAt (10000.0f), -4.0f);
    }
}

// Numbers no measurement microphone's calibration holds: a file whose curve or sensitivity
// is made of them is refused with a message naming the range, and the earlier curve stays;
// a few such lines among a good curve are left out, and the load says so.
TEST_F (MicCalibrationTest, ImplausibleValuesAreRefusedWithAMessage)
{
    struct Case { const char* name; juce::String text; bool loads; juce::String message; float sensitivity; int points; };
    const Case cases[] = {
        { "sensitivity 1e38", "\"Sens Factor =1e38dB, SERNO: 1\"\n" + fourPoints, false,
          MicCalibration::implausibleSensitivityMessage (1.0e38), 0.0f, 0 },
        { "sensitivity 1e400", "* Sens Factor = 1e400 dB\n" + fourPoints, false,
          MicCalibration::implausibleSensitivityMessage (std::numeric_limits<double>::infinity()), 0.0f, 0 },
        { "sensitivity -100.5", "* Sens Factor = -100.5 dB\n" + fourPoints, false,
          MicCalibration::implausibleSensitivityMessage (-100.5), 0.0f, 0 },
        { "frequencies of 1e-38 Hz", "* Freq dB\n1e-38 1\n2e-38 2\n3e-38 3\n4e-38 4\n", false,
          MicCalibration::implausiblePointsMessage (4, 2), 0.0f, 0 },
        { "deviations past 60 dB", "20 1e38\n100 70\n1000 -61\n10000 99\n", false,
          MicCalibration::implausiblePointsMessage (4, 1), 0.0f, 0 },
        { "below 1 Hz", "0.5 1\n0.6 2\n0.7 3\n0.9 4\n", false, MicCalibration::implausiblePointsMessage (4, 1), 0.0f, 0 },
        { "bounds", "* Sens Factor = -100 dB\n1 60\n100 2\n1000 3\n199999 -60\n", true, {}, -100.0f, 4 },
        { "one stray line", fourPoints + "0.001 3\n", true, MicCalibration::implausiblePointsSkippedMessage (1, 5), 0.0f, 4 },
        // A sensitivity that is not a number is refused as one out of range is; without an "=" it reads 0.
        { "sensitivity nan", "\"Sens Factor =nan dB\"\n" + fourPoints, false,
          MicCalibration::sensitivityNotANumberMessage ("nan"), 0.0f, 0 },
        { "sensitivity abc", "* Sens Factor =abc dB\n" + fourPoints, false,
          MicCalibration::sensitivityNotANumberMessage ("abc"), 0.0f, 0 },
        { "sensitivity empty", "* Sens Factor = dB\n" + fourPoints, false, MicCalibration::sensitivityNotANumberMessage (""), 0.0f, 0 },
        { "sensitivity without =", "* Sens Factor: -3 dB\n" + fourPoints, true, {}, 0.0f, 4 },
        // Some good points, too few: the minimum and the count are named, and any lines left out.
        { "three good points", "* Freq dB\n20 1\n100 2\nFreq dB\n1000 3\n", false,
          MicCalibration::tooFewPointsMessage (3, 0, 0), 0.0f, 0 },
        { "three good points and lines out of range", "20 1\n100 2\n0.5 1\n1000 3\n1000 99\n", false,
          MicCalibration::tooFewPointsMessage (3, 2, 3), 0.0f, 0 },
        { "one good point among lines that are not numbers", "nan 0\n100 nan\ninf 0\n200 -inf\n300 1\n", false,
          MicCalibration::tooFewPointsMessage (1, 4, 1), 0.0f, 0 },
        // Every line left out is counted.
        { "lines that are not numbers", "nan 0\n100 nan\ninf 0\n200 -inf\n", false, MicCalibration::implausiblePointsMessage (4, 1),
          0.0f, 0 },
        { "lines that are not numbers among good ones", "nan 0\n100 nan\ninf 0\n200 -inf\n" + fourPoints, true,
          MicCalibration::implausiblePointsSkippedMessage (4, 1), 0.0f, 4 },
    };

    juce::String error;
    const auto good = write ("good.txt", "* Sens Factor = -2dB\n" + fourPoints);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The good file is reloaded before every case, so a refused case can be compared against
        // good.txt no matter how the case before it ended.
        ASSERT_TRUE (load (good, error));
        const auto file = write ("case.txt", c.text);
        EXPECT_EQ (load (file, error), c.loads);
        // The error is compared on success too: a default message ({}) means a clean load must
        // leave the error empty.
        EXPECT_EQ (error, c.message);
        if (c.loads)
        {
            EXPECT_EQ (calibration.fileName(), "case.txt");
            EXPECT_FLOAT_EQ (calibration.sensitivityDb(), c.sensitivity);
            // description holds the point count, so this checks how many points the loaded curve
            // kept.
            EXPECT_TRUE (calibration.description().contains (juce::String (c.points))) << calibration.description();
        }
        else
        {
            EXPECT_EQ (calibration.fileName(), "good.txt") << "the earlier curve stays";
            EXPECT_FLOAT_EQ (calibration.sensitivityDb(), -2.0f);
            EXPECT_EQ (settings.getMicCalPath(), good.getFullPathName());
        }
    }
    // The points message names the accepted frequency range.
    EXPECT_TRUE (MicCalibration::implausiblePointsMessage (4, 2).contains ("1 Hz ~ 200 kHz"));

    // The messages name the counts the user can check in the file.
    const auto fewer = MicCalibration::tooFewPointsMessage (3, 2, 7);
    for (const auto* part : { "3점뿐", "4점 이상", "2줄", "7번째 줄" })
        EXPECT_TRUE (fewer.contains (juce::String::fromUTF8 (part))) << fewer << " / " << part;
    EXPECT_FALSE (MicCalibration::tooFewPointsMessage (3, 0, 0).contains (juce::String::fromUTF8 ("번째 줄")));
    EXPECT_TRUE (MicCalibration::sensitivityNotANumberMessage ("abc").contains ("\"abc\""));
    // A text of 1000 characters gives a message as long as one of 41 characters, so the quoted
    // sensitivity text is cut off at no more than 41 characters.
    EXPECT_EQ (MicCalibration::sensitivityNotANumberMessage (juce::String::repeatedString ("x", 1000)).length(),
               MicCalibration::sensitivityNotANumberMessage (juce::String::repeatedString ("x", 41)).length());
}

// A file of exactly maxFileBytes loads, and one byte more is refused by size alone. The refused
// file leaves at_cap.txt as the loaded one.
TEST_F (MicCalibrationTest, SizeCapBoundary)
{
    // Four points, then a comment line padding the file to the exact size.
    auto padded = [] (juce::int64 size)
    {
        juce::String text = fourPoints + "#";
        // The padding is measured in UTF-8 bytes because the cap is in bytes. All the text is
        // ASCII, so bytes and characters match here.
        text += juce::String::repeatedString ("x", (int) (size - text.getNumBytesAsUTF8()));
        return text;
    };

    juce::String error;
    const auto atCap = write ("at_cap.txt", padded (MicCalibration::maxFileBytes));
    ASSERT_EQ (atCap.getSize(), MicCalibration::maxFileBytes);
    EXPECT_TRUE (load (atCap, error)) << error;

    const auto overCap = write ("over_cap.txt", padded (MicCalibration::maxFileBytes + 1));
    ASSERT_EQ (overCap.getSize(), MicCalibration::maxFileBytes + 1);
    EXPECT_FALSE (load (overCap, error));
    EXPECT_EQ (error, MicCalibration::fileTooLargeMessage());
    // The size message names its 4 MB limit.
    EXPECT_TRUE (error.contains (juce::String::fromUTF8 ("(최대 4 MB)"))) << "the limit is named: " << error;
    EXPECT_EQ (calibration.fileName(), "at_cap.txt");
}

// Paths that exist but are not regular files are refused: a named pipe, device files and a
// directory. Reading from any of these could block forever or never end. A path that does not
// exist, and a default juce::File with an empty path, get the not-found message instead.
TEST_F (MicCalibrationTest, PathsThatAreNotRegularFilesAreRefused)
{
    const auto fifo = temp.file ("pipe.txt");
    // mkfifo returns 0 on success. This test needs a POSIX system.
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    temp.file ("folder.cal").createDirectory();

    const std::pair<juce::File, juce::String> cases[] = {
        { fifo, MicCalibration::notARegularFileMessage() },
        { juce::File ("/dev/zero"), MicCalibration::notARegularFileMessage() },
        { juce::File ("/dev/null"), MicCalibration::notARegularFileMessage() },
        { temp.file ("folder.cal"), MicCalibration::notARegularFileMessage() },
        { temp.file ("missing.txt"), MicCalibration::fileNotFoundMessage() },
        { juce::File(), MicCalibration::fileNotFoundMessage() },
    };

    for (const auto& [path, message] : cases)
    {
        SCOPED_TRACE (path.getFullPathName());
        juce::String error;
        EXPECT_FALSE (load (path, error));
        EXPECT_EQ (error, message);
        EXPECT_FALSE (calibration.isLoaded());
    }
}

// Files an attacker or a broken disk could hand over: each ends in its message
// (naming the offending byte) or in the right points, and leaves no curve behind.
TEST_F (MicCalibrationTest, HostileFilesEndInAClearMessage)
{
    // An overlong sequence 400 KB into a header; once it overflowed a buffer.
    std::string bigOverlong = "Sens Factor=";
    // 100000 four-byte sequences put 400000 bytes of bad text on the header line before the four
    // good points.
    for (int i = 0; i < 100000; ++i)
        bigOverlong += "\xf0\x80\x81\x81";
    bigOverlong += "\n" + fourPoints.toStdString();
    const auto big = temp.file ("big_overlong.txt");
    // replaceWithData writes the bytes as they are, with no text conversion, so the bad sequences
    // reach the loader unchanged.
    ASSERT_TRUE (big.replaceWithData (bigOverlong.data(), bigOverlong.size()));

    struct Case { juce::File file; juce::String message; };
    const Case cases[] = {
        { velq::test::fixtureFile ("calibration/overlong_utf8_header.txt"), MicCalibration::invalidTextMessage (12) },
        { big, MicCalibration::invalidTextMessage (12) },
        { velq::test::fixtureFile ("calibration/nul_after_four_points.txt"), MicCalibration::nulCharacterMessage (26) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file.getFileName());
        juce::String error;
        EXPECT_FALSE (load (c.file, error));
        EXPECT_EQ (error, c.message);
        EXPECT_FALSE (calibration.isLoaded());
        EXPECT_TRUE (settings.getMicCalPath().isEmpty());
    }
    // The message shows the position counted from 1: offset 26 is reported as 27.
    EXPECT_TRUE (MicCalibration::nulCharacterMessage (26).contains ("27"));
}

// One line of a million columns just under the size cap: read in one pass
// (it once took minutes), giving the single point of its first two columns.
TEST_F (MicCalibrationTest, LineOfAMillionColumnsIsReadInOnePass)
{
    juce::MemoryOutputStream text;
    text << "1";
    // One byte for the leading "1" plus 3 bytes per repeat; (maxFileBytes - 1) / 3 is the largest
    // repeat count that keeps the text within the cap.
    const auto repeats = (MicCalibration::maxFileBytes - 1) / 3;
    for (juce::int64 i = 0; i < repeats; ++i)
        text.write ("  1", 3);
    ASSERT_LE ((juce::int64) text.getDataSize(), MicCalibration::maxFileBytes);

    const auto parsed = MicCalibration::parse (text.toString());
    // Only the first two columns are read, so the whole line gives the single point (1, -1).
    EXPECT_EQ (points (parsed), (std::vector<std::pair<float, float>> { { 1.0f, -1.0f } }));

    const auto file = temp.file ("columns.txt");
    ASSERT_TRUE (file.replaceWithData (text.getData(), text.getDataSize()));
    juce::String error;
    EXPECT_FALSE (load (file, error));
    // One point is below the minimum of four, so loading the same text as a file is refused with 1
    // point, 0 dropped and no first line.
    EXPECT_EQ (error, MicCalibration::tooFewPointsMessage (1, 0, 0));
}

// Two kinds of failure, a file with too few points and a file that does not exist, must each leave
// the description, file name, sensitivity, correction and stored path exactly as the good load
// left them.
TEST_F (MicCalibrationTest, FailedLoadKeepsTheEarlierCurve)
{
    juce::String error;
    const auto good = write ("good.txt", "* Sens Factor = -2dB\n" + fourPoints);
    ASSERT_TRUE (load (good, error));
    const auto description = calibration.description();

    for (const auto& bad : { write ("bad.txt", "20 1\n"), temp.file ("gone.txt") })
    {
        EXPECT_FALSE (load (bad, error));
        EXPECT_EQ (calibration.description(), description);
        EXPECT_EQ (calibration.fileName(), "good.txt");
        EXPECT_FLOAT_EQ (calibration.sensitivityDb(), -2.0f);
        EXPECT_FLOAT_EQ (calibration.correctionAt (100.0f), -2.0f);
        EXPECT_EQ (settings.getMicCalPath(), good.getFullPathName());
    }
}

TEST_F (MicCalibrationTest, ReloadFromSettings)
{
    juce::String error;
    const auto file = write ("mic.frd", fourPoints);
    ASSERT_TRUE (load (file, error));

    {
        // The inner block destroys restarted before the file is deleted below. restarted finds the
        // file only through the path stored in settings.
        MicCalibration restarted (settings);
        restarted.loadFromSettings();
        EXPECT_TRUE (restarted.isLoaded());
        EXPECT_FLOAT_EQ (restarted.correctionAt (1000.0f), -3.0f);
    }

    // The file vanishes: the curve in memory stays, but has no file any more.
    ASSERT_TRUE (file.deleteFile());
    EXPECT_TRUE (calibration.isLoaded());
    // fileName is empty once the file is gone, even though isLoaded stays true and the curve stays
    // in memory.
    EXPECT_TRUE (calibration.fileName().isEmpty());
}

// A stored file that is not there at start (a USB stick not plugged in, something else in
// its place) stays stored, is reported, and loads as soon as a regular file is back; a file
// that is there but bad is reported with its own message and not retried.
TEST_F (MicCalibrationTest, AStoredFileThatDoesNotLoadStaysStoredAndLoadsWhenItIsBack)
{
    struct Case
    {
        const char* name;
        std::function<void (const juce::File&)> spoil;
        bool mayReturn;
        juce::String reason;
    };
    const Case cases[] = {
        { "missing", [] (const juce::File& f) { ASSERT_TRUE (f.deleteFile()); }, true, {} },
        { "a folder in its place",
          [] (const juce::File& f) { ASSERT_TRUE (f.deleteFile()); ASSERT_TRUE (f.createDirectory()); }, true, {} },
        { "no data any more",
          [] (const juce::File& f) { ASSERT_TRUE (f.replaceWithText ("20 1\n")); }, false, MicCalibration::tooFewPointsMessage (1, 0, 0) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = temp.file ("usb/mic.frd");
        // Clearing the path first removes the folder or file left by the case before, so each case
        // starts from a single good file.
        file.deleteRecursively();
        file.getParentDirectory().createDirectory();
        ASSERT_TRUE (file.replaceWithText (fourPoints));
        juce::String error;
        ASSERT_TRUE (load (file, error));
        // An ASSERT inside a lambda returns only from the lambda, so a failed spoil step does not
        // stop the rest of this case.
        c.spoil (file);

        // A new ReferenceLevels read from the settings file stands for a restart of the program.
        ReferenceLevels restartedSettings (settings.getSettingsFile());
        MicCalibration restarted (restartedSettings);
        EXPECT_FALSE (restarted.loadFromSettings());
        EXPECT_FALSE (restarted.isLoaded());
        EXPECT_EQ (restartedSettings.getMicCalPath(), file.getFullPathName());
        EXPECT_EQ (ReferenceLevels (settings.getSettingsFile()).getMicCalPath(), file.getFullPathName());
        EXPECT_EQ (restarted.storedFileProblem(),
                   c.mayReturn ? MicCalibration::storedFileMissingMessage (file.getFullPathName())
                               : MicCalibration::storedFileFailedMessage (file.getFullPathName(), c.reason));
        EXPECT_TRUE (restarted.storedFileProblem().contains (file.getFullPathName()));
        // The spoiled state is still on disk, so nothing can be reloaded yet.
        EXPECT_FALSE (restarted.reloadStoredIfBack()) << "nothing is back yet";

        // The stick is plugged in again.
        file.deleteRecursively();
        ASSERT_TRUE (file.replaceWithText (fourPoints));
        EXPECT_EQ (restarted.reloadStoredIfBack(), c.mayReturn);
        EXPECT_EQ (restarted.isLoaded(), c.mayReturn);
        EXPECT_EQ (restarted.storedFileProblem().isEmpty(), c.mayReturn);
        if (c.mayReturn)
        {
            EXPECT_FLOAT_EQ (restarted.correctionAt (1000.0f), -3.0f);
        }

        // The next start loads it either way.
        MicCalibration again (restartedSettings);
        EXPECT_TRUE (again.loadFromSettings());
        EXPECT_TRUE (again.isLoaded());
        EXPECT_TRUE (again.storedFileProblem().isEmpty());
    }
}

// The curve loads, but the settings cannot store its path: the user hears that
// the choice will not come back at the next start.
TEST_F (MicCalibrationTest, PathThatCannotBeRememberedIsReported)
{
    juce::String error;
    ASSERT_TRUE (load (write ("first.txt", fourPoints), error));
    ASSERT_TRUE (error.isEmpty());
    const auto settingsFile = settings.getSettingsFile();
    // 0444 makes the file read-only for everyone, so saving the new path fails and
    // settings.getLastError() records why.
    ASSERT_EQ (::chmod (settingsFile.getFullPathName().toRawUTF8(), 0444), 0);

    const auto second = write ("second.txt", "20 5\n100 5\n1000 5\n10000 5\n");
    EXPECT_TRUE (load (second, error));
    EXPECT_EQ (error, MicCalibration::pathNotRememberedMessage (settings.getLastError()));
    EXPECT_TRUE (settings.getLastError().contains (settingsFile.getFullPathName()));
    EXPECT_FLOAT_EQ (calibration.correctionAt (100.0f), -5.0f);
    EXPECT_EQ (ReferenceLevels (settingsFile).getMicCalPath(), temp.file ("first.txt").getFullPathName());

    // clear cannot store the emptied path either, so it returns false. The curve is still dropped
    // from memory.
    EXPECT_FALSE (calibration.clear());
    EXPECT_FALSE (calibration.isLoaded());
}

// clear drops the curve, sensitivity, description and file name, and removes the stored path. With
// no curve, correctionAt returns 0.
TEST_F (MicCalibrationTest, ClearForgetsCurveAndFile)
{
    juce::String error;
    ASSERT_TRUE (load (write ("mic.txt", "* Sens Factor = 1dB\n" + fourPoints), error));
    calibration.clear();
    EXPECT_FALSE (calibration.isLoaded());
    EXPECT_TRUE (calibration.description().isEmpty());
    EXPECT_TRUE (calibration.fileName().isEmpty());
    EXPECT_FALSE (calibration.hasSensitivity());
    EXPECT_FLOAT_EQ (calibration.sensitivityDb(), 0.0f);
    EXPECT_FLOAT_EQ (calibration.correctionAt (100.0f), 0.0f);
    EXPECT_TRUE (settings.getMicCalPath().isEmpty());
}

namespace
{
// A deviation of 3 log10(f / 1000) dB at 10, 100, 1 k and 10 kHz: linear in ln f,
// so the interpolated correction is -3 log10(f / 1000) exactly between the ends.
float expectedCorrection (double f)
{
    const double clamped = juce::jlimit (10.0, 10000.0, f);
    return (float) (-3.0 * std::log10 (clamped / 1000.0));
}
} // namespace

TEST_F (MicCalibrationTest, CorrectionInterpolatesInLogFrequencyAndHoldsTheEnds)
{
    juce::String error;
    // The file lists points in descending order, so these checks also show that the loader sorts
    // them before interpolating.
    ASSERT_TRUE (load (write ("log.txt", "10000 3\n1000 0\n100 -3\n10 -6\n"), error)); // descending on purpose

    for (const double f : { 1.0, 5.0, 10.0, 31.6, 99.0, 100.0, 316.2, 1000.0, 4321.0, 10000.0, 15000.0, 96000.0 })
        EXPECT_NEAR (calibration.correctionAt ((float) f), expectedCorrection (f), 1e-4) << f;

    // Geometric mean of two neighbours gives the mean of their corrections.
    EXPECT_NEAR (calibration.correctionAt ((float) std::sqrt (100.0 * 1000.0)), 1.5f, 1e-5);
}

// Each bin i from 1 gets the correction at i·fs/(2n), where n is the spectrum size. For fs = 48000
// and n = 8193, bin 1 sits near 2.93 Hz, which clamps to 10 Hz for a +6 dB correction. Bin 0 (0 Hz
// has no logarithm) ends equal to bin 1, although the two started at different values.
TEST_F (MicCalibrationTest, ApplyToSpectrumCorrectsEveryBinAndCopiesBinOne)
{
    juce::String error;
    ASSERT_TRUE (load (write ("log.txt", "10 -6\n100 -3\n1000 0\n10000 3\n"), error));

    for (const double fs : { 44100.0, 48000.0 })
    {
        std::vector<float> spectrum (8193);
        for (size_t i = 0; i < spectrum.size(); ++i)
            spectrum[i] = -40.0f + (float) (i % 7);
        const auto original = spectrum;

        calibration.applyToSpectrum (spectrum, fs);

        const double n = (double) spectrum.size();
        for (size_t i = 1; i < spectrum.size(); ++i)
            ASSERT_NEAR (spectrum[i], original[i] + expectedCorrection ((double) i * fs / (2.0 * n)), 1e-3) << i;
        EXPECT_EQ (spectrum[0], spectrum[1]);
    }
}

// Nothing changes when no curve is loaded, when the spectrum has fewer than two bins, or when the
// sample rate is zero or negative.
TEST_F (MicCalibrationTest, ApplyToSpectrumLeavesTrivialCasesUntouched)
{
    std::vector<float> spectrum { -10.0f, -20.0f, -30.0f };
    calibration.applyToSpectrum (spectrum, 48000.0); // nothing loaded
    EXPECT_EQ (spectrum, (std::vector<float> { -10.0f, -20.0f, -30.0f }));

    juce::String error;
    ASSERT_TRUE (load (write ("mic.txt", fourPoints), error));

    std::vector<float> empty, single { -5.0f };
    calibration.applyToSpectrum (empty, 48000.0);
    calibration.applyToSpectrum (single, 48000.0);
    calibration.applyToSpectrum (spectrum, 0.0);
    calibration.applyToSpectrum (spectrum, -48000.0);
    EXPECT_TRUE (empty.empty());
    EXPECT_EQ (single, std::vector<float> { -5.0f });
    EXPECT_EQ (spectrum, (std::vector<float> { -10.0f, -20.0f, -30.0f }));
}

// The process-wide objects, with HOME pointed at a temporary folder so the
// real settings are never touched. Run alone (as ctest does), the process then
// also shows that the settings file is released cleanly at JUCE shutdown.
TEST (MicCalibrationProcessWide, InstancesShareTheSettingsInTheApplicationDataFolder)
{
    TempFolder home;
    const auto* oldHome = std::getenv ("HOME");
    // getenv's result is copied into a std::string because setenv may invalidate the pointer it
    // returned.
    const std::string savedHome = oldHome != nullptr ? oldHome : "";
    ::setenv ("HOME", home.folder.getFullPathName().toRawUTF8(), 1);

    auto& levels = ReferenceLevels::getInstance();
    auto& calibration = MicCalibration::getInstance();
    ::setenv ("HOME", savedHome.c_str(), 1);

    const auto expectedFile = home.folder.getChildFile (".config/Velq/Velq Reference Levels.settings");

    if (levels.getSettingsFile() != expectedFile)
        GTEST_SKIP() << "the process-wide settings were opened earlier in this process";

    EXPECT_EQ (&levels, &ReferenceLevels::getInstance());
    EXPECT_EQ (&calibration, &MicCalibration::getInstance());

    const auto micFile = home.file ("mic.txt");
    micFile.replaceWithText (fourPoints);
    juce::String error;
    ASSERT_TRUE (calibration.loadFromFile (micFile, error)) << error;
    EXPECT_EQ (ReferenceLevels (expectedFile).getMicCalPath(), micFile.getFullPathName());

    calibration.clear();
    // clear on the shared instance removes the path from the settings file on disk as well.
    EXPECT_TRUE (ReferenceLevels (expectedFile).getMicCalPath().isEmpty());
}

// An offset taken through one input's gain applies on that input alone: another device type,
// device or input (or none open) gets uncalibrated figures and is told whose calibration it is;
// one kept without its set-up (an older settings file) applies as before, its device unknown.
TEST (MicCalibrationUse, AppliesOnlyOnTheInputItWasMadeOn)
{
    using State = MicCalibrationUse::State;
    const MicInputSetup vehicleMic { "Virtual Vehicle", "Virtual Vehicle", 0 };
    struct Case
    {
        const char* name;
        bool calibrated;
        MicInputSetup madeOn, now;
        State state;
        const char* note;   // part of what the screens say; empty: nothing
    };
    const Case cases[] = {
        { "the same input", true, vehicleMic, vehicleMic, State::applies, "" },
        { "another input of the device", true, vehicleMic, { "Virtual Vehicle", "Virtual Vehicle", 1 }, State::otherDevice,
          "belongs to another device" },
        { "another device of the type", true, vehicleMic, { "Virtual Vehicle", "Second Vehicle", 0 }, State::otherDevice,
          "belongs to another device" },
        { "another type, no device open", true, vehicleMic, { "ALSA", "", MicInputSetup::notKnown }, State::otherDevice,
          "belongs to another device" },
        { "kept without its set-up", true, {}, { "ALSA", "hw:1", 0 }, State::deviceUnknown, "device is unknown" },
        { "not calibrated", false, vehicleMic, { "ALSA", "hw:1", 0 }, State::notCalibrated, "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto use = micCalibrationUse (c.calibrated, 120.0f, c.madeOn, c.now);
        EXPECT_EQ (use.state, c.state);
        const bool applies = c.state == State::applies || c.state == State::deviceUnknown;
        EXPECT_EQ (use.applies(), applies);
        EXPECT_EQ (use.offsetDb, applies ? 120.0f : 0.0f);
        const juce::String note (c.note);
        EXPECT_EQ (use.shortNote().isEmpty(), note.isEmpty()) << use.shortNote();
        // contains("") is always true, so for cases with an empty note only the isEmpty check
        // above has any force.
        EXPECT_TRUE (use.shortNote().contains (note)) << use.shortNote();
        EXPECT_TRUE (use.note().contains (note)) << use.note();
        if (c.state == State::otherDevice)
            EXPECT_TRUE (use.note().contains ("\"Virtual Vehicle\" input 1 (Virtual Vehicle)")) << use.note();
    }
}

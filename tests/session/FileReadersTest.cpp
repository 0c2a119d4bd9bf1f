#include <gtest/gtest.h>

#include "core/MicCalibration.h"
#include "core/PlaybackFile.h"
#include "core/ReferenceLevels.h"
#include "session/SessionFile.h"
#include "tests/core/TempFolder.h"
#include "tests/session/SessionTestData.h"
#include "tests/support/SmallDisk.h"

#include <string>
#include <sys/stat.h>

using velq::test::utf8;

// The files a user opens: a session, an audio file to play (the signal generator's file
// and the Live EQ's both go through PlaybackFile::open) and a microphone calibration. One that cannot be opened or read is
// said to be unreadable, with its cause in the words every reader uses, never taken for a
// file of the wrong kind.
namespace
{
struct Said
{
    juce::String session;
    juce::String audio;
    juce::String calibration;
};

Said whatReadersSay (const juce::File& file)
{
    Said said;
    TempFolder settingsFolder;
    ReferenceLevels settings { settingsFolder.file ("Velq Reference Levels.settings") };
    MicCalibration calibration { settings };
    calibration.loadFromFile (file, said.calibration);
    Session::Data record;
    Session::load (record, file, said.session);
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    said.audio = PlaybackFile::open (formats, file).problem;
    return said;
}
} // namespace

TEST (FileReadersTest, AFileThatCannotBeReadIsSaidToBeUnreadableWithItsCause)
{
    TempFolder temp;
    const auto folder = temp.file ("chosen.velq");
    ASSERT_TRUE (folder.createDirectory());
    const auto secret = temp.file ("secret.wav");
    ASSERT_TRUE (secret.replaceWithText ("{\"format\": 1}"));
    ASSERT_EQ (::chmod (secret.getFullPathName().toRawUTF8(), 0), 0);
    ASSERT_EQ (::chmod (temp.folder.getFullPathName().toRawUTF8(), 0755), 0);

    struct Case { const char* what; juce::File file; bool withoutRootPowers; const char* sentence; const char* words; };
    const Case cases[] = {
        { "a folder", folder, false, "그 경로는 파일이 아니라 폴더입니다.", "the path is a folder, not a file" },
        { "a device", juce::File ("/dev/null"), false, "그 경로는 일반 파일이 아닙니다 (장치, FIFO 또는 소켓).",
          "the path is not a regular file (a device, FIFO or socket)" },
        { "an I/O error", juce::File ("/proc/self/mem"), false, "디스크 입출력 오류가 났습니다.", "an input/output error occurred" },
        { "no permission", secret, true, "파일을 읽을 권한이 없습니다.", "no permission to read it" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Said said;
        if (c.withoutRootPowers)
        {
            // Root reads anything: the readers run in a child without root's powers.
            const auto run = velq::test::runWithoutRootPowers ([&c]
            {
                const auto s = whatReadersSay (c.file);
                return (s.session + "\n" + s.audio + "\n" + s.calibration).toStdString();
            });
            ASSERT_TRUE (run.made) << run.whyNot;
            const auto lines = juce::StringArray::fromLines (juce::String::fromUTF8 (run.output.data(), (int) run.output.size()));
            ASSERT_EQ (lines.size(), 3) << run.output;
            said = { lines[0], lines[1], lines[2] };
        }
        else
        {
            said = whatReadersSay (c.file);
        }
        EXPECT_EQ (said.session, utf8 ("파일을 읽을 수 없습니다. ") + utf8 (c.sentence));
        EXPECT_EQ (said.audio, juce::String ("cannot be read: ") + c.words);
        if (c.file != folder && c.file != juce::File ("/dev/null")) // those are refused before any read
            EXPECT_EQ (said.calibration, utf8 ("보정 파일을 읽을 수 없습니다. ") + utf8 (c.sentence));
    }
}

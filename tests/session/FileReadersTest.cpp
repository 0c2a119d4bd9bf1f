#include <gtest/gtest.h>

#include "core/MicCalibration.h"
#include "core/PlaybackFile.h"
#include "core/ReferenceLevels.h"
#include "session/SessionFile.h"
#include "tests/core/TempFolder.h"
#include "tests/session/SessionTestData.h"
#include "tests/support/SmallDisk.h"

#include <climits>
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

    // A loop of links, a folder name longer than the file system takes, a folder above that
    // may not be entered: each has its cause, none is a file not found.
    const auto loop = temp.file ("loop.velq");
    ASSERT_EQ (::symlink ("loop.velq", loop.getFullPathName().toRawUTF8()), 0);
    const auto longName = temp.file (juce::String::repeatedString ("n", NAME_MAX + 1)).getChildFile ("x.velq");
    const auto locked = temp.file ("locked");
    ASSERT_TRUE (locked.createDirectory());
    const auto behindLock = locked.getChildFile ("job.velq");
    ASSERT_TRUE (behindLock.replaceWithText ("{\"format\": 1}"));
    ASSERT_EQ (::chmod (locked.getFullPathName().toRawUTF8(), 0700), 0);

    struct Case { const char* what; juce::File file; bool withoutRootPowers; const char* sentence; const char* words; };
    const Case cases[] = {
        { "a loop of links", loop, false, "경로의 심볼릭 링크가 서로를 가리키며 순환합니다.",
          "the path's symbolic links lead round in a loop" },
        { "a folder name too long", longName, false, "경로의 이름이 파일 시스템이 허용하는 길이보다 깁니다.",
          "a name in the path is longer than the file system allows" },
        { "a folder above not to be entered", behindLock, true, "경로에 있는 폴더에 들어갈 권한이 없습니다.",
          "no permission to enter a folder on the path" },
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
        {
            EXPECT_EQ (said.calibration, utf8 ("보정 파일을 읽을 수 없습니다. ") + utf8 (c.sentence));
        }
    }
}

#include <gtest/gtest.h>

#include "core/ReferenceLevels.h"
#include "panels/setup/LevelGuidance.h"
#include "session/Reports.h"
#include "session/SafeFileWriter.h"
#include "session/SessionFile.h"
#include "tests/core/TempFolder.h"
#include "tests/session/SessionTestData.h"
#include "tests/support/SmallDisk.h"

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

using velq::test::bytesOf;
using velq::test::utf8;

// Every writer of the program that replaces a file the user names or owns: the session,
// the three reports and the reference-level settings, all through the one atomic writer.
namespace
{
struct Writer
{
    const char* what;
    const char* fileName;                                  // the target's name
    std::string earlier;                                   // bytes of an earlier file it replaces
    std::function<juce::String (const juce::File&)> save;  // empty when saved, else what the user is told
    juce::StringArray check;                               // an independent reader of the target (its path follows)
};

const char* const pythonReads = "import sys\n"
                                "kind = sys.argv[1]; path = sys.argv[2]\n"
                                "data = open(path, 'rb').read()\n"
                                "if kind == 'json':\n"
                                "    import json; json.loads(data.decode('utf-8'))\n"
                                "elif kind == 'html':\n"
                                "    from html.parser import HTMLParser; p = HTMLParser(); p.feed(data.decode('utf-8')); p.close()\n"
                                "    assert b'</html>' in data\n"
                                "elif kind == 'csv':\n"
                                "    import csv, io; rows = list(csv.reader(io.StringIO(data.decode('utf-8-sig')))); assert rows\n"
                                "elif kind == 'xml':\n"
                                "    import xml.etree.ElementTree as ET; assert ET.fromstring(data).tag == 'PROPERTIES'\n";

juce::String saveSettings (const juce::File& file)
{
    ReferenceLevels levels (file);
    levels.targetSPL = levels.targetSPL.load() + 1.0f;
    if (levels.save())
        return {};
    // What the reference-level screen shows, and the message the calibration passes on.
    return settingsNotWrittenText (levels.getLastWrite()) + "\n" + levels.getLastError();
}

std::vector<Writer> writers()
{
    const auto page = velq::test::filled (60, 85, juce::Colours::white);
    return {
        { "session", "good2.velq", "{\"format\": 1, \"channels\": []}",
          [] (const juce::File& f)
          {
              juce::String error;
              return Session::save (Session::Data(), f, error) ? juce::String() : error;
          },
          { "python3", "-c", pythonReads, "json" } },
        { "PDF", "good2.pdf", "%PDF-1.4 earlier",
          [page] (const juce::File& f)
          {
              juce::String error;
              return Session::writePdf ({ page }, f, error, 0.9f) ? juce::String() : error;
          },
          { "qpdf", "--check" } },
        { "HTML", "good2.html", "<html>earlier</html>",
          [] (const juce::File& f)
          {
              juce::String error;
              return Session::writeHtml (Session::Data(), f, {}, velq::test::reportTime(), error) ? juce::String()
                                                                                                               : error;
          },
          { "python3", "-c", pythonReads, "html" } },
        { "CSV", "good2.csv", "earlier,table\r\n",
          [] (const juce::File& f)
          {
              juce::String error;
              return Session::writeCsv (Session::Data(), f, error) ? juce::String() : error;
          },
          { "python3", "-c", pythonReads, "csv" } },
        { "settings", "Velq Reference Levels.settings",
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"targetSPL\" val=\"70\"/>\n</PROPERTIES>\n",
          saveSettings,
          { "python3", "-c", pythonReads, "xml" } },
    };
}

// Hidden files a user may keep beside the target that look like temporary files of some
// writer: the ones a save once deleted, and near misses of this writer's own names.
juce::StringArray lookAlikes (const juce::File& target)
{
    const auto name = target.getFileName();
    const auto stem = target.getFileNameWithoutExtension();
    const auto extension = target.getFileExtension();
    return { "." + name + ".backup",
             "." + name + ".Keep01",
             "." + name + ".Ab3xZ9",
             "." + stem + "_tempcafe" + extension,
             "." + stem + "_temp4c5a3b2f" + extension,
             "." + name + "~velq-unfinished-save-Ab3xZ",
             "." + name + "~velq-unfinished-save-Ab3xZ9x",
             "." + name + "~velq-unfinished-save-Ab3.Z9",
             ".other" + extension + "~velq-unfinished-save-Ab3xZ9" };
}

juce::StringArray namesIn (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::no))
        names.add (f.getFileName());
    names.sort (false);
    return names;
}

void writeBytes (const juce::File& file, const std::string& bytes)
{
    ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size())) << file.getFullPathName();
}
} // namespace

//==============================================================================
// A save replaces its target and removes nothing else: the user's hidden files beside it
// stay, whatever their names look like, with the bytes they had.
TEST (FileWritersTest, LookAlikeFilesBesideTheTargetSurviveEverySave)
{
    for (const auto& writer : writers())
    {
        SCOPED_TRACE (writer.what);
        TempFolder temp;
        const auto target = temp.file (writer.fileName);
        const auto others = lookAlikes (target);
        for (const auto& name : others)
            writeBytes (temp.file (name), "the user's own " + name.toStdString());
        writeBytes (target, writer.earlier);

        // Once over the earlier file, once over its own.
        for (int round = 0; round < 2; ++round)
        {
            const auto error = writer.save (target);
            ASSERT_TRUE (error.isEmpty()) << error;
        }

        for (const auto& name : others)
        {
            SCOPED_TRACE (name);
            EXPECT_TRUE (temp.file (name).existsAsFile());
            EXPECT_EQ (bytesOf (temp.file (name)), "the user's own " + name.toStdString());
        }
        auto expected = others;
        expected.add (writer.fileName);
        expected.sort (false);
        EXPECT_EQ (namesIn (temp.folder), expected) << "nothing removed, nothing left behind";

        EXPECT_NE (bytesOf (target), writer.earlier);
        auto check = writer.check;
        check.add (target.getFullPathName());
        const auto read = velq::test::runTool (check);
        EXPECT_EQ (read.exitCode, 0) << read.output;
    }
}

//==============================================================================
// On a full disk every writer says so, the earlier file keeps its bytes and no temporary
// file stays behind. The disk is a small RAM disk seen only by a child process.
TEST (FileWritersTest, AFullDiskIsNamedAndTheEarlierFileStays)
{
    TempFolder temp;
    const auto disk = temp.file ("disk");
    ASSERT_TRUE (disk.createDirectory());

    const auto run = velq::test::runOnSmallDisk (disk, 256 * 1024, [&disk]
    {
        juce::Array<juce::var> results;
        for (const auto& writer : writers())
        {
            const auto target = disk.getChildFile (writer.fileName);
            target.replaceWithData (writer.earlier.data(), writer.earlier.size());
            const int filled = velq::test::fillDisk (disk);
            const auto error = writer.save (target);
            disk.getChildFile ("filler").deleteFile();

            auto* result = new juce::DynamicObject();
            result->setProperty ("what", writer.what);
            result->setProperty ("fileName", writer.fileName);
            result->setProperty ("filled", filled == ENOSPC);
            result->setProperty ("error", error);
            result->setProperty ("earlierKept", bytesOf (target) == writer.earlier);
            result->setProperty ("names", namesIn (disk).joinIntoString ("|"));
            results.add (juce::var (result));
            target.deleteFile();
        }
        return juce::JSON::toString (juce::var (results), true).toStdString();
    });
    if (! run.made)
        GTEST_SKIP() << "no small disk can be mounted here: " << run.whyNot;

    const auto results = juce::JSON::parse (juce::String::fromUTF8 (run.output.data(), (int) run.output.size()));
    ASSERT_TRUE (results.isArray()) << run.output;

    struct Expected { const char* what; juce::StringArray says; };
    const Expected expected[] = {
        { "session", { utf8 ("파일을 저장할 수 없습니다. 디스크가 가득 찼습니다."), utf8 ("이전 파일은 그대로 있습니다.") } },
        { "PDF", { utf8 ("PDF 파일을 저장할 수 없습니다. 디스크가 가득 찼습니다."), utf8 ("이전 파일은 그대로 있습니다.") } },
        { "HTML", { utf8 ("리포트를 저장할 수 없습니다. 디스크가 가득 찼습니다.") } },
        { "CSV", { utf8 ("CSV를 저장할 수 없습니다. 디스크가 가득 찼습니다.") } },
        { "settings", { "Could not write the settings file: the disk is full -- these values hold only until the program closes.",
                        utf8 ("설정 파일을 저장하지 못했습니다: ") + disk.getChildFile ("Velq Reference Levels.settings").getFullPathName()
                            + utf8 (" -- 디스크가 가득 찼습니다.") } },
    };
    ASSERT_EQ (results.size(), (int) std::size (expected));
    for (int i = 0; i < results.size(); ++i)
    {
        const auto& r = results[i];
        SCOPED_TRACE (r["what"].toString());
        EXPECT_EQ (r["what"].toString(), expected[i].what);
        EXPECT_TRUE ((bool) r["filled"]) << "the disk was not filled";
        const auto error = r["error"].toString();
        for (const auto& part : expected[i].says)
            EXPECT_TRUE (error.contains (part)) << error;
        EXPECT_FALSE (error.contains (utf8 ("경로와 쓰기 권한"))) << error;
        EXPECT_TRUE ((bool) r["earlierKept"]);
        EXPECT_EQ (r["names"].toString(), r["fileName"].toString()) << "only the earlier file is there";
    }
}

//==============================================================================
// The cause of a failed save as each writer words it: a full disk or a used-up quota is
// named, every other failure keeps the writer's own advice.
TEST (FileWritersTest, FailureMessagesNameAFullDiskOrQuota)
{
    TempFolder temp;
    const auto present = temp.file ("job.velq");
    present.replaceWithText ("earlier");

    struct Case { int error; bool targetThere; const char* session; const char* settings; };
    const Case cases[] = {
        { ENOSPC, true, "파일을 저장할 수 없습니다. 디스크가 가득 찼습니다. 공간을 비운 뒤 다시 저장하세요. 이전 파일은 그대로 있습니다.",
          "Could not write the settings file: the disk is full -- these values hold only until the program closes." },
        { ENOSPC, false, "파일을 저장할 수 없습니다. 디스크가 가득 찼습니다. 공간을 비운 뒤 다시 저장하세요.",
          "Could not write the settings file: the disk is full -- these values hold only until the program closes." },
        { EDQUOT, true,
          "파일을 저장할 수 없습니다. 디스크 사용 한도(쿼터)를 다 썼습니다. 공간을 비운 뒤 다시 저장하세요. 이전 파일은 그대로 있습니다.",
          "Could not write the settings file: the disk quota is used up -- these values hold only until the program closes." },
        { EFBIG, true, "파일을 저장할 수 없습니다. 경로와 쓰기 권한을 확인하세요.",
          "Could not write the settings file -- these values hold only until the program closes." },
        { EACCES, true, "파일을 저장할 수 없습니다. 경로와 쓰기 권한을 확인하세요.",
          "Could not write the settings file -- these values hold only until the program closes." },
        { 0, false, "파일을 저장할 수 없습니다. 경로와 쓰기 권한을 확인하세요.",
          "Could not write the settings file -- these values hold only until the program closes." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.error) + (c.targetThere ? " over a file" : " new file"));
        AtomicWrite w;
        w.result = AtomicWriteResult::failed;
        w.target = c.targetThere ? present : temp.file ("new.velq");
        w.systemErrorCode = c.error;
        EXPECT_EQ (Session::saveFailedMessage (w, "파일을 저장할 수 없습니다.", "경로와 쓰기 권한을 확인하세요."), utf8 (c.session));
        EXPECT_EQ (settingsNotWrittenText (w), c.settings);
    }
}

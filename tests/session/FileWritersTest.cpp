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
#include <climits>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <sys/stat.h>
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
    // What the reference-level screen shows: the message the calibration passes on, and what it means.
    return settingsNotWrittenText (levels.getLastError());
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
// A new file gets the mode any tool gives one, 0666 less the process's umask; a file
// replaced keeps its own mode whatever the umask.
namespace
{
struct ScopedUmask
{
    explicit ScopedUmask (mode_t mask) : earlier (::umask (mask)) {}
    ~ScopedUmask() { ::umask (earlier); }
    const mode_t earlier;
};
} // namespace

TEST (FileWritersTest, ANewFileTakesTheUmaskAndAReplacedFileKeepsItsMode)
{
    struct Case { const char* what; mode_t umask; mode_t earlierMode; const char* mode; };
    const Case cases[] = {
        { "new file, umask 077", 077, 0, "0o600" },
        { "new file, umask 022", 022, 0, "0o644" },
        { "new file, umask 002", 002, 0, "0o664" },
        { "over a 0640 file, umask 077", 077, 0640, "0o640" },
        { "over a 0600 file, umask 002", 002, 0600, "0o600" },
    };
    for (const auto& writer : writers())
    {
        SCOPED_TRACE (writer.what);
        std::vector<std::unique_ptr<TempFolder>> folders;
        // The modes as Python reads them, one line per case.
        juce::StringArray modes { "python3", "-c", "import os, sys\nfor p in sys.argv[1:]: print(oct(os.stat(p).st_mode & 0o7777))" };
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            folders.push_back (std::make_unique<TempFolder>());
            const auto target = folders.back()->file (writer.fileName);
            if (c.earlierMode != 0)
            {
                writeBytes (target, writer.earlier);
                ASSERT_EQ (::chmod (target.getFullPathName().toRawUTF8(), c.earlierMode), 0);
            }
            const ScopedUmask mask (c.umask);
            const auto error = writer.save (target);
            ASSERT_TRUE (error.isEmpty()) << error;
            modes.add (target.getFullPathName());
        }
        const auto read = velq::test::runTool (modes);
        ASSERT_EQ (read.exitCode, 0) << read.output;
        const auto lines = juce::StringArray::fromLines (read.output.trim());
        ASSERT_EQ (lines.size(), (int) std::size (cases)) << read.output;
        for (size_t i = 0; i < std::size (cases); ++i)
            EXPECT_EQ (lines[(int) i], cases[i].mode) << cases[i].what;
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
        { "settings", { utf8 ("설정 파일을 저장하지 못했습니다: ") + disk.getChildFile ("Velq Reference Levels.settings").getFullPathName()
                            + utf8 (" -- 디스크가 가득 찼습니다. 지금 값은 프로그램을 끝낼 때까지만 유지됩니다.") } },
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
// Each cause of a refused write, made on a real (RAM) disk, as every writer names it: its
// own first sentence, then the cause in the same words; an earlier file keeps its bytes and
// nothing is left beside it. Run in a child that alone sees the disks.
namespace
{
// What the target's folder holds after the refused save.
enum class After
{
    theName,     // the target's name alone: the earlier file, a folder or a link in the way
    nothing,     // the folder is there and empty
    noFolder     // no folder was made up
};

struct Cause
{
    const char* what;
    const char* sentence; // the Korean cause every writer gives
    const char* words;    // the same in English words, as the English screens give it
    bool earlierThere;    // an earlier file stands at the target
    bool settingsToo;     // the settings writer makes a missing folder: it is not refused there
    After after;
    // Builds the case in its own empty folder; the target, or empty when it cannot be made here.
    std::function<juce::File (const juce::File& folder, const Writer& w)> make;
    bool asUser = false;  // saved by a child without root's powers
};

// A folder in the case's folder, with the mode given.
juce::File folderWithMode (const juce::File& folder, const char* name, mode_t mode)
{
    const auto made = folder.getChildFile (name);
    return made.createDirectory() && ::chmod (folder.getFullPathName().toRawUTF8(), 0755) == 0
                && ::chmod (made.getFullPathName().toRawUTF8(), mode) == 0
             ? made
             : juce::File();
}

juce::File earlierFile (const juce::File& folder, const Writer& w)
{
    const auto target = folder.getChildFile (w.fileName);
    target.replaceWithData (w.earlier.data(), w.earlier.size());
    return target;
}

std::vector<Cause> causes()
{
    return {
        { "read-only file", "읽기 전용 파일입니다.", "the file is read-only", true, true, After::theName,
          [] (const juce::File& folder, const Writer& w)
          {
              const auto target = earlierFile (folder, w);
              return ::chmod (target.getFullPathName().toRawUTF8(), 0444) == 0 ? target : juce::File();
          } },
        { "immutable file (chattr +i)", "읽기 전용 파일입니다.", "the file is read-only", true, true, After::theName,
          [] (const juce::File& folder, const Writer& w)
          {
              const auto target = earlierFile (folder, w);
              return velq::test::setImmutable (target, true) ? target : juce::File();
          } },
        { "a folder in the way", "그 경로는 파일이 아니라 폴더입니다.", "the path is a folder, not a file", false, true, After::theName,
          [] (const juce::File& folder, const Writer& w)
          {
              const auto target = folder.getChildFile (w.fileName);
              return target.createDirectory() ? target : juce::File();
          } },
        { "missing folder", "폴더가 없습니다.", "the folder does not exist", false, false, After::noFolder,
          [] (const juce::File& folder, const Writer& w) { return folder.getChildFile ("gone").getChildFile (w.fileName); } },
        { "a file where the folder should be", "폴더가 없습니다.", "the folder does not exist", false, true, After::noFolder,
          [] (const juce::File& folder, const Writer& w)
          {
              const auto plain = folder.getChildFile ("plain");
              return plain.replaceWithText ("x") ? plain.getChildFile (w.fileName) : juce::File();
          } },
        { "folder not writable (chattr +i)", "폴더에 쓰기 권한이 없습니다.", "no permission to write in the folder", true, true, After::theName,
          [] (const juce::File& folder, const Writer& w)
          {
              const auto target = earlierFile (folder, w);
              return velq::test::setImmutable (folder, true) ? target : juce::File();
          } },
        { "read-only file system", "읽기 전용 파일 시스템입니다.", "the file system is read-only", true, true, After::theName,
          [] (const juce::File& folder, const Writer& w)
          {
              if (! velq::test::mountAnotherSmallDisk (folder, 1024 * 1024).empty())
                  return juce::File();
              const auto target = earlierFile (folder, w);
              return velq::test::remountReadOnly (folder) ? target : juce::File();
          } },
        { "read-only file system, new file", "읽기 전용 파일 시스템입니다.", "the file system is read-only", false, true, After::nothing,
          [] (const juce::File& folder, const Writer& w)
          {
              if (! velq::test::mountAnotherSmallDisk (folder, 1024 * 1024).empty())
                  return juce::File();
              return velq::test::remountReadOnly (folder) ? folder.getChildFile (w.fileName) : juce::File();
          } },
        { "a folder name too long", "경로의 이름이 파일 시스템이 허용하는 길이보다 깁니다.",
          "a name in the path is longer than the file system allows", false, true, After::noFolder,
          [] (const juce::File& folder, const Writer& w)
          { return folder.getChildFile (juce::String::repeatedString ("n", NAME_MAX + 1)).getChildFile (w.fileName); } },
        { "a loop of links as the folder", "경로의 심볼릭 링크가 서로를 가리키며 순환합니다.",
          "the path's symbolic links lead round in a loop", false, true, After::noFolder,
          [] (const juce::File& folder, const Writer& w)
          {
              const auto loop = folder.getChildFile ("loop");
              return ::symlink ("loop", loop.getFullPathName().toRawUTF8()) == 0 ? loop.getChildFile (w.fileName) : juce::File();
          } },
        { "a dangling link into a missing folder", "링크가 가리키는 파일의 폴더가 없습니다.",
          "the folder of the file the link points to does not exist", false, true, After::theName,
          [] (const juce::File& folder, const Writer& w)
          {
              const auto link = folder.getChildFile (w.fileName);
              return ::symlink ("gone/real", link.getFullPathName().toRawUTF8()) == 0 ? link : juce::File();
          } },
        { "a folder above not to be entered", "경로에 있는 폴더에 들어갈 권한이 없습니다.",
          "no permission to enter a folder on the path", false, true, After::nothing,
          [] (const juce::File& folder, const Writer& w)
          {
              const auto inside = folder.getChildFile ("locked/inside");
              return inside.createDirectory() && folderWithMode (folder, "locked", 0700) != juce::File()
                       ? inside.getChildFile (w.fileName)
                       : juce::File();
          },
          true },
        { "a new file in a folder not writable", "폴더에 쓰기 권한이 없습니다.", "no permission to write in the folder", false,
          true, After::nothing,
          [] (const juce::File& folder, const Writer& w)
          {
              const auto closed = folderWithMode (folder, "closed", 0755);
              return closed != juce::File() ? closed.getChildFile (w.fileName) : juce::File();
          },
          true },
        { "another's writable file in a sticky folder",
          "시스템이 이 작업을 허용하지 않습니다 (다른 사용자의 파일이 있는 공유 폴더이거나 변경이 금지된 파일).",
          "the system does not permit it (another user's file in a shared folder, or a file locked against changes)", true, true,
          After::theName,
          [] (const juce::File& folder, const Writer& w)
          {
              const auto shared = folderWithMode (folder, "shared", 01777);
              if (shared == juce::File())
                  return juce::File();
              const auto target = earlierFile (shared, w);
              return ::chmod (target.getFullPathName().toRawUTF8(), 0666) == 0 ? target : juce::File();
          },
          true },
    };
}

// The writer's message for the target, saved by this process or, for a case that needs it,
// by a child without root's powers; empty when that child could not be made.
std::optional<juce::String> savedBy (const Cause& cause, const Writer& writer, const juce::File& target)
{
    if (! cause.asUser)
        return writer.save (target);
    const auto run = velq::test::runWithoutRootPowers ([&writer, &target] { return writer.save (target).toStdString(); });
    if (! run.made)
        return std::nullopt;
    return juce::String::fromUTF8 (run.output.data(), (int) run.output.size());
}

// The first sentence each writer keeps before the cause.
juce::String firstSentence (const juce::String& writer)
{
    if (writer == "session") return utf8 ("파일을 저장할 수 없습니다.");
    if (writer == "PDF") return utf8 ("PDF 파일을 저장할 수 없습니다.");
    if (writer == "HTML") return utf8 ("리포트를 저장할 수 없습니다.");
    return utf8 ("CSV를 저장할 수 없습니다.");
}
} // namespace

TEST (FileWritersTest, EveryWriterNamesEachCauseInTheSameWordsAndKeepsTheEarlierFile)
{
    TempFolder temp;
    const auto disk = temp.file ("disk");
    ASSERT_TRUE (disk.createDirectory());

    const auto run = velq::test::runOnSmallDisk (disk, 4 * 1024 * 1024, [&disk]
    {
        juce::Array<juce::var> results;
        int caseNumber = 0;
        for (const auto& cause : causes())
            for (const auto& writer : writers())
            {
                if (std::string (writer.what) == "settings" && ! cause.settingsToo)
                    continue;
                const auto folder = disk.getChildFile (juce::String (++caseNumber));
                folder.createDirectory();
                const auto target = cause.make (folder, writer);

                auto* result = new juce::DynamicObject();
                result->setProperty ("cause", cause.what);
                result->setProperty ("what", writer.what);
                const auto error = target != juce::File() ? savedBy (cause, writer, target) : std::nullopt;
                result->setProperty ("made", error.has_value());
                if (error.has_value())
                {
                    result->setProperty ("target", target.getFullPathName());
                    // The settings name the file a link leads to.
                    result->setProperty ("linkedTarget", target.getLinkedTarget().getFullPathName());
                    result->setProperty ("error", *error);
                    result->setProperty ("earlierKept", ! cause.earlierThere || bytesOf (target) == writer.earlier);
                    result->setProperty ("names", target.getParentDirectory().isDirectory()
                                                      ? namesIn (target.getParentDirectory()).joinIntoString ("|")
                                                      : juce::String ("(no folder)"));
                    velq::test::setImmutable (target, false);
                    velq::test::setImmutable (folder, false);
                }
                results.add (juce::var (result));
            }
        return juce::JSON::toString (juce::var (results), true).toStdString();
    });
    if (! run.made)
        GTEST_SKIP() << "no small disk can be mounted here: " << run.whyNot;

    const auto results = juce::JSON::parse (juce::String::fromUTF8 (run.output.data(), (int) run.output.size()));
    ASSERT_TRUE (results.isArray()) << run.output;
    ASSERT_EQ (results.size(), (int) (causes().size() * writers().size() - 1)) << "settings make a missing folder";

    std::map<juce::String, Cause> byName;
    for (const auto& c : causes())
        byName.emplace (c.what, c);
    int notMade = 0;
    for (const auto& r : *results.getArray())
    {
        const auto& cause = byName.at (r["cause"].toString());
        const auto writer = r["what"].toString();
        SCOPED_TRACE (writer + ", " + cause.what);
        if (! (bool) r["made"])
        {
            ++notMade; // chattr needs root's rights over the file system
            continue;
        }
        const auto target = r["target"].toString();
        const auto sentence = utf8 (cause.sentence);
        const auto expected = writer == "settings"
            ? utf8 ("설정 파일을 저장하지 못했습니다: ") + r["linkedTarget"].toString() + " -- " + sentence
                  + utf8 (" 지금 값은 프로그램을 끝낼 때까지만 유지됩니다.")
            : firstSentence (writer) + " " + sentence + (cause.earlierThere ? utf8 (" 이전 파일은 그대로 있습니다.") : juce::String());
        EXPECT_EQ (r["error"].toString(), expected);
        EXPECT_TRUE ((bool) r["earlierKept"]) << "the earlier file keeps its bytes";
        const auto name = juce::File (target).getFileName();
        switch (cause.after)
        {
            case After::theName:  EXPECT_EQ (r["names"].toString(), name) << "nothing left beside it, nothing made"; break;
            case After::nothing:  EXPECT_EQ (r["names"].toString(), ""); break;
            case After::noFolder: EXPECT_EQ (r["names"].toString(), "(no folder)") << "no folder made up"; break;
        }
    }
    if (notMade > 0)
        std::cout << "[  NOTE    ] " << notMade << " cases need chattr or another user, not allowed here\n";
}

//==============================================================================
// The cause of a failed save as the session and the settings word it, from the system's
// error: each cause by name, what to do for a full disk, the system's own reason where no
// cause is named, and the writer's advice where nothing is known.
TEST (FileWritersTest, FailureMessagesNameTheCauseTheSystemGave)
{
    TempFolder temp;
    const auto present = temp.file ("job.velq");
    present.replaceWithText ("earlier");
    const auto settingsEnd = utf8 (" 지금 값은 프로그램을 끝낼 때까지만 유지됩니다.");

    struct Case { int error; bool targetThere; const char* session; const char* settings; };
    const Case cases[] = {
        { ENOSPC, true, "파일을 저장할 수 없습니다. 디스크가 가득 찼습니다. 공간을 비운 뒤 다시 저장하세요. 이전 파일은 그대로 있습니다.",
          "디스크가 가득 찼습니다." },
        { ENOSPC, false, "파일을 저장할 수 없습니다. 디스크가 가득 찼습니다. 공간을 비운 뒤 다시 저장하세요.",
          "디스크가 가득 찼습니다." },
        { EDQUOT, true,
          "파일을 저장할 수 없습니다. 디스크 사용 한도(쿼터)를 다 썼습니다. 공간을 비운 뒤 다시 저장하세요. 이전 파일은 그대로 있습니다.",
          "디스크 사용 한도(쿼터)를 다 썼습니다." },
        { EROFS, true, "파일을 저장할 수 없습니다. 읽기 전용 파일 시스템입니다. 이전 파일은 그대로 있습니다.",
          "읽기 전용 파일 시스템입니다." },
        { EACCES, true, "파일을 저장할 수 없습니다. 폴더에 쓰기 권한이 없습니다. 이전 파일은 그대로 있습니다.",
          "폴더에 쓰기 권한이 없습니다." },
        { EIO, false, "파일을 저장할 수 없습니다. 디스크 입출력 오류가 났습니다.",
          "디스크 입출력 오류가 났습니다." },
        { EFBIG, true, "파일을 저장할 수 없습니다. 경로와 쓰기 권한을 확인하세요. 시스템 오류: File too large. 이전 파일은 그대로 있습니다.",
          "시스템 오류: File too large." },
        { 0, false, "파일을 저장할 수 없습니다. 경로와 쓰기 권한을 확인하세요.", "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.error) + (c.targetThere ? " over a file" : " new file"));
        const auto w = failedWrite (AtomicWriteResult::failed, c.targetThere ? present : temp.file ("new.velq"), c.error);
        EXPECT_EQ (Session::saveFailedMessage (w, "파일을 저장할 수 없습니다.", "경로와 쓰기 권한을 확인하세요."), utf8 (c.session));
        // The settings name the file and the same cause, in the same language as the
        // calibration file's messages beside them on the reference-level screen.
        const auto cause = utf8 (c.settings);
        EXPECT_EQ (settingsNotWrittenText (ReferenceLevels::writeFailureMessage (w)),
                   utf8 ("설정 파일을 저장하지 못했습니다: ") + w.target.getFullPathName()
                       + (cause.isEmpty() ? juce::String() : " -- " + cause) + settingsEnd);
    }
}

// The freedesktop trash, in a private home: the folders made when missing, the record
// written, names that never collide, and a missing file reported.

#include "platform/Trash.h"

#include "../core/files/TempFolder.h"
#include "../core/files/TestEnvironment.h"

#include <gtest/gtest.h>

#include <regex>

#include <sys/stat.h>

using namespace quillarbet;
using quillarbet::test::ScopedEnvironment;
using quillarbet::test::TempFolder;

namespace
{
// Runs getTrashFolder and moveFileToTrash against a home inside a temporary folder. SetUp points
// HOME there and clears XDG_DATA_HOME before each test, and make() supplies the files to throw
// away. The tests then read the trash's files and info folders back, or check that a refused move
// left the source in place.
class Trash : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        environment.set ("HOME", home.getFullPathName());
        // XDG_DATA_HOME wins over HOME when it holds an absolute path, so one set on the machine
        // would lead the tests out of the private home.
        environment.unset ("XDG_DATA_HOME");
        home.createDirectory();
    }

    juce::File make (const juce::String& name, const juce::String& text)
    {
        const auto file = temp.folder.getChildFile (name);
        file.getParentDirectory().createDirectory();
        // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function
        // returning a juce::File can't do.
        EXPECT_TRUE (file.replaceWithText (text));
        return file;
    }

    static int modeOf (const juce::File& folder)
    {
        struct stat info
        {
        };
        ::stat (folder.getFullPathName().toRawUTF8(), &info);
        // info starts zeroed, so a path that can't be examined gives 0, which fails the comparison
        // with 0700.
        return (int)(info.st_mode & 0777);
    }

    TempFolder temp;
    // Built from temp, so it must stay declared after it.
    const juce::File home = temp.folder.getChildFile ("home");
    ScopedEnvironment environment;
};
} // namespace

TEST_F (Trash, AFileGoesToTheUsersTrashWithItsRecord)
{
    const auto file = make ("Presets/User/My Tone #1.xml", "<params/>");
    // Taken ahead of the move, as the lower bound for the record's date.
    const auto before = juce::Time::getCurrentTime();

    ASSERT_TRUE (moveFileToTrash (file));

    const auto trash = home.getChildFile (".local/share/Trash");
    EXPECT_EQ (getTrashFolder(), trash);
    EXPECT_FALSE (file.exists());
    EXPECT_EQ (trash.getChildFile ("files/My Tone #1.xml").loadFileAsString(), "<params/>");

    for (const auto* folder : {"", "files", "info"})
        EXPECT_EQ (modeOf (trash.getChildFile (folder)), 0700) << folder;

    const auto lines =
        juce::StringArray::fromLines (trash.getChildFile ("info/My Tone #1.xml.trashinfo").loadFileAsString());
    ASSERT_GE (lines.size(), 3);
    EXPECT_EQ (lines[0], "[Trash Info]");
    // The path is stored percent-encoded with its slashes kept: "My Tone #1.xml" becomes
    // "My%20Tone%20%231.xml". The match also needs a temporary path with nothing else to encode.
    EXPECT_EQ (lines[1], "Path=" + file.getFullPathName().replace (" ", "%20").replace ("#", "%23"));
    ASSERT_TRUE (lines[2].startsWith ("DeletionDate="));

    const auto date = lines[2].fromFirstOccurrenceOf ("=", false, false);
    EXPECT_TRUE (std::regex_match (date.toStdString(), std::regex (R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d)"))) << date;
    // Fixed-width fields from year down to second make text order the same as time order. A move
    // within the same second gives equal texts, hence GE.
    EXPECT_GE (date, before.formatted ("%Y-%m-%dT%H:%M:%S"));
}

TEST_F (Trash, FilesOfOneNameEachKeepTheirOwn)
{
    // Each move frees the path, so the next round can make the same file again. Its text is the
    // round's number, which shows below who got which name: 0 in A.xml, 1 in A.2.xml, 2 in
    // A.3.xml.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE (moveFileToTrash (make ("Presets/User/A.xml", juce::String (i))));

    const auto trash = getTrashFolder();
    const char* const names[]{"A.xml", "A.2.xml", "A.3.xml"};

    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (trash.getChildFile ("files").getChildFile (names[i]).loadFileAsString(), juce::String (i));
        // The record takes the whole name used in the trash, number included: A.2.xml goes with
        // A.2.xml.trashinfo.
        EXPECT_TRUE (trash.getChildFile ("info").getChildFile (names[i] + juce::String (".trashinfo")).existsAsFile());
    }
}

TEST_F (Trash, TheDataFolderComesFromTheEnvironmentWhenAbsolute)
{
    const auto data = temp.folder.getChildFile ("data");
    environment.set ("XDG_DATA_HOME", data.getFullPathName());
    EXPECT_EQ (getTrashFolder(), data.getChildFile ("Trash"));
    ASSERT_TRUE (moveFileToTrash (make ("a.xml", "x")));
    EXPECT_TRUE (data.getChildFile ("Trash/files/a.xml").existsAsFile());

    environment.set ("XDG_DATA_HOME", "relative/data");
    EXPECT_EQ (getTrashFolder(), home.getChildFile (".local/share/Trash")) << "a relative path is ignored";

    environment.unset ("XDG_DATA_HOME");
    environment.set ("HOME", "");
    EXPECT_EQ (getTrashFolder(), juce::File());
    const auto file = make ("b.xml", "x");
    EXPECT_FALSE (moveFileToTrash (file)) << "no home, no trash";
    // A false return has to mean that the file is still where it was.
    EXPECT_TRUE (file.existsAsFile());
}

TEST_F (Trash, WhatIsNotThereOrCannotGoIsReported)
{
    EXPECT_FALSE (moveFileToTrash (temp.folder.getChildFile ("gone.xml"))) << "a file already gone";
    EXPECT_FALSE (moveFileToTrash (juce::File()));

    const auto folder = temp.folder.getChildFile ("folder.xml");
    folder.createDirectory();
    EXPECT_FALSE (moveFileToTrash (folder));
    EXPECT_TRUE (folder.isDirectory());

    // The trash's place is taken by a file: nothing moves, no record is left.
    home.getChildFile (".local/share").createDirectory();
    ASSERT_TRUE (home.getChildFile (".local/share/Trash").replaceWithText ("in the way"));
    const auto file = make ("c.xml", "x");
    EXPECT_FALSE (moveFileToTrash (file));
    EXPECT_TRUE (file.existsAsFile());

    // The records' folder is there but its files' folder cannot be made.
    home.getChildFile (".local/share/Trash").deleteFile();
    // With info ready and files blocked, a record could be written before the move fails. The
    // count at the end shows that none stays behind for a file that never reached the trash.
    home.getChildFile (".local/share/Trash/info").createDirectory();
    ASSERT_TRUE (home.getChildFile (".local/share/Trash/files").replaceWithText ("in the way"));
    EXPECT_FALSE (moveFileToTrash (file));
    EXPECT_TRUE (file.existsAsFile());
    EXPECT_EQ (home.getChildFile (".local/share/Trash/info").getNumberOfChildFiles (juce::File::findFiles), 0);
}

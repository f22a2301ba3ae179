// Where presets are, which files are presets, their groups and order, and which paths lie
// inside the root: on real folders in a temporary directory.

#include "core/PresetLibrary.h"

#include "../files/TempFolder.h"
#include "../files/TestEnvironment.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace quillarbet;
using quillarbet::test::ScopedEnvironment;
using quillarbet::test::TempFolder;

namespace
{
// Points the preset root at a folder that does not exist yet; it appears when a test first makes
// something in it. Tests that need a missing root rely on this.
class PresetLibrary : public ::testing::Test
{
  protected:
    void SetUp() override { environment.set ("QB_PRESET_DIR", root.getFullPathName()); }

    juce::File make (const juce::String& relative)
    {
        const auto file = root.getChildFile (relative);
        file.getParentDirectory().createDirectory();
        EXPECT_TRUE (file.replaceWithText ("<params/>"));
        return file;
    }

    juce::StringArray listed() const
    {
        juce::StringArray paths;

        // Paths are given relative to the root because the temporary folder has a different name
        // in every run.
        for (const auto& file : findPresetFiles())
            paths.add (file.getRelativePathFrom (root));

        return paths;
    }

    // The order matters: root is built from temp. At the end the members go in reverse, so the
    // variables are put back before the folder is deleted.
    TempFolder temp;
    const juce::File root = temp.folder.getChildFile ("Presets");
    ScopedEnvironment environment;
};
} // namespace

TEST_F (PresetLibrary, TheRootIsTheVariableOrTheFolderInApplicationData)
{
    EXPECT_EQ (getPresetRoot(), root);

    environment.set ("QB_PRESET_DIR", "");
    // By the XDG rules an empty XDG_CONFIG_HOME counts as unset and .config under HOME is used,
    // which lies in the temporary folder here.
    environment.set ("XDG_CONFIG_HOME", "");
    environment.set ("HOME", temp.folder.getFullPathName());
    EXPECT_EQ (getPresetRoot(), temp.folder.getChildFile (".config/Harrowgleam/Quillarbet/Presets"))
        << "empty counts as unset";

    environment.set ("QB_PRESET_DIR", "relative/presets");
    EXPECT_EQ (getPresetRoot(), juce::File::getCurrentWorkingDirectory().getChildFile ("relative/presets"))
        << "read anew at every call";

    environment.set ("QB_PRESET_DIR", "");
    // XDG_CONFIG_HOME is still empty from above, so emptying HOME takes away the last place to
    // look.
    environment.set ("HOME", "");
    EXPECT_EQ (getPresetRoot(), juce::File()) << "no home: no application-data folder, so no root";
}

TEST_F (PresetLibrary, ListsEveryXmlFileInTheOrderOfTheGroups)
{
    // Made out of order, and mixed with names that must not be listed: another extension, and one
    // where .xml is not at the end.
    for (const auto* name : {"z.xml", "Extra/y.xml", "User/x.xml", "Factory/b.xml", "Factory/a10.xml", "Factory/A2.xml",
                             "User/Lead 10.xml", "User/Lead 2.xml", "User/Rock/r.xml", "factory/f.xml", "Old.XML",
                             "User/.hidden.xml", "Extra/notes.txt", "User/x.xml.bak"})
        make (name);

    // A folder named like a preset is not listed itself, but the search still goes into such
    // folders, as inside.xml shows.
    root.getChildFile ("User/folder.xml").createDirectory();
    root.getChildFile ("Extra/folder.xml/inside.xml").getParentDirectory().createDirectory();
    make ("Extra/folder.xml/inside.xml");

    // Files directly in Factory come first, then those directly in User, then the rest by folder
    // path. Case is ignored, so factory sorts before User/Rock, and digits compare as numbers, so
    // A2 comes before a10.
    const juce::StringArray expected{"Factory/A2.xml",   "Factory/a10.xml",
                                     "Factory/b.xml", // Factory, natural order
                                     "User/.hidden.xml", "User/Lead 2.xml",
                                     "User/Lead 10.xml", "User/x.xml",
                                     "Old.XML",          "z.xml", // the root's own folder path is empty: first
                                     "Extra/y.xml",      "Extra/folder.xml/inside.xml",
                                     "factory/f.xml",    "User/Rock/r.xml"};
    EXPECT_EQ (listed(), expected);
}

TEST_F (PresetLibrary, PresetsEqualOnEveryKeyKeepNoParticularOrderButAllAreListed)
{
    // The names differ only in case, so they tie in the order. They are two files only where the
    // file system tells upper from lower case.
    make ("User/Same.xml");
    make ("User/same.xml");
    EXPECT_EQ (findPresetFiles().size(), 2);
}

TEST_F (PresetLibrary, AMissingRootListsNothingAndIsNotCreated)
{
    EXPECT_TRUE (findPresetFiles().isEmpty());
    EXPECT_FALSE (root.exists());

    environment.set ("QB_PRESET_DIR", "");
    environment.set ("HOME", "");
    EXPECT_TRUE (findPresetFiles().isEmpty()) << "an empty root is not the top of the file system";
}

TEST_F (PresetLibrary, AFolderLinkedIntoItselfIsListedOnce)
{
    make ("User/a.xml");
    // The link leads from inside User back to the root. A search that followed it blindly would
    // also find User/loop/User/a.xml, then User/loop/User/loop/User/a.xml, and so on.
    ASSERT_EQ (
        symlink (root.getFullPathName().toRawUTF8(), root.getChildFile ("User/loop").getFullPathName().toRawUTF8()), 0);

    EXPECT_EQ (listed(), juce::StringArray ("User/a.xml"));
}

TEST_F (PresetLibrary, GroupsFolderPathsAndUserPresets)
{
    struct Case
    {
        const char* path;
        int group;
        const char* folder;
        bool user;
    };

    // Groups 0 and 1 take only files directly in Factory and User, spelled just so; everything
    // else is 2. The user flag works differently: it is false anywhere below a top folder called
    // Factory in any case, and Factory.xml is a file, not such a folder.
    const Case cases[]{
        {"Factory/a.xml", 0, "Factory", false},
        {"User/x.xml", 1, "User", true},
        {"User/Rock/r.xml", 2, "User/Rock", true},
        {"factory/f.xml", 2, "factory", false},
        {"FACTORY/Old/o.xml", 2, "FACTORY/Old", false},
        {"Factory/Old/o.xml", 2, "Factory/Old", false},
        {"z.xml", 2, "", true},
        {"Extra/y.xml", 2, "Extra", true},
        {"Factory.xml", 2, "", true},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        const auto file = root.getChildFile (c.path);
        EXPECT_EQ (getPresetGroup (file), c.group);
        EXPECT_EQ (getPresetFolderPath (file), c.folder);
        EXPECT_EQ (isUserPreset (file), c.user);
    }

    EXPECT_FALSE (isUserPreset (root)) << "the root is not inside itself";
    EXPECT_FALSE (isUserPreset (juce::File()));
    EXPECT_FALSE (isUserPreset (temp.folder.getChildFile ("beside.xml")));
    EXPECT_FALSE (isUserPreset (temp.folder.getChildFile ("PresetsX/a.xml"))) << "a name that only begins like it";
    EXPECT_FALSE (isUserPreset (temp.folder.getChildFile ("presets/User/a.xml")))
        << "another folder by the platform's rule, though the letters match";
}

TEST_F (PresetLibrary, PathsFromOutsideStayInsideTheRootOrAreRefused)
{
    struct Case
    {
        juce::String text;
        bool inside;
    };

    // Nothing is created in this test, not even the root, so the answers come from the paths
    // alone.
    const auto outside = temp.folder.getChildFile ("elsewhere/p.xml").getFullPathName();

    // Either slash separates folders, and what counts is where the path ends once its dots are
    // worked out. User/Rock/../p.xml climbs one level and ends in User; User/../../p.xml climbs
    // two and ends beside the root.
    const Case cases[]{
        {"User/p.xml", true},
        {"User\\p.xml", true},
        {"./User/p.xml", true},
        {"User/./p.xml", true},
        {"User/Rock/../p.xml", true},
        {"../p.xml", false},
        {"..\\p.xml", false},
        {"User/../../p.xml", false},
        {"User\\..\\..\\p.xml", false},
        {"User/../../Presets/User/p.xml", true}, // climbs out and back in: inside
        {"User/../../PresetsX/p.xml", false},
        {"../../../../../../../../../../../../p.xml", false},
        {outside, false},
        {outside.replaceCharacter ('/', '\\'), false},
        {"/etc/passwd", false},
        {"~/p.xml", false},
        {"..", false},
        {".", false}, // the root itself
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        // A path that leads outside may still resolve to some file. The test asks only
        // isInsidePresetRoot for the verdict, so a caller needs both calls.
        const auto file = resolvePresetPath (c.text);
        EXPECT_EQ (isInsidePresetRoot (file), c.inside) << file.getFullPathName();
    }

    EXPECT_EQ (resolvePresetPath ("User/p.xml"), resolvePresetPath ("User\\p.xml"));
    EXPECT_EQ (resolvePresetPath ("User/p.xml"), root.getChildFile ("User/p.xml"));
    EXPECT_EQ (resolvePresetPath (""), juce::File());

    environment.set ("QB_PRESET_DIR", "");
    environment.set ("HOME", "");
    EXPECT_EQ (resolvePresetPath ("User/p.xml"), juce::File()) << "nothing resolves against an empty root";
    // If an empty root were matched as the start of a path, every absolute path would count as
    // inside.
    EXPECT_FALSE (isInsidePresetRoot (juce::File ("/User/p.xml")));
}

TEST_F (PresetLibrary, RelativePathsAreWrittenWithThePlatformsSeparator)
{
    EXPECT_EQ (getPresetRelativePath (root.getChildFile ("User/Rock/r.xml")), "User/Rock/r.xml");
    EXPECT_EQ (getPresetRelativePath (root.getChildFile ("z.xml")), "z.xml");
    // The name drops the extension whatever its case, and keeps spaces.
    EXPECT_EQ (getPresetName (root.getChildFile ("User/My Tone.xml")), "My Tone");
    EXPECT_EQ (getPresetName (root.getChildFile ("Old.XML")), "Old");
}

TEST_F (PresetLibrary, TheOrderComparesGroupsThenFoldersThenNames)
{
    // Only builds paths; no files exist, so the order has to come from the paths alone.
    const auto at = [this] (const char* relative) { return root.getChildFile (relative); };

    // In these first three pairs the file called z must still come before a, which shows that
    // group and folder outrank the name.
    EXPECT_TRUE (presetOrderLess (at ("Factory/z.xml"), at ("User/a.xml")));
    EXPECT_TRUE (presetOrderLess (at ("User/z.xml"), at ("a.xml")));
    EXPECT_TRUE (presetOrderLess (at ("z.xml"), at ("A/a.xml")));
    // Compared character by character, 10 would come before 2, since 1 is less than 2. The folder
    // and the file name both have to read digits as numbers.
    EXPECT_TRUE (presetOrderLess (at ("Extra 2/a.xml"), at ("extra 10/a.xml")));
    EXPECT_TRUE (presetOrderLess (at ("User/Lead 2.xml"), at ("User/lead 10.xml")));
    // Neither is less than the other, so they count as equal. A sort needs this: an order in which
    // both came first would break it.
    EXPECT_FALSE (presetOrderLess (at ("User/a.xml"), at ("User/A.xml")));
    EXPECT_FALSE (presetOrderLess (at ("User/A.xml"), at ("User/a.xml")));
}

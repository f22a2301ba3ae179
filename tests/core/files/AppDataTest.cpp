// The application-data folder and the carry-over of the former one, each case in
// a fresh qb_files_probe with HOME pointing at a private temporary folder.

#include "Probe.h"
#include "TempFolder.h"
#include "TestEnvironment.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>

using namespace quillarbet::test;

namespace
{
// Relative path to content; a folder is a path ending in "/".
using Tree = std::map<juce::String, juce::String>;

// Builds the tree under root, where an empty tree still makes root itself. A failed ASSERT leaves
// only this helper: the calling test is marked as failed but runs on.
void makeTree (const juce::File& root, const Tree& tree)
{
    ASSERT_TRUE (root.createDirectory());

    for (const auto& [path, content] : tree)
    {
        const auto target = root.getChildFile (path);

        if (path.endsWithChar ('/'))
        {
            ASSERT_TRUE (target.createDirectory()) << path;
        }
        else
        {
            // The parent is made first, so a file entry works even when the tree doesn't list its
            // folder.
            ASSERT_TRUE (target.getParentDirectory().createDirectory() && target.replaceWithText (content)) << path;
        }
    }
}

// Gives nullopt when root is absent or is a file, which differs from the empty Tree of an existing
// empty folder. The tests use this to tell "not created" from "created but empty".
std::optional<Tree> readTree (const juce::File& root)
{
    if (!root.isDirectory())
        return std::nullopt;

    Tree tree;

    // The search is recursive and doesn't leave hidden files out, so ".hidden" takes part in the
    // comparisons.
    for (const auto& f : root.findChildFiles (juce::File::findFilesAndDirectories, true))
    {
        const auto path = f.getRelativePathFrom (root);
        // The added "/" matches the notation of makeTree and keeps a folder "sub" from comparing
        // equal to a file "sub".
        tree[f.isDirectory() ? path + "/" : path] = f.isDirectory() ? juce::String() : f.loadFileAsString();
    }

    return tree;
}

// Covers a hidden file, an empty folder and two levels of nesting. Parents such as "sub/" need
// their own entries because readTree reports every folder; without them an exact copy would
// compare unequal.
const Tree formerTree{
    {"plugins.xml", "<KNOWNPLUGINS/>"},
    {"recent.txt", "vst3|/a\r\nvst3|/b"},
    {".hidden", "h"},
    {"empty/", ""},
    {"sub/", ""},
    {"sub/names.json", "{}"},
    {"sub/deeper/", ""},
    {"sub/deeper/c.txt", "c"},
};

class AppData : public testing::Test
{
  protected:
    void SetUp() override { environment.set ("HOME", temp.folder.getFullPathName()); }

    // Must stay the first member: the paths below are initialised from it, in order of
    // declaration.
    TempFolder temp;
    ScopedEnvironment environment;
    juce::File config = temp.folder.getChildFile (".config");
    juce::File former = config.getChildFile ("Brimstave");
    juce::File current = config.getChildFile ("Quillarbet");
};
} // namespace

// Each row states both folders before the probe runs and the current one afterwards. In "both",
// the current folder must keep just x.txt, so nothing is merged into it.
TEST_F (AppData, FirstCallCarriesTheFormerFolderOverOnlyWhenTheCurrentIsAbsent)
{
    struct Case
    {
        const char* name;
        // nullopt stands for no folder, both as a starting state and as an expected result.
        std::optional<Tree> formerBefore, currentBefore, currentAfter;
        bool formerIsFile = false;
    };

    const Case cases[] = {
        {"former only", formerTree, std::nullopt, formerTree},
        {"both", formerTree, Tree{{"x.txt", "x"}}, Tree{{"x.txt", "x"}}},
        {"current only", std::nullopt, Tree{{"x.txt", "x"}}, Tree{{"x.txt", "x"}}},
        {"neither: nothing made", std::nullopt, std::nullopt, std::nullopt},
        {"former is a file", std::nullopt, std::nullopt, std::nullopt, true},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Wiping .config keeps one case's folders from deciding the next case.
        config.deleteRecursively();
        ASSERT_TRUE (config.createDirectory());

        if (c.formerBefore)
            makeTree (former, *c.formerBefore);

        if (c.currentBefore)
            makeTree (current, *c.currentBefore);

        if (c.formerIsFile)
        {
            ASSERT_TRUE (former.replaceWithText ("not a folder"));
        }

        // A new process for each case is essential, since the carry-over is checked once per
        // process.
        const auto result = runProbe ({"appdata"});
        ASSERT_TRUE (result.completed());

        // The paths are expected in every case, even in "neither", where the folder they name must
        // not have been created.
        EXPECT_EQ (result.value ("appdata"), current.getFullPathName());
        EXPECT_EQ (result.value ("recent"), current.getChildFile ("recent.txt").getFullPathName());
        EXPECT_EQ (result.value ("names"), current.getChildFile ("names.json").getFullPathName());
        EXPECT_EQ (result.value ("found"), current.getChildFile ("found.json").getFullPathName());

        EXPECT_EQ (readTree (current), c.currentAfter);
        // When the former path is a file, readTree gives nullopt, which equals that case's unset
        // formerBefore.
        EXPECT_EQ (readTree (former), c.formerBefore) << "the former folder stays as it was";
    }
}

// Both calls have to run in one probe: a second process would do its own check and copy again.
TEST_F (AppData, CarryOverIsCheckedOncePerProcess)
{
    makeTree (former, formerTree);

    // After the first call's copy is removed, a second call copies nothing.
    const auto result = runProbe ({"appdata", "delete=" + current.getFullPathName(), "appdata"});
    ASSERT_TRUE (result.completed());

    EXPECT_FALSE (current.exists());
    EXPECT_EQ (readTree (former), formerTree);
}

TEST_F (AppData, FailedCopyStopsCopyingAndIsNotRetried)
{
    makeTree (former, formerTree);
    // A link to nothing is listed as a file but cannot be copied.
    ASSERT_TRUE (juce::File::createSymbolicLink (former.getChildFile ("broken"),
                                                 temp.folder.getChildFile ("nowhere").getFullPathName(), false));

    // The first run leaves a partial current folder behind. The second is a new process with its
    // own check, and it must take that folder as present rather than complete the copy.
    for (int run = 0; run < 2; ++run)
    {
        SCOPED_TRACE (run);
        ASSERT_TRUE (runProbe ({"appdata"}).completed()) << "a failed copy never ends the process";

        // Files come before sub-folders, so no sub-folder was reached.
        EXPECT_TRUE (current.isDirectory());
        EXPECT_FALSE (current.getChildFile ("sub").exists());
        EXPECT_FALSE (current.getChildFile ("empty").exists());
        EXPECT_FALSE (current.getChildFile ("broken").exists());
    }

    // The listing also holds the broken link, which formerTree lacks, so it is taken out before
    // comparing.
    auto formerAfter = readTree (former);
    ASSERT_TRUE (formerAfter.has_value());
    formerAfter->erase ("broken");
    EXPECT_EQ (formerAfter, formerTree);
}

TEST_F (AppData, AnEmptyHomeGivesNoFolderAtTheTopOfTheFileSystem)
{
    // JUCE would read "~/.config" as "/.config".
    environment.set ("HOME", "");
    // Otherwise a value from the surrounding environment could supply the folder and the empty
    // HOME would go untested.
    environment.unset ("XDG_CONFIG_HOME");

    const auto result = runProbe ({"appdata"});
    ASSERT_TRUE (result.completed());
    EXPECT_EQ (result.value ("appdata"), "");
    EXPECT_EQ (result.value ("names"), "");
}

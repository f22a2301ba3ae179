/*
 * Checks replaceFileWithText on real files in a temporary folder: what the target holds
 * afterwards, that missing folders are made, and that a refused write leaves the folder as it was.
 */
#include "TempFolder.h"

#include "core/ReplaceFile.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace quillarbet;

namespace
{
// Sorted, because a directory is iterated in no fixed order. Folders are listed as well, so
// anything left beside the target shows up as an extra name.
juce::StringArray namesIn (const juce::File& folder)
{
    juce::StringArray names;

    for (const auto& entry :
         juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories)) // hidden ones too
        names.add (entry.getFile().getFileName());

    names.sort (false);
    return names;
}
} // namespace

TEST (ReplaceFile, NewContentArrivesAsANewFileRenamedOverTheOld)
{
    test::TempFolder temp;
    const auto target = temp.folder.getChildFile ("names.json");
    ASSERT_TRUE (target.replaceWithText ("old"));

    // A second name for the old file keeps the old content: the file was replaced, not
    // rewritten in place, so a reader never meets half of the new text.
    const auto keep = temp.folder.getChildFile ("keep");
    std::filesystem::create_hard_link (target.getFullPathName().toStdString(), keep.getFullPathName().toStdString());

    // The literal is split after \x9f because a hex escape takes in every hex digit that follows
    // it, and the next letter, e, is one.
    const auto text = juce::String::fromUTF8 ("{\"names\":{\"bb\":[\"Gr\xc3\xbc\xc3\x9f"
                                              "e\",\"\xe2\x99\xaa\"]}}");
    ASSERT_TRUE (replaceFileWithText (target, text));

    juce::MemoryBlock bytes;
    ASSERT_TRUE (target.loadFileAsData (bytes));
    EXPECT_EQ (bytes.toString(), text);
    EXPECT_NE (static_cast<const char*> (bytes.getData())[0], '\xef') << "no byte-order mark";
    EXPECT_EQ (keep.loadFileAsString(), "old");
    EXPECT_EQ (namesIn (temp.folder), juce::StringArray ({"keep", "names.json"})) << "no temporary file left";
}

TEST (ReplaceFile, MakesTheMissingFolder)
{
    test::TempFolder temp;
    const auto target = temp.folder.getChildFile ("a/b/names.json");

    ASSERT_TRUE (replaceFileWithText (target, "{}"));
    EXPECT_EQ (target.loadFileAsString(), "{}");
}

TEST (ReplaceFile, AFailureLeavesNothingBehind)
{
    test::TempFolder temp;
    const auto inTheWay = temp.folder.getChildFile ("names.json");
    // create() makes the parent folder too, so names.json is itself a folder with a file in it,
    // which a text file cannot simply replace.
    ASSERT_TRUE (inTheWay.getChildFile ("inside").create());

    EXPECT_FALSE (replaceFileWithText (inTheWay, "{}"));
    EXPECT_TRUE (inTheWay.getChildFile ("inside").existsAsFile());
    EXPECT_EQ (namesIn (temp.folder), juce::StringArray ({"names.json"}));

    // Here "inside" is a regular file, so the folder x.json would need cannot be made. The default
    // File below has no path at all.
    const auto underAFile = temp.folder.getChildFile ("names.json/inside/x.json");
    EXPECT_FALSE (replaceFileWithText (underAFile, "{}"));
    EXPECT_FALSE (replaceFileWithText (juce::File(), "{}"));
}

// Plug-in ids, the recent list and its recent.txt, the known plug-in list and its
// plugins.xml: the rules, the bytes on disk, and damaged, empty and oversized files.
#include "SlotRig.h"

#include "slot/PluginId.h"
#include "slot/PluginListFile.h"
#include "slot/RecentList.h"

#include "core/BoundedInput.h"

namespace
{
const juce::File fixtures{QB_SLOT_FIXTURES};

// Fills in just the two fields that a plug-in id is expected to be made from and leaves the others
// at their defaults.
juce::PluginDescription described (const juce::String& format, const juce::String& fileOrIdentifier)
{
    juce::PluginDescription d;
    d.pluginFormatName = format;
    d.fileOrIdentifier = fileOrIdentifier;
    return d;
}

// Reads the raw bytes, with no conversion of line ends or encoding, so comparisons see exactly
// what is on disk. A file that can't be opened gives an empty block, the same as an empty file.
juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}

// Takes the text up to its terminating null and leaves the null out, so the block can be compared
// with a file's contents.
juce::MemoryBlock bytesOf (const char* text)
{
    return {text, std::strlen (text)};
}

/** Each test starts with no application-data folder: the processor finds no lists. */
class SlotLists : public testing::Test
{
  protected:
    // A folder that is already gone counts as deleted, so the assertion fails only if old lists
    // could not be removed.
    void SetUp() override { ASSERT_TRUE (quillarbet::getAppDataFolder().deleteRecursively()); }
    void TearDown() override { quillarbet::getAppDataFolder().deleteRecursively(); }

    // These are paths only; nothing is created by naming them. After SetUp their folder is missing
    // too, so a test that writes to them directly must create it first.
    const juce::File recentFile = quillarbet::getRecentListFile();
    const juce::File listFile = quillarbet::getPluginListFile();
};

// One more than the list limit would do, but these seven also repeat: the fifth is the first
// again, which leaves six different ids. They test both the reading of a list as it stands and its
// later trimming.
const juce::StringArray sevenIds{"vst3|/usr/lib/vst3/ZamTube.vst3",      "vst3|/usr/lib/vst3/ZamCompX2.vst3",
                                 "vst3|/home/player/.vst3/Big Amp.vst3", "au|AudioUnit:aufx,Ampl,Make",
                                 "vst3|/usr/lib/vst3/ZamTube.vst3",      "vst3|/usr/local/lib/vst3/Cab.vst3",
                                 "vst3|/usr/lib/vst3/ZamVerb.vst3"};
} // namespace

TEST (PluginId, IsThePrefixOfTheFormatAndThePathUnchanged)
{
    EXPECT_EQ (quillarbet::makePluginId (described ("VST3", "C:\\Amps\\Big Amp.vst3")), "vst3|C:\\Amps\\Big Amp.vst3");
    EXPECT_EQ (quillarbet::makePluginId (described ("AudioUnit", "AudioUnit:aufx,Ampl,Make")),
               "au|AudioUnit:aufx,Ampl,Make");
    EXPECT_EQ (quillarbet::makePluginId (described ("audiounit", "x")), "vst3|x"); // exactly "AudioUnit" only
    EXPECT_EQ (quillarbet::makePluginId (described ("LV2", "/usr/lib/lv2/a.lv2")), "vst3|/usr/lib/lv2/a.lv2");

    // Ids are split at the first bar, so a path may contain bars of its own. The prefix must match
    // in case, and an id with a prefix and nothing after it is still read, with an empty target.
    const struct
    {
        const char* id;
        bool read, audioUnit;
        const char* target;
    } reads[]{
        {"vst3|/usr/lib/vst3/A|B.vst3", true, false, "/usr/lib/vst3/A|B.vst3"},
        {"au|AudioUnit:aufx,Ampl,Make", true, true, "AudioUnit:aufx,Ampl,Make"},
        {"vst3|", true, false, ""},
        {"VST3|/usr/lib/vst3/A.vst3", false, false, ""},
        {"lv2|/usr/lib/lv2/a.lv2", false, false, ""},
        {"/usr/lib/vst3/A.vst3", false, false, ""},
    };

    for (const auto& r : reads)
    {
        // The result is empty for an id that can't be read, which is why the fields are looked at
        // only after the check below.
        const auto target = quillarbet::readPluginId (r.id);
        ASSERT_EQ (target.has_value(), r.read) << r.id;

        if (target)
        {
            EXPECT_EQ (target->audioUnit, r.audioUnit) << r.id;
            EXPECT_EQ (target->fileOrIdentifier, r.target) << r.id;
        }
    }
}

TEST (RecentList, KeepsTheFiveMostRecentWithoutDuplicates)
{
    juce::StringArray list;

    // The sixth id pushes A, the oldest, off the end.
    for (const auto* id : {"A", "B", "C", "D", "E", "F"})
        quillarbet::makeMostRecent (list, id);

    EXPECT_EQ (list, juce::StringArray ("F", "E", "D", "C", "B"));

    // C moves from fourth place to the front; the list stays at five and nothing falls off.
    quillarbet::makeMostRecent (list, "C");
    EXPECT_EQ (list, juce::StringArray ("C", "F", "E", "D", "B"));

    // Ids differ by case; a list read from a file may hold more and repeat itself.
    list = sevenIds;
    // The prefix in capitals makes this a new id, so the lower-case one stays. The new id and the
    // first four of the seven make up the five.
    quillarbet::makeMostRecent (list, "VST3|/usr/lib/vst3/ZamTube.vst3");
    EXPECT_EQ (list, juce::StringArray ("VST3|/usr/lib/vst3/ZamTube.vst3", "vst3|/usr/lib/vst3/ZamTube.vst3",
                                        "vst3|/usr/lib/vst3/ZamCompX2.vst3", "vst3|/home/player/.vst3/Big Amp.vst3",
                                        "au|AudioUnit:aufx,Ampl,Make"));

    list = sevenIds;
    quillarbet::makeMostRecent (list, "vst3|/usr/lib/vst3/ZamTube.vst3");
    EXPECT_EQ (list.size(), 5);
    // Every earlier copy has to go, not just the first. If only that one were removed, the copy
    // from the fifth place would end up at index 4; the search starts at 1 to skip the new front
    // entry.
    EXPECT_EQ (list.indexOf ("vst3|/usr/lib/vst3/ZamTube.vst3", false, 1), -1);
}

TEST_F (SlotLists, RecentTxtHoldsTheIdsJoinedByCrLfWithNothingElse)
{
    const auto nonAscii = juce::String::fromUTF8 ("vst3|/usr/lib/vst3/Z\xc3\xa4m Tube.vst3");
    // The application-data folder does not exist at this point, so writeRecentList has to create
    // it.
    ASSERT_TRUE (quillarbet::writeRecentList (recentFile, {nonAscii, "au|AudioUnit:x"}));
    // The comparison of bytes rules out a byte order mark at the start and a line end after the
    // last id, and requires the umlaut to be stored as UTF-8.
    EXPECT_EQ (bytesOf (recentFile), bytesOf ("vst3|/usr/lib/vst3/Z\xc3\xa4m Tube.vst3\r\nau|AudioUnit:x"));

    // A file that cannot be replaced stays as it was, with nothing left beside it.
    const auto blocked = recentFile.getSiblingFile ("blocked");
    // A folder under the target's name can't be replaced by a file, which makes the write fail in
    // a repeatable way.
    ASSERT_TRUE (blocked.createDirectory());
    EXPECT_FALSE (quillarbet::writeRecentList (blocked, {"vst3|/a"}));
    EXPECT_TRUE (blocked.isDirectory());
    // The two are recent.txt and the blocked folder; a temporary file left behind would make
    // three.
    EXPECT_EQ (recentFile.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 2);
}

TEST_F (SlotLists, RecentTxtIsReadAsItsNonBlankLinesInAnyLineEnds)
{
    for (const auto* name : {"recent-seven.txt", "recent-seven-lf.txt", "recent-seven-cr.txt"})
        EXPECT_EQ (quillarbet::readRecentList (fixtures.getChildFile (name)), sevenIds) << name;

    const auto scratch = recentFile.getSiblingFile ("scratch.txt");
    // SetUp has removed the folder, and the rows below are written straight into it.
    ASSERT_TRUE (scratch.getParentDirectory().createDirectory());

    // Blank lines are dropped, including those with just spaces or tabs, but an id is not trimmed,
    // so " vst3|/a " and "vst3|/a" count as two. The last row is one byte over the limit, the
    // smallest size that must be refused.
    const struct
    {
        const char* what;
        juce::MemoryBlock bytes;
        juce::StringArray ids;
    } cases[]{
        {"empty", {}, {}},
        {"only blank lines", bytesOf ("\r\n \r\n\t\n"), {}},
        {"kept as written, blanks around an id too", bytesOf (" vst3|/a \nvst3|/a"), {" vst3|/a ", "vst3|/a"}},
        {"larger than 64 KiB", juce::MemoryBlock (quillarbet::maxRecentFileBytes + 1, true), {}},
    };

    for (const auto& c : cases)
    {
        ASSERT_TRUE (scratch.replaceWithData (c.bytes.getData(), c.bytes.getSize()));
        EXPECT_EQ (quillarbet::readRecentList (scratch), c.ids) << c.what;
    }

    EXPECT_TRUE (quillarbet::readRecentList (recentFile.getSiblingFile ("missing.txt")).isEmpty());
}

TEST_F (SlotLists, TheProcessorKeepsTheRecentListOfItsLoads)
{
    // Six bundles for a list of five, so the first one loaded, index 0, has dropped out by the
    // end.
    const juce::File loaded[]{bundles::amp,      bundles::mono,    bundles::synth,
                              bundles::recorder, bundles::zamTube, bundles::zamCompX2};
    auto processor = makeStandaloneProcessor();
    EXPECT_TRUE (processor->recentPluginIds.isEmpty());

    const auto id = [&loaded] (int i) { return "vst3|" + loaded[i].getFullPathName(); };

    for (const auto& bundle : loaded)
        ASSERT_EQ (processor->loadSlotPlugin (describe (bundle)), "");

    EXPECT_EQ (processor->recentPluginIds, juce::StringArray (id (5), id (4), id (3), id (2), id (1)));

    // Loading number 3 again takes it from third place to the front and shifts 5 and 4 back by
    // one.
    ASSERT_EQ (processor->loadSlotPlugin (describe (loaded[3])), "");
    const juce::StringArray expected (id (3), id (5), id (4), id (2), id (1));
    EXPECT_EQ (processor->recentPluginIds, expected);
    // The file is already up to date after the load; no separate call saves it.
    EXPECT_EQ (recentFile.loadFileAsString(), expected.joinIntoString ("\r\n"));

    // Emptying the slot leaves the list alone.
    processor->unloadSlotPlugin();
    EXPECT_EQ (processor->recentPluginIds, expected);

    // The next program finds it.
    EXPECT_EQ (makeStandaloneProcessor()->recentPluginIds, expected);
}

TEST_F (SlotLists, AFileOfSevenIdsLoadsWholeAndTheNextLoadCutsItToFive)
{
    ASSERT_TRUE (recentFile.getParentDirectory().createDirectory());
    // The file has to be in place before the processor is made, because the list is expected to be
    // filled as soon as it exists.
    ASSERT_TRUE (fixtures.getChildFile ("recent-seven.txt").copyFileTo (recentFile));
    auto processor = makeStandaloneProcessor();
    // Reading neither trims the list to five nor removes the repeated id; that happens at the next
    // load.
    EXPECT_EQ (processor->recentPluginIds, sevenIds);

    ASSERT_EQ (processor->loadSlotPlugin (describe (bundles::amp)), "");
    EXPECT_EQ (processor->recentPluginIds.size(), 5);
    EXPECT_EQ (processor->recentPluginIds[0], "vst3|" + bundles::amp.getFullPathName());
}

TEST_F (SlotLists, ThePlugInListSurvivesItsFile)
{
    auto processor = makeStandaloneProcessor();
    const juce::PluginDescription types[]{describe (bundles::amp), describe (bundles::zamTube)};

    for (const auto& type : types)
        processor->knownPlugins.addType (type);

    processor->knownPlugins.addToBlacklist ("/usr/lib/vst3/Broken.vst3");
    // The types and the blacklist are added to the list directly, so it is saved by an explicit
    // call before the file is looked at.
    processor->savePluginList();

    const auto text = listFile.loadFileAsString();
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<KNOWNPLUGINS>\r\n")) << text;
    // With each CR LF pair taken out, a remaining line feed would be a bare one, so mixed line
    // ends are caught.
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n'));

    const auto next = makeStandaloneProcessor();
    ASSERT_EQ (next->knownPlugins.getNumTypes(), 2);

    for (const auto& type : types)
    {
        const auto found = next->knownPlugins.getTypeForFile (type.fileOrIdentifier);
        // getTypeForFile gives null for a file it doesn't know, and the pointer is used right
        // below.
        ASSERT_NE (found, nullptr) << type.name;
        EXPECT_TRUE (found->isDuplicateOf (type));
        // isDuplicateOf compares the file and the ids but not the name, so the name needs its own
        // check.
        EXPECT_EQ (found->name, type.name);
    }

    EXPECT_EQ (next->knownPlugins.getBlacklistedFiles(), juce::StringArray ("/usr/lib/vst3/Broken.vst3"));
}

TEST_F (SlotLists, DamagedEmptyAndOversizedListsAreReadAsNoList)
{
    // Well-formed XML whose only trouble is its depth: a parser that calls itself for each level
    // would need 100,000 nested calls and could run out of stack.
    const auto deep = "<KNOWNPLUGINS>" + juce::String::repeatedString ("<a>", 100000) +
                      juce::String::repeatedString ("</a>", 100000) + "</KNOWNPLUGINS>";
    juce::MemoryOutputStream large;
    large << "<KNOWNPLUGINS>";

    // Adds whole elements until the size passes the limit. With the closing tag the text is valid
    // XML, so its size is the one reason to refuse it.
    while (large.getDataSize() <= quillarbet::listInputLimits.maxBytes)
        large << "<PLUGIN name=\"Amp\" format=\"VST3\" file=\"/usr/lib/vst3/Amp.vst3\" uid=\"1\" uniqueId=\"1\"/>\r\n";

    large << "</KNOWNPLUGINS>";

    const struct
    {
        const char* what;
        juce::MemoryBlock bytes;
    } cases[]{
        {"empty", bytesOf (fixtures.getChildFile ("plugins-empty.xml"))},
        {"cut short", bytesOf (fixtures.getChildFile ("plugins-truncated.xml"))},
        {"another root", bytesOf (fixtures.getChildFile ("plugins-wrong-root.xml"))},
        {"with entities", bytesOf (fixtures.getChildFile ("plugins-doctype.xml"))},
        {"binary", bytesOf (fixtures.getChildFile ("plugins-binary.xml"))},
        {"nested 100,000 deep", bytesOf (deep.toRawUTF8())},
        {"over 8 MB", large.getMemoryBlock()},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (listFile.getParentDirectory().createDirectory());
        ASSERT_TRUE (listFile.replaceWithData (c.bytes.getData(), c.bytes.getSize()));
        ASSERT_TRUE (fixtures.getChildFile ("recent-seven.txt").copyFileTo (recentFile));

        // Each row gets a new processor, since the lists are read when one is made and not again
        // when a file changes.
        const auto processor = makeStandaloneProcessor();
        EXPECT_EQ (processor->knownPlugins.getNumTypes(), 0);
        EXPECT_TRUE (processor->knownPlugins.getBlacklistedFiles().isEmpty());
        EXPECT_EQ (processor->recentPluginIds, sevenIds); // the other list is read all the same

        // Nor does such a file change a list that holds types already.
        juce::KnownPluginList list;
        list.addType (describe (bundles::amp));
        // Unlike the processor's list, this one starts with a type in it, so a reader that cleared
        // the list before it checked the file would be noticed.
        quillarbet::readPluginList (list, listFile);
        EXPECT_EQ (list.getNumTypes(), 1);
    }
}

// The plug-in finder over the VST3 folders: fixture bundles in the private home's ~/.vst3
// and Debian's zam-plugins in /usr/lib/vst3, read from their descriptions only.
#include "FinderRig.h"

#include "slot/FoundPluginsFile.h"
#include "slot/PluginFinder.h"
#include "slot/Vst3Bundles.h"

#include <map>

using namespace quillarbet;

namespace
{
using Entries = std::map<juce::String, FoundPlugin>; // by id

// Picks the entries whose id starts with the prefix and keys them by id. The map sorts by id and
// holds an id once, so the list's own order is lost here; checks of order have to index
// foundPlugins itself.
Entries byId (const std::vector<FoundPlugin>& list, const juce::String& idPrefix)
{
    Entries entries;

    for (const auto& entry : list)
        if (entry.id.startsWith (idPrefix))
            entries[entry.id] = entry;

    return entries;
}

// Builds the id the finder is expected to give a bundle: the VST3 prefix and the full path. Called
// on a folder and followed by "/", it makes a prefix for byId that matches what lies inside that
// folder but not a neighbour whose name merely begins the same way.
juce::String idOf (const juce::File& bundle)
{
    return "vst3|" + bundle.getFullPathName();
}

/** The last log line the finder wrote since `mark`, without its time. */
juce::String lastFinderLine (juce::int64 mark)
{
    // The mark is the log's size in bytes before the run, so lines written earlier are not
    // considered.
    const auto lines = linesSince (slotTestLogFile(), mark);
    // The time is cut off at the first double space; a line without one gives an empty string, as
    // does a log with no new lines.
    return lines.isEmpty() ? juce::String() : lines[lines.size() - 1].fromFirstOccurrenceOf ("  ", false, false);
}
} // namespace

TEST (PluginFinder, ListsTheEffectsOfTheVst3FoldersFromTheirDescriptions)
{
    const HomeVst3Folder vst3;
    const auto& home = vst3.folder;
    const auto load = [] (const char* fixture) { return moduleInfoFixture (fixture).loadFileAsString(); };

    // Building the table also creates the bundles on disk, so it must come before the finder runs.
    // The Quillarbet Copy bundle has no description, so its file name is enough to leave it out.
    // Fruit is dropped and Fruit Inc kept: a longer maker name that only starts with an excluded
    // one does not count as that maker.
    const struct
    {
        juce::File bundle;
        const char* name; // nullptr: left out
        const char* maker;
        // Room is expected to be flagged with amp in its name, Verb although neither its file name
        // nor its plug-in name says amp.
        bool amp;
    } cases[]{
        {makeBundle (home, "Crunch", load ("effect.json")), "Crunch Box", "Fixture Audio", false},
        {makeBundle (home, "Keys", load ("instrument.json")), nullptr, "", false},
        {makeBundle (home, "Pair", load ("instrument-and-effect.json")), "Pair Keys", "Fixture Audio", false},
        {makeBundle (home, "Commented", load ("commented.json")), "Comma, } and // Kept", "Block // Not A Comment",
         false},
        {makeBundle (home, "Broken", load ("broken.json")), "Broken", "", false},
        {makeBundle (home, "No Description"), "No Description", "", false},
        {makeBundle (home.getChildFile ("Vendor/Amps"), "Room", describeClass ("Amp Room", "Fixture Audio")),
         "Amp Room", "Fixture Audio", true},
        {makeBundle (home, "Verb", describeClass ("Reverb", "Neural DSP")), "Reverb", "Neural DSP", true},
        {makeBundle (home, "Fruit", describeClass ("Orchard", "Apple")), nullptr, "", false},
        {makeBundle (home, "Fruit Inc", describeClass ("Orchard Inc", "Apple Inc.")), "Orchard Inc", "Apple Inc.",
         false},
        {makeBundle (home, "Echo", describeClass ("Tape Echo", "HARROWGLEAM Labs")), nullptr, "", false},
        {makeBundle (home, "Quillarbet Copy"), nullptr, "", false},
        {makeBundle (home, "Old", describeClass ("brimstave pedal", "Fixture Audio")), nullptr, "", false},
        {home.getChildFile ("Solo.vst3"), "Solo", "", false},
    };

    // The Solo row above only names a path; the file is written here, and must be there before the
    // search. It is a plain file, not a folder, and has to be listed like a bundle.
    ASSERT_TRUE (home.getChildFile ("Solo.vst3").replaceWithText ("a single-file plug-in"));

    const auto processor = makeStandaloneProcessor();
    const auto mark = slotTestLogFile().getSize();
    processor->findMyPlugins();

    Entries expected;

    // Nine of the fourteen rows have a name and are expected. The others need no check of their
    // own, because an entry for one of them would make the sizes below differ.
    for (const auto& c : cases)
        if (c.name != nullptr)
            expected[idOf (c.bundle)] = {idOf (c.bundle), c.name, c.maker, "VST3", c.amp};

    const auto listed = byId (processor->foundPlugins, idOf (home) + "/");
    // Equal sizes together with the lookup of each expected id below mean that nothing extra was
    // listed.
    ASSERT_EQ (listed.size(), expected.size());

    for (const auto& [id, entry] : expected)
    {
        SCOPED_TRACE (id);
        // This has to stop the test on failure, since at() throws for an id that is not in the
        // map.
        ASSERT_EQ (listed.count (id), 1u);
        const auto& found = listed.at (id);
        EXPECT_EQ (found.name, entry.name);
        EXPECT_EQ (found.maker, entry.maker);
        EXPECT_EQ (found.format, "VST3");
        EXPECT_EQ (found.amp, entry.amp);
    }

    // Debian's zam-plugins carry no description: each is listed by its file name, with
    // no maker, after everything of ~/.vst3 (the first search folder).
    const auto zam = byId (processor->foundPlugins, "vst3|/usr/lib/vst3/Zam");
    ASSERT_FALSE (zam.empty());
    ASSERT_EQ (zam.count (idOf (bundles::zamTube)), 1u);

    for (const auto& [id, entry] : zam)
    {
        // The path is what follows the first bar of the id, so "vst3|/usr/lib/vst3/ZamTube.vst3"
        // must be listed as "ZamTube".
        EXPECT_EQ (entry.name, juce::File (id.fromFirstOccurrenceOf ("|", false, false)).getFileNameWithoutExtension());
        EXPECT_EQ (entry.maker, "");
        EXPECT_FALSE (entry.amp) << id;
    }

    // The nine entries of the home folder take indices 0 to 8, so index 9 must be the first from
    // the system's folders. It exists because zam was found not to be empty.
    EXPECT_TRUE (processor->foundPlugins[expected.size()].id.startsWith ("vst3|/usr/")) << "search-path order";

    const auto amps = std::count_if (processor->foundPlugins.begin(), processor->foundPlugins.end(),
                                     [] (const auto& e) { return e.amp; });
    // The count runs over the whole list, not just the fixtures: Room and Verb are the two, and a
    // system plug-in flagged as an amp would break it.
    EXPECT_EQ (amps, 2);
    EXPECT_EQ (lastFinderLine (mark),
               "plugins listed: " + juce::String ((int)processor->foundPlugins.size()) + " effects, 2 look like amps");

    // found.json holds the same list, in the same order.
    const auto saved = readFoundPlugins (getFoundPluginsFile());
    // The loop below indexes both lists with one counter, so unequal sizes must end the test here.
    ASSERT_EQ (saved.size(), processor->foundPlugins.size());

    for (size_t i = 0; i < saved.size(); ++i)
    {
        const auto& a = saved[i];
        const auto& b = processor->foundPlugins[i];
        EXPECT_TRUE (a.id == b.id && a.name == b.name && a.maker == b.maker && a.format == b.format && a.amp == b.amp)
            << a.id;
    }

    // A later run replaces the list: with ~/.vst3 emptied, only the system's folders remain.
    const auto firstRun = processor->foundPlugins.size();
    home.deleteRecursively();
    processor->findMyPlugins();
    // Exactly the nine home entries must go, which shows that the second run neither adds to the
    // old list nor loses system entries.
    EXPECT_EQ (processor->foundPlugins.size(), firstRun - expected.size());
    EXPECT_TRUE (byId (processor->foundPlugins, idOf (home) + "/").empty());
}

// Seven bundles fall under three keys: "bigamp" for Big Amp, BIG-AMP and Other, "bigamp2" for the
// next two, and the empty key for the last two. Which one of a key wins depends on the order in
// which the folder is walked, so the winners are worked out from the walk instead of being written
// down here.
TEST (PluginFinder, NamesThatShareAKeyGiveOneEntryTheFirstFound)
{
    const HomeVst3Folder vst3;
    makeBundle (vst3.folder, "Big Amp");
    makeBundle (vst3.folder.getChildFile ("More"), "BIG-AMP");
    makeBundle (vst3.folder, "Other", describeClass ("big amp", "Fixture Audio"));
    makeBundle (vst3.folder, "Big Amp 2");
    makeBundle (vst3.folder, "BIG AMP2");
    makeBundle (vst3.folder, "!!!");
    makeBundle (vst3.folder, "???"); // no letters or digits: the empty key, like "!!!"

    // The key drops spaces and punctuation and lowers the case but keeps digits, which is what
    // holds Big Amp 2 apart from Big Amp.
    EXPECT_EQ (makeNameKey ("Big-Amp 2"), "bigamp2");
    EXPECT_EQ (makeNameKey ("BIG AMP2"), "bigamp2");
    EXPECT_EQ (makeNameKey ("!!!"), "");

    juce::Array<juce::File> order;
    // Walks the same unchanged tree that the finder is about to search, so the order found here
    // can stand for the finder's own.
    findVst3Bundles (vst3.folder, order, 0);
    const auto processor = makeStandaloneProcessor();
    processor->findMyPlugins();
    const auto listed = byId (processor->foundPlugins, idOf (vst3.folder) + "/");

    // For each key, the bundle that the walk meets first.
    std::map<juce::String, juce::String> firstOfKey;

    for (const auto& bundle : order)
    {
        // Other.vst3 carries a description, and its key comes from the name given there, not from
        // the file name.
        const auto name = bundle.getFileName() == "Other.vst3" ? "big amp" : bundle.getFileNameWithoutExtension();
        // emplace leaves an existing key alone, so the bundle met first stays; assigning with []
        // would keep the last one.
        firstOfKey.emplace (makeNameKey (name), idOf (bundle));
    }

    ASSERT_EQ (firstOfKey.size(), 3u);
    ASSERT_EQ (listed.size(), 3u);

    for (const auto& [key, id] : firstOfKey)
        EXPECT_EQ (listed.count (id), 1u) << key;
}

TEST (PluginFinder, TheWalkGoesThreeFolderLevelsDownAndNeverIntoABundle)
{
    const auto root = juce::File ("~/walk");
    // Levels are counted from the root at 0: c is level 3 and still searched, d is level 4 and is
    // not.
    makeBundle (root.getChildFile ("a/b/c"), "Three Down");
    makeBundle (root.getChildFile ("a/b/c/d"), "Four Down");
    const auto outer = makeBundle (root, "Outer");
    // A bundle is itself a folder, so a walk that simply went down everywhere would find this one
    // inside Outer.
    makeBundle (outer.getChildFile ("Contents/Resources"), "Inner");
    makeBundle (root.getChildFile (".hidden"), "In Hidden");
    makeBundle (root, ".Hidden Bundle");
    ASSERT_TRUE (root.getChildFile ("Solo.vst3").replaceWithText ("a single-file plug-in"));
    ASSERT_TRUE (root.getChildFile ("Notes.txt").replaceWithText ("not a plug-in"));

    juce::Array<juce::File> found;
    findVst3Bundles (root, found, 0);
    juce::StringArray names;

    for (const auto& file : found)
        names.add (file.getRelativePathFrom (root));

    // The walk's order is not checked here, so the names are sorted first. The sort minds case,
    // which puts capitals before lower case and "a/b/c/Three Down.vst3" last.
    names.sort (false);
    EXPECT_EQ (names, juce::StringArray ({"Outer.vst3", "Solo.vst3", "a/b/c/Three Down.vst3"}));

    // A folder that does not exist yields nothing.
    found.clear();
    findVst3Bundles (root.getChildFile ("missing"), found, 0);
    EXPECT_TRUE (found.isEmpty());

    root.deleteRecursively();
}

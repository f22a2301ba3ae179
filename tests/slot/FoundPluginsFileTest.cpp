// found.json: the finder's list as it is written, and as the standalone program reads it
// back at start.
#include "SlotRig.h"

#include "slot/FoundPluginsFile.h"

using namespace quillarbet;

namespace
{
const juce::File fixtures = juce::File (QB_SLOT_FIXTURES).getChildFile ("found");

juce::String rowsOf (const std::vector<FoundPlugin>& list)
{
    juce::StringArray rows;

    for (const auto& e : list)
        rows.add (e.id + " / " + e.name + " / " + e.maker + " / " + e.format + (e.amp ? " / amp" : ""));

    return rows.joinIntoString ("\n");
}

/** found.json of the private home holding the fixture's text, for the next processor. */
struct FoundFile
{
    explicit FoundFile (const juce::String& fixture)
    {
        file.getParentDirectory().createDirectory();
        fixtures.getChildFile (fixture).copyFileTo (file);
    }

    ~FoundFile() { file.deleteFile(); }

    const juce::File file = getFoundPluginsFile();
};
} // namespace

TEST (FoundPluginsFile, IsAJsonArrayOfTheFourTextsInOrderWithCrLfLineEnds)
{
    const auto file = juce::File ("~/found/found.json");
    const std::vector<FoundPlugin> list{{"vst3|/opt/a/Big Amp.vst3", "Big Amp", "Fixture \"Audio\"", "VST3", true},
                                        {"vst3|/opt/b/Verb.vst3", "Verb", "", "VST3", false}};
    ASSERT_TRUE (writeFoundPlugins (file, list));

    const auto text = file.loadFileAsString();
    EXPECT_EQ (text.replace ("\r\n", "").indexOfChar ('\n'), -1) << "a line feed without a carriage return";
    EXPECT_GT (juce::StringArray::fromLines (text).size(), 4) << "not on one line";

    const auto parsed = juce::JSON::parse (text);
    ASSERT_TRUE (parsed.isArray());
    ASSERT_EQ (parsed.size(), 2);

    for (int i = 0; i < 2; ++i)
    {
        const auto& properties = parsed[i].getDynamicObject()->getProperties();
        ASSERT_EQ (properties.size(), 4);
        EXPECT_EQ (properties.getName (0).toString(), "id");
        EXPECT_EQ (properties.getName (1).toString(), "name");
        EXPECT_EQ (properties.getName (2).toString(), "maker");
        EXPECT_EQ (properties.getName (3).toString(), "format");
    }

    EXPECT_EQ (rowsOf (readFoundPlugins (file)), rowsOf (list));

    ASSERT_TRUE (writeFoundPlugins (file, {}));
    EXPECT_EQ (file.loadFileAsString(), "[]");
    EXPECT_TRUE (readFoundPlugins (file).empty());

    file.getParentDirectory().deleteRecursively();
}

TEST (FoundPluginsFile, TheStandaloneProgramReadsItBackAtStart)
{
    // Rows without an id are dropped; missing texts are empty; the amp flag is worked out
    // again; the finder's rules for leaving plug-ins out are not applied again.
    const FoundFile found ("found-mixed.json");
    const auto standalone = makeStandaloneProcessor();
    EXPECT_EQ (rowsOf (standalone->foundPlugins),
               "vst3|/usr/lib/vst3/ZamTube.vst3 / ZamTube /  / VST3\n"
               "vst3|/opt/amps/Room.vst3 / Amp Room /  / VST3 / amp\n"
               "vst3|/opt/own/Echo.vst3 / Tape Echo / Harrowgleam / VST3\n"
               "au|AudioUnit:aufx,Vrb1,Fxtr / Reverb / Neural DSP / AudioUnit / amp");

    // Appended to what the list holds.
    standalone->loadFoundPlugins();
    EXPECT_EQ (standalone->foundPlugins.size(), 8u);

    // The plug-in never reads it.
    EXPECT_TRUE (makeProcessor (juce::AudioProcessor::wrapperType_VST3)->foundPlugins.empty());
}

TEST (FoundPluginsFile, AMissingOrUnusableFileGivesAnEmptyList)
{
    for (const auto* fixture : {"found-object.json", "found-truncated.json", "missing.json"})
    {
        const FoundFile found (fixture);
        EXPECT_TRUE (makeStandaloneProcessor()->foundPlugins.empty()) << fixture;
    }

    // Too deep for JUCE's parser to be given it.
    const auto file = getFoundPluginsFile();
    ASSERT_TRUE (file.replaceWithText ("[" + juce::String::repeatedString ("[", 100000) + "]"));
    EXPECT_TRUE (makeStandaloneProcessor()->foundPlugins.empty());
    file.deleteFile();
}

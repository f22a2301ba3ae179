// An id of the finder's list turned back into a loadable description: the one place
// where a plug-in file is examined in the program's own process.
#include "FinderRig.h"

namespace
{
// Gives describePluginById ids made of a format prefix and a path or identifier, and compares the
// description and error text that come back. A "vst3|" id leads to a file, which must exist and be
// in a plug-in folder or the known list before it is examined. An "au|" id is answered from the
// processor's foundPlugins list. A processor made as the plug-in opens neither a file nor an
// instance, but still reports a missing file as gone.
const juce::String gone = "That plugin isn't on this computer any more. Click Find New Plugins.";
const juce::String outside = "That plugin isn't in a plugin folder. Use Add a Plugin File to pick it.";
// These texts are compared whole, so a change of wording in the program has to be made here too.
const juce::String unopened = "Quillarbet couldn't open it.";
const juce::String instrument = "That one is an instrument, not an effect.";

struct Described
{
    juce::PluginDescription description;
    juce::String error;
};

Described describeId (QuillarbetProcessor& processor, const juce::String& id)
{
    Described described;
    // The description is the return value and the error comes back through the second argument. An
    // empty error is how the tests recognise success.
    described.description = processor.describePluginById (id, described.error);
    return described;
}
} // namespace

TEST (DescribePlugin, AVst3IdIsExaminedWhenItsFileIsInAPluginFolder)
{
    const HomeVst3Folder vst3;
    // Copied into ~/.vst3 so that the folder rule is met and the refusal is about the instrument.
    const auto synth = vst3.folder.getChildFile ("QbTestSynth.vst3");
    ASSERT_TRUE (bundles::synth.copyDirectoryTo (synth));
    // This bundle has a moduleinfo.json but no binary in its x86_64-linux folder: it can be listed
    // by its description, yet not loaded.
    const auto noCode = makeBundle (vst3.folder, "Only A Description", describeClass ("Only", "Fixture Audio"));
    // Made and then deleted, so the path lies in a plug-in folder and only the file is missing.
    const auto deleted = makeBundle (vst3.folder, "Deleted");
    deleted.deleteRecursively();

    const auto processor = makeStandaloneProcessor();
    const auto tube = describeId (*processor, "vst3|" + bundles::zamTube.getFullPathName());
    EXPECT_EQ (tube.error, "");
    EXPECT_EQ (tube.description.createIdentifierString(), describe (bundles::zamTube).createIdentifierString());

    const struct
    {
        juce::String id, error;
    } failures[]{
        {"vst3|" + deleted.getFullPathName(), gone},
        {"vst3|", gone},
        {"vst3|relative/Amp.vst3", gone},
        {"lv2|" + bundles::zamTube.getFullPathName(), gone}, // no prefix that names a format
        {"", gone},
        {"vst3|" + synth.getFullPathName(), instrument},
        {"vst3|" + noCode.getFullPathName(), unopened},
    };

    for (const auto& f : failures)
    {
        const auto described = describeId (*processor, f.id);
        EXPECT_EQ (described.error, f.error) << f.id;
        // A failure must also leave the description blank, so that nobody can go on to load a
        // half-filled one.
        EXPECT_EQ (described.description.name, "") << f.id;
        EXPECT_EQ (described.description.fileOrIdentifier, "") << f.id;
    }
}

TEST (DescribePlugin, AFileOutsideThePluginFoldersIsNeverExamined)
{
    // The recorder writes a line when an instance is made, as examining it does.
    const RecorderLog log;
    const auto processor = makeStandaloneProcessor();
    const auto described = describeId (*processor, "vst3|" + bundles::recorder.getFullPathName());

    EXPECT_EQ (described.error, outside);
    EXPECT_EQ (described.description.fileOrIdentifier, "");
    // An empty log shows that the refusal came before the plug-in was instantiated, not after.
    EXPECT_TRUE (log.created().isEmpty()) << log.lines().joinIntoString ("\n");

    // One the known list holds (a file added by the user) is examined.
    juce::OwnedArray<juce::PluginDescription> found;
    // The scan enters the bundle in this processor's known list, which is what lets the same id
    // through below.
    processor->scanPluginFile (bundles::amp.getFullPathName(), found);
    ASSERT_EQ (found.size(), 1);
    const auto known = describeId (*processor, "vst3|" + bundles::amp.getFullPathName());
    EXPECT_EQ (known.error, "");
    EXPECT_EQ (known.description.name, "QbTestAmp");
}

TEST (DescribePlugin, AnAudioUnitIdIsDescribedFromTheFinderList)
{
    const auto processor = makeStandaloneProcessor();
    // Two entries share one id on purpose, to fix which of them counts.
    processor->foundPlugins = {{"au|AudioUnit:aufx,Amp1,Fxtr", "Old Name", "Old Maker", "AudioUnit", false},
                               {"au|AudioUnit:aufx,Amp1,Fxtr", "Amp Room", "Fixture Audio", "AudioUnit", true}};

    const auto listed = describeId (*processor, "au|AudioUnit:aufx,Amp1,Fxtr");
    EXPECT_EQ (listed.error, "");
    EXPECT_EQ (listed.description.name, "Amp Room"); // the last entry of that id
    EXPECT_EQ (listed.description.manufacturerName, "Fixture Audio");
    EXPECT_EQ (listed.description.pluginFormatName, "AudioUnit");
    // Only the "au|" prefix is cut off; the rest of the id is the identifier.
    EXPECT_EQ (listed.description.fileOrIdentifier, "AudioUnit:aufx,Amp1,Fxtr");
    EXPECT_EQ (listed.description.category, "Effect");

    const auto unlisted = describeId (*processor, "au|AudioUnit:aufx,Dly1,Fxtr");
    EXPECT_EQ (unlisted.error, "");
    EXPECT_EQ (unlisted.description.name, "the plugin");
    EXPECT_EQ (unlisted.description.manufacturerName, "");
}

TEST (DescribePlugin, ThePlugInOpensNothing)
{
    const auto plugin = makeProcessor (juce::AudioProcessor::wrapperType_VST3);
    EXPECT_EQ (describeId (*plugin, "vst3|" + bundles::zamTube.getFullPathName()).error, unopened);
    // The missing file is reported as gone even here, so that check comes before the one that
    // finds no way to open it.
    EXPECT_EQ (describeId (*plugin, "vst3|/nowhere/Amp.vst3").error, gone);
}

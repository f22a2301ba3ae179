// The current preset in a host's project, through the built bundle: a project naming a
// preset file inside the preset root reopens with it current and edited as saved; one
// naming a path outside the root, or a file gone, reopens with none.

#include "LoadedPlugin.h"

#include "../core/files/TempFolder.h"
#include "../core/files/TestEnvironment.h"

#include <gtest/gtest.h>

namespace
{
juce::MemoryBlock blobOfTree (const juce::String& preset, bool edited)
{
    juce::XmlElement xml ("params");
    xml.setAttribute ("preset", preset);
    xml.setAttribute ("preset_edited", edited ? 1 : 0);
    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary (xml, blob);
    return blob;
}
} // namespace

TEST (PresetState, AProjectKeepsItsPresetOnlyWhenItIsInTheRoot)
{
    const quillarbet::test::TempFolder temp;
    quillarbet::test::ScopedEnvironment environment;
    const auto root = temp.folder.getChildFile ("Presets");
    environment.set ("QB_PRESET_DIR", root.getFullPathName());
    ASSERT_TRUE (root.getChildFile ("User/A.xml").getParentDirectory().createDirectory());
    ASSERT_TRUE (root.getChildFile ("User/A.xml").replaceWithText ("<params/>"));
    ASSERT_TRUE (temp.folder.getChildFile ("outside.xml").replaceWithText ("<params/>"));

    const struct
    {
        const char* preset;
        bool edited;
        const char* savedEdited; // what the reopened project saves as its edited flag
    } cases[]{
        {"User/A.xml", true, "1"},     {"User/A.xml", false, "0"},   {"User\\A.xml", true, "1"},
        {"../outside.xml", true, "0"}, {"User/Gone.xml", true, "0"}, {"", true, "0"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.preset);
        const LoadedPlugin plugin;
        plugin.loadComponentState (blobOfTree (c.preset, c.edited));
        const auto saved = plugin.componentXml();
        ASSERT_NE (saved, nullptr);
        EXPECT_EQ (saved->getStringAttribute ("preset_edited"), c.savedEdited);
    }
}

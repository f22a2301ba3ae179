// The plug-in never hosts an amp: a state that the standalone program saved with one in
// its slot loads everything else, and the plug-in's slot stays empty.
#include "LoadedPlugin.h"

#include <gtest/gtest.h>

TEST (Slot, AStateWithAnAmpFromTheStandaloneProgramLeavesTheSlotEmpty)
{
    const auto amp = LoadedPlugin::describe (juce::File ("/usr/lib/vst3/ZamTube.vst3"));
    const LoadedPlugin plugin;
    plugin.prepare (48000.0, 512);
    ASSERT_EQ (plugin.waitForLatency (80), 80);

    auto state = plugin.componentXml();
    ASSERT_NE (state, nullptr);
    state->setAttribute ("slot_desc", amp.createXml()->toString());
    state->setAttribute ("slot_state", "4.AAAAAA");
    state->setAttribute ("slot_bypass", true);

    juce::MemoryBlock bytes;
    juce::AudioProcessor::copyXmlToBinary (*state, bytes);
    plugin.loadComponentState (bytes);

    // Whatever the message thread would have run by now has run.
    plugin.dispatchUntil ([] { return false; }, 1000);

    const auto saved = plugin.componentXml();
    ASSERT_NE (saved, nullptr);
    EXPECT_FALSE (saved->hasAttribute ("slot_desc"));
    EXPECT_FALSE (saved->hasAttribute ("slot_state"));
    EXPECT_EQ (saved->getStringAttribute ("slot_bypass"), "1");
    EXPECT_EQ (plugin->getLatencySamples(), 80);
}

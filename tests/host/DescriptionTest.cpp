#include "LoadedPlugin.h"

#include <gtest/gtest.h>

TEST (Description, NamesTheEffectItsMakerAndVersion)
{
    const auto d = LoadedPlugin::describe();
    EXPECT_EQ (d.name, "Quillarbet");
    EXPECT_EQ (d.manufacturerName, "Harrowgleam");
    EXPECT_EQ (d.version, "1.1.0");
    EXPECT_EQ (d.category, "Fx");
    EXPECT_EQ (d.pluginFormatName, "VST3");
    EXPECT_FALSE (d.isInstrument);
    EXPECT_EQ (d.numInputChannels, 2);
    EXPECT_EQ (d.numOutputChannels, 2);
}

TEST (Description, TakesMidiAndHasStereoInputAndOutputBuses)
{
    const LoadedPlugin plugin;
    EXPECT_EQ (plugin->getName(), "Quillarbet");
    EXPECT_TRUE (plugin->acceptsMidi());
    EXPECT_FALSE (plugin->producesMidi());

    ASSERT_EQ (plugin->getBusCount (true), 1);
    ASSERT_EQ (plugin->getBusCount (false), 1);
    EXPECT_EQ (plugin->getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (plugin->getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (plugin->getBus (true, 0)->getDefaultLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ (plugin->getBus (false, 0)->getDefaultLayout(), juce::AudioChannelSet::stereo());

    plugin.prepare (48000.0, 512);
    EXPECT_NEAR (plugin->getTailLengthSeconds(), 0.05, 1.0 / 48000.0);
}

/*
 * Checks what a host learns about the built bundle before any audio runs: its description, its
 * buses and MIDI abilities, and its program list. The first test reads the description without
 * keeping an instance; the others each load their own, and the last goes past JUCE's hosting to
 * the plug-in's VST3 interface.
 */
#include "BundleInterfaces.h"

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
    // At 48000 Hz the tail of 0.05 seconds is 2400 samples; the tolerance is one sample, which
    // allows for rounding to whole samples.
    EXPECT_NEAR (plugin->getTailLengthSeconds(), 0.05, 1.0 / 48000.0);
}

TEST (Description, ListsItsOneProgramUnderThePluginsName)
{
    // As a host reads the program list: the root unit names the list.
    using namespace Steinberg;
    const LoadedPlugin plugin;
    const auto units = bundleInterface<Vst::IUnitInfo> (plugin);
    // A plug-in without the interface gives null, and the calls below would go through it.
    ASSERT_TRUE (units);

    Vst::UnitInfo root{};
    ASSERT_EQ (units->getUnitInfo (0, root), kResultTrue);
    ASSERT_EQ (units->getProgramListCount(), 1);

    Vst::ProgramListInfo list{};
    ASSERT_EQ (units->getProgramListInfo (0, list), kResultTrue);
    // The root unit must refer to this very list, or a host could not tell which unit the program
    // belongs to.
    EXPECT_EQ (list.id, root.programListId);
    ASSERT_EQ (list.programCount, 1);

    Vst::String128 name{};
    ASSERT_EQ (units->getProgramName (list.id, 0, name), kResultTrue);
    // VST3 strings are UTF-16, hence the cast to JUCE's character type for that encoding.
    EXPECT_EQ (
        juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (name))),
        "Quillarbet");
}

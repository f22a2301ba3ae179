/*
 * Asks one loaded instance about ten pairs of input and output layouts and compares each answer
 * with a table. Three pairs are accepted: mono to mono, mono to stereo and stereo to stereo.
 */
#include "LoadedPlugin.h"

#include <gtest/gtest.h>

TEST (Layouts, MonoOrStereoInWithAMatchingOrWiderOutput)
{
    using Set = juce::AudioChannelSet;

    const struct
    {
        Set in, out;
        bool accepted;
    } cases[]{
        {Set::mono(), Set::mono(), true},
        {Set::mono(), Set::stereo(), true},
        {Set::stereo(), Set::stereo(), true},
        {Set::stereo(), Set::mono(), false},
        {Set::mono(), Set::create5point1(), false},
        {Set::stereo(), Set::create5point1(), false},
        {Set::create5point1(), Set::create5point1(), false},
        {Set::create5point1(), Set::stereo(), false},
        {Set::quadraphonic(), Set::quadraphonic(), false},
        {Set::createLCR(), Set::stereo(), false},
    };

    const LoadedPlugin plugin;

    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        // The check does not stop the loop, so one run reports every wrong pair by its layouts'
        // names.
        EXPECT_EQ (plugin->checkBusesLayoutSupported (layout), c.accepted)
            << c.in.getDescription() << " to " << c.out.getDescription();
    }
}

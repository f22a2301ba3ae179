#include "AllocationCounter.h"
#include "LoadedPlugin.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

struct Block
{
    long allocations;
    double load; // processing time over the block's real time
};

/** One block of a 220 Hz tone through the plug-in, counted and timed on this thread. */
Block runBlock (const LoadedPlugin& plugin, juce::AudioBuffer<float>& buffer, int index, std::vector<float>& output)
{
    for (int i = 0; i < blockSize; ++i)
    {
        const auto v =
            0.5f * (float)std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * (index * blockSize + i) / rate);
        buffer.setSample (0, i, v);
        buffer.setSample (1, i, v);
    }

    juce::MidiBuffer midi;
    const auto start = std::chrono::steady_clock::now();
    long allocations;
    {
        const ScopedAllocationCount counted;
        plugin->processBlock (buffer, midi);
        allocations = counted.count();
    }
    const double took = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();

    output.insert (output.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + blockSize);
    return {allocations, took / (blockSize / rate)};
}

struct Silence
{
    int length, start;
};

/** The longest run of exact zeros: the silence in which the circuits restart. */
Silence longestSilence (const std::vector<float>& x)
{
    Silence longest{0, 0};
    int run = 0;

    for (int i = 0; i < (int)x.size(); ++i)
    {
        run = x[(size_t)i] == 0.0f ? run + 1 : 0;
        if (run > longest.length)
            longest = {run, i + 1 - run};
    }

    return longest;
}
} // namespace

// A host that flips to offline rendering without preparing again: the plug-in changes its
// circuits' quality inside a block (every circuit prepared again, at silence) without
// allocating, and back again. The time of the blocks around each change is reported.
// JUCE's hosting side allocates a little in every block of its own (a vector of channel
// pointers), so the count is held against the steady blocks' before the change.
TEST (QualitySwitch, OfflineRenderingSwitchesInsideABlockWithoutAllocating)
{
    const LoadedPlugin plugin;

    for (const char* id : {"logo_on", "s1_on", "kat_on", "ts_on"})
        plugin.set (id, 1.0f);

    plugin.prepare (rate, blockSize);
    juce::AudioBuffer<float> buffer (2, blockSize);
    std::vector<float> output;
    int index = 0;

    // Settle in real time: the switches' fades, the knobs' glides, the first blocks' work.
    for (; index < 30; ++index)
        runBlock (plugin, buffer, index, output);

    constexpr int blocks = 20; // 213 ms: the fade out, the restart and the fade in
    long steadyAllocations = 0;
    double steadyWorst = 0.0;
    for (int n = 0; n < blocks; ++n, ++index)
    {
        const auto block = runBlock (plugin, buffer, index, output);
        steadyAllocations += block.allocations;
        steadyWorst = juce::jmax (steadyWorst, block.load);
    }

    for (const bool offline : {true, false})
    {
        plugin->setNonRealtime (offline);
        const char* const change = offline ? "to offline" : "back to real time";
        output.clear();
        long allocations = 0;
        std::vector<double> loads;

        for (int n = 0; n < blocks; ++n, ++index)
        {
            const auto block = runBlock (plugin, buffer, index, output);
            allocations += block.allocations;
            loads.push_back (block.load);
        }

        EXPECT_EQ (allocations, steadyAllocations) << change;

        // The restart's silence (the latency and 5 ms at least) shows the change happened;
        // it begins in the block where every circuit was prepared again.
        const auto silence = longestSilence (output);
        ASSERT_GE (silence.length, 80 + 240) << change;

        for (const float v : output)
            ASSERT_TRUE (std::isfinite (v));

        const double switchLoad = loads[(size_t)(silence.start / blockSize)];
        const auto figure = juce::String (switchLoad * 100.0, 1) + " % of its real time (steady blocks at most " +
                            juce::String (steadyWorst * 100.0, 1) + " %)";
        RecordProperty (offline ? "switchBlockToOffline" : "switchBlockToRealTime", figure.toStdString());
        std::printf ("the block that changed %s took %s\n", change, figure.toRawUTF8());
    }
}

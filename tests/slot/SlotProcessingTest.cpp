#include "core/PluginProcessor.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
/** A hosted plug-in as the slot sees one: fixed input and output channel counts, a
    latency, and a record of what it was given. Output channel j carries the input's
    channel min (j, ins - 1) plus (j + 1) x 10, so each can be told apart. */
struct RecordingInstance : juce::AudioPluginInstance
{
    RecordingInstance (int ins, int outs, int latency) : juce::AudioPluginInstance (layoutFor (ins, outs))
    {
        setLatencySamples (latency);
    }

    static BusesProperties layoutFor (int ins, int outs)
    {
        BusesProperties buses;

        if (ins > 0)
            buses = buses.withInput ("In", juce::AudioChannelSet::canonicalChannelSet (ins), true);

        return buses.withOutput ("Out", juce::AudioChannelSet::canonicalChannelSet (outs), true);
    }

    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        ++calls;
        channelsSeen = buffer.getNumChannels();
        firstSamples.clear();

        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            firstSamples.push_back (buffer.getSample (ch, 0));

        const int ins = getTotalNumInputChannels();

        for (int ch = 0; ch < getTotalNumOutputChannels(); ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (ch, i,
                                  firstSamples[(size_t)juce::jmin (ch, juce::jmax (ins - 1, 0))] *
                                          (ins > 0 ? 1.0f : 0.0f) +
                                      10.0f * (float)(ch + 1));

        midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.5f), 0);
    }

    void prepareToPlay (double rate, int block) override
    {
        preparedRate = rate;
        preparedBlock = block;
    }

    void fillInPluginDescription (juce::PluginDescription& d) const override { d.name = "Recorder"; }
    const juce::String getName() const override { return "Recorder"; }
    void releaseResources() override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    int calls = 0;
    int channelsSeen = 0;
    std::vector<float> firstSamples;
    double preparedRate = 0.0;
    int preparedBlock = 0;
};

/** A prepared processor with an instance in its slot. The test keeps ownership: the
    processor lets go of hosted instances at teardown without deleting them. */
struct SlotRig
{
    SlotRig (int ins, int outs, int hostOutputs, int latency = 0) : hosted (new RecordingInstance (ins, outs, latency))
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (juce::AudioChannelSet::mono());
        layout.outputBuses.add (juce::AudioChannelSet::canonicalChannelSet (hostOutputs));
        EXPECT_TRUE (processor.setBusesLayout (layout));

        processor.slotPlugin.reset (hosted);
        processor.prepareToPlay (48000.0, 64);
    }

    ~SlotRig() { delete processor.slotPlugin.release(); }

    /** The chain's output as the slot gets it: each host channel holds `value` everywhere. */
    juce::AudioBuffer<float> runSlot (float value)
    {
        juce::AudioBuffer<float> buffer (processor.getTotalNumOutputChannels(), 64);

        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), value, 64);

        processor.processSlot (buffer, buffer.getNumChannels());
        return buffer;
    }

    QuillarbetProcessor processor;
    RecordingInstance* hosted;
};
} // namespace

TEST (SlotProcessing, FeedsAndCollectsChannelsAsTheHostHasThem)
{
    const struct
    {
        const char* what;
        int ins, outs, hostOutputs;
        std::vector<float> fed;   // what the hosted instance sees first in each channel
        std::vector<float> heard; // what each host channel carries afterwards
    } cases[]{
        // Mono in and out on a stereo host: channel 0 in, silence beside it; its one
        // output reaches both host channels.
        {"mono plug-in, stereo host", 1, 1, 2, {0.5f, 0.0f}, {10.5f, 10.5f}},
        // No inputs: still fed host channel 0 in its channel 0.
        {"no inputs", 0, 2, 2, {0.5f, 0.0f}, {10.0f, 20.0f}},
        // Stereo in on a mono host: both inputs carry host channel 0.
        {"stereo plug-in, mono host", 2, 2, 1, {0.5f, 0.5f}, {10.5f}},
        // More outputs than the host has: the first ones.
        {"four outputs, stereo host", 2, 4, 2, {0.5f, 0.5f, 0.0f, 0.0f}, {10.5f, 20.5f}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        SlotRig rig (c.ins, c.outs, c.hostOutputs);
        const auto out = rig.runSlot (0.5f);

        ASSERT_EQ (rig.hosted->calls, 1);
        EXPECT_EQ (rig.hosted->channelsSeen, (int)c.fed.size());
        EXPECT_EQ (rig.hosted->firstSamples, c.fed);

        ASSERT_EQ (out.getNumChannels(), (int)c.heard.size());

        for (int ch = 0; ch < out.getNumChannels(); ++ch)
            EXPECT_EQ (out.getSample (ch, 63), c.heard[(size_t)ch]) << ch;

        EXPECT_TRUE (rig.processor.slotMidiBuffer.isEmpty());
    }
}

TEST (SlotProcessing, BypassSkipsTheInstance)
{
    SlotRig rig (2, 2, 2);
    rig.processor.slotBypassed.store (true);
    const auto out = rig.runSlot (0.25f);

    EXPECT_EQ (rig.hosted->calls, 0);
    EXPECT_EQ (out.getSample (0, 0), 0.25f);
    EXPECT_EQ (out.getSample (1, 63), 0.25f);
}

TEST (SlotProcessing, ABusyLockCostsOneSilentBlock)
{
    SlotRig rig (2, 2, 2);
    std::atomic<int> stage{0};

    std::thread swap (
        [&]
        {
            const juce::ScopedLock lock (rig.processor.slotAudioLock);
            stage.store (1);

            while (stage.load() != 2)
                std::this_thread::yield();
        });

    while (stage.load() != 1)
        std::this_thread::yield();

    const auto out = rig.runSlot (0.25f);
    stage.store (2);
    swap.join();

    EXPECT_EQ (rig.hosted->calls, 0);
    EXPECT_EQ (rig.processor.slotMissedBlocks.load(), 1);

    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ (out.getMagnitude (ch, 0, 64), 0.0f);

    rig.runSlot (0.25f);
    EXPECT_EQ (rig.hosted->calls, 1);
    EXPECT_EQ (rig.processor.slotMissedBlocks.load(), 1);
}

TEST (SlotProcessing, ALongerBlockThanPreparedPassesUnchanged)
{
    SlotRig rig (2, 2, 2);
    juce::AudioBuffer<float> buffer (2, 65);
    juce::FloatVectorOperations::fill (buffer.getWritePointer (0), 0.25f, 65);
    juce::FloatVectorOperations::fill (buffer.getWritePointer (1), 0.25f, 65);
    rig.processor.processSlot (buffer, 2);

    EXPECT_EQ (rig.hosted->calls, 0);
    EXPECT_EQ (buffer.getSample (1, 64), 0.25f);
}

TEST (SlotLatency, TheHostHearsTheChainPlusTheHostedInstance)
{
    SlotRig rig (2, 2, 2, 37);
    EXPECT_EQ (rig.processor.getLatencySamples(), 80 + 37);
    EXPECT_EQ (rig.hosted->preparedRate, 48000.0);
    EXPECT_EQ (rig.hosted->preparedBlock, 64);

    // Still counted while bypassed.
    rig.processor.slotBypassed.store (true);
    rig.processor.updateLatency();
    EXPECT_EQ (rig.processor.getLatencySamples(), 80 + 37);

    delete rig.processor.slotPlugin.release();
    rig.processor.updateLatency();
    EXPECT_EQ (rig.processor.getLatencySamples(), 80);
}

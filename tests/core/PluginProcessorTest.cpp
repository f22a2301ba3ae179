/*
 * Runs whole processors on prepared signals and compares what comes out sample by sample. A
 * ProcessorRig prepares the processor for a rate, a block size and a channel layout, then feeds
 * the signal through in blocks. With the pedals off the output is the input's channel average,
 * delayed by the chain's latency, so many expectations can be exact. Other tests read the atomics
 * that the processor publishes for its statistics, or count allocations around processBlock. The
 * beep's countdown is not a member of the processor, so it outlives each instance.
 */
#include "AllocationCounter.h"
#include "ProcessorRig.h"

#include "core/StandaloneValues.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
const auto mono = juce::AudioChannelSet::mono();
const auto stereo = juce::AudioChannelSet::stereo();

// With every pedal off the chain is a pure delay of 80 samples at 48 kHz.
constexpr int latencyAt48k = 80;

// A host that leaves the input bus switched off.
struct ProcessorWithoutInput : QuillarbetProcessor
{
    // Accepts a disabled main input with whatever output comes with it, and leaves the other
    // layouts to the base class, which refuses that case.
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override
    {
        return layouts.getMainInputChannelSet().isDisabled() || QuillarbetProcessor::isBusesLayoutSupported (layouts);
    }
};
} // namespace

TEST (ProcessorChannels, MonoInputFeedsBothOutputs)
{
    QuillarbetProcessor processor;
    ProcessorRig rig (processor);
    ASSERT_TRUE (rig.prepare (48000, 256, mono, stereo));

    // Channel 1 is an output only: whatever the host left in it must not be heard.
    const auto out = rig.run (ProcessorRig::impulses (1, 1024, {{3, 0.5f}}), 1024, 256, 0.9f);

    // The impulse at sample 3 must appear at 3 + 80 = 83 in both outputs at its full 0.5, because
    // a single input channel is not halved.
    for (const auto& channel : out)
        for (size_t i = 0; i < channel.size(); ++i)
            ASSERT_EQ (channel[i], i == 3 + latencyAt48k ? 0.5f : 0.0f) << i;
}

TEST (ProcessorChannels, StereoInputIsAveraged)
{
    QuillarbetProcessor processor;
    ProcessorRig rig (processor);
    ASSERT_TRUE (rig.prepare (48000, 256, stereo, stereo));

    const auto out = rig.run (ProcessorRig::impulses (2, 1024, {{0, 1.0f}, {10, 0.5f}}), 1024, 256);

    // The average halves the impulses: 1.0 at sample 0 becomes 0.5 at sample 80, and 0.5 at sample
    // 10 becomes 0.25 at sample 90.
    for (const auto& channel : out)
        for (size_t i = 0; i < channel.size(); ++i)
            ASSERT_EQ (channel[i], i == latencyAt48k ? 0.5f : i == 10 + latencyAt48k ? 0.25f : 0.0f) << i;
}

TEST (ProcessorChannels, WithoutAnInputTheChainHearsSilence)
{
    ProcessorWithoutInput processor;
    ProcessorRig rig (processor);
    ASSERT_TRUE (rig.prepare (48000, 256, juce::AudioChannelSet::disabled(), stereo));
    ASSERT_EQ (processor.getTotalNumInputChannels(), 0);

    // There is no input signal, and the 0.7 stands in the output channels before each block. The
    // processor has to overwrite it rather than take it for input.
    const auto out = rig.run ({}, 1024, 256, 0.7f);

    for (const auto& channel : out)
        for (size_t i = 0; i < channel.size(); ++i)
            ASSERT_EQ (channel[i], 0.0f) << i;
}

TEST (ProcessorChannels, ABlockWithoutChannelsOrSamplesTouchesNothingButMidi)
{
    QuillarbetProcessor processor;
    ProcessorRig rig (processor);
    ASSERT_TRUE (rig.prepare (48000, 256, stereo, stereo));
    // Arms learning for target 0, so that the next controller press is taken as its binding.
    processor.midiLearn.learnTarget.store (0);

    // First a buffer without channels, then one without samples. Both must still have their MIDI
    // consumed, while the statistics stay at zero.
    for (const auto& [channels, samples] : {std::pair{0, 256}, std::pair{2, 0}})
    {
        juce::AudioBuffer<float> buffer (channels, samples);
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 20, 127), 0);
        processor.processBlock (buffer, midi);
        EXPECT_TRUE (midi.isEmpty());
    }

    EXPECT_EQ (processor.blockCount.load(), 0);
    EXPECT_EQ (processor.inputPeak.load(), 0.0f);

    // The first press was learned even though the block had no audio.
    MidiLearnEvent event;
    ASSERT_TRUE (processor.midiLearn.popEvent (event));
    EXPECT_TRUE (event.learned);
    EXPECT_EQ (event.number, 20);
}

TEST (ProcessorChannels, LayoutsOtherThanMonoOrStereoInAreRefused)
{
    // The accepted layouts are mono to mono, mono to stereo and stereo to stereo. Folding stereo
    // down to mono is refused, as is a disabled bus on either side.
    const struct
    {
        juce::AudioChannelSet in, out;
        bool accepted;
    } cases[]{
        {mono, mono, true},
        {mono, stereo, true},
        {stereo, stereo, true},
        {stereo, mono, false},
        {mono, juce::AudioChannelSet::create5point1(), false},
        {stereo, juce::AudioChannelSet::quadraphonic(), false},
        {juce::AudioChannelSet::disabled(), stereo, false},
        {stereo, juce::AudioChannelSet::disabled(), false},
    };

    for (const auto& c : cases)
    {
        QuillarbetProcessor processor;
        ProcessorRig rig (processor);
        EXPECT_EQ (rig.prepare (48000, 256, c.in, c.out), c.accepted)
            << c.in.getDescription() << " to " << c.out.getDescription();
    }
}

TEST (ProcessorBlocks, LongBlocksMatchShortOnes)
{
    // A block far beyond the prepared size goes through in pieces and must sound the
    // same as the same signal in small blocks.
    const int length = 20000;
    ProcessorRig::Signal input (1, std::vector<float> (length));

    for (int i = 0; i < length; ++i)
        input[0][(size_t)i] = 0.3f * (float)std::sin (0.05 * i);

    ProcessorRig::Signal results[2];
    // The processor is prepared for 500 samples: the first run makes 40 calls of that size, the
    // second hands over all 20000 samples at once.
    const int blockSizes[]{500, length};

    for (int k = 0; k < 2; ++k)
    {
        QuillarbetProcessor processor;
        ProcessorRig rig (processor);
        // A pedal with state from sample to sample is switched on, since the bypassed chain would
        // hide an error at the seams between pieces.
        rig.setParameter ("ts_on", 1.0f);
        ASSERT_TRUE (rig.prepare (44100, 500, mono, mono));
        results[k] = rig.run (input, length, blockSizes[k]);
    }

    double energy = 0.0;

    for (int i = 0; i < length; ++i)
    {
        ASSERT_NEAR (results[0][0][(size_t)i], results[1][0][(size_t)i], 1e-6) << i;
        energy += results[0][0][(size_t)i] * results[0][0][(size_t)i];
    }

    // Two silent results would match as well, so the signal has to carry some energy.
    EXPECT_GT (energy, 1.0);
}

TEST (ProcessorBlocks, TheAudioThreadNeverAllocates)
{
    // 48000 Hz, a lower rate and a higher one, each with a fresh processor.
    for (const double rate : {48000.0, 44100.0, 96000.0})
    {
        SCOPED_TRACE (rate);
        QuillarbetProcessor processor;
        ProcessorRig rig (processor);
        rig.setParameter ("ts_on", 1.0f);
        rig.setParameter ("s1_on", 1.0f);
        ASSERT_TRUE (rig.prepare (rate, 512, stereo, stereo));
        // One binding answers to controller 20 and the other to note 60, so the messages below
        // reach the matching code and put events in the queue.
        processor.midiLearn.publishBindings ({{0, 1, 0, 20, 0}, {1, 2, 0, 60, 1}});

        juce::AudioBuffer<float> buffer (2, 9000);
        juce::MidiBuffer midi;
        long allocations = 0;

        for (int block = 0; block < 40; ++block)
        {
            // Blocks of the prepared size, smaller ones and one far beyond it; MIDI of
            // every kind, a system-exclusive message included; an offline stretch.
            const int n = block == 20 ? 9000 : block % 3 == 0 ? 512 : 77;
            // The last argument keeps the storage made for 9000 samples, whatever size the block
            // has.
            buffer.setSize (2, n, false, false, true);

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; ++i)
                    buffer.setSample (ch, i, 0.4f * (float)std::sin (0.01 * (i + block * n)));

            midi.clear();
            // The controller alternates between 127 and 0, so that presses and releases both
            // occur.
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 20, block % 2 == 0 ? 127 : 0), 0);
            midi.addEvent (juce::MidiMessage::noteOn (2, 60, 0.5f), 1);
            midi.addEvent (
                juce::MidiMessage::createSysExMessage ("\x7d\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b", 12), 2);
            processor.setNonRealtime (block >= 30 && block < 35);
            processor.testToneActive = block >= 25 && block < 28;

            if (block == 10)
                beepCountdown.store (20000);

            // Counting starts only here, after the buffer and the MIDI are filled, because adding
            // messages may allocate. The count is read before SCOPED_TRACE or the checks can add
            // to it.
            ScopedAllocationCount count;
            processor.processBlock (buffer, midi);
            allocations += count.count();
        }

        EXPECT_EQ (allocations, 0);

        MidiLearnEvent event;
        int events = 0;

        while (processor.midiLearn.popEvent (event))
            ++events;

        // Without events the bindings would never have matched, and the zero above would say
        // nothing about the MIDI path.
        EXPECT_GT (events, 0);
    }
}

TEST (ProcessorBlocks, StatisticsCountTheBlocksAndTheirTime)
{
    QuillarbetProcessor processor;
    ProcessorRig rig (processor);
    ASSERT_TRUE (rig.prepare (48000, 480, stereo, stereo));
    EXPECT_EQ (processor.getLatencySamples(), latencyAt48k);
    EXPECT_EQ (processor.chainLatencySamples.load(), latencyAt48k);
    EXPECT_EQ (processor.maxBlockSize.load(), 480);
    EXPECT_EQ (processor.hostSampleRate.load(), 48000.0);

    // The larger impulse is negative, so a peak of 0.75 shows that absolute values are measured.
    const auto input = ProcessorRig::impulses (2, 4800, {{7, -0.75f}, {9, 0.25f}});
    rig.run (input, 4800, 480);

    EXPECT_EQ (processor.blockCount.load(), 10);
    EXPECT_EQ (processor.lastBlockSize.load(), 480);
    EXPECT_NEAR ((double)processor.cpuNanosAvailable.load(), 1.0e8, 10.0); // ten blocks of 10 ms
    EXPECT_GT (processor.cpuNanosUsed.load(), 0);
    EXPECT_EQ (processor.inputPeak.load(), 0.75f);
    EXPECT_EQ (processor.outputPeak.load(), 0.375f); // the chain hears the channels' average
    EXPECT_EQ (processor.stageOrder.load(), 3);      // ts_pre and kb_pre on
    EXPECT_EQ (standaloneInputPeak.load(), 0.0f);    // not the standalone program
}

TEST (ProcessorBlocks, TestToneIsMeasuredAndSilenced)
{
    QuillarbetProcessor processor;
    ProcessorRig rig (processor);
    ASSERT_TRUE (rig.prepare (48000, 4800, stereo, stereo));
    processor.testToneActive = true;

    // 48000 samples in blocks of 4800 make ten blocks and one second of tone.
    const auto out = rig.run (ProcessorRig::impulses (2, 48000, {}), 48000, 4800);

    for (const auto& channel : out)
        for (const float sample : channel)
            ASSERT_EQ (sample, 0.0f);

    // A 0.1 sine through the bypassed chain, before and after the empty slot.
    EXPECT_NEAR (processor.rmsBeforeSlot.load(), 0.1 / std::sqrt (2.0), 1e-4);
    // A sine's RMS is its amplitude divided by the square root of 2, here about 0.0707. At 220 Hz
    // a block of 0.1 s holds 22 whole cycles, so the phase at which it starts does not matter.
    EXPECT_NEAR (processor.rmsAfterSlot.load(), 0.1 / std::sqrt (2.0), 1e-4);
    EXPECT_EQ (processor.rmsBlockCount.load(), 10);
    // After one second the phase has advanced by 220 full turns, and it is not wrapped back on the
    // way.
    EXPECT_NEAR (processor.testTonePhase, 2.0 * juce::MathConstants<double>::pi * 220.0, 1e-6);
}

TEST (ProcessorBlocks, TheBeepRampsInAndOutOver20Milliseconds)
{
    QuillarbetProcessor processor;
    ProcessorRig rig (processor);
    ASSERT_TRUE (rig.prepare (48000, 512, mono, stereo));

    const int length = 28800; // 0.6 s
    beepCountdown.store (length);
    // The extra 1024 samples check the silence afterwards. 28800 is 56 blocks of 512 and 128
    // samples more, so the beep ends inside a block.
    const auto out = rig.run (ProcessorRig::impulses (1, length + 1024, {}), length + 1024, 512);
    EXPECT_EQ (beepCountdown.load(), 0);

    for (int k = 0; k < length + 1024; ++k)
    {
        // The ramp is 960 samples, 20 ms at 48 kHz. The envelope is 0 at k = 0, 0.5 at k = 480, 1
        // from k = 960, and 0.5 again 480 samples before the end.
        const double envelope = juce::jmin (1.0, juce::jmin (length - k, k) / 960.0);
        const double expected =
            k < length ? std::sin (2.0 * juce::MathConstants<double>::pi * 660.0 * k / 48000.0) * envelope * 0.12 : 0.0;

        // The beep starts at sample 0, not at 80: it does not pass through the chain's delay.
        for (const auto& channel : out)
            ASSERT_NEAR (channel[(size_t)k], expected, 1e-6) << k;
    }
}

/*
 * Runs the hosted plug-in over the audio thread's block and keeps the processor's reported latency
 * in step with it. The block is widened into a view on the prepared slotBuffer, processed there
 * and copied back. When the slot is bypassed or empty, or the block does not fit, the block passes
 * through as it came. A swap takes both slot locks, so holding either one is enough to read
 * slotPlugin.
 */
#include "core/PluginProcessor.h"

void QuillarbetProcessor::processSlot (juce::AudioBuffer<float>& buffer, int outputChannels) noexcept
{
    if (slotBypassed.load())
        return;

    const juce::ScopedTryLock audioLock (slotAudioLock);

    // A swap holds the lock: one block of silence rather than a wait.
    if (!audioLock.isLocked())
    {
        if (!buffer.hasBeenCleared())
            buffer.clear();

        ++slotMissedBlocks;
        return;
    }

    const int numSamples = buffer.getNumSamples();

    if (slotPlugin == nullptr || numSamples > slotBuffer.getNumSamples())
        return;

    const int ins = slotPlugin->getTotalNumInputChannels();
    const int outs = slotPlugin->getTotalNumOutputChannels();
    // One buffer serves as input and output, so it needs the larger count: 1 in and 4 out takes 4
    // channels.
    const int channels = juce::jmax (2, ins, outs);
    const int hostChannels = juce::jmin (outputChannels, buffer.getNumChannels());

    if (slotBuffer.getNumChannels() < channels || outs < 1 || hostChannels < 1)
        return;

    // A view on the prepared buffer: at most 8 channels, which AudioBuffer keeps
    // without allocating.
    juce::AudioBuffer<float> work (slotBuffer.getArrayOfWritePointers(), channels, numSamples);

    for (int i = 0; i < channels; ++i)
    {
        // Inputs beyond the host's channels repeat its last one: with 2 host channels, input 3
        // also gets channel 1.
        if (i < juce::jmax (ins, 1) && !buffer.hasBeenCleared())
            work.copyFrom (i, 0, buffer, juce::jmin (i, hostChannels - 1), 0, numSamples);
        else
            work.clear (i, 0, numSamples);
    }

    slotPlugin->processBlock (work, slotMidiBuffer);
    // Events the plug-in left here would otherwise reach it again with the next block.
    slotMidiBuffer.clear();

    for (int i = 0; i < hostChannels; ++i)
        buffer.copyFrom (i, 0, work, juce::jmin (i, outs - 1), 0, numSamples);
}

void QuillarbetProcessor::updateLatency()
{
    int hostedLatency = 0;

    {
        // Not the audio lock, which would cost the audio thread a block.
        const juce::ScopedLock instanceLock (slotInstanceLock);

        if (slotPlugin != nullptr)
            hostedLatency = slotPlugin->getLatencySamples();
    }

    const int total = chain.getLatencySamples() + hostedLatency;

    if (total != getLatencySamples())
        setLatencySamples (total);
}

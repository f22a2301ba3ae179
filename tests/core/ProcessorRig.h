#pragma once

#include "core/PluginProcessor.h"
#include "core/StandaloneValues.h"

#include <vector>

/** A processor as a host drives it: laid out, prepared, fed blocks. */
struct ProcessorRig
{
    using Signal = std::vector<std::vector<float>>; // channels of samples

    QuillarbetProcessor& processor;

    // Every rig starts as a fresh program would: no beep playing, no input peak kept.
    explicit ProcessorRig (QuillarbetProcessor& p) : processor (p)
    {
        beepCountdown.store (0);
        standaloneInputPeak.store (0.0f);
    }

    void setParameter (const char* id, float normalised)
    {
        processor.parameters.getParameter (id)->setValueNotifyingHost (normalised);
    }

    /** Lays out the buses (false on refusal) and prepares. */
    bool prepare (double rate, int blockSize, const juce::AudioChannelSet& in, const juce::AudioChannelSet& out)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (in);
        layout.outputBuses.add (out);

        if (!processor.setBusesLayout (layout))
            return false;

        processor.setRateAndBufferSizeDetails (rate, blockSize);
        processor.prepareToPlay (rate, blockSize);
        return true;
    }

    /** Runs `length` samples of the input through in blocks of blockSize. The buffer has
        as many channels as the larger bus; channels beyond the input's are filled with
        `stale`, as a host may leave them. Returns the output channels. */
    Signal run (const Signal& input, int length, int blockSize, float stale = 0.0f)
    {
        const int ins = processor.getTotalNumInputChannels();
        const int outs = processor.getTotalNumOutputChannels();
        const int channels = juce::jmax (ins, outs);

        Signal output ((size_t)outs, std::vector<float> ((size_t)length));
        juce::AudioBuffer<float> buffer (channels, blockSize);
        juce::MidiBuffer midi;

        for (int start = 0; start < length; start += blockSize)
        {
            const int n = juce::jmin (blockSize, length - start);
            buffer.setSize (channels, n, false, false, true);

            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < n; ++i)
                    buffer.setSample (ch, i, ch < ins ? input[(size_t)ch][(size_t)(start + i)] : stale);

            processor.processBlock (buffer, midi);

            for (int ch = 0; ch < outs; ++ch)
                for (int i = 0; i < n; ++i)
                    output[(size_t)ch][(size_t)(start + i)] = buffer.getSample (ch, i);
        }

        return output;
    }

    static Signal impulses (int channels, int length, std::vector<std::pair<int, float>> perChannel)
    {
        Signal s ((size_t)channels, std::vector<float> ((size_t)length));

        for (size_t ch = 0; ch < s.size() && ch < perChannel.size(); ++ch)
            s[ch][(size_t)perChannel[ch].first] = perChannel[ch].second;

        return s;
    }
};

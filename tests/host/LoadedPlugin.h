#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

/** One instance of the built bundle, created through JUCE's VST3 hosting as a host
    would: laid out, prepared and fed blocks on the calling (message) thread. */
struct LoadedPlugin
{
    using Signal = std::vector<std::vector<float>>; // channels of samples

    static juce::File bundle; // the Quillarbet.vst3 under test

    /** The bundle's one plug-in type, as JUCE's VST3 format describes it. */
    static juce::PluginDescription describe();

    /** The parameter id under which JUCE's VST3 wrapper publishes a string id. */
    static juce::String vst3ParameterId (const char* id);

    LoadedPlugin();

    juce::AudioPluginInstance& operator*() const { return *instance; }
    juce::AudioPluginInstance* operator->() const { return instance.get(); }

    /** The hosted parameter of a string id; fails the test when there is none. */
    juce::AudioProcessorParameter& parameter (const char* id) const;

    void set (const char* id, float normalised) const;

    /** Lays out stereo in and out and prepares. */
    void prepare (double rate, int blockSize) const;

    /** The latency the plug-in reports, once it has reached `expected` or after a few
        seconds, dispatching this thread's messages meanwhile: the plug-in tells the host
        about a change from its own message thread. */
    int waitForLatency (int expected) const;

    /** Runs a stereo signal through in blocks; returns the two output channels. */
    Signal run (const Signal& input, int blockSize) const;

    std::unique_ptr<juce::AudioPluginInstance> instance;
};

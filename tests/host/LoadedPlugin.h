#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <vector>

/** One instance of the built bundle, created through JUCE's VST3 hosting as a host
    would: laid out, prepared and fed blocks on the calling (message) thread. */
struct LoadedPlugin
{
    using Signal = std::vector<std::vector<float>>; // channels of samples

    static juce::File bundle; // the Quillarbet.vst3 under test

    /** The bundle's one plug-in type, as JUCE's VST3 format describes it. */
    static juce::PluginDescription describe (const juce::File& bundleToDescribe = bundle);

    /** The parameter id under which JUCE's VST3 wrapper publishes a string id. */
    static juce::String vst3ParameterId (const char* id);

    /** An instance of Quillarbet, or of the test plug-in in another bundle. */
    explicit LoadedPlugin (const juce::File& bundleToLoad = bundle);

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

    /** Dispatches this thread's messages (the plug-in's timer among them) until `done`
        holds or `timeoutMs` has passed; returns whether it holds. */
    bool dispatchUntil (const std::function<bool()>& done, int timeoutMs = 5000) const;

    /** The component state that the host keeps: the plug-in's own bytes followed by
        the wrapper's private trailer. */
    juce::MemoryBlock hostComponentState() const;

    /** The plug-in's own state bytes, as its getStateInformation wrote them: the
        host's component state without the wrapper's private trailer. */
    juce::MemoryBlock componentState() const;

    /** componentState read as the XML it holds; null when it holds none. */
    std::unique_ptr<juce::XmlElement> componentXml() const;

    /** Hands the plug-in these bytes as its component state, as a host opening a
        project does. */
    void loadComponentState (const juce::MemoryBlock& bytes) const;

    /** Runs a stereo signal through in blocks; returns the two output channels. */
    Signal run (const Signal& input, int blockSize) const;

    std::unique_ptr<juce::AudioPluginInstance> instance;
};

/** The values of the plug-in's own 24 parameters (the wrapper adds more of its own after
    them). */
std::vector<float> parameterValues (const LoadedPlugin& plugin);

/** Fails the test unless two sets of parameter values agree. The host keeps its own copy
    of each value, which after a load it reads back from the plug-in as a double: equal
    to a float's rounding. */
void expectSameValues (const std::vector<float>& actual, const std::vector<float>& expected);

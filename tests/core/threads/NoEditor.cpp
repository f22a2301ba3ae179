#include "core/PluginProcessor.h"

// The race test never opens an editor; this build has no web view to make one with.
juce::AudioProcessorEditor* QuillarbetProcessor::createEditor()
{
    return nullptr;
}

#include "core/PluginProcessor.h"
#include "editor/PluginEditor.h"

// Apart from the processor's own sources, so that a build of the processor alone (the
// race test's) needs no web view.
juce::AudioProcessorEditor* QuillarbetProcessor::createEditor()
{
    return new QuillarbetEditor (*this);
}

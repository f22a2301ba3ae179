#pragma once

#include <juce_core/juce_core.h>

/** One plug-in the finder listed: a row of found.json plus the amp flag, which is
    worked out again whenever an entry is made and never stored. */
struct FoundPlugin
{
    juce::String id; // "vst3|" + the full path of the .vst3 file or bundle
    juce::String name;
    juce::String maker;  // may be empty
    juce::String format; // "VST3"
    bool amp = false;
};

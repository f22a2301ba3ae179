#pragma once

#include <juce_core/juce_core.h>

namespace quillarbet
{

/** The audio-action hook: applies one of the page's audio actions to the standalone
    holder's devices and answers with the whole audio state (AudioSettings.h); void when
    there is no standalone holder. Message thread only. */
juce::var handleAudioAction (const juce::String& key, const juce::var& value, const juce::var& secondValue);

/** The audio state of the standalone holder's devices; void without a holder. Message
    thread only. */
juce::var buildAudioState();

} // namespace quillarbet

#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace quillarbet
{

/** The most input channels the slot feeds (none is fine too), and the most outputs it
    takes; it needs at least one output. */
inline constexpr int maxSlotInputs = 8;
inline constexpr int maxSlotOutputs = 8;

/** Offers a new instance the slot's layouts of one main input and one main output bus,
    in this order: stereo/stereo, mono/stereo, mono/mono, stereo/mono. The first that the
    instance supports and takes wins; an instance that takes none (or has other than one
    bus each way) keeps its own layout. Message thread, before the instance is prepared. */
void chooseSlotLayout (juce::AudioPluginInstance& instance);

/** Why the slot refuses an instance of these total channel counts, as the user reads it
    ("Big Amp wants 10 inputs and 2 outputs, which the slot can't feed"); empty when the
    counts are within the limits. */
juce::String slotChannelRefusal (const juce::String& name, int inputs, int outputs);

} // namespace quillarbet

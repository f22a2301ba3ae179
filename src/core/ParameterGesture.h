#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace quillarbet
{

/** Sets a parameter as one whole host gesture: begin, set with host notification, end.
    The processor's own changes (MIDI-learn actions, knob memory) reach the host this
    way, so that a host recording automation sees each as one touch. Message thread. */
inline void setAsGesture (juce::AudioProcessorParameter& parameter, float normalised)
{
    parameter.beginChangeGesture();
    parameter.setValueNotifyingHost (normalised);
    parameter.endChangeGesture();
}

} // namespace quillarbet

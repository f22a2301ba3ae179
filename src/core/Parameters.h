#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>

/** One row of the parameter table: the id, the display name and, for a choice
    parameter, its choice names joined by "|" (empty for every other kind). */
struct ParameterInfo
{
    const char* id;
    const char* name;
    const char* choices;
};

/** The 24 host parameters in layout order. The ids are shared with the page, the
    state, the preset files, the knob memory and MIDI learn. */
extern const std::array<ParameterInfo, 24> parameterInfoTable;

/** The table row of an id, or the row {"", "?", ""} for an id the table does not hold.
    Any thread. */
const ParameterInfo& findParameterInfo (juce::StringRef id);

/** The parameter id of every parameter: the id with version hint 1. */
juce::ParameterID makeParameterId (juce::StringRef id);

/** A knob: the row's name, 0..1 in steps of 0.001, linear, starting at defaultValue. */
std::unique_ptr<juce::AudioParameterFloat> makeFloatParameter (juce::StringRef id, float defaultValue);

/** A switch with the row's name. */
std::unique_ptr<juce::AudioParameterBool> makeBoolParameter (juce::StringRef id, bool defaultValue);

/** A circuit selector: the row's name and choices, starting at the first choice. */
std::unique_ptr<juce::AudioParameterChoice> makeChoiceParameter (juce::StringRef id);

/** All 24 parameters, flat and in table order, for the processor's parameter tree. */
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

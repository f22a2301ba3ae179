#pragma once

#include <juce_core/juce_core.h>

#include <utility>
#include <vector>

/** The starting knob values of one circuit (a selector and one of its models), used
    when the state holds no memory for that circuit yet. Values are normalised 0..1. */
struct ModelDefault
{
    juce::String selector;
    int model = 0;
    std::vector<std::pair<juce::String, float>> values; // parameter id, normalised value
};

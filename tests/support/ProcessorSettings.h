#pragma once

#include "core/PluginProcessor.h"

#include <vector>

namespace quillarbet::test
{

// Everything a load may change: the parameters, the mods and the tree's own properties.
struct Settings
{
    std::vector<float> parameters; // normalised, in parameter order
    std::vector<double> mods;      // in table order
    juce::NamedValueSet properties;

    bool operator== (const Settings& other) const
    {
        return parameters == other.parameters && mods == other.mods && properties == other.properties;
    }
};

inline Settings settingsOf (const QuillarbetProcessor& processor)
{
    Settings settings;

    for (const auto* parameter : processor.getParameters())
        settings.parameters.push_back (parameter->getValue());

    for (const auto& value : processor.modValues)
        settings.mods.push_back (value.load());

    const auto& state = processor.parameters.state;

    for (int i = 0; i < state.getNumProperties(); ++i)
        settings.properties.set (state.getPropertyName (i), state.getProperty (state.getPropertyName (i)));

    return settings;
}

} // namespace quillarbet::test

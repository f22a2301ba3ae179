/*
 * Joins a format prefix and an identifier into one text and takes them apart again.
 */
#include "slot/PluginId.h"

namespace quillarbet
{

namespace
{
    const juce::String audioUnitPrefix{"au|"}, vst3Prefix{"vst3|"};
}

juce::String makePluginId (const juce::PluginDescription& description)
{
    return (description.pluginFormatName == "AudioUnit" ? audioUnitPrefix : vst3Prefix) + description.fileOrIdentifier;
}

std::optional<PluginIdTarget> readPluginId (const juce::String& id)
{
    const bool audioUnit = id.startsWith (audioUnitPrefix);

    if (!audioUnit && !id.startsWith (vst3Prefix))
        return std::nullopt;

    // Cuts at the first bar only, so a later one stays part of the path: "vst3|/a|b" gives "/a|b".
    return PluginIdTarget{audioUnit, id.fromFirstOccurrenceOf ("|", false, false)};
}

} // namespace quillarbet

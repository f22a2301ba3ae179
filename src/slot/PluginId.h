#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

namespace quillarbet
{

/** The one line of text that names a hostable plug-in: "au|" followed by the Audio Unit
    identifier when the format name is exactly "AudioUnit", otherwise "vst3|" followed by
    the plug-in file's or bundle's full path, unchanged (no escaping, no case change).
    Two ids are the same plug-in when their texts are equal, case included. Any thread. */
juce::String makePluginId (const juce::PluginDescription& description);

/** What an id names: whether it is an Audio Unit's, and the text after its first "|". */
struct PluginIdTarget
{
    bool audioUnit = false;
    juce::String fileOrIdentifier;
};

/** Reads an id by its prefix (case-sensitive); nothing for a text that begins with
    neither "au|" nor "vst3|". Any thread. */
std::optional<PluginIdTarget> readPluginId (const juce::String& id);

} // namespace quillarbet

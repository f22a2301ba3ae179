#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace quillarbet
{

/** The root of a scan child's answer. */
inline constexpr const char* scanAnswerTag = "PLUGINS";

/** The child's side: replaces the file with a "PLUGINS" element holding each type as
    juce::PluginDescription::createXml writes it, in order, in JUCE's default XML text
    form (the XML declaration, lines wrapped at 60 characters, CR LF line ends). Returns
    false when nothing was written. */
bool writeScanAnswer (const juce::File& file, const juce::OwnedArray<juce::PluginDescription>& types);

/** The parent's side: appends to `results` each description of the child's answer that
    reads as one and describes what was asked for: the format of that exact name and the
    same file (juce::File equality for a path, the exact text for any other identifier).
    The file is read through the bounded readers; one that is missing, too large, too
    deep, carries a document type, is no XML or has another root adds nothing. Any
    thread. */
void readScanAnswer (const juce::File& file, const juce::String& formatName, const juce::String& fileOrIdentifier,
                     juce::OwnedArray<juce::PluginDescription>& results);

} // namespace quillarbet

#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace quillarbet
{

/** Replaces the file with the list's XML in JUCE's default text form (the XML
    declaration, lines wrapped at 60 characters, CR LF line ends), through a temporary
    file beside it; creates the folder when missing. Writes nothing when the list gives
    no XML. Returns false when nothing was written. Message thread. */
bool writePluginList (const juce::KnownPluginList& list, const juce::File& file);

/** Fills the list from a file that writePluginList wrote: JUCE clears it and takes the
    types and refused files of its "KNOWNPLUGINS" root. A file that is missing, too large
    or too deep to parse, no XML or XML of another root leaves the list as it was.
    Message thread. */
void readPluginList (juce::KnownPluginList& list, const juce::File& file);

} // namespace quillarbet

#pragma once

#include <juce_core/juce_core.h>

class QuillarbetProcessor;

namespace quillarbet
{

/** A preset name as typed, made fit to be a file name: control characters removed,
    white space trimmed, the characters no file name may hold removed
    (juce::File::createLegalFileName), trimmed again, cut to its first 80 characters
    and trimmed once more. Empty when nothing usable is left. */
juce::String cleanPresetName (const juce::String& typed);

/** Loads the next (+1) or previous (-1) preset of the list, wrapping at both ends; with
    no current preset (or one not in the list) the first for +1, the last for -1.
    Returns "No presets yet." for an empty list, else loadPreset's message. Message
    thread. */
juce::String stepPreset (QuillarbetProcessor& processor, int direction);

} // namespace quillarbet

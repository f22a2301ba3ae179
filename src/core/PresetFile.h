#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace quillarbet
{

/** Reads a preset file through the bounded reader of plug-in states: a regular file of
    at most the state's size, no deeper than its nesting limit, parsed only then. Returns
    nullptr for anything else (missing, a folder, a pipe or a device, too large, too
    deep, not XML); the root's tag is the caller's to test. Never waits on a pipe.
    Message thread. */
std::unique_ptr<juce::XmlElement> readPresetFile (const juce::File& file);

/** Writes a preset file: the XML in JUCE's default text form (declaration naming
    UTF-8, CR LF line ends, lines wrapped at 60 characters), through a temporary file
    beside the target that then replaces it. False when anything failed, the target
    unchanged; a folder of that name is never replaced. Message thread. */
bool writePresetFile (const juce::XmlElement& xml, const juce::File& file);

} // namespace quillarbet

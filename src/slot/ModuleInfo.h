#pragma once

#include "core/BoundedInput.h"
#include "core/FoundPlugin.h"

namespace quillarbet
{

/** How much of a bundle's moduleinfo.json is read: a description of a few classes is a
    few kilobytes, one of a bundle of a hundred some hundred. */
inline constexpr InputLimits moduleInfoLimits{1u << 20, 16};

/** Reads the description that a VST3 bundle carries (Contents/Resources/moduleinfo.json,
    a regular file of at most moduleInfoLimits, comments and trailing commas allowed):
    the first audio-module class ("Category" exactly "Audio Module Class") gives the
    entry its name (when not empty) and its maker (also when empty); a maker still empty
    then comes from the factory's vendor. `instrument` (which the caller sets false)
    becomes true when there is at least one audio-module class and every one of them has
    a sub-category that contains "Instrument" in any case. A missing, unreadable or
    invalid description changes nothing. Loads no plug-in code. Any thread. */
void readModuleInfo (const juce::File& bundle, FoundPlugin& entry, bool& instrument);

} // namespace quillarbet

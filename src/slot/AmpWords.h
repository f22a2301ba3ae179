#pragma once

#include <juce_core/juce_core.h>

namespace quillarbet
{

/** Whether a plug-in looks like a guitar amp by its name or maker: the name padded with a
    blank on each side and lower-cased contains one of the amp words (so " amp" matches at
    the start of a name and "amp " at its end, but Lampshade does not), or failing that
    the lower-cased maker contains the name of a maker of amp simulators. Any thread. */
bool looksLikeAmp (const juce::String& name, const juce::String& maker);

} // namespace quillarbet

#pragma once

#include "core/FoundPlugin.h"

#include <vector>

namespace quillarbet
{

/** Replaces the file with the list as a JSON array, one object per entry in list order,
    each with the texts `id`, `name`, `maker` and `format` in that order (the amp flag
    is not kept), in JUCE's multi-line layout with CR LF line ends, UTF-8, through a
    temporary file beside it; creates the folder when missing. Returns false when
    nothing was written (the old file then stays). Message thread. */
bool writeFoundPlugins (const juce::File& file, const std::vector<FoundPlugin>& list);

/** The entries of a file that writeFoundPlugins wrote, read through the bounded
    readers: one per array element with a non-empty `id`, each property as text (a
    missing one empty), the amp flag worked out again (looksLikeAmp). Empty when the
    file is missing, too large, too deep or not a JSON array. Message thread. */
std::vector<FoundPlugin> readFoundPlugins (const juce::File& file);

} // namespace quillarbet

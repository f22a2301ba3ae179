#pragma once

#include <juce_core/juce_core.h>

namespace quillarbet
{

/** How many levels of sub-folders below a search folder are listed. */
inline constexpr int vst3SearchDepth = 3;

/** Appends every ".vst3" file or bundle below the folder, in the order the file system
    lists them: each child of the folder (hidden ones excluded) whose name has the
    extension is appended and not entered; any other child folder is searched the same
    way while `depth` (0 for a search folder) is below vst3SearchDepth. A folder that
    does not exist yields nothing. Reads folder listings only. Any thread. */
void findVst3Bundles (const juce::File& folder, juce::Array<juce::File>& found, int depth);

} // namespace quillarbet

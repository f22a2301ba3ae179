/*
 * Collects VST3 plug-ins by recursion, one folder a call, all appending to the same array.
 */
#include "slot/Vst3Bundles.h"

namespace quillarbet
{

void findVst3Bundles (const juce::File& folder, juce::Array<juce::File>& found, int depth)
{
    constexpr int what = juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles;

    for (const auto& child : juce::RangedDirectoryIterator (folder, false, "*", what))
    {
        const auto& file = child.getFile();

        // Tested before isDirectory, since a bundle can itself be a folder and must not be
        // searched.
        if (file.hasFileExtension ("vst3"))
            found.add (file);
        else if (child.isDirectory() && depth < vst3SearchDepth)
            findVst3Bundles (file, found, depth + 1);
    }
}

} // namespace quillarbet

/*
 * Lists the bundles below the search folders, then turns each into an entry, filters it and flags
 * it. The description is read before the filter runs, since it can change the name, maker and
 * instrument flag that the filter and the name key depend on. The first entry with a given key
 * wins, so the order of the folders decides between duplicates.
 */
#include "slot/PluginFinder.h"

#include "slot/AmpWords.h"
#include "slot/ModuleInfo.h"
#include "slot/Vst3Bundles.h"

#include <set>

namespace quillarbet
{

namespace
{
    bool isLeftOut (const FoundPlugin& entry, bool instrument)
    {
        return instrument || entry.maker.containsIgnoreCase ("Harrowgleam") || entry.maker == "Apple" ||
               entry.name.containsIgnoreCase ("Quillarbet") || entry.name.containsIgnoreCase ("Brimstave");
    }
} // namespace

juce::String makeNameKey (const juce::String& name)
{
    // Lower-casing comes first: retainCharacters is case-sensitive and would drop the capitals.
    return name.toLowerCase().retainCharacters ("abcdefghijklmnopqrstuvwxyz0123456789");
}

std::vector<FoundPlugin> findEffectPlugins (const juce::FileSearchPath& searchFolders)
{
    juce::Array<juce::File> bundles;

    for (int i = 0; i < searchFolders.getNumPaths(); ++i)
        findVst3Bundles (searchFolders[i], bundles, 0);

    std::vector<FoundPlugin> found;
    std::set<juce::String> seenKeys;

    for (const auto& bundle : bundles)
    {
        FoundPlugin entry{"vst3|" + bundle.getFullPathName(), bundle.getFileNameWithoutExtension(), {}, "VST3"};
        bool instrument = false;
        readModuleInfo (bundle, entry, instrument);

        // The order of the two tests matters: an entry that is left out never claims its key, so a
        // later one with the same key can still be listed.
        if (isLeftOut (entry, instrument) || !seenKeys.insert (makeNameKey (entry.name)).second)
            continue;

        entry.amp = looksLikeAmp (entry.name, entry.maker);
        found.push_back (entry);
    }

    return found;
}

} // namespace quillarbet

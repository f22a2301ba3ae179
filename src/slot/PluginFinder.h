#pragma once

#include "core/FoundPlugin.h"

#include <vector>

namespace quillarbet
{

/** The name with every character but a to z and 0 to 9 removed, lower-cased: Big-Amp 2
    and BIG AMP2 share the key bigamp2. Any thread. */
juce::String makeNameKey (const juce::String& name);

/** The effect plug-ins below the search folders, from folder listings and descriptions
    alone (no plug-in code is loaded): every ".vst3" file or bundle (findVst3Bundles), in
    search-path order, as "vst3|" + its full path, named after its file until its
    moduleinfo.json says otherwise (readModuleInfo), format "VST3". Left out: bundles of
    instruments only, the product's own plug-ins (its maker's, or a name with the product's
    current or former name), those whose maker is exactly "Apple", and any whose name key
    an earlier entry has. Each entry's amp flag is looksLikeAmp. Any thread. */
std::vector<FoundPlugin> findEffectPlugins (const juce::FileSearchPath& searchFolders);

} // namespace quillarbet

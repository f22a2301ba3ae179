// The processor's plug-in finder: the effect plug-ins of the VST3 folders, listed from
// their descriptions (PluginFinder.h), kept in foundPlugins and found.json, and an id of
// that list turned back into a loadable description.
#include "core/AppData.h"
#include "core/Log.h"
#include "core/PluginProcessor.h"
#include "slot/FoundPluginsFile.h"
#include "slot/PluginFinder.h"
#include "slot/PluginId.h"

#include <algorithm>

void QuillarbetProcessor::findMyPlugins()
{
    // A format of its own, so that the finder works whatever formatManager holds.
    foundPlugins = quillarbet::findEffectPlugins (juce::VST3PluginFormat().getDefaultLocationsToSearch());
    saveFoundPlugins();

    const auto amps = std::count_if (foundPlugins.begin(), foundPlugins.end(), [] (const auto& e) { return e.amp; });
    quillarbet::writeLogLine ("plugins listed: " + juce::String ((int)foundPlugins.size()) + " effects, " +
                              juce::String ((int)amps) + " look like amps");
}

void QuillarbetProcessor::saveFoundPlugins()
{
    (void)quillarbet::writeFoundPlugins (quillarbet::getFoundPluginsFile(), foundPlugins);
}

void QuillarbetProcessor::loadFoundPlugins()
{
    for (auto& entry : quillarbet::readFoundPlugins (quillarbet::getFoundPluginsFile()))
        foundPlugins.push_back (std::move (entry));
}

juce::PluginDescription QuillarbetProcessor::describePluginById (const juce::String& id, juce::String& error)
{
    error.clear();
    const auto target = quillarbet::readPluginId (id);

    if (target.has_value() && target->audioUnit)
    {
        juce::PluginDescription description;

        for (const auto& entry : foundPlugins)
        {
            if (entry.id == id)
            {
                description.name = entry.name;
                description.manufacturerName = entry.maker;
            }
        }

        description.pluginFormatName = "AudioUnit";
        description.fileOrIdentifier = target->fileOrIdentifier;
        description.category = "Effect";

        if (description.name.isEmpty())
            description.name = "the plugin";

        return description;
    }

    const auto path = target.has_value() ? target->fileOrIdentifier : juce::String();

    if (path.isEmpty() || !juce::File::isAbsolutePath (path) || !juce::File (path).exists())
    {
        error = "That plugin isn't on this computer any more. Click Find New Plugins.";
        return {};
    }

    juce::Array<juce::AudioPluginFormat*> formats;

    for (auto* format : formatManager.getFormats())
        if (format->getName() == "VST3")
            formats.add (format);

    // Examining a file runs its code in this process: only a file that may be loaded at
    // all (a known type, or one inside the format's folders) is examined.
    juce::PluginDescription wanted;
    wanted.pluginFormatName = "VST3";
    wanted.fileOrIdentifier = path;

    if (!formats.isEmpty() && !isSlotPluginAllowed (wanted))
    {
        error = "That plugin isn't in a plugin folder. Use Add a Plugin File to pick it.";
        return {};
    }

    juce::OwnedArray<juce::PluginDescription> types;

    for (auto* format : formats)
        format->findAllTypesForFile (types, path);

    for (const auto* type : types)
        if (!type->isInstrument)
            return *type;

    error = types.isEmpty() ? "Quillarbet couldn't open it." : "That one is an instrument, not an effect.";
    return {};
}

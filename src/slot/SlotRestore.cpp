// The amp slot brought back from saved settings (a project's state, a preset), and the
// test of which plug-ins such settings may name: a project file from elsewhere must not
// make the program load any library it points at.
#include "core/BoundedInput.h"
#include "core/Log.h"
#include "core/PluginProcessor.h"
#include "slot/SlotStateText.h"

namespace
{
// "/", "\", or a drive letter with a colon followed by nothing, "\" or "/".
bool looksAbsolute (const juce::String& path)
{
    if (path.startsWithChar ('/') || path.startsWithChar ('\\'))
        return true;

    return path.length() >= 2 && juce::CharacterFunctions::isLetter (path[0]) && path[1] == ':' &&
           (path.length() == 2 || path[2] == '\\' || path[2] == '/');
}

bool describesSamePlugin (const juce::PluginDescription& a, const juce::PluginDescription& b)
{
    return a.fileOrIdentifier == b.fileOrIdentifier && a.deprecatedUid == b.deprecatedUid && a.uniqueId == b.uniqueId;
}
} // namespace

bool QuillarbetProcessor::isSlotPluginAllowed (const juce::PluginDescription& description) const
{
    const auto& path = description.fileOrIdentifier;

    if (description.pluginFormatName == "AudioUnit" && path.startsWith ("AudioUnit:"))
        return true;

    for (const auto& known : knownPlugins.getTypes())
        if (known.pluginFormatName == description.pluginFormatName && known.fileOrIdentifier == path)
            return true;

    // A drive-letter path passes the text test but names no file on a system without
    // drives.
    if (!looksAbsolute (path) || path.contains ("..") || !juce::File::isAbsolutePath (path))
        return false;

    const juce::File file (path);

    for (auto* format : formatManager.getFormats())
    {
        if (format->getName() != description.pluginFormatName)
            continue;

        const auto folders = format->getDefaultLocationsToSearch();

        for (int i = 0; i < folders.getNumPaths(); ++i)
            if (file.isAChildOf (folders[i]))
                return true;
    }

    return false;
}

void QuillarbetProcessor::restoreSlotPlugin (const juce::String& descriptionText, const juce::String& stateText)
{
    if (descriptionText.isEmpty())
    {
        unloadSlotPlugin();
        return;
    }

    juce::PluginDescription description;
    const auto xml = quillarbet::parseBoundedXml (descriptionText, quillarbet::listInputLimits);

    if (xml == nullptr || !description.loadFromXml (*xml))
        return;

    // Stored paths may come from a system that writes "\".
    description.fileOrIdentifier = description.fileOrIdentifier.replaceCharacter ('\\', '/');

    const auto state = stateText.isNotEmpty() ? quillarbet::decodeSlotState (stateText) : std::nullopt;

    // Under slotInstanceLock.
    const auto handOverState = [this, &state]
    {
        if (state.has_value() && slotPlugin != nullptr)
            slotPlugin->setStateInformation (state->getData(), (int)state->getSize());
    };

    {
        const juce::ScopedLock instanceLock (slotInstanceLock);

        if (slotPlugin != nullptr && describesSamePlugin (slotPlugin->getPluginDescription(), description))
        {
            handOverState();
            return;
        }
    }

    if (!isSlotPluginAllowed (description))
    {
        quillarbet::writeLogLine ("slot: not loading " + description.name + " from saved settings: " +
                                  description.fileOrIdentifier + " is not a plugin this app knows");
        return;
    }

    // A load that fails keeps what the slot held; the user is not told.
    if (loadSlotPlugin (description).isEmpty())
    {
        const juce::ScopedLock instanceLock (slotInstanceLock);
        handOverState();
    }
}

void QuillarbetProcessor::restoreSlotPluginAsync (const juce::String& descriptionText, const juce::String& stateText)
{
    juce::MessageManager::callAsync (
        [this, alive = aliveFlag, descriptionText, stateText]
        {
            if (*alive)
                restoreSlotPlugin (descriptionText, stateText);
        });
}

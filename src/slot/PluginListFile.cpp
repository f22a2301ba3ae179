#include "slot/PluginListFile.h"

#include "core/BoundedInput.h"
#include "core/ReplaceFile.h"

namespace quillarbet
{

bool writePluginList (const juce::KnownPluginList& list, const juce::File& file)
{
    const auto xml = list.createXml();
    return xml != nullptr && replaceFileWithText (file, xml->toString());
}

void readPluginList (juce::KnownPluginList& list, const juce::File& file)
{
    // JUCE empties the list for any element; one that is not a list changes nothing.
    if (const auto xml = readBoundedXmlFile (file, listInputLimits); xml != nullptr && xml->hasTagName ("KNOWNPLUGINS"))
        list.recreateFromXml (*xml);
}

} // namespace quillarbet

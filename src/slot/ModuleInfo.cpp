/*
 * Fills a found entry from the JSON description inside its bundle. Each stage (regular file,
 * bounded text, relaxed parse, object at the root) returns early on failure, and the entry is
 * touched only after the last. The caller's defaults therefore stand wherever the description has
 * nothing to offer.
 */
#include "slot/ModuleInfo.h"

#include "platform/RegularFile.h"
#include "slot/RelaxedJson.h"

namespace quillarbet
{

namespace
{
    bool hasInstrumentSubCategory (const juce::var& audioClass)
    {
        // getArray gives null for a missing property or one that is no array, so such a class
        // counts as no instrument.
        if (const auto* subCategories = audioClass["Sub Categories"].getArray())
            for (const auto& subCategory : *subCategories)
                if (subCategory.toString().containsIgnoreCase ("Instrument"))
                    return true;

        return false;
    }
} // namespace

void readModuleInfo (const juce::File& bundle, FoundPlugin& entry, bool& instrument)
{
    // Not a pipe or a device: opening one could wait for ever.
    const auto file = bundle.getChildFile ("Contents/Resources/moduleinfo.json");

    if (!isRegularFile (file))
        return;

    const auto text = readBoundedTextFile (file, moduleInfoLimits.maxBytes);
    const auto info = text.has_value() ? parseRelaxedJson (*text, moduleInfoLimits) : std::nullopt;

    if (!info.has_value() || !info->isObject())
        return;

    int audioClasses = 0, instruments = 0;

    if (const auto* classes = (*info)["Classes"].getArray())
    {
        for (const auto& audioClass : *classes)
        {
            if (audioClass["Category"].toString() != "Audio Module Class")
                continue;

            // The counter goes up for each audio class, not just the first, because the comparison
            // at the end needs the total.
            if (audioClasses++ == 0)
            {
                if (const auto name = audioClass["Name"].toString(); name.isNotEmpty())
                    entry.name = name;

                entry.maker = audioClass["Vendor"].toString();
            }

            if (hasInstrumentSubCategory (audioClass))
                ++instruments;
        }
    }

    if (entry.maker.isEmpty())
        entry.maker = (*info)["Factory Info"]["Vendor"].toString();

    // Two audio classes with one instrument compare 1 with 2 and give false. The first test keeps
    // a bundle without audio classes (0 == 0) from passing as an instrument.
    instrument = audioClasses > 0 && instruments == audioClasses;
}

} // namespace quillarbet

/*
 * Carries the list of found plug-ins between memory and a JSON file. Both functions must use the
 * same four property names, because a name that differs would read as empty text instead of
 * failing.
 */
#include "slot/FoundPluginsFile.h"

#include "core/BoundedInput.h"
#include "core/LineEnds.h"
#include "core/ReplaceFile.h"
#include "slot/AmpWords.h"

namespace quillarbet
{

bool writeFoundPlugins (const juce::File& file, const std::vector<FoundPlugin>& list)
{
    juce::Array<juce::var> rows;

    for (const auto& entry : list)
    {
        auto row = std::make_unique<juce::DynamicObject>();
        row->setProperty ("id", entry.id);
        row->setProperty ("name", entry.name);
        row->setProperty ("maker", entry.maker);
        row->setProperty ("format", entry.format);
        // The var takes over the released object by reference count, so the rows free their
        // objects with the array.
        rows.add (juce::var (row.release()));
    }

    return replaceFileWithText (file, withCrLf (juce::JSON::toString (juce::var (rows), false)));
}

std::vector<FoundPlugin> readFoundPlugins (const juce::File& file)
{
    std::vector<FoundPlugin> list;
    const auto json = readBoundedJsonFile (file, listInputLimits);
    const auto* rows = json.has_value() ? json->getArray() : nullptr;

    if (rows == nullptr)
        return list;

    for (const auto& row : *rows)
    {
        FoundPlugin entry{row["id"].toString(), row["name"].toString(), row["maker"].toString(),
                          row["format"].toString()};

        // An element that is not an object ends here too: its properties read as void, and so as
        // empty text.
        if (entry.id.isEmpty())
            continue;

        entry.amp = looksLikeAmp (entry.name, entry.maker);
        list.push_back (entry);
    }

    return list;
}

} // namespace quillarbet

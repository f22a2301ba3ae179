/*
 * Keeps plug-in ids newest first and stores them one to a line.
 */
#include "slot/RecentList.h"

#include "core/BoundedInput.h"
#include "core/LineEnds.h"
#include "core/ReplaceFile.h"

namespace quillarbet
{

void makeMostRecent (juce::StringArray& list, const juce::String& id)
{
    // Removing before inserting moves a known id instead of doubling it: a, b, c with c made most
    // recent becomes c, a, b.
    list.removeString (id, false);
    list.insert (0, id);

    while (list.size() > recentListLength)
        list.remove (recentListLength);
}

bool writeRecentList (const juce::File& file, const juce::StringArray& ids)
{
    return replaceFileWithText (file, withCrLf (ids.joinIntoString ("\n")));
}

juce::StringArray readRecentList (const juce::File& file)
{
    juce::StringArray ids;

    if (const auto text = readBoundedTextFile (file, maxRecentFileBytes))
    {
        ids.addLines (*text);

        // Runs backwards, so a removal does not shift the lines still to be checked.
        for (int i = ids.size(); --i >= 0;)
            if (ids[i].trim().isEmpty())
                ids.remove (i);
    }

    return ids;
}

} // namespace quillarbet

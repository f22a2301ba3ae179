#pragma once

#include <juce_core/juce_core.h>

namespace quillarbet
{

/** The user's application-data folder (~/.config here), where the product's folder and
    the preset root lie; empty when it cannot be determined. JUCE takes "~" from HOME:
    with HOME unset or empty it would name a folder at the top of the file system, which
    counts as undetermined too. Any thread. */
juce::File getRoamingFolder();

/** The application-data folder: "Quillarbet" in the user's application-data
    folder (~/.config here). Creates nothing; a writer creates the folder first.

    The first call in a process carries the folder left under the former name
    ("Brimstave", same place) over when the current folder does not exist yet:
    its files, then its sub-folders, recursively; the first failed copy ends the
    copying, and the former folder is left as it was. Later calls never repeat
    that check. Any thread; a concurrent first call waits for the carry-over.

    Returns an empty juce::File when the user's application-data folder cannot
    be determined. */
juce::File getAppDataFolder();

/** `plugins.xml` in the application-data folder (empty when that folder is). */
juce::File getPluginListFile();

/** `recent.txt` in the application-data folder (empty when that folder is). */
juce::File getRecentListFile();

/** `names.json` in the application-data folder (empty when that folder is). */
juce::File getNamesFile();

/** `found.json` in the application-data folder (empty when that folder is). */
juce::File getFoundPluginsFile();

} // namespace quillarbet

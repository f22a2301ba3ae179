// The recent list and the known plug-in list of the processor, kept in recent.txt and
// plugins.xml (standalone program only; the plug-in never loads an amp, so neither list
// changes there).
#include "core/AppData.h"
#include "core/PluginProcessor.h"
#include "slot/PluginId.h"
#include "slot/PluginListFile.h"
#include "slot/RecentList.h"

void QuillarbetProcessor::addRecentPlugin (const juce::PluginDescription& description)
{
    quillarbet::makeMostRecent (recentPluginIds, quillarbet::makePluginId (description));

    // The list in memory is updated whether or not the file can be written.
    quillarbet::writeRecentList (quillarbet::getRecentListFile(), recentPluginIds);
}

void QuillarbetProcessor::savePluginList()
{
    quillarbet::writePluginList (knownPlugins, quillarbet::getPluginListFile());
}

void QuillarbetProcessor::loadPluginList()
{
    quillarbet::readPluginList (knownPlugins, quillarbet::getPluginListFile());
    recentPluginIds.addArray (quillarbet::readRecentList (quillarbet::getRecentListFile()));
}

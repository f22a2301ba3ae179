// The standalone program's slot, finder and swap self-tests (QB_SLOT_TEST, QB_FIND_TEST,
// QB_SLOT_SWAP): the slot operations the page uses, driven on the message thread, with
// every outcome a log line. A slot or find test that loads its plug-in turns the test
// tone on, so that the log then shows what the plug-in does to a known signal.
#include "core/Log.h"
#include "core/NumberText.h"
#include "core/PluginProcessor.h"
#include "editor/PageText.h"
#include "slot/SlotSelfTestSteps.h"

#include <algorithm>
#include <chrono>

namespace
{
// Names and paths come from plug-in files and the environment: kept to one log line.
juce::String forLog (const juce::String& text)
{
    return quillarbet::pageTextForLog (text, 400);
}

juce::String channelsText (const juce::AudioPluginInstance& instance)
{
    return juce::String (instance.getTotalNumInputChannels()) + " in, " +
           juce::String (instance.getTotalNumOutputChannels()) + " out";
}
} // namespace

// Only the first plug-in found in the file is loaded. Every way out before the last line leaves
// the test tone as it was, so the live report starts only after a load that worked.
void QuillarbetProcessor::runSlotSelfTest (const juce::String& path)
{
    juce::OwnedArray<juce::PluginDescription> types;
    scanPluginFile (path, types);

    if (types.isEmpty())
    {
        quillarbet::writeLogLine ("slot test: nothing found in " + forLog (path));
        return;
    }

    const auto& first = *types[0];
    bool alreadyLoaded;

    {
        // The lock covers just this comparison: creating an instance can take long, and
        // loadSlotPlugin takes the lock itself for the swap.
        const juce::ScopedLock instanceLock (slotInstanceLock);
        alreadyLoaded = slotPlugin != nullptr && slotPlugin->getPluginDescription().isDuplicateOf (first);
    }

    // An empty text means success. A plug-in already in the slot keeps its instance and settings,
    // and is still reported below as loaded.
    const auto error = alreadyLoaded ? juce::String() : loadSlotPlugin (first);

    if (error.isNotEmpty())
    {
        quillarbet::writeLogLine ("slot test: could not load " + forLog (first.name) + ": " + forLog (error));
        return;
    }

    juce::String line;

    {
        // The instance may be used only while the lock is held, so the line is put together here
        // and written after the lock is released.
        const juce::ScopedLock instanceLock (slotInstanceLock);

        if (slotPlugin == nullptr)
            return;

        line = "slot test: loaded " + forLog (first.name) + " (" + forLog (first.pluginFormatName) + ", " +
               forLog (first.manufacturerName) + "), " + channelsText (*slotPlugin) + ", latency " +
               juce::String (slotPlugin->getLatencySamples()) + " samples";
    }

    quillarbet::writeLogLine (line);
    testToneActive.exchange (true);
}

// Goes the way of the plug-in finder: list, look up by name, describe by id, load. The time logged
// covers the listing alone, not the load.
void QuillarbetProcessor::runFindSelfTest (const juce::String& name)
{
    const auto started = std::chrono::steady_clock::now();
    findMyPlugins();
    const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - started;
    quillarbet::writeLogLine ("find test: listed in " + quillarbet::generalNumber (elapsed.count()) + " ms");

    // The name must match exactly, case included. Of several entries with the same name, say one
    // for each format, the first is taken.
    const auto entry = std::find_if (foundPlugins.begin(), foundPlugins.end(),
                                     [&name] (const FoundPlugin& found) { return found.name == name; });

    if (entry == foundPlugins.end())
    {
        quillarbet::writeLogLine ("find test: " + forLog (name) + " not in the list");
        return;
    }

    const auto found = *entry; // the finder's list may change under a load's callbacks
    juce::String error;
    const auto description = describePluginById (found.id, error);

    // One error text serves both steps: a description that failed is never loaded, and its reason
    // is the one logged.
    if (error.isEmpty())
        error = loadSlotPlugin (description);

    if (error.isNotEmpty())
    {
        quillarbet::writeLogLine ("find test: could not load " + forLog (name) + ": " + forLog (error));
        return;
    }

    juce::String line;

    {
        const juce::ScopedLock instanceLock (slotInstanceLock);

        if (slotPlugin == nullptr)
            return;

        line = "find test: loaded " + forLog (found.name) + " (" + forLog (found.format) + ", " + forLog (found.maker) +
               "), " + channelsText (*slotPlugin);
    }

    quillarbet::writeLogLine (line);
    testToneActive.exchange (true);
}

// Called once a tick; takes one entry off slotSwapList each time a period is over. With the period
// text "3" that is 300 ticks, so entries are handled when slotSwapTicks reaches 300, 600, 900 and
// so on. With an empty list the ticks are not even counted.
void QuillarbetProcessor::runSlotSwapSelfTest()
{
    // Fixed for the process at the first step.
    static const int periodTicks =
        quillarbet::slotSwapPeriodTicks (juce::SystemStats::getEnvironmentVariable ("QB_SLOT_SWAP_SEC", "3"));

    if (slotSwapList.isEmpty())
        return;

    if (++slotSwapTicks % periodTicks != 0)
        return;

    const auto entry = slotSwapList[0];
    // Taken off before it is tried, so an entry that fails is not tried again and the test always
    // comes to its end.
    slotSwapList.remove (0);

    if (entry == "-")
    {
        unloadSlotPlugin();
        quillarbet::writeLogLine ("swap test: removed");
    }
    else
    {
        // Read anew for each entry, unlike the period. Any value but "1" takes the plug-in from
        // the known list without scanning its file.
        const bool scan = juce::SystemStats::getEnvironmentVariable ("QB_SLOT_SWAP_SCAN", "1") == "1";
        juce::OwnedArray<juce::PluginDescription> types;

        if (scan)
        {
            scanPluginFile (entry, types);
            savePluginList();
        }
        else
        {
            // The entry must be written just as the list holds the path; otherwise the log says
            // there is nothing in it.
            for (const auto& type : knownPlugins.getTypes()) // a copy, taken under the list's lock
                if (type.fileOrIdentifier == entry)
                    types.add (new juce::PluginDescription (type));
        }

        juce::String message;

        // When nothing is found or the load fails, the slot keeps the plug-in it had, and the test
        // goes on with the next entry.
        if (types.isEmpty())
            message = "nothing in " + forLog (entry);
        else if (loadSlotPlugin (*types[0]).isNotEmpty())
            message = "failed " + forLog (entry);
        else
            message = "now " + forLog (getSlotPluginName());

        quillarbet::writeLogLine ("swap test: " + message + (scan ? " (scanned)" : " (from the list)"));
    }

    // Logged once: from the next tick on, the empty list returns at the top.
    if (slotSwapList.isEmpty())
        quillarbet::writeLogLine ("swap test: done");
}

void QuillarbetProcessor::runSlotSelfTestAsync (const juce::String& path)
{
    // The path and the flag are copied into the message, so the flag can be tested before anything
    // of the processor is touched.
    juce::MessageManager::callAsync (
        [this, alive = aliveFlag, path]
        {
            if (*alive)
                runSlotSelfTest (path);
        });
}

void QuillarbetProcessor::runFindSelfTestAsync (const juce::String& name)
{
    juce::MessageManager::callAsync (
        [this, alive = aliveFlag, name]
        {
            if (*alive)
                runFindSelfTest (name);
        });
}

// Writes at most one line for about each second of processed audio, however often it is called.
// Time is counted in blocks, so nothing is logged while no audio runs.
void QuillarbetProcessor::reportSlotTestLive()
{
    if (!testToneActive.load())
        return;

    const int blocks = rmsBlockCount.load();
    // At 48000 Hz and blocks of 512 this is 93, and the next line comes after 94 new blocks. The
    // lower limit of 1 avoids a division by zero while no block size is known.
    const int blocksPerSecond = (int)(hostSampleRate.load() / juce::jmax (1, lastBlockSize.load()));

    if (blocks - slotTestReportedBlocks <= blocksPerSecond)
        return;

    slotTestReportedBlocks = blocks;
    quillarbet::writeLogLine ("slot test live: " + juce::String (blocks) + " blocks, the pedal's output " +
                              quillarbet::slotTestLevelText (rmsBeforeSlot.load()) + " dB, after " +
                              forLog (getSlotPluginName()) + " " + quillarbet::slotTestLevelText (rmsAfterSlot.load()) +
                              " dB, blocks without the amp " + juce::String (slotMissedBlocks.load()));
}

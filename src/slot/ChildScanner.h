#pragma once

#include "core/PluginProcessor.h"

/** The known plug-in list's scanner in the standalone program: it examines each plug-in
    file in a child process (this same program started with the scan switch,
    ScanCommand.h), so that a plug-in that hangs or crashes while it is examined costs
    only the child. Keeps no state between calls; takes no lock and touches no member of
    the processor, so calls on different threads each have their own child and output
    file. */
class QuillarbetProcessor::ChildScanner final : public juce::KnownPluginList::CustomScanner
{
  public:
    /** How often, and how far apart, the child is checked before it is given up on:
        about a minute in all. */
    static constexpr int maxChecks = 600;
    static constexpr int checkIntervalMs = 100;

    /** Examines one file in a child process and appends a new description for each type
        it reported of that file and format. Blocks the calling thread while the child
        runs. The child's output streams are not read (they go nowhere); its answer is a
        file in a folder of this call's own inside the private temporary folder, removed
        with everything in it when the call returns. A child that is still running after
        the last check is ended and reaped, and the log says "scan: gave up on " and the
        file; a cancelled scan (shouldExit) ends it the same way without a log line; a
        child that crashed or could not start adds nothing. Always returns true, so that
        JUCE never refuses the file because of this scanner. */
    bool findPluginTypesFor (juce::AudioPluginFormat& format, juce::OwnedArray<juce::PluginDescription>& result,
                             const juce::String& fileOrIdentifier) override;
};

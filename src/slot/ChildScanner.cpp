#include "slot/ChildScanner.h"

#include "core/AppData.h"
#include "core/Log.h"
#include "platform/PrivateFolder.h"
#include "slot/ScanAnswer.h"
#include "slot/ScanCommand.h"

namespace
{
/** A folder of one scan's own inside the private temporary folder ("temp", mode 0700, in
    the application-data folder), removed with everything in it at the end of the scan:
    also a half-written file of a child that was ended mid-write. */
class ScanFolder
{
  public:
    ScanFolder()
    {
        const auto appData = quillarbet::getAppDataFolder();

        if (appData == juce::File() || appData.createDirectory().failed())
            return;

        const auto temp = appData.getChildFile ("temp");
        const auto own = temp.getChildFile ("scan-" + juce::Uuid().toString());

        if (quillarbet::makePrivateFolder (temp) && quillarbet::makePrivateFolder (own))
            folder = own;
    }

    ~ScanFolder()
    {
        if (folder != juce::File())
            folder.deleteRecursively();
    }

    /** Where the child writes its answer; empty when there is no folder. */
    juce::File answerFile() const { return folder == juce::File() ? juce::File() : folder.getChildFile ("types.xml"); }

  private:
    juce::File folder;

    JUCE_DECLARE_NON_COPYABLE (ScanFolder)
};

/** Ends the child and waits for it, so that no zombie is left behind. */
void endChild (juce::ChildProcess& child)
{
    child.kill();
    child.waitForProcessToFinish (10000);
}
} // namespace

bool QuillarbetProcessor::ChildScanner::findPluginTypesFor (juce::AudioPluginFormat& format,
                                                            juce::OwnedArray<juce::PluginDescription>& result,
                                                            const juce::String& fileOrIdentifier)
{
    const ScanFolder folder;
    const auto answer = folder.answerFile();
    const auto program = juce::File::getSpecialLocation (juce::File::hostApplicationPath);

    // An empty item would be dropped from the child's command line, which then would not
    // be a scan command at all.
    if (answer == juce::File() || format.getName().isEmpty() || fileOrIdentifier.isEmpty())
        return true;

    juce::ChildProcess child;

    // No output streams: a pipe that nobody reads would block a chatty child once full.
    if (!child.start (quillarbet::makeScanCommand (program.getFullPathName(), format.getName(), fileOrIdentifier,
                                                   answer.getFullPathName()),
                      0))
        return true;

    for (int check = 0; check < maxChecks && child.isRunning(); ++check)
    {
        if (shouldExit())
        {
            endChild (child);
            return true;
        }

        juce::Thread::sleep (checkIntervalMs);
    }

    if (child.isRunning())
    {
        endChild (child);
        quillarbet::writeLogLine ("scan: gave up on " + fileOrIdentifier);
        return true;
    }

    quillarbet::readScanAnswer (answer, format.getName(), fileOrIdentifier, result);
    return true;
}

void QuillarbetProcessor::scanPluginFile (const juce::String& fileOrIdentifier,
                                          juce::OwnedArray<juce::PluginDescription>& typesFound)
{
    for (auto* format : formatManager.getFormats())
        if (format->fileMightContainThisPluginType (fileOrIdentifier))
            knownPlugins.scanAndAddFile (fileOrIdentifier, true, typesFound, *format);
}

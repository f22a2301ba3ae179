// The child-process scanner with real plug-ins: this test program is the scan child
// (SlotTestMain.cpp starts as one when asked), so every scan loads the plug-in in a
// process of its own, as the standalone program's scans do.
#include "SlotRig.h"

#include "slot/ChildScanner.h"

#include <chrono>
#include <fstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
using Clock = std::chrono::steady_clock;

/** The private temporary folder in which each scan makes a folder of its own. */
juce::File privateTempFolder()
{
    return quillarbet::getAppDataFolder().getChildFile ("temp");
}

/** What is left in the private temporary folder (hidden files too). */
int leftInTempFolder()
{
    return privateTempFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories);
}

/** Children of this process that ended and were never waited for. */
int zombieChildren()
{
    int zombies = 0;

    for (const auto& entry :
         juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
    {
        std::ifstream stat (entry.getFile().getChildFile ("stat").getFullPathName().toStdString());
        std::string line;

        if (!std::getline (stat, line))
            continue;

        // "pid (name) state ppid ...": the name may hold blanks and brackets.
        const auto close = line.rfind (')');
        char state = 0;
        int parent = 0;

        if (close != std::string::npos && std::sscanf (line.c_str() + close + 1, " %c %d", &state, &parent) == 2 &&
            state == 'Z' && parent == (int)::getpid())
            ++zombies;
    }

    return zombies;
}

struct Scan
{
    juce::OwnedArray<juce::PluginDescription> types;
    bool returned = false;
    double seconds = 0.0;
    juce::StringArray logLines;
};

/** One call of the scanner on the bundle, as JUCE's list makes it. */
Scan scanInChild (const juce::File& bundle)
{
    const auto mark = slotTestLogFile().getSize();
    juce::VST3PluginFormat format;
    QuillarbetProcessor::ChildScanner scanner;
    Scan scan;

    const auto start = Clock::now();
    scan.returned = scanner.findPluginTypesFor (format, scan.types, bundle.getFullPathName());
    scan.seconds = std::chrono::duration<double> (Clock::now() - start).count();
    scan.logLines = linesSince (slotTestLogFile(), mark);
    return scan;
}

/** Checks that a scan left no file and no unwaited child behind. */
void expectNothingLeft()
{
    EXPECT_EQ (leftInTempFolder(), 0);
    EXPECT_EQ (zombieChildren(), 0);
}
} // namespace

TEST (ChildScanner, FindsInAChildWhatJuceFindsInTheFile)
{
    for (const auto& bundle : {bundles::amp, bundles::synth, bundles::zamTube})
    {
        SCOPED_TRACE (bundle.getFullPathName());
        const auto expected = describe (bundle);
        const auto scan = scanInChild (bundle);

        EXPECT_TRUE (scan.returned);
        ASSERT_EQ (scan.types.size(), 1);
        EXPECT_EQ (scan.types[0]->createIdentifierString(), expected.createIdentifierString());
        EXPECT_EQ (scan.types[0]->name, expected.name);
        EXPECT_EQ (scan.types[0]->isInstrument, expected.isInstrument);
        EXPECT_EQ (scan.types[0]->numOutputChannels, expected.numOutputChannels);
        EXPECT_TRUE (scan.logLines.isEmpty()) << scan.logLines.joinIntoString ("\n");
        expectNothingLeft();
    }

    // The folder of the scans is this user's alone.
    struct stat info
    {
    };
    ASSERT_EQ (::lstat (privateTempFolder().getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_TRUE (S_ISDIR (info.st_mode));
    EXPECT_EQ (info.st_mode & 0777, 0700u);
}

TEST (ChildScanner, AChildThatCrashesIsNoticedAtOnceAndCostsNothing)
{
    // The plug-in writes 1 MB to each output stream first: a child whose output sat in a
    // pipe would hang there until it was given up on.
    const auto scan = scanInChild (bundles::crash);

    EXPECT_TRUE (scan.returned);
    EXPECT_EQ (scan.types.size(), 0);
    EXPECT_LT (scan.seconds, 10.0);
    EXPECT_TRUE (scan.logLines.isEmpty()) << scan.logLines.joinIntoString ("\n");
    expectNothingLeft();
}

TEST (ChildScanner, AChildThatHangsIsGivenUpOnAfterAMinuteAndTheFileIsNotRefused)
{
    const auto processor = makeStandaloneProcessor();
    const auto mark = slotTestLogFile().getSize();
    juce::OwnedArray<juce::PluginDescription> found;

    // Through the known list, whose scanner the processor made a ChildScanner.
    const auto start = Clock::now();
    processor->scanPluginFile (bundles::hang.getFullPathName(), found);
    const auto seconds = std::chrono::duration<double> (Clock::now() - start).count();

    EXPECT_EQ (found.size(), 0);
    EXPECT_EQ (processor->knownPlugins.getNumTypes(), 0);
    EXPECT_TRUE (processor->knownPlugins.getBlacklistedFiles().isEmpty());
    EXPECT_GE (seconds, 60.0);
    EXPECT_LT (seconds, 80.0);

    const auto lines = linesSince (slotTestLogFile(), mark);
    ASSERT_EQ (lines.size(), 1) << lines.joinIntoString ("\n");
    EXPECT_TRUE (lines[0].endsWith ("  scan: gave up on " + bundles::hang.getFullPathName())) << lines[0];
    expectNothingLeft();
}

TEST (ChildScanner, ACancelledScanEndsItsChildAndLeavesNoFile)
{
    // JUCE's list cancels a scan by asking the pool job it runs in to exit.
    struct ScanJob final : juce::ThreadPoolJob
    {
        ScanJob() : juce::ThreadPoolJob ("scan") {}

        JobStatus runJob() override
        {
            juce::VST3PluginFormat format;
            QuillarbetProcessor::ChildScanner scanner;
            returned = scanner.findPluginTypesFor (format, types, bundles::hang.getFullPathName());
            return jobHasFinished;
        }

        juce::OwnedArray<juce::PluginDescription> types;
        std::atomic<bool> returned{false};
    };

    const auto mark = slotTestLogFile().getSize();
    juce::ThreadPool pool (1);
    ScanJob job;
    pool.addJob (&job, false);

    // Cancelled once the child runs (its scan folder is there) and has had time to hang.
    ASSERT_TRUE (pumpUntil ([] { return leftInTempFolder() == 1; }, 10000));
    juce::Thread::sleep (2000);

    const auto start = Clock::now();
    ASSERT_TRUE (pool.removeJob (&job, true, 10000));
    EXPECT_LT (std::chrono::duration<double> (Clock::now() - start).count(), 2.0);

    EXPECT_TRUE (job.returned.load());
    EXPECT_EQ (job.types.size(), 0);
    EXPECT_TRUE (linesSince (slotTestLogFile(), mark).isEmpty());
    expectNothingLeft();
}

TEST (ChildScanner, StandaloneProcessorsScanInAChildAndThePlugInNever)
{
    // A crash in this process would end the test program.
    const auto standalone = makeStandaloneProcessor();
    juce::OwnedArray<juce::PluginDescription> found;
    standalone->scanPluginFile (bundles::crash.getFullPathName(), found);
    EXPECT_EQ (found.size(), 0);
    EXPECT_TRUE (standalone->knownPlugins.getBlacklistedFiles().isEmpty());

    standalone->scanPluginFile (bundles::amp.getFullPathName(), found);
    ASSERT_EQ (found.size(), 1);
    EXPECT_EQ (found[0]->name, "QbTestAmp");
    EXPECT_EQ (standalone->knownPlugins.getNumTypes(), 1);

    // The plug-in hosts nothing: no format, so nothing is scanned.
    const auto plugin = makeProcessor (juce::AudioProcessor::wrapperType_VST3);
    found.clear();
    plugin->scanPluginFile (bundles::amp.getFullPathName(), found);
    EXPECT_EQ (found.size(), 0);
    EXPECT_EQ (plugin->knownPlugins.getNumTypes(), 0);
}

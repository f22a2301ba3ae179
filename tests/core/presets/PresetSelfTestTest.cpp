// The standalone program's preset self-test, run in process: it passes on an empty root
// and leaves it as it was, refuses to run where presets are, and is scheduled only in
// the standalone program, never reaching a processor that is gone.

#include "PresetFixture.h"

#include "platform/Trash.h"

#include "../../support/MessagePump.h"

using namespace quillarbet;
using namespace quillarbet::test;

namespace
{
using PresetSelfTest = StandalonePresetTest;

// Picks the self-test's messages out of log lines. A line may still carry its stamp, which ends at
// the first double space, or have lost it already; both forms give the bare message.
juce::StringArray testLines (const juce::StringArray& lines)
{
    juce::StringArray found;

    for (const auto& line : lines)
        if (line.fromFirstOccurrenceOf ("  ", false, false).startsWith ("preset test") ||
            line.startsWith ("preset test"))
            found.add (line.contains ("  ") ? line.fromFirstOccurrenceOf ("  ", false, false) : line);

    return found;
}
} // namespace

TEST_F (PresetSelfTest, PassesOnAnEmptyRootAndLeavesItAsItFoundIt)
{
    // Both starting states must survive: a root folder that was missing has to be missing again,
    // and an empty one has to stay, with nothing in it.
    for (const bool rootThere : {false, true})
    {
        SCOPED_TRACE (rootThere ? "an empty root folder" : "no root folder");
        root.deleteRecursively();

        if (rootThere)
            root.createDirectory();

        // The second round must not see the first round's message, so the lines logged up to here
        // are cut off before the comparison.
        const int logStartHere = newLogLines().size();
        processor->runPresetSelfTest();
        auto lines = newLogLines();
        lines.removeRange (0, logStartHere);

        // The list must hold this one line, so any further message starting with "preset test"
        // fails the comparison, and the whole log is then printed.
        EXPECT_EQ (testLines (lines), juce::StringArray ("preset test: all passed")) << lines.joinIntoString ("\n");
        EXPECT_EQ (root.isDirectory(), rootThere);
        EXPECT_TRUE (!rootThere || root.getNumberOfChildFiles (juce::File::findFilesAndDirectories) == 0);
        EXPECT_FALSE (root.getSiblingFile ("qb_outside_test.xml").exists());
        EXPECT_EQ (processor->presetPath, juce::File());
        EXPECT_NEAR (parameter ("in_volts"), 0.7f, 1.0e-4f);
        EXPECT_TRUE (getTrashFolder().getChildFile ("files/Test C.xml").existsAsFile()) << "deleted to the trash";
    }
}

// Two separate refusals, each of which must leave the file in its way untouched: a preset inside
// the root, then a file of the self-test's own name beside it.
TEST_F (PresetSelfTest, RefusesToRunWherePresetsOrItsOwnFileAre)
{
    const auto mine = writeFile (root.getChildFile ("User/Test A.xml"), "my own sound");
    const auto settings = settingsOf (*processor);

    processor->runPresetSelfTest();
    EXPECT_EQ (testLines (newLogLines()), juce::StringArray ("preset test: not run, because " + root.getFullPathName() +
                                                             " already holds presets"));
    EXPECT_EQ (mine.loadFileAsString(), "my own sound");
    EXPECT_TRUE (settingsOf (*processor) == settings);

    // Removed so that the root holds no preset and the file beside it is the one reason left to
    // refuse.
    mine.deleteFile();
    const auto beside = writeFile (root.getSiblingFile ("qb_outside_test.xml"), "mine too");
    // The line count so far is also the index of the next line, which is where the refusal is
    // expected.
    const int before = newLogLines().size();
    processor->runPresetSelfTest();
    EXPECT_EQ (newLogLines()[before], "preset test: not run, because " + beside.getFullPathName() + " is in the way");
    EXPECT_EQ (beside.loadFileAsString(), "mine too");
}

TEST (PresetSelfTestSchedule, RunsOnlyInTheStandaloneAndOnlyForALiveProcessor)
{
    TempFolder temp;
    ScopedEnvironment environment;
    const auto root = temp.folder.getChildFile ("Presets");
    // The environment is set before any processor is built, and both folders lie in the temporary
    // one, so the presets and the trash of the run stay there.
    environment.set ("QB_PRESET_DIR", root.getFullPathName());
    environment.set ("HOME", temp.folder.getFullPathName());
    environment.set ("QB_PRESET_TEST", "1");
    environment.unset ("QB_SLOT_TEST");

    // The plug-in never schedules it; a standalone processor gone before the delay
    // leaves its callback doing nothing; a live one runs it once, after 4 s.
    const auto log = PresetTest::logFile();
    const int logStart = log.loadFileAsString().length();
    auto plugin = std::make_unique<QuillarbetProcessor>();
    // The type stays in force for later processors until it is set again, so it covers both gone
    // and live. It is then put back to undefined for the processors of other tests.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    auto gone = std::make_unique<QuillarbetProcessor>();
    auto live = std::make_unique<QuillarbetProcessor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    // Destroyed well before the 4 s are over, so its scheduled call comes due with no processor
    // behind it.
    gone.reset();

    // 3.5 s stops short of the delay, and the 1.5 s further down bring the total to 5 s, leaving a
    // margin on either side of 4 s.
    pumpMessagesFor (3500);
    EXPECT_EQ (log.loadFileAsString().substring (logStart), "") << "not before 4 s";

    pumpMessagesFor (1500);
    juce::StringArray lines;

    for (const auto& line : juce::StringArray::fromLines (log.loadFileAsString().substring (logStart)))
        if (line.isNotEmpty())
            lines.add (line.fromFirstOccurrenceOf ("  ", false, false));

    // One line for three processors: a second run, by the plug-in or by the one that is gone,
    // would add another.
    EXPECT_EQ (testLines (lines), juce::StringArray ("preset test: all passed")) << lines.joinIntoString ("\n");
    EXPECT_EQ (plugin->presetChangeCount.load(), 0);
    EXPECT_FALSE (root.exists()) << "left as it was found";
}

// The slot, finder and swap self-tests on a standalone processor with real plug-ins:
// the scans run in a child process (this program, SlotTestMain.cpp), the finder walks the
// private home's ~/.vst3 and Debian's zam-plugins, and every outcome is read from the log.
#include "SlotRig.h"

#include "slot/SlotSelfTestSteps.h"

#include <cstdlib>

namespace
{
/** The log lines that the body writes. */
template <typename Body> juce::StringArray logOf (Body body)
{
    // Every test in the process writes to the same log, so the size taken before the body runs
    // marks where this body's own lines begin.
    const auto mark = slotTestLogFile().getSize();
    body();
    juce::StringArray lines;

    // Everything up to and including the first two blanks is cut, so "stamp  slot test: x" becomes
    // "slot test: x". A line without two blanks in a row would become an empty string.
    for (const auto& line : linesSince (slotTestLogFile(), mark))
        lines.add (line.fromFirstOccurrenceOf ("  ", false, false));

    return lines;
}

/** The lines of one test's area ("slot test: ", "swap test: ", ...). */
juce::StringArray linesOf (const juce::StringArray& lines, const juce::String& area)
{
    juce::StringArray kept;

    // The match is by prefix and respects case. The area has to include its colon and blank: "slot
    // test: " then leaves out the lines of "slot test live: ".
    for (const auto& line : lines)
        if (line.startsWith (area))
            kept.add (line);

    return kept;
}

juce::String path (const juce::File& file)
{
    return file.getFullPathName();
}

/** A file that looks like a VST3 bundle to the format but holds no plug-in. */
juce::File notAPlugin()
{
    // The home is this run's temporary folder, because main sets HOME before JUCE looks it up. The
    // file lies directly in it and not in ~/.vst3, so the finder tests don't meet it.
    const auto file = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("Nothing.vst3");
    file.replaceWithText ("not a plug-in");
    return file;
}
} // namespace

TEST (SlotSelfTest, LoadsTheFilesFirstTypeAndTurnsTheTestToneOn)
{
    auto processor = makeStandaloneProcessor();
    processor->prepareToPlay (48000.0, 480);

    const auto lines = logOf ([&] { processor->runSlotSelfTest (path (bundles::amp)); });

    // Comparing with an array of one string also proves that no second "slot test: " line was
    // written. The 32 samples are the latency that the test amp sets in its constructor.
    EXPECT_EQ (linesOf (lines, "slot test: "),
               juce::StringArray ("slot test: loaded QbTestAmp (VST3, Harrowgleam), 2 in, 2 out, latency 32 samples"));
    EXPECT_EQ (processor->getSlotPluginName(), "QbTestAmp");
    EXPECT_TRUE (processor->testToneActive.load());
    EXPECT_TRUE (processor->knownPlugins.getTypeForFile (path (bundles::amp)) != nullptr) << "scanned into the list";
}

TEST (SlotSelfTest, AFileWithNoPluginLoadsNothingAndLeavesTheToneOff)
{
    auto processor = makeStandaloneProcessor();
    const auto file = notAPlugin();

    const auto lines = logOf ([&] { processor->runSlotSelfTest (path (file)); });

    EXPECT_EQ (linesOf (lines, "slot test: "), juce::StringArray ("slot test: nothing found in " + path (file)));
    EXPECT_EQ (processor->slotPlugin, nullptr);
    EXPECT_EQ (processor->slotChangeCount.load(), 0);
    EXPECT_FALSE (processor->testToneActive.load());
}

TEST (SlotSelfTest, ThePluginAlreadyInTheSlotIsNotLoadedAgainButStillReported)
{
    auto processor = makeStandaloneProcessor();
    ASSERT_EQ (processor->loadSlotPlugin (describe (bundles::amp)), "");
    // Kept for comparison only. A second load of the same plug-in would leave the name unchanged,
    // so the test compares the instance's address and the change count, and looks for a retired
    // instance.
    const auto* hosted = processor->slotPlugin.get();
    const int changes = processor->slotChangeCount.load();

    const auto lines = logOf ([&] { processor->runSlotSelfTest (path (bundles::amp)); });

    EXPECT_EQ (processor->slotPlugin.get(), hosted);
    EXPECT_EQ (processor->slotChangeCount.load(), changes);
    EXPECT_TRUE (processor->retiredSlotPlugins.empty());
    ASSERT_EQ (linesOf (lines, "slot test: ").size(), 1);
    EXPECT_TRUE (lines.contains ("slot test: loaded QbTestAmp (VST3, Harrowgleam), 2 in, 2 out, latency 32 samples"));
    EXPECT_TRUE (processor->testToneActive.load());
}

TEST (SlotSelfTest, ARefusedLoadLogsTheSlotsSentenceAndKeepsTheToneOff)
{
    auto processor = makeStandaloneProcessor();

    // The wide plug-in's input is 7.1.2, which is 7 + 1 + 2 = 10 channels. The scan finds it, so
    // the refusal comes from loading and its line differs from "nothing found in".
    const auto lines = logOf ([&] { processor->runSlotSelfTest (path (bundles::wide)); });

    EXPECT_EQ (linesOf (lines, "slot test: "),
               juce::StringArray ("slot test: could not load QbTestWide: QbTestWide wants 10 inputs and 2 outputs, "
                                  "which the slot can't feed"));
    EXPECT_EQ (processor->slotPlugin, nullptr);
    EXPECT_FALSE (processor->testToneActive.load());
}

TEST (SlotSelfTest, APostedTestDoesNothingOnceTheProcessorHasGone)
{
    auto processor = makeStandaloneProcessor();
    processor->runSlotSelfTestAsync (path (bundles::amp));
    processor->runFindSelfTestAsync ("ZamTube");
    // The processor has to go before any messages are pumped: posted work that runs in the 300 ms
    // below then meets a processor that no longer exists, and must neither touch it nor log a
    // result.
    processor.reset();

    const auto lines = logOf ([] { pumpMessagesFor (300); });

    EXPECT_TRUE (linesOf (lines, "slot test: ").isEmpty());
    EXPECT_TRUE (linesOf (lines, "find test: ").isEmpty());
}

TEST (FindSelfTest, ListsTheFoldersThenLoadsThePluginOfExactlyThatName)
{
    auto processor = makeStandaloneProcessor();

    const auto lines = logOf ([&] { processor->runFindSelfTest ("ZamTube"); });
    const auto found = linesOf (lines, "find test: ");

    ASSERT_EQ (found.size(), 2) << lines.joinIntoString ("\n");
    EXPECT_TRUE (found[0].startsWith ("find test: listed in ") && found[0].endsWith (" ms")) << found[0];
    // The time differs from run to run, so only its form is checked: "listed in 12.3 ms" yields
    // "12.3", which is three digits without the point, and up to six are accepted.
    const auto ms =
        found[0].fromFirstOccurrenceOf ("listed in ", false, false).upToFirstOccurrenceOf (" ", false, false);
    EXPECT_TRUE (ms.containsOnly ("0123456789.") && ms.removeCharacters (".").length() <= 6) << ms;

    // Zam's bundles have no description file: the finder names them after the file, with no maker.
    ASSERT_NE (processor->slotPlugin, nullptr);
    // The channel counts are read from the hosted instance, so the expected text follows whichever
    // build of the plug-in is installed.
    EXPECT_EQ (found[1], "find test: loaded ZamTube (VST3, ), " +
                             juce::String (processor->slotPlugin->getTotalNumInputChannels()) + " in, " +
                             juce::String (processor->slotPlugin->getTotalNumOutputChannels()) + " out");
    // This line has another prefix, so it is sought in the unfiltered lines. Its two numbers are
    // counted from foundPlugins, which keeps the test independent of how many plug-ins the machine
    // has.
    EXPECT_TRUE (lines.contains (
        "plugins listed: " + juce::String ((int)processor->foundPlugins.size()) + " effects, " +
        juce::String ((int)std::count_if (processor->foundPlugins.begin(), processor->foundPlugins.end(),
                                          [] (const auto& e) { return e.amp; })) +
        " look like amps"));
    EXPECT_TRUE (processor->testToneActive.load());
}

TEST (FindSelfTest, ANameInAnotherCaseIsNotInTheList)
{
    auto processor = makeStandaloneProcessor();

    const auto lines = logOf ([&] { processor->runFindSelfTest ("zamtube"); });
    const auto found = linesOf (lines, "find test: ");

    // The folders are still listed first, so the timing line comes before the refusal even when
    // the name matches nothing.
    ASSERT_EQ (found.size(), 2);
    EXPECT_EQ (found[1], "find test: zamtube not in the list");
    EXPECT_EQ (processor->slotPlugin, nullptr);
    EXPECT_FALSE (processor->testToneActive.load());
}

TEST (SlotSwapSelfTest, EntriesOfTheVariableAndThePeriodOfItsSeconds)
{
    // Blanks only matter when a piece holds nothing else: the last case keeps its leading and
    // trailing blank, as they could belong to a path. The third case splits into six pieces, of
    // which two survive.
    const struct
    {
        const char* text;
        juce::StringArray entries;
    } lists[]{
        {"", {}},
        {"/a.vst3|-", {"/a.vst3", "-"}},
        {"/a.vst3| |\t||-|", {"/a.vst3", "-"}}, // blanks between two "|" never reach the list
        {" /b c.vst3 ", {" /b c.vst3 "}},
    };

    for (const auto& c : lists)
        EXPECT_EQ (quillarbet::splitSlotSwapList (c.text), c.entries) << c.text;

    // The period is 100 ticks for each second, with one second as the least: "3" gives 300, while
    // "0", "-5" and text without a number all give 100.
    const struct
    {
        const char* seconds;
        int ticks;
    } periods[]{{"3", 300}, {"1", 100}, {"0", 100}, {"-5", 100}, {"10", 1000}, {"", 100}, {"x", 100}, {"2", 200}};

    for (const auto& c : periods)
        EXPECT_EQ (quillarbet::slotSwapPeriodTicks (c.seconds), c.ticks) << c.seconds;

    // Only the sign is checked. The number is too large for a 32-bit int even before it is
    // multiplied by 100, and a wrapped result could come out negative.
    EXPECT_GT (quillarbet::slotSwapPeriodTicks ("99999999999999"), 0) << "no overflow";
}

TEST (SlotSwapSelfTest, LoadsAfterThreeSecondsOfTicksEmptiesAfterSixThenIsDone)
{
    // The counts below rely on a step of 300 ticks. A period set from outside would move every
    // step, so the test stops here in that case.
    ASSERT_EQ (juce::SystemStats::getEnvironmentVariable ("QB_SLOT_SWAP_SEC", {}), "") << "the default period";
    auto processor = makeStandaloneProcessor();
    processor->slotSwapList = quillarbet::splitSlotSwapList (path (bundles::amp) + "|-");

    // The ticks are called directly instead of waiting for a timer, so 300 calls stand for three
    // seconds. The processor keeps its count between calls, and the batches below add up.
    const auto ticks = [&] (int count)
    {
        return logOf (
            [&]
            {
                for (int i = 0; i < count; ++i)
                    processor->runSlotSwapSelfTest();
            });
    };

    // 299 ticks followed by a single one pin the step to exactly the 300th tick; acting one tick
    // early or late would fail one of the two checks.
    EXPECT_TRUE (linesOf (ticks (299), "swap test: ").isEmpty());
    EXPECT_EQ (linesOf (ticks (1), "swap test: "), juce::StringArray ("swap test: now QbTestAmp (scanned)"));
    EXPECT_EQ (processor->getSlotPluginName(), "QbTestAmp");
    EXPECT_TRUE (processor->knownPlugins.getTypeForFile (path (bundles::amp)) != nullptr);
    EXPECT_TRUE (quillarbet::getPluginListFile().loadFileAsString().contains ("QbTestAmp")) << "the list was saved";

    EXPECT_TRUE (linesOf (ticks (299), "swap test: ").isEmpty());
    // The "-" entry empties the slot. As it is the last entry, "done" follows in the same tick and
    // not a period later.
    EXPECT_EQ (linesOf (ticks (1), "swap test: "), juce::StringArray ("swap test: removed", "swap test: done"));
    EXPECT_EQ (processor->slotPlugin, nullptr);

    EXPECT_TRUE (linesOf (ticks (700), "swap test: ").isEmpty()) << "nothing after done";
    EXPECT_FALSE (processor->testToneActive.load());
}

TEST (SlotSwapSelfTest, WithoutScanningEntriesComeFromTheKnownListOnly)
{
    // Set before the processor is made and cleared after the last tick, so the setting holds
    // throughout the run.
    setenv ("QB_SLOT_SWAP_SCAN", "0", 1);
    auto processor = makeStandaloneProcessor();
    processor->slotSwapList =
        quillarbet::splitSlotSwapList (path (bundles::mono) + "|" + path (bundles::amp) + "|" + path (bundles::wide));

    // The amp and the wide one are in the list; the mono effect was never scanned.
    juce::OwnedArray<juce::PluginDescription> types;
    // The descriptions returned in types aren't used. The scan is made for its other effect,
    // adding the plug-in to the processor's known list, where the swap test looks it up.
    processor->scanPluginFile (path (bundles::amp), types);
    processor->scanPluginFile (path (bundles::wide), types);

    juce::StringArray lines;

    // Each round runs one full period of 300 ticks and so handles one of the three entries.
    for (int step = 0; step < 3; ++step)
        lines.addArray (linesOf (logOf (
                                     [&]
                                     {
                                         for (int i = 0; i < 300; ++i)
                                             processor->runSlotSwapSelfTest();
                                     }),
                                 "swap test: "));

    // The environment belongs to the whole process, so a value left behind would reach later
    // tests. No ASSERT stands between the setting and this line, since one that failed would
    // return early and skip it.
    unsetenv ("QB_SLOT_SWAP_SCAN");
    // The two failures read differently: "nothing in" means that the file has no entry in the
    // known list, "failed" that it has one but the slot refused the plug-in.
    EXPECT_EQ (lines,
               juce::StringArray ("swap test: nothing in " + path (bundles::mono) + " (from the list)",
                                  "swap test: now QbTestAmp (from the list)",
                                  "swap test: failed " + path (bundles::wide) + " (from the list)", "swap test: done"));
    EXPECT_EQ (processor->getSlotPluginName(), "QbTestAmp") << "a failed load keeps the amp";
}

TEST (SlotSelfTest, TheLiveReportComesAboutOnceASecondOfAudioWithBothLevels)
{
    // The level is 20 x log10 of the gain, with a floor at -100 dB: 0.1 gives -20.0, while 1.0e-9
    // would be -180 and is held at the floor, as is zero.
    EXPECT_EQ (quillarbet::slotTestLevelText (0.0f), "-100.0");
    EXPECT_EQ (quillarbet::slotTestLevelText (1.0e-9f), "-100.0");
    EXPECT_EQ (quillarbet::slotTestLevelText (0.1f), "-20.0");

    auto processor = makeStandaloneProcessor();
    processor->prepareToPlay (48000.0, 480); // 100 blocks a second
    processor->testToneActive = true;
    juce::AudioBuffer<float> buffer (2, 480);
    juce::MidiBuffer midi;

    const auto blocksThenReport = [&] (int count)
    {
        return linesOf (logOf (
                            [&]
                            {
                                for (int i = 0; i < count; ++i)
                                    processor->processBlock (buffer, midi);

                                processor->reportSlotTestLive();
                            }),
                        "slot test live: ");
    };

    EXPECT_TRUE (blocksThenReport (100).isEmpty()) << "not more than a second's blocks yet";
    EXPECT_EQ (buffer.getMagnitude (0, 480), 0.0f) << "the host hears silence while the tone is measured";

    // An empty slot leaves the level as the pedal made it; the test amp halves it (-6 dB).
    const auto levels = [] (const juce::String& line, const juce::String& after)
    {
        // getDoubleValue reads the number at the start of the text and ignores what follows. With
        // an empty slot the name is empty, so the second search is for "after" and two blanks.
        const auto before = line.fromFirstOccurrenceOf ("the pedal's output ", false, false).getDoubleValue();
        const auto later = line.fromFirstOccurrenceOf ("after " + after + " ", false, false).getDoubleValue();
        return std::make_pair (before, later);
    };

    const auto first = blocksThenReport (1);
    ASSERT_EQ (first.size(), 1);
    EXPECT_TRUE (first[0].startsWith ("slot test live: 101 blocks, the pedal's output -2")) << first[0];
    EXPECT_TRUE (first[0].endsWith (" dB, blocks without the amp 0")) << first[0];
    const auto [pedal, empty] = levels (first[0], "");
    // A sine with a peak of 0.1 has an RMS level of 0.1 / sqrt (2), about 0.0707, which is -23.0
    // dB.
    EXPECT_NEAR (pedal, -23.0, 1.0) << "the 0.1 sine through the pedals, all off";
    EXPECT_EQ (pedal, empty) << first[0];
    // The count goes on from the last report: 201 blocks in all, but only 100 since then, which is
    // again not more than a second. The next 101 bring the total to 302.
    EXPECT_TRUE (blocksThenReport (100).isEmpty());

    ASSERT_EQ (processor->loadSlotPlugin (describe (bundles::amp)), "");
    const auto second = blocksThenReport (101);
    ASSERT_EQ (second.size(), 1);
    EXPECT_TRUE (second[0].startsWith ("slot test live: 302 blocks, ")) << second[0];
    const auto [pedalAgain, amp] = levels (second[0], "QbTestAmp");
    // The amp's default gain of 0.5 is -6.02 dB. Both levels are printed to one decimal, so their
    // difference can be one step of 0.1 off, which the tolerance of 0.11 just admits.
    EXPECT_NEAR (amp, pedalAgain - 6.0, 0.11) << second[0];
}

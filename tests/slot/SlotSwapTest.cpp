// Swapping the slot's instance while an audio thread runs blocks without pause, and the
// life of an instance that leaves the slot: released at once, deleted about 5 seconds
// later on the message thread, oldest first; never deleted at teardown.
#include "SlotRig.h"

TEST (SlotSwap, LoadsSwapsAndUnloadsWhileAudioRunsCostOnlyCountedSilentBlocks)
{
    auto processor = makeStandaloneProcessor();
    processor->prepareToPlay (48000.0, 64);

    const std::vector<juce::PluginDescription> plugins{describe (bundles::amp),     describe (bundles::mono),
                                                       describe (bundles::synth),   describe (bundles::recorder),
                                                       describe (bundles::zamTube), describe (bundles::zamCompX2)};
    RunningAudio audio (*processor);
    ASSERT_TRUE (audio.waitForBlocks (10));

    int swaps = 0;

    for (int round = 0; round < 3; ++round)
    {
        for (const auto& plugin : plugins)
        {
            ASSERT_EQ (processor->loadSlotPlugin (plugin), "") << plugin.name;
            ++swaps;
            ASSERT_TRUE (audio.waitForBlocks (5)) << "the audio thread stopped after " << plugin.name;
        }

        processor->unloadSlotPlugin();
        ++swaps;
        ASSERT_TRUE (audio.waitForBlocks (5));
    }

    audio.stop();

    EXPECT_EQ (audio.missedButNotSilent.load(), 0);
    EXPECT_EQ (audio.missed.load(), processor->slotMissedBlocks.load());
    std::printf ("%d swaps while %d blocks ran: %d missed\n", swaps, audio.blocks.load(), audio.missed.load());

    // Every instance that left the slot goes within a few seconds of its 5.
    EXPECT_FALSE (processor->retiredSlotPlugins.empty());
    EXPECT_TRUE (pumpUntil ([&] { return processor->retiredSlotPlugins.empty(); }, 20000));
}

TEST (SlotSwap, ASwappedOutInstanceIsReleasedAtOnceAndDeletedFiveSecondsLaterOldestFirst)
{
    auto processor = makeStandaloneProcessor();
    processor->prepareToPlay (48000.0, 64);
    const auto recorder = describe (bundles::recorder);
    const RecorderLog log;
    RunningAudio audio (*processor);

    // Three in quick succession: two retired, one hosted.
    std::vector<juce::uint32> retiredAt;

    for (int i = 0; i < 3; ++i)
    {
        ASSERT_EQ (processor->loadSlotPlugin (recorder), "");
        retiredAt.push_back (juce::Time::getMillisecondCounter());
        ASSERT_TRUE (audio.waitForBlocks (20));
    }

    const auto serials = log.created();
    ASSERT_EQ (serials.size(), 3);
    EXPECT_EQ (log.withEvent ("release"), juce::StringArray (serials[0], serials[1]));
    EXPECT_EQ (processor->retiredSlotPlugins.size(), 2u);

    // Nothing is deleted before its 5 seconds are up...
    pumpUntil ([] { return false; }, (int)(retiredAt[1] + 4800 - juce::Time::getMillisecondCounter()));
    EXPECT_TRUE (log.withEvent ("destroy").isEmpty());

    // ...then the oldest goes first, each about 5 seconds after it was retired.
    std::vector<juce::uint32> deletedAt;

    for (int i = 0; i < 2; ++i)
    {
        ASSERT_TRUE (pumpUntil ([&] { return log.withEvent ("destroy").size() > i; }, 15000));
        deletedAt.push_back (juce::Time::getMillisecondCounter());
    }

    EXPECT_EQ (log.withEvent ("destroy"), juce::StringArray (serials[0], serials[1]));

    for (size_t i = 0; i < 2; ++i)
        EXPECT_GE (deletedAt[i] - retiredAt[i + 1], 4900u) << "instance " << i;

    EXPECT_TRUE (processor->retiredSlotPlugins.empty());

    // The hosted one stays, and is still playing.
    EXPECT_FALSE (log.eventsOf (serials[2]).contains ("destroy"));
    audio.stop();
    EXPECT_EQ (processor->getSlotPluginName(), "QbTestRecorder");
}

TEST (SlotSwap, ATeardownBeforeTheFiveSecondsDeletesNoInstance)
{
    const auto recorder = describe (bundles::recorder);
    const RecorderLog log;

    {
        auto processor = makeStandaloneProcessor();
        processor->prepareToPlay (48000.0, 64);
        ASSERT_EQ (processor->loadSlotPlugin (recorder), "");
        ASSERT_EQ (processor->loadSlotPlugin (recorder), "");
    }

    // The pending deletion finds the processor gone and does nothing.
    pumpMessagesFor (6000);

    const auto serials = log.created();
    ASSERT_EQ (serials.size(), 2);

    for (const auto& serial : serials)
    {
        const auto events = log.eventsOf (serial);
        EXPECT_EQ (events.strings.getLast(), "release 0") << serial; // let go of, not deleted
        EXPECT_FALSE (events.contains ("destroy 0")) << serial;
    }
}

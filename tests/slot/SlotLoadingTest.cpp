// Loading real VST3 plug-ins into the slot of a standalone processor: the layout each
// kind ends up with and how the slot routes it, the refusals with their sentences, the
// latency the host hears, and the rate and block size a new instance gets.
#include "SlotRig.h"

#include "slot/PluginId.h"

TEST (SlotLoading, EachKindOfPlugInIsLaidOutAndFedAsItsChannelsAllow)
{
    // The two host channels carry different values, so swapped or mixed channels would show. The
    // amp turns 0.5 and 0.25 into 0.25 and 0.125. The mono effect turns channel 0's 0.5 into -0.5
    // on both sides, with no trace of channel 1. The instrument's 0.125 and 0.25 are its own
    // output.
    const struct
    {
        const char* what;
        juce::File bundle;
        int hostChannels;
        int ins, outs;            // the instance's total channel counts after the load
        std::vector<float> heard; // each host channel afterwards (0.5 and 0.25 went in)
    } cases[]{
        // Stereo in and out: each channel through the amp's gain of 0.5.
        {"stereo amp", bundles::amp, 2, 2, 2, {0.25f, 0.125f}},
        // On a mono host both of its inputs carry host channel 0.
        {"stereo amp, mono host", bundles::amp, 1, 2, 2, {0.25f}},
        // Mono takes the third try; host channel 0 in, its one output to both channels.
        {"mono effect", bundles::mono, 2, 1, 1, {-0.5f, -0.5f}},
        // No inputs: keeps its own layout, and its two outputs reach the host.
        {"instrument", bundles::synth, 2, 0, 2, {0.125f, 0.25f}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto processor = makeStandaloneProcessor();
        processor->prepareToPlay (48000.0, 64);

        // An empty string means that the load succeeded; any other result is the sentence that
        // explains the refusal.
        ASSERT_EQ (processor->loadSlotPlugin (describe (c.bundle)), "");
        ASSERT_NE (processor->slotPlugin, nullptr);
        EXPECT_EQ (processor->slotPlugin->getTotalNumInputChannels(), c.ins);
        EXPECT_EQ (processor->slotPlugin->getTotalNumOutputChannels(), c.outs);

        const auto out = runSlot (*processor, c.hostChannels);

        // Only the host's channels are compared, so the mono row has one value although the amp
        // has two outputs. Sample 63 is the last of a block of the prepared size.
        for (int ch = 0; ch < c.hostChannels; ++ch)
            EXPECT_FLOAT_EQ (out.getSample (ch, 63), c.heard[(size_t)ch]) << "channel " << ch;
    }
}

TEST (SlotLoading, ThirdPartyBundlesLoadAndPlay)
{
    for (const auto& bundle : {bundles::zamTube, bundles::zamCompX2})
    {
        SCOPED_TRACE (bundle.getFullPathName());
        auto processor = makeStandaloneProcessor();
        processor->prepareToPlay (48000.0, 512);

        const auto description = describe (bundle);
        ASSERT_EQ (processor->loadSlotPlugin (description), "");
        EXPECT_EQ (processor->getSlotPluginName(), description.name);
        EXPECT_EQ (processor->slotPluginId(), "vst3|" + bundle.getFullPathName());

        const int ins = processor->slotPlugin->getTotalNumInputChannels();
        const int outs = processor->slotPlugin->getTotalNumOutputChannels();
        // The exact layout is left to the plug-in, as long as it has one or two channels each way.
        EXPECT_TRUE (ins >= 1 && ins <= 2 && outs >= 1 && outs <= 2) << ins << " in, " << outs << " out";

        // A guitar-like tone for a second: something finite comes out.
        float loudest = 0.0f;
        bool finite = true;
        double phase = 0.0;

        // 94 blocks of 512 are 48,128 samples, just over one second at 48 kHz.
        for (int n = 0; n < 94; ++n)
        {
            juce::AudioBuffer<float> buffer (2, 512);

            // The phase is declared outside the block loop and runs on from block to block, about
            // 0.0257 radians per sample for 196 Hz. Starting it again in each block would put
            // clicks into the tone. Samples are the outer loop so that both channels get the same
            // phase.
            for (int i = 0; i < 512; ++i, phase += 2.0 * juce::MathConstants<double>::pi * 196.0 / 48000.0)
                for (int ch = 0; ch < 2; ++ch)
                    buffer.setSample (ch, i, 0.3f * (float)std::sin (phase));

            processor->processSlot (buffer, 2);

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 512; ++i)
                    finite = finite && std::isfinite (buffer.getSample (ch, i));

            loudest = juce::jmax (loudest, buffer.getMagnitude (0, 0, 512), buffer.getMagnitude (1, 0, 512));
        }

        EXPECT_TRUE (finite);
        // The input peaks at 0.3; this limit only tells sound from silence and says nothing about
        // the right level.
        EXPECT_GT (loudest, 0.01f);
    }
}

TEST (SlotLoading, RefusedPlugInsAreNamedAndTheSlotKeepsWhatItHeld)
{
    // A description that is right except for its path, which names a bundle that isn't there.
    const auto missing = []
    {
        auto d = describe (bundles::amp);
        d.fileOrIdentifier = bundles::amp.getSiblingFile ("Gone.vst3").getFullPathName();
        return d;
    }();
    // The reverse case: the bundle exists, but it holds no plug-in of the stated name.
    const auto renamed = []
    {
        auto d = describe (bundles::amp);
        d.name = "Not In This Bundle";
        return d;
    }();

    const struct
    {
        const char* what;
        juce::PluginDescription description;
        juce::String message;
        // The first two rows can be judged only by the channels of a finished instance, so one is
        // made and then retired. The other two fail before there is an instance.
        size_t retired; // instances made and refused
    } cases[]{
        {"ten inputs", describe (bundles::wide), "QbTestWide wants 10 inputs and 2 outputs, which the slot can't feed",
         1},
        {"no output", describe (bundles::noOutput),
         "QbTestNoOutput wants 2 inputs and 0 outputs, which the slot can't feed", 1},
        {"no such bundle", missing, "No compatible plug-in format exists for this plug-in", 0},
        {"no such plug-in in the bundle", renamed, "Unable to load VST-3 plug-in file", 0},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A new processor for each row, as retired instances and counts would otherwise add up
        // from row to row.
        auto processor = makeStandaloneProcessor();
        processor->prepareToPlay (48000.0, 64);
        ASSERT_EQ (processor->loadSlotPlugin (describe (bundles::amp)), "");

        // Kept only to compare addresses afterwards; the slot goes on owning the instance.
        const auto* hosted = processor->slotPlugin.get();
        const int changes = processor->slotChangeCount.load();
        const auto recent = processor->recentPluginIds;
        int changing = 0;
        // Set after the amp is loaded, so that the count covers the refused load alone.
        processor->onSlotPluginChanging = [&changing] { ++changing; };

        EXPECT_EQ (processor->loadSlotPlugin (c.description), c.message);

        EXPECT_EQ (changing, 1); // the editor is told even of a load that fails
        EXPECT_EQ (processor->slotPlugin.get(), hosted);
        EXPECT_EQ (processor->slotChangeCount.load(), changes);
        EXPECT_EQ (processor->recentPluginIds, recent);
        EXPECT_EQ (processor->retiredSlotPlugins.size(), c.retired);
        // 0.5 on the first channel through the amp's gain of 0.5 gives 0.25; silence or the dry
        // 0.5 would mean that the amp was lost.
        EXPECT_FLOAT_EQ (runSlot (*processor, 2).getSample (0, 0), 0.25f); // the amp still plays
    }
}

TEST (SlotLoading, TheHostHearsTheChainsLatencyPlusTheHostedPlugIns)
{
    auto processor = makeStandaloneProcessor();
    processor->prepareToPlay (48000.0, 64);
    // The chain's own share depends on the rate: 80 samples at 48 kHz and 217 at 44.1 kHz. The amp
    // adds 32 at either rate, which gives 112 and later 249.
    EXPECT_EQ (processor->getLatencySamples(), 80);

    ASSERT_EQ (processor->loadSlotPlugin (describe (bundles::amp)), "");
    EXPECT_EQ (processor->getLatencySamples(), 80 + 32);

    processor->slotBypassed.store (true);
    processor->prepareToPlay (44100.0, 64);
    EXPECT_EQ (processor->getLatencySamples(), 217 + 32); // bypassed, still counted

    processor->unloadSlotPlugin();
    // The 32 samples go with the unload itself, without another prepareToPlay.
    EXPECT_EQ (processor->getLatencySamples(), 217);
}

TEST (SlotLoading, ANewInstanceIsPreparedAtTheLastPreparedRateOr48kHzBeforeAny)
{
    auto processor = makeStandaloneProcessor();
    const RecorderLog log;

    // No prepareToPlay has run yet, so this load has to fall back on 48 kHz and blocks of 512.
    ASSERT_EQ (processor->loadSlotPlugin (describe (bundles::recorder)), "");
    // Each recorder instance logs under its own serial, and the newest is last. That lets the
    // events of the two instances be told apart below.
    const auto serial = log.created().strings.getLast();
    EXPECT_TRUE (log.eventsOf (serial).contains ("prepare 48000 512")) << log.eventsOf (serial).joinIntoString (", ");

    processor->prepareToPlay (44100.0, 256);
    // An instance already in the slot is prepared again when the host changes its values, not only
    // when it is loaded.
    EXPECT_EQ (log.eventsOf (serial).strings.getLast(), "prepare 44100 256");

    // The next one comes at the host's values.
    ASSERT_EQ (processor->loadSlotPlugin (describe (bundles::recorder)), "");
    const auto next = log.created().strings.getLast();
    EXPECT_NE (next, serial);
    EXPECT_TRUE (log.eventsOf (next).contains ("prepare 44100 256")) << log.eventsOf (next).joinIntoString (", ");
}

TEST (SlotLoading, UnloadingMovesTheCounterAlsoWhenTheSlotIsEmpty)
{
    auto processor = makeStandaloneProcessor();
    int changing = 0;
    processor->onSlotPluginChanging = [&changing] { ++changing; };

    processor->unloadSlotPlugin();
    // Counted from zero: the unload of the empty slot makes 1, the load below 2 and the second
    // unload 3.
    EXPECT_EQ (processor->slotChangeCount.load(), 1);
    EXPECT_EQ (changing, 1);
    EXPECT_TRUE (processor->retiredSlotPlugins.empty());

    ASSERT_EQ (processor->loadSlotPlugin (describe (bundles::amp)), "");
    processor->unloadSlotPlugin();
    EXPECT_EQ (processor->slotChangeCount.load(), 3);
    EXPECT_EQ (processor->slotPlugin, nullptr);
    // The unloaded instance is kept among the retired ones and not destroyed on the spot; the
    // earlier unload had nothing to add.
    EXPECT_EQ (processor->retiredSlotPlugins.size(), 1u);
    EXPECT_EQ (processor->getSlotPluginName(), "");
    EXPECT_EQ (processor->slotPluginId(), "");
}

TEST (SlotLoading, ThePlugInNeverHostsAnAmp)
{
    // SlotLists' clean-up does not apply here, and a recent list left by another test would make
    // the checks at the end fail.
    quillarbet::getAppDataFolder().deleteRecursively();
    auto processor = makeProcessor (juce::AudioProcessor::wrapperType_VST3);
    processor->prepareToPlay (48000.0, 64);
    // The same bundle loads in a standalone processor, so the refusal below comes from the wrapper
    // type and not from the plug-in.
    const auto zamTube = describe (bundles::zamTube);

    // With no format registered, the load ends in the same sentence as the one for a missing
    // bundle.
    EXPECT_EQ (processor->formatManager.getNumFormats(), 0);
    EXPECT_EQ (processor->loadSlotPlugin (zamTube), "No compatible plug-in format exists for this plug-in");
    EXPECT_FALSE (processor->isSlotPluginAllowed (zamTube));
    EXPECT_EQ (processor->slotPlugin, nullptr);
    EXPECT_EQ (processor->getLatencySamples(), 80);
    EXPECT_TRUE (processor->recentPluginIds.isEmpty());
    // A refused load must not write the recent list either, so the file that was removed at the
    // start is still missing.
    EXPECT_FALSE (quillarbet::getRecentListFile().exists());
}

#include "ProcessorRig.h"

#include <gtest/gtest.h>

// Registered once per value of QB_LIVE; QB_TEST_EXPECT_LIVE says whether that value
// keeps offline rendering in live quality.
TEST (QualityMode, OfflineRenderingSwitchesUnlessKeptLive)
{
    const bool keptLive = juce::SystemStats::getEnvironmentVariable ("QB_TEST_EXPECT_LIVE", {}) == "1";

    QuillarbetProcessor processor;
    ProcessorRig rig (processor);
    ASSERT_TRUE (rig.prepare (48000, 256, juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo()));
    ASSERT_FALSE (processor.chain.board.qualityMode);

    // The switch waits for the board's 10 ms fade-out (480 samples at 48 kHz): a few blocks.
    const auto silence = ProcessorRig::impulses (2, 1024, {});

    processor.setNonRealtime (true);
    rig.run (silence, 1024, 256);
    EXPECT_EQ (processor.chain.board.qualityMode, !keptLive)
        << "QB_LIVE is \"" << juce::SystemStats::getEnvironmentVariable ("QB_LIVE", "(unset)") << "\"";
    EXPECT_EQ (processor.chain.board.bluesCourier.liveModels, keptLive); // its first op-amp's form follows

    processor.setNonRealtime (false);
    rig.run (silence, 1024, 256);
    EXPECT_FALSE (processor.chain.board.qualityMode);
    EXPECT_TRUE (processor.chain.board.bluesCourier.liveModels);
}

TEST (QualityMode, PreparedForOfflineRenderingStartsInQualityMode)
{
    const bool keptLive = juce::SystemStats::getEnvironmentVariable ("QB_TEST_EXPECT_LIVE", {}) == "1";

    QuillarbetProcessor processor;
    processor.setNonRealtime (true);
    ProcessorRig rig (processor);
    ASSERT_TRUE (rig.prepare (48000, 256, juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo()));
    EXPECT_EQ (processor.chain.board.qualityMode, !keptLive);
    EXPECT_EQ (processor.chain.board.screamer.oversampler.factor, keptLive ? 2 : 4);
}

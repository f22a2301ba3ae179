#include "chain/BlockLoad.h"

#include <gtest/gtest.h>

using namespace quillarbet;

// The one measure of a block's load that the diagnostics and the chain benchmark share.
TEST (BlockLoad, ABlockLastsItsSamplesAndIsLateOnlyWhenItTookLonger)
{
    struct Case
    {
        int64_t used;
        int samples;
        double rate;
        int64_t available;
        double load;
        bool late;
    };
    const Case cases[] = {
        {5'000'000, 480, 48000.0, 10'000'000, 0.5, false},
        {10'000'000, 480, 48000.0, 10'000'000, 1.0, false}, // exactly its time: not late
        {10'000'001, 480, 48000.0, 10'000'000, 1.0000001, true},
        {2'500'000, 441, 44100.0, 10'000'000, 0.25, false},
        {0, 1, 48000.0, 20'833, 0.0, false}, // 20833.33 ns, truncated
        {3, 256, 0.0, 1, 3.0, true},         // no rate: the block counts as 1 ns
        {0, 256, -1.0, 1, 0.0, false},
    };

    for (const auto& c : cases)
    {
        const auto load = measureBlockLoad (c.used, c.samples, c.rate);
        EXPECT_EQ (load.availableNanoseconds, c.available) << c.samples << " at " << c.rate;
        EXPECT_NEAR (load.load, c.load, 1e-9 * c.load + 1e-12) << c.used << " ns";
        EXPECT_EQ (load.late, c.late) << c.used << " ns";
    }
}

TEST (BlockLoad, NoAudioTimeGivesNoShareRatherThanADivisionByZero)
{
    EXPECT_DOUBLE_EQ (percentOfRealTime (2'500, 10'000), 25.0);
    EXPECT_DOUBLE_EQ (percentOfRealTime (15'000, 10'000), 150.0);
    EXPECT_EQ (percentOfRealTime (2'500, 0), 0.0);
    EXPECT_EQ (percentOfRealTime (2'500, -10'000), 0.0);
}

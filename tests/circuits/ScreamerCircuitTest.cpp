#include "chain/PedalBoard.h"
#include "screamer/ScreamerCircuit.h"

#include "TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace quillarbet;

namespace
{
constexpr double rate = 48000.0;

ScreamerCircuit makeScreamer (int factor, double tolerance)
{
    ScreamerCircuit ts;
    ts.oversampler.design (factor);
    ts.newtonTolerance = tolerance;
    ts.prepare (rate);
    return ts;
}

std::vector<double> processed (ScreamerCircuit& ts, std::vector<double> x)
{
    ts.process (x.data(), (int)x.size());
    return x;
}
} // namespace

TEST (ScreamerCircuit, DriveSetsTheFeedbackResistance)
{
    struct Case
    {
        double drive, pot, expected;
    };
    const Case cases[] = {{0.0, 500000.0, 51000.0},
                          {1.0, 500000.0, 551000.0},
                          {1.0, 1000000.0, 1051000.0},
                          {-1.0, 500000.0, 51000.0},
                          {0.5, 500000.0, 51000.0 + std::pow (0.5, 2.75) * 500000.0}};
    for (const auto& c : cases)
    {
        ScreamerCircuit ts;
        ts.drive = c.drive;
        ts.drivePot = c.pot;
        ts.updateCoefficients();
        EXPECT_DOUBLE_EQ (ts.feedbackResistance, c.expected) << c.drive;
    }
}

TEST (ScreamerCircuit, LevelAtZeroIsSilent)
{
    auto ts = makeScreamer (2, 1e-4);
    ts.level = 0.0;
    ts.updateCoefficients();
    ts.reset(); // a new level otherwise glides in over 32 samples, and the coupling cap holds charge
    for (double v : processed (ts, test::sine (4800, 440.0, rate, 0.5)))
        EXPECT_EQ (v, 0.0);
}

TEST (ScreamerCircuit, BassCapChoices)
{
    const double expected[] = {47e-9, 69e-9, 115e-9, 22e-9, 47e-9, 47e-9};
    const int choices[] = {0, 1, 2, 3, 4, -1};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (screamerBassCap (choices[i]), expected[i]) << choices[i];
}

TEST (ScreamerCircuit, SilenceStaysSilentAndResetClears)
{
    auto ts = makeScreamer (2, 1e-4);
    processed (ts, test::sine (4800, 440.0, rate, 0.8));
    ts.reset();
    for (double v : processed (ts, std::vector<double> (2000, 0.0)))
        EXPECT_EQ (v, 0.0);
}

TEST (ScreamerCircuit, LoudInputClipsAtTheRail)
{
    // With the tone and level stages flat enough, the output's peak is bounded by the rail.
    auto ts = makeScreamer (4, 1e-6);
    ts.drive = 1.0;
    ts.updateCoefficients();
    const auto y = processed (ts, test::sine (48000, 200.0, rate, 4.0));
    double peak = 0.0;
    for (size_t i = 4800; i < y.size(); ++i)
    {
        ASSERT_TRUE (std::isfinite (y[i]));
        peak = std::max (peak, std::abs (y[i]));
    }
    // The stage's output is at most 3 V; after tone (gain at most about 1/1.1 x peaking)
    // and the level network the sample is far below the 4 full-scale input.
    EXPECT_LT (peak * ts.inputVolts, 3.0);
    EXPECT_GT (peak, 0.01);
}

TEST (ScreamerCircuit, GainGrowsWithDriveForSmallSignals)
{
    double previous = 0.0;
    for (double drive : {0.0, 0.5, 1.0})
    {
        auto ts = makeScreamer (2, 1e-4);
        ts.drive = drive;
        ts.updateCoefficients();
        const auto y = processed (ts, test::sine (24000, 1000.0, rate, 0.001));
        const double level = test::rms (y.data() + 12000, 12000);
        EXPECT_GT (level, previous * 1.5) << drive;
        previous = level;
    }
}

TEST (ScreamerCircuit, QualityModeConvergesTighterThanLive)
{
    auto live = makeScreamer (2, 1e-4);
    auto quality = makeScreamer (2, 1e-6);
    const auto x = test::sine (4800, 1000.0, rate, 0.5);
    processed (live, x);
    processed (quality, x);
    // Both bounded by 60 per solve; the quality loop runs to a step below 1e-12.
    EXPECT_LE (quality.lastIterations, 60LL * 2 * 4800);
    EXPECT_GT (quality.lastIterations, live.lastIterations);
}

// After the rail has held the stage, the feedback capacitor must carry only its own
// charge: the drive comes straight back instead of ringing or losing gain.
TEST (ScreamerCircuit, RecoversWithinTenMillisecondsAfterAFullScaleBurst)
{
    struct Case
    {
        double drive;
        int diodes;
        int factor;
    };
    const Case cases[] = {{0.57, 0, 2}, {1.0, 0, 2}, {0.3, 0, 4}, {1.0, 5, 2}, {0.8, 3, 2}, {0.8, 1, 4}};

    for (const auto& c : cases)
    {
        auto setUp = [&c]
        {
            PedalBoard board; // applies the mod mapping to the circuit for us
            board.incoming.ts_drive = c.drive;
            board.incoming.mods[ts_diodes] = c.diodes;
            board.qualityMode = c.factor == 4;
            board.prepare (rate);
            return board.screamer;
        };

        const int burst = 4800, tail = 4800;
        auto disturbed = setUp();
        auto reference = setUp();

        std::vector<double> x = test::sine (burst, 150.0, rate, 1.0);
        const auto quiet = test::sine (burst + tail, 1000.0, rate, 0.05);
        std::vector<double> withBurst (quiet);
        for (int i = 0; i < burst; ++i)
            withBurst[(size_t)i] = x[(size_t)i];

        // Sample by sample, watching the feedback capacitor: its current stays of the
        // order of the gain leg's (well under a milliampere), never amperes.
        std::vector<double> a (withBurst);
        double largestCapCurrent = 0.0;
        for (auto& v : a)
        {
            disturbed.process (&v, 1);
            largestCapCurrent = std::max (largestCapCurrent, std::abs (disturbed.feedbackCapCurrent));
        }
        const auto b = processed (reference, quiet);
        EXPECT_LT (largestCapCurrent, 1e-3) << "drive " << c.drive << " diodes " << c.diodes;

        const int from = burst + 480; // 10 ms after the burst
        const double got = test::rms (a.data() + from, 960);
        const double want = test::rms (b.data() + from, 960);
        ASSERT_TRUE (std::isfinite (got));
        EXPECT_NEAR (test::decibels (got / want), 0.0, 1.0)
            << "drive " << c.drive << " diodes " << c.diodes << " factor " << c.factor;
    }
}

TEST (ScreamerCircuit, EightFullScaleAtTwentyVoltsStaysFiniteWithoutRestarts)
{
    for (bool quality : {false, true})
    {
        PedalBoard board;
        board.incoming.ts_on = true;
        board.incoming.kat_on = false;
        board.incoming.ts_drive = 1.0;
        board.incoming.in_volts = 20.0;
        board.qualityMode = quality;
        board.prepare (rate);

        auto x = test::sine (48000, 110.0, rate, 8.0);
        auto y = x;
        board.process (x.data(), y.data(), (int)x.size(), true);
        for (double v : x)
            ASSERT_TRUE (std::isfinite (v));
        EXPECT_EQ (board.meters[screamerRow].resets, 0) << quality;
        EXPECT_GT (test::rms (x.data() + 24000, 24000), 1e-4);
    }
}

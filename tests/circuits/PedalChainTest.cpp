/*
 * Checks the layer that fits the board to a host sample rate: resampling in, the board, resampling
 * out and a small output FIFO, with the total delay reported in whole host samples. Each test
 * builds a chain with makeChain, feeds it through runChain or process, and compares the result
 * with the shifted input or with a second chain. Several tests compare for exact equality, so they
 * also fail when a change only alters rounding.
 */
#include "chain/PedalChain.h"

#include "BoardFixture.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>

using namespace quillarbet;
using namespace quillarbet::test;

namespace
{
std::unique_ptr<PedalChain> makeChain (double rate, const ChainParameters& p)
{
    auto chain = std::make_unique<PedalChain>();
    // The settings go in before prepare so that the chain starts on them; written later, they
    // would come in through the board's fades and glides.
    chain->board.incoming = p;
    chain->prepare (rate);
    return chain;
}

/** Runs x through the chain (mono) in blocks whose sizes come from `sizes` in turn. */
std::vector<double> runChain (PedalChain& chain, std::vector<double> x, const std::vector<int>& sizes)
{
    std::vector<double> right (x.size());
    size_t start = 0, next = 0;
    while (start < x.size())
    {
        // The sizes repeat from the start when they run out, and the last block is cut to what is
        // left: 5000 samples with {512} give nine blocks of 512 and one of 392. The list must not
        // be empty and needs at least one positive size, or the loop cannot advance.
        const int n = (int)std::min ((size_t)sizes[next++ % sizes.size()], x.size() - start);
        chain.process (x.data() + start, right.data() + start, n, true);
        start += (size_t)n;
    }
    return x;
}

ChainParameters screamerOn()
{
    auto p = allOff();
    p.ts_on = true;
    p.ts_drive = 0.8;
    return p;
}

struct RateCase
{
    double rate;
    int latency;
};
// 50000 and 32000 Hz report the same 80 samples as 48000, the board's own latency with no
// resampler delay on top. 44100.4 Hz gives the same figure as 44100.
const RateCase rateCases[] = {{48000.0, 80},   {44100.0, 217}, {88200.0, 224}, {96000.0, 243}, {176400.0, 443},
                              {192000.0, 481}, {50000.0, 80},  {32000.0, 80},  {44100.4, 217}};
} // namespace

TEST (PedalChain, ReportsAWholeNumberOfHostSamples)
{
    for (const auto& c : rateCases)
    {
        auto chain = makeChain (c.rate, allOff());
        EXPECT_EQ (chain->getLatencySamples(), c.latency) << c.rate;
    }

    auto chain = makeChain (44100.0, allOff());
    EXPECT_EQ (chain->hostFactor, 147);
    EXPECT_EQ (chain->internalFactor, 160);
    // The phase makes the output delay a whole number: (35 x 147 + 135) / 160 = 33 host samples.
    // The board's 160 samples are exactly 147 host samples, so the total is 33 for the input
    // filter, 147, 33 and 4 primed in the FIFO, which makes 217.
    EXPECT_EQ (chain->outputResamplers[0].phase, 135);
    EXPECT_EQ (chain->outputDelay, 33);
    EXPECT_EQ (chain->board.latency, 160);
}

TEST (PedalChain, ImpulseWithEveryPedalOffComesOutAtTheLatency)
{
    for (const auto& c : rateCases)
    {
        auto chain = makeChain (c.rate, allOff());
        const int at = 300;
        std::vector<double> x (4096, 0.0);
        // The peak must lie exactly the reported latency later, at sample 517 for 44100 Hz, and
        // the sum of the response is the gain at zero frequency.
        x[at] = 1.0;
        const auto y = runChain (*chain, x, {512});

        size_t peak = 0;
        double sum = 0.0;
        for (size_t i = 0; i < y.size(); ++i)
        {
            sum += y[i];
            if (std::abs (y[i]) > std::abs (y[peak]))
                peak = i;
        }

        EXPECT_EQ ((int)peak - at, c.latency) << c.rate;
        EXPECT_NEAR (sum, 1.0, 1e-3) << c.rate; // unity gain
        if (chain->native)
        {
            EXPECT_EQ (y[peak], 1.0) << c.rate;
        }
        else
        {
            // Band-limited to the board's 24 kHz: a sinc whose main lobe peaks near 48 kHz / rate.
            EXPECT_NEAR (y[peak], std::min (1.0, 48000.0 / c.rate), 0.1) << c.rate;
        }
    }
}

TEST (PedalChain, LowSineKeepsUnityGainThroughTheResamplers)
{
    for (const auto& c : rateCases)
    {
        auto chain = makeChain (c.rate, allOff());
        const int n = (int)c.rate / 5;
        const auto x = sine (n, 1000.0, c.rate, 0.5);
        const auto y = runChain (*chain, x, {256});
        for (int i = n / 2; i < n; i += 97)
            EXPECT_NEAR (y[(size_t)i], x[(size_t)(i - c.latency)], 2e-4) << c.rate << " " << i;
    }
}

TEST (PedalChain, RandomBlockPartitionsGiveBitIdenticalOutput)
{
    std::mt19937 rng (7);
    std::uniform_int_distribution<int> size (1, 4096);

    for (double rate : {48000.0, 44100.0, 96000.0, 88200.0})
    {
        const auto x = noise ((int)rate, 0.6);
        auto reference = makeChain (rate, screamerOn());
        // One block larger than the whole signal serves as the reference. The other runs cut the
        // same signal into blocks of 1 to 7 samples or random sizes, so state that depends on
        // where a host block ends shows as a difference.
        const auto want = runChain (*reference, x, {1 << 20});

        for (int trial = 0; trial < 3; ++trial)
        {
            std::vector<int> sizes;
            for (int i = 0; i < 64; ++i)
                sizes.push_back (trial == 0 ? 1 + (i % 7) : size (rng));

            auto chain = makeChain (rate, screamerOn());
            const auto got = runChain (*chain, x, sizes);
            for (size_t i = 0; i < x.size(); ++i)
                ASSERT_EQ (got[i], want[i]) << rate << " trial " << trial << " sample " << i;
        }
    }
}

TEST (PedalChain, SingleSampleBlocksNeverUnderrun)
{
    auto chain = makeChain (44100.0, allOff());
    const auto x = sine (8000, 300.0, 44100.0, 0.5);
    // Every call must hand back one sample although 44100 Hz yields only 160/147, about 1.09,
    // board samples per input. A FIFO that ran dry would break the sine or shift it away from the
    // 217-sample delay.
    const auto y = runChain (*chain, x, {1});
    for (size_t i = 1000; i < y.size(); ++i)
        ASSERT_NEAR (y[i], x[i - 217], 2e-4) << i;
}

TEST (PedalChain, MonoModeReadsOnlyTheLeftChannelAndFillsBoth)
{
    for (double rate : {48000.0, 44100.0})
    {
        auto a = makeChain (rate, screamerOn());
        auto b = makeChain (rate, screamerOn());
        auto left = noise (3000, 0.4);
        // The right channels differ, NaN against 0, while the outputs must agree, so reading the
        // right input in mono mode would show up at once.
        auto right = std::vector<double> (3000, std::numeric_limits<double>::quiet_NaN());
        auto leftB = left;
        std::vector<double> rightB (3000, 0.0);

        a->process (left.data(), right.data(), 3000, true);
        b->process (leftB.data(), rightB.data(), 3000, true);
        for (size_t i = 0; i < left.size(); ++i)
        {
            ASSERT_EQ (left[i], leftB[i]) << rate << " " << i;
            ASSERT_EQ (right[i], left[i]) << rate << " " << i;
        }
    }
}

TEST (PedalChain, StereoInputIsAveraged)
{
    auto a = makeChain (48000.0, screamerOn());
    auto b = makeChain (48000.0, screamerOn());
    auto l = noise (2000, 0.4, 3), r = noise (2000, 0.4, 4);
    std::vector<double> mono (2000), unused (2000);
    // The same expression as in the board test, because the comparison below is exact and another
    // way of averaging could round differently.
    for (size_t i = 0; i < mono.size(); ++i)
        mono[i] = (l[i] + r[i]) * 0.5;

    a->process (l.data(), r.data(), 2000, false);
    b->process (mono.data(), unused.data(), 2000, true);
    for (size_t i = 0; i < l.size(); ++i)
    {
        ASSERT_EQ (l[i], mono[i]);
        ASSERT_EQ (r[i], mono[i]);
    }
}

TEST (PedalChain, ResetPrimesTheFifosAndReturnsToSilence)
{
    auto chain = makeChain (44100.0, screamerOn());
    runChain (*chain, noise (5000, 0.5), {512});
    chain->reset();
    // The 4 samples are part of the reported latency, so a reset that left the FIFO empty would
    // shift the output against it.
    EXPECT_EQ (chain->outputFifo[0].size(), 4u);
    const auto y = runChain (*chain, std::vector<double> (2000, 0.0), {512});
    for (double v : y)
        ASSERT_EQ (v, 0.0);
}

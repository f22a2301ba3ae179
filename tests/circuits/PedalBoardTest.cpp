/*
 * Runs a whole PedalBoard through process and compares its output samples and public state with
 * values worked out beside each call. A test writes the wanted settings to board->incoming, calls
 * process, often with 32 samples, the length of one sub-block, and then reads the buffers or
 * fields such as meters and orderIndex. Because process overwrites its input buffers with the
 * output, loops refill them or work on a copy. Expected values allow for the board's 80-sample
 * latency and, where the timing of a single row shows, for the 20-sample dry paths of the stages
 * around it.
 */
#include "BoardFixture.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace quillarbet;
using namespace quillarbet::test;

TEST (PedalBoard, DerivesItsTimingFromTheRate)
{
    auto board = makeBoard (allOff());
    // At 48 kHz these counts are times: 480 samples are 10 ms, 240 are 5 ms and 12000 are a
    // quarter of a second.
    EXPECT_DOUBLE_EQ (board->fadeStep, 1.0 / 480.0);
    EXPECT_DOUBLE_EQ (board->orderFadeStep, 1.0 / 240.0);
    EXPECT_EQ (board->restThreshold, 12000);
    EXPECT_EQ (board->latency, 80);
    EXPECT_EQ (board->latencyPad.length, 0);

    // Built by hand because period has to be in place when prepare works out the latency. A period
    // of 160 raises the latency from 80 to 160, and the pad supplies the extra 80 samples.
    PedalBoard padded;
    padded.period = 160;
    padded.prepare (48000.0);
    EXPECT_EQ (padded.latency, 160);
    EXPECT_EQ (padded.latencyPad.length, 80);
}

TEST (PedalBoard, EveryRowOffPassesTheClampedMonoInputDelayed)
{
    auto p = allOff();
    p.out = 6.0;
    auto board = makeBoard (p);
    const double gain = std::pow (10.0, 6.0 / 20.0);

    const int n = 400;
    auto left = noise (n, 3.0, 1), right = noise (n, 3.0, 2);
    // With 20 in both channels the average is 20 too. The clamp cuts it to 8 and only then does
    // the gain of about 1.995 apply, so output 90 is about 15.96; clamping after the gain would
    // give 8.
    left[10] = 20.0;
    right[10] = 20.0;
    // One bad channel is enough to spoil the average, so inputs 11 and 12 must come out as plain
    // zeros at outputs 91 and 92, with the samples after them untouched.
    left[11] = std::numeric_limits<double>::quiet_NaN();
    right[12] = std::numeric_limits<double>::infinity();
    const auto inLeft = left, inRight = right;

    board->process (left.data(), right.data(), n, false);

    for (int i = 0; i < n; ++i)
    {
        double expected = 0.0;
        if (i >= 80)
        {
            const int k = i - 80;
            const double x = (inLeft[(size_t)k] + inRight[(size_t)k]) * 0.5;
            expected = std::isfinite (x) ? std::clamp (x, -8.0, 8.0) * gain : 0.0;
        }
        EXPECT_DOUBLE_EQ (left[(size_t)i], expected) << i;
        EXPECT_EQ (left[(size_t)i], right[(size_t)i]) << i;
    }
}

// Switching a row on fades it in over 10 ms, sample by sample; switching it off fades
// it out the same way. Measured as the mix between a board that always runs the row
// and one that never does.
TEST (PedalBoard, OnOffFadesTakeTenMillisecondsSampleBySample)
{
    const int lead = 128;      // silence first, so the circuit state is zero when it starts
    const int n = lead + 1216; // whole sub-blocks
    std::vector<double> x (lead, 0.0);
    const auto tone = sine (n - lead, 700.0, 48000.0, 0.3);
    x.insert (x.end(), tone.begin(), tone.end());

    // Both reference boards keep their setting for the whole run, so their outputs are the two end
    // points of the fade. The switched board must lie between them at the level computed for each
    // sample.
    auto on = allOff();
    on.ts_on = true;
    const auto wet = runBoard (*makeBoard (on), x);
    const auto dry = runBoard (*makeBoard (allOff()), x);

    for (bool switchOn : {true, false})
    {
        auto board = makeBoard (switchOn ? allOff() : on);
        std::vector<double> y = x;
        std::vector<double> r (x.size());
        for (int start = 0; start < n; start += 32)
        {
            // During the lead the record repeats the state the board was built with, so nothing
            // fades yet. The flip comes exactly on a sub-block border, at sample 128.
            board->incoming.ts_on = start >= lead ? switchOn : !switchOn;
            board->process (y.data() + start, r.data() + start, 32, true);
        }

        // In order 3 the first stage's 20-sample dry path follows the Screamer.
        for (int i = lead; i < n; ++i)
        {
            // The fade becomes audible 20 samples after the flip. At i = 147 k is 0, at i = 148 it
            // is 1 and the level has moved by 1/480, and at i = 627 k is 480 and the fade is
            // complete.
            const double k = std::max ((double)(i - lead - 20 + 1), 0.0);
            const double level = switchOn ? std::min (k / 480.0, 1.0) : std::max (1.0 - k / 480.0, 0.0);
            const double expected = (wet[(size_t)i] - dry[(size_t)i]) * level + dry[(size_t)i];
            EXPECT_NEAR (y[(size_t)i], expected, 1e-12) << (switchOn ? "on " : "off ") << i;
        }

        EXPECT_EQ (board->live[screamerRow], switchOn);
    }
}

TEST (PedalBoard, OrderChangeFadesOutSwitchesAndFadesIn)
{
    auto board = makeBoard (allOff());
    ASSERT_EQ (board->orderIndex, 3);

    const int n = 1024, flipBlock = 4, flip = flipBlock * 32;
    // The 128 samples before the flip outlast the 80-sample latency, so the output already holds a
    // steady 0.5 and any change after it is the fade alone.
    std::vector<double> x (n, 0.5), r (n);
    std::vector<int> orderAt (n / 32);
    for (int b = 0; b < n / 32; ++b)
    {
        if (b == flipBlock)
            board->incoming.ts_pre = false;
        board->process (x.data() + b * 32, r.data() + b * 32, 32, true);
        orderAt[(size_t)b] = board->orderIndex;
    }

    // 240 samples down; the order changes at the first sub-block that starts at 0; 240 up.
    const int reachedZero = flip + 239;
    // With the flip at sample 128 the fade reaches 0 at sample 367, inside sub-block 11. The order
    // can only change at the start of a sub-block, here number 12 at sample 384, so samples 367 to
    // 383 stay silent. The fade then rises from 1/240 at sample 384 to 1 at sample 623.
    const int switchBlock = reachedZero / 32 + 1;
    const int switched = switchBlock * 32;

    for (int i = flip; i < n; ++i)
    {
        const int k = i - flip + 1;
        double fade;
        if (k <= 240)
            fade = 1.0 - k / 240.0;
        else if (i < switched)
            fade = 0.0;
        else
            fade = std::min ((i - switched + 1) / 240.0, 1.0);
        EXPECT_NEAR (x[(size_t)i], 0.5 * fade, 1e-12) << i; // the delayed constant times the fade
    }

    for (int b = 0; b < n / 32; ++b)
        EXPECT_EQ (orderAt[(size_t)b], b < switchBlock ? 3 : 1) << b;
}

TEST (PedalBoard, OrderFlipBackTurnsTheFadeAround)
{
    auto board = makeBoard (allOff());
    std::vector<double> x (32 * 40, 0.5), r (x.size());
    for (int b = 0; b < 40; ++b)
    {
        // Two sub-blocks are too short for the 240-sample fade to reach 0, so the order must never
        // change. The fade gets down to 1 - 64/240, about 0.733, at sample 127 and is back at 1 by
        // sample 191.
        board->incoming.ts_pre = !(b >= 2 && b < 4); // flipped for two sub-blocks only
        board->process (x.data() + b * 32, r.data() + b * 32, 32, true);
        EXPECT_EQ (board->orderIndex, 3) << b;
    }

    // 64 samples down, then back up.
    EXPECT_NEAR (x[64 + 63], 0.5 * (1.0 - 64.0 / 240.0), 1e-12);
    EXPECT_NEAR (x[128 + 63], 0.5 * (1.0 - 64.0 / 240.0 + 64.0 / 240.0), 1e-12);
    EXPECT_DOUBLE_EQ (x.back(), 0.5);
}

TEST (PedalBoard, QuietRowRestsAfterAQuarterSecondAndWakesAtOnce)
{
    auto p = allOff();
    p.ts_on = true;
    auto board = makeBoard (p);
    std::vector<double> silence (32, 0.0), r (32);

    // The flag first shows after the 376th sub-block, b = 375, not after the 375th, which
    // completes the 12000 silent samples. Tests that need a resting row must therefore run at
    // least 376 silent sub-blocks.
    for (int b = 0; b < 380; ++b)
    {
        std::fill (silence.begin(), silence.end(), 0.0); // the board writes its output here
        board->process (silence.data(), r.data(), 32, true);
        EXPECT_EQ (board->meters[screamerRow].resting, b >= 375) << b; // 375 x 32 = 12000
    }

    // In order 3 the Screamer sits behind two 20-sample dry paths: the first sub-block of
    // sound still reaches it as silence, the second wakes it.
    auto tone = sine (64, 1000.0, 48000.0, 0.2);
    board->process (tone.data(), r.data(), 32, true);
    EXPECT_TRUE (board->meters[screamerRow].resting);
    board->process (tone.data() + 32, r.data(), 32, true);
    EXPECT_FALSE (board->meters[screamerRow].resting);
    // Waking also clears the silence count, so the row does not drop back to rest on the strength
    // of the silence before the tone.
    EXPECT_EQ (board->silentSamples[screamerRow], 0);
}

TEST (PedalBoard, SupplyChangeWhileRestingNeedsNoFade)
{
    auto p = allOff();
    p.kat_on = true;
    auto board = makeBoard (p);
    std::vector<double> silence (32, 0.0), r (32);
    for (int b = 0; b < 376; ++b)
    {
        std::fill (silence.begin(), silence.end(), 0.0); // the board writes its output here
        board->process (silence.data(), r.data(), 32, true);
    }
    ASSERT_TRUE (board->meters[boostRow].resting);

    // A resting row makes no sound, so the new supply can go in within a single sub-block, without
    // the dip that a running row needs. The request of 12.1 is held as 12.0: appliedSupply is not
    // a raw copy of the record.
    board->incoming.mods[kat_drain1] = 12.1;
    std::fill (silence.begin(), silence.end(), 0.0);
    board->process (silence.data(), r.data(), 32, true);
    EXPECT_EQ (board->appliedSupply[kleanBoostKind][0], 12.0);
    EXPECT_FALSE (board->supplyPending[boostRow]);
    EXPECT_EQ (board->supplyFade[boostRow], 1.0);
}

TEST (PedalBoard, SupplyChangeWhileRunningDipsAppliesAndReturns)
{
    auto p = allOff();
    p.kat_on = true;
    auto board = makeBoard (p);
    auto x = noise (32, 0.2);
    std::vector<double> r (32);

    board->incoming.mods[kat_drain2] = 5.0;
    std::vector<double> fades;
    for (int b = 0; b < 20; ++b)
    {
        // The noise is copied afresh for each sub-block, since feeding the processed buffer back
        // in would change the input from one round to the next.
        auto y = x;
        board->process (y.data(), r.data(), 32, true);
        fades.push_back (board->supplyFade[boostRow]);
        if (b < 7)
        {
            EXPECT_EQ (board->appliedSupply[kleanBoostKind][1], 9.0) << b;
        }
    }

    // 240 samples down (7.5 sub-blocks), applied at the end of the sub-block that reached 0, 240 up.
    EXPECT_NEAR (fades[0], 1.0 - 32.0 / 240.0, 1e-12);
    // After seven sub-blocks 224 samples have passed and the fade stands at 1 - 224/240, about
    // 0.067. It touches 0 halfway through the eighth, b = 7, and stays there to the end of that
    // sub-block, so the new voltage enters while the row is silent. The rise starts with b = 8 and
    // is complete in b = 15.
    EXPECT_EQ (fades[7], 0.0);
    EXPECT_EQ (board->appliedSupply[kleanBoostKind][1], 5.0);
    EXPECT_NEAR (fades[8], 32.0 / 240.0, 1e-12);
    EXPECT_EQ (fades[19], 1.0);
    EXPECT_FALSE (board->supplyPending[boostRow]);
}

TEST (PedalBoard, OutputGainRampsLinearlyTowardsTheSmoothedTarget)
{
    auto board = makeBoard (allOff());
    EXPECT_EQ (board->outputGain, 1.0);
    board->incoming.out = 6.0;

    std::vector<double> x (32 * 10, 0.25), r (x.size());
    double gain = 1.0, out = 0.0;
    // The target is smoothed in decibels, once per 32-sample sub-block, with a time constant of 15
    // ms. The factor is 1 - exp(-32/720), about 0.0435, so the first sub-block moves from 0 to
    // about 0.26 dB, a gain of about 1.0305, in 32 equal steps of about 0.00095.
    const double smoothing = 1.0 - std::exp (-32.0 / (48000.0 * 0.015));

    for (int b = 0; b < 10; ++b)
    {
        board->process (x.data() + b * 32, r.data() + b * 32, 32, true);
        out += (6.0 - out) * smoothing;
        const double target = std::pow (10.0, out / 20.0);
        const double step = (target - gain) / 32.0;
        for (int i = 0; i < 32; ++i)
        {
            gain += step;
            // The gain ramp runs from the first sample although nothing is heard before sample 80,
            // so it acts on the delayed signal and is not itself delayed.
            const int k = b * 32 + i;
            EXPECT_NEAR (x[(size_t)k], k >= 80 ? 0.25 * gain : 0.0, 1e-12) << k;
        }
    }

    // After a reset the gain starts at the target at once.
    auto p = allOff();
    p.out = -12.0;
    auto fresh = makeBoard (p);
    EXPECT_DOUBLE_EQ (fresh->outputGain, std::pow (10.0, -12.0 / 20.0));
}

TEST (PedalBoard, SecondModelChangeWaitsForTheCrossfade)
{
    auto p = allOff();
    p.s1_on = true;
    auto board = makeBoard (p);
    auto x = noise (32, 0.2);
    std::vector<double> r (32);

    board->incoming.s1_model = 1;
    auto y = x;
    board->process (y.data(), r.data(), 32, true);
    EXPECT_EQ (board->s1ModelInUse, 1);
    EXPECT_EQ (board->s1ModelPending, 0);

    board->incoming.s1_model = 2; // 32 samples into a 480-sample crossfade
    int blocks = 1;
    // The limit of 40 sub-blocks ends the test with a failure if the model never changes, instead
    // of looping forever.
    while (board->s1ModelInUse == 1)
    {
        y = x;
        board->process (y.data(), r.data(), 32, true);
        ++blocks;
        ASSERT_LT (blocks, 40);
    }

    // The second crossfade starts in the sub-block after the one in which the first ends.
    double fade = 0.0;
    int samples = 0;
    while (fade < 1.0)
    {
        fade = std::min (fade + 1.0 / 480.0, 1.0);
        ++samples;
    }
    EXPECT_EQ (blocks, (samples + 31) / 32 + 1);
    // Despite its name, s1ModelPending holds 1 here, the model just left, while the requested
    // model 2 is already the one in use.
    EXPECT_EQ (board->s1ModelPending, 1);
    EXPECT_EQ (board->s1ModelInUse, 2);
}

TEST (PedalBoard, InputVoltsReachEveryCircuitAtTheNextSubBlock)
{
    auto board = makeBoard (allOff());
    board->incoming.in_volts = 11.0;
    std::vector<double> x (32, 0.0), r (32);
    board->process (x.data(), r.data(), 32, true);
    // All rows are off here, so the voltage has to reach the circuits whether or not they are
    // running.
    for (double v : {board->fuzz.inputVolts, board->bluesBuster.inputVolts, board->bluesCourier.inputVolts,
                     board->goldrush.inputVolts, board->kleanBoost.inputVolts, board->screamer.inputVolts})
        EXPECT_EQ (v, 11.0);
}

TEST (PedalBoard, NonFiniteCircuitOutputRestartsOnlyThatRow)
{
    auto p = allOff();
    p.ts_on = true;
    auto board = makeBoard (p);
    auto x = sine (32, 500.0, 48000.0, 0.3);
    std::vector<double> r (32);

    // The NaN comes in through a setting because the board turns non-finite input samples into 0,
    // so a bad sample would never reach the circuit.
    board->incoming.in_volts = std::numeric_limits<double>::quiet_NaN();
    auto y = x;
    board->process (y.data(), r.data(), 32, true);
    EXPECT_EQ (board->meters[screamerRow].resets, 1);
    for (double v : y)
        EXPECT_TRUE (std::isfinite (v));

    board->incoming.in_volts = 4.47;
    // The counter adds up over the board's life, so it has to stay at its earlier value rather
    // than return to 0. The energy check then shows that the row plays again and was not just
    // muted.
    int resetsAfter = board->meters[screamerRow].resets;
    double energy = 0.0;
    for (int b = 0; b < 50; ++b)
    {
        y = x;
        board->process (y.data(), r.data(), 32, true);
        energy += rms (y.data(), 32);
    }
    EXPECT_EQ (board->meters[screamerRow].resets, resetsAfter);
    EXPECT_GT (energy, 0.1);
}

TEST (PedalBoard, MetersFollowTheRows)
{
    auto p = allOff();
    p.ts_on = true;
    auto board = makeBoard (p);
    // At 500 Hz a cycle is 96 samples, so a crest falls exactly on a sample and the input peak can
    // come close to the full 0.5.
    auto x = sine (320, 500.0, 48000.0, 0.5);
    runBoard (*board, x);
    EXPECT_NEAR (board->meters[screamerRow].inputPeak, 0.5, 0.01);
    EXPECT_GT (board->meters[screamerRow].outputPeak, 0.0);
    EXPECT_TRUE (board->meters[screamerRow].live);
    EXPECT_FALSE (board->meters[boostRow].live);
    EXPECT_GT (board->meters[screamerRow].cpuNanoseconds, 0);
}

TEST (PedalBoard, NetlistRowsStayWithinTheNewtonLimitWhileKnobsGlide)
{
    // Each netlist row alone under a full-scale chord (a low G and a detuned twelfth),
    // while its main knob jumps end to end and glides, rebuilding the netlist every
    // sub-block. No sample may stop at the 200-iteration limit, and the mean stays at a
    // few iterations (measured 1.3 to 2.1 live, 1.7 to 2.7 quality).
    struct Row
    {
        // The two member pointers pick the row's switch and main knob, so one loop body serves all
        // three circuits.
        const char* name;
        bool ChainParameters::*on;
        double ChainParameters::*knob;
    };
    const Row rows[] = {{"fuzz", &ChainParameters::logo_on, &ChainParameters::logo_drive},
                        {"Goldrush", &ChainParameters::s1_on, &ChainParameters::s1_gain},
                        {"Klean Boost", &ChainParameters::kat_on, &ChainParameters::kat_level}};
    const double rate = 48000.0, step = 2.0 * M_PI * 196.0 / rate;
    for (bool quality : {false, true})
        for (const auto& row : rows)
        {
            auto p = allOff();
            p.*row.on = true;
            p.s1_model = 2;
            p.*row.knob = 0.1;
            auto board = std::make_unique<PedalBoard>();
            // The mode and the record are set before prepare, so the board starts with this row on
            // and its knob at 0.1. Only the jump at a third of the run makes the knob glide.
            board->qualityMode = quality;
            board->incoming = p;
            board->prepare (rate);

            std::vector<double> left (128), right (128);
            double phase = 0.0;
            // 0.3 s gives 14400 samples, cut to 112 whole blocks or 14336 samples, and the knob
            // jumps at block 37. The phase carries on across blocks, so the input itself has no
            // steps at their borders.
            const int blocks = (int)(0.3 * rate) / 128;
            for (int b = 0; b < blocks; ++b)
            {
                if (b == blocks / 3)
                    board->incoming.*row.knob = 1.0;
                for (auto& v : left)
                {
                    v = 0.5 * std::sin (phase) + 0.1 * std::sin (3.01 * phase);
                    phase += step;
                }
                board->process (left.data(), right.data(), 128, true);
            }

            const auto& fuzz = board->fuzz.solver;
            const auto& clipper = board->goldrush.solverB;
            const double samples = blocks * 128.0;
            // The counters add up over the whole run, and the circuit is solved once per
            // oversampled sample. Dividing by the samples times the oversampling factor therefore
            // gives iterations per solve.
            const double mean =
                row.on == &ChainParameters::logo_on
                    ? (double)fuzz.newtonIterations / (samples * board->fuzz.oversampler.factor)
                : row.on == &ChainParameters::s1_on
                    ? (double)clipper.newtonIterations / (samples * board->goldrush.oversampler.factor)
                    : (double)board->kleanBoost.newtonIterations / (samples * board->kleanBoost.oversampler.factor);
            EXPECT_EQ (fuzz.unconvergedSolves + clipper.unconvergedSolves + board->kleanBoost.unconvergedSamples, 0)
                << row.name << (quality ? ", quality" : ", live");
            EXPECT_LT (mean, quality ? 4.0 : 3.0) << row.name << (quality ? ", quality" : ", live");
            EXPECT_GT (mean, 0.9) << row.name << (quality ? ", quality" : ", live"); // the row did run
        }
}

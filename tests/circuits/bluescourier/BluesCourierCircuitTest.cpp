// The Blues Courier: its component figures, its settings through the board, its live
// form against the general solver, and what a rebuild or a reset leaves behind.
#include "BluesCourierFixture.h"

#include "../NetlistQueries.h"
#include "../RebuildCheck.h"
#include "../TestSignals.h"

#include "AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

using namespace quillarbet;
using namespace quillarbet::test;

namespace
{
constexpr double baseRate = 48000.0;
constexpr int ground = CircuitSolver::ground;
const BluesCourierSetting& stock = bluesCourierSettings()[0];

/** The output resistor Z, read back from the output low-pass 1 / (1 + s Z 2.2 nF). */
double outputResistorOf (const BluesCourierCircuit& c)
{
    const double m = 2.0 * c.oversampledRate();
    return (1.0 / c.outputSection1.b0 - 1.0) / (m * 2.2e-9);
}

std::vector<double> processed (BluesCourierCircuit& c, std::vector<double> x)
{
    c.process (x.data(), (int)x.size());
    return x;
}

BluesCourierCircuit circuitFor (const BluesCourierSetting& s, bool quality)
{
    return bluesCourierBoard (s, quality)->bluesCourier;
}
} // namespace

TEST (BluesCourierCircuit, SuppliesGiveRailBiasAndClamp)
{
    PedalBoard constructed;
    EXPECT_EQ (constructed.bluesCourier.railVolts, 8.0);
    EXPECT_EQ (constructed.bluesCourier.biasVolts, 4.0);
    EXPECT_EQ (constructed.bluesCourier.outputClamp, 3.0);
    EXPECT_TRUE (constructed.bluesCourierModOn);

    struct Case
    {
        int eighteen;
        double rail, bias, clamp;
    };
    for (const Case& c : {Case{0, 8.0, 4.0, 3.0}, Case{1, 17.0, 8.5, 7.5}})
    {
        auto s = stock;
        s.eighteen = c.eighteen;
        const auto board = bluesCourierBoard (s, false);
        const auto& bd = board->bluesCourier;
        EXPECT_EQ (bd.railVolts, c.rail) << c.eighteen;
        EXPECT_EQ (bd.biasVolts, c.bias) << c.eighteen;
        EXPECT_EQ (bd.outputClamp, c.clamp) << c.eighteen;

        // ... and the operating points are found on them: the op-amps' outputs sit at the
        // bias, the macromodel's within a millivolt, the discrete pair's offset by its
        // mismatched loads (60 mV at 9 V, 180 mV at 18 V).
        EXPECT_NEAR (bd.live0.portVoltages[1], c.bias, 1e-3) << c.eighteen;
        EXPECT_NEAR (bd.stageVolts[3], c.bias + 0.02 * c.bias, 0.02) << c.eighteen;
    }
}

TEST (BluesCourierCircuit, GainPotSetsBothFeedbackResistors)
{
    // Rg = (10^(2 gain) - 1) / 99 x 250k, plus 22k in the first stage and 33k in the
    // second: gain 0.5 gives about 22727 ohm, so 44727 and 55727 ohm. In both forms.
    struct Case
    {
        double gain, first, second; // ohm
    };
    const Case cases[] = {{0.5, 44727.27, 55727.27},
                          {0.0, 22000.0, 33000.0},
                          {1.0, 272000.0, 283000.0},
                          {0.25, 22000.0 + 250000.0 * (std::sqrt (10.0) - 1.0) / 99.0,
                           33000.0 + 250000.0 * (std::sqrt (10.0) - 1.0) / 99.0}};
    for (const auto& c : cases)
        for (bool quality : {false, true})
        {
            auto s = stock;
            s.gain = c.gain;
            const auto bd = circuitFor (s, quality);
            EXPECT_NEAR (1.0 / conductanceBetween (bd.solver0, 3, 2), c.first, 0.01) << c.gain;
            EXPECT_NEAR (1.0 / conductanceBetween (bd.solver2, 3, 2), c.second, 0.01) << c.gain;
        }
}

TEST (BluesCourierCircuit, ModAndFatSwitchChooseCapsDiodesAndOutputResistor)
{
    // With the mod in and fat on: 33 + 68 = 101 nF and Z = the bd_fat_r resistor; with the
    // mod out the fat switch does nothing (18 nF, 6800 ohm).
    struct Case
    {
        bool fat;
        int modOff, fatR;
        double coupling, z, inputCap, diode1, emission1;
    };
    const Case cases[] = {
        {false, 0, 0, 33e-9, 6800.0, 100e-9, 1.411e-8, 0.051290368},
        {true, 0, 0, 101e-9, 6800.0, 100e-9, 1.411e-8, 0.051290368},
        {true, 0, 1, 101e-9, 15000.0, 100e-9, 1.411e-8, 0.051290368},
        {false, 0, 1, 33e-9, 6800.0, 100e-9, 1.411e-8, 0.051290368},
        {true, 1, 1, 18e-9, 6800.0, 47e-9, 2.52e-9, 0.090585408},
        {false, 1, 0, 18e-9, 6800.0, 47e-9, 2.52e-9, 0.090585408},
    };
    for (const auto& c : cases)
    {
        auto s = stock;
        s.fat = c.fat;
        s.modOff = c.modOff;
        s.fatR = c.fatR;
        const auto bd = circuitFor (s, false);
        SCOPED_TRACE (testing::Message() << "fat " << c.fat << ", mod off " << c.modOff << ", fat R " << c.fatR);

        EXPECT_NEAR (capacitanceBetween (bd.solver2, 5, 6), c.coupling, 1e-20);
        EXPECT_NEAR (outputResistorOf (bd), c.z, 1e-6);

        // The input high-pass: the input cap into 1 Mohm, pre-warped at the base rate.
        const double w = std::tan (M_PI / (2.0 * M_PI * c.inputCap * 1e6) / baseRate);
        EXPECT_NEAR (bd.inputHighPass1.b0, 1.0 / (1.0 + w), 1e-15);

        // The clipper's diode pair: one diode follows the mod, the other is always the pair.
        const auto& pair = bd.solver1.devices[0];
        EXPECT_EQ (pair.p0, c.diode1);
        EXPECT_EQ (pair.p1, c.emission1);
        EXPECT_EQ (pair.p2, 2.52e-9);
        EXPECT_EQ (pair.p3, 0.090585408);
    }
}

TEST (BluesCourierCircuit, OutputNetworkFollowsItsAnalogPrototype)
{
    // Bilinear without pre-warping: the digital response at f is the analog one at
    // s = j m tan(pi f / fs), m = 2 fs.
    using Complex = std::complex<double>;
    for (const auto& setting : {bluesCourierSettings()[0], bluesCourierSettings()[1]})
        for (bool quality : {false, true})
        {
            const auto bd = circuitFor (setting, quality);
            const double fs = bd.oversampledRate(), z = outputResistorOf (bd);
            const auto& h2 = bd.outputSection2;
            const auto& h1 = bd.outputSection1;
            for (double f : {50.0, 500.0, 3000.0, 15000.0})
            {
                const Complex zi = std::polar (1.0, -2.0 * M_PI * f / fs);
                const Complex digital = (h2.b0 + h2.b1 * zi + h2.b2 * zi * zi) / (1.0 + h2.a1 * zi + h2.a2 * zi * zi) *
                                        (h1.b0 + h1.b1 * zi) / (1.0 + h1.a1 * zi);
                const Complex s (0.0, 2.0 * fs * std::tan (M_PI * f / fs));
                const Complex analog =
                    z * 5.6e-8 * s * (2.3249171772105926e-11 + 6.328301789894026e-15 * s) /
                    (2.3249171772105926e-11 + 9.73491258661323e-15 * s + 3.8222905276187527e-17 * s * s) /
                    (1.0 + s * z * 2.2e-9);
                EXPECT_LT (std::abs (digital - analog) / std::abs (analog), 1e-9) << setting.name << " " << f;
            }
        }
}

TEST (BluesCourierCircuit, QualitySwitchRebuildsTheFirstStageInItsOtherForm)
{
    auto board = bluesCourierBoard (stock, false);
    auto& bd = board->bluesCourier;
    EXPECT_TRUE (bd.liveModels);
    EXPECT_TRUE (bd.built);
    EXPECT_EQ (bd.oversampler.factor, 2);
    EXPECT_EQ (bd.solver0.deviceCount, 1); // the macromodel's saturating output
    EXPECT_EQ (bd.solver0.devices[0].type, CircuitSolver::Device::saturatingOutput);

    board->qualityMode = true;
    board->applyQualityMode();
    EXPECT_FALSE (bd.liveModels);
    EXPECT_FALSE (bd.built);
    EXPECT_EQ (bd.solver0.deviceCount, 3); // the JFET pair and the PNP
    EXPECT_EQ (bd.solver0.sampleRate, 4.0 * baseRate);

    // Nothing changes while the mode stays: a marker in the compiled tolerance survives.
    bd.solver0.tolerance = -1.0;
    board->applyQualityMode();
    EXPECT_EQ (bd.solver0.tolerance, -1.0);

    board->qualityMode = false;
    board->applyQualityMode();
    EXPECT_TRUE (bd.liveModels);
    EXPECT_TRUE (bd.built);
    EXPECT_EQ (bd.solver0.deviceCount, 1);
    EXPECT_EQ (bd.solver0.tolerance, 1e-3);
}

TEST (BluesCourierSettings, EveryKnobAndModRebuildsAndInputVoltsNone)
{
    expectRebuildsExactlyWhenDue (
        {
            {"s1_gain", [] (ChainParameters& p) { p.s1_gain = 0.9; }, true},
            {"s1_tone", [] (ChainParameters& p) { p.s1_tone = 0.1; }, true},
            {"s1_a", [] (ChainParameters& p) { p.s1_a = 0.2; }, true},
            {"s1_phat", [] (ChainParameters& p) { p.s1_phat = true; }, true},
            {"bd_fat_r", [] (ChainParameters& p) { p.mods[bd_fat_r] = 1.0; }, true},
            {"in_volts", [] (ChainParameters& p) { p.in_volts = 6.0; }, false},
            {"nothing", [] (ChainParameters&) {}, false},
            {"another circuit's mod", [] (ChainParameters& p) { p.mods[klon_diodes] = 2.0; }, false},
        },
        [] { return bluesCourierBoard (stock, false); },
        [] (PedalBoard& board) -> BluesCourierCircuit& { return board.bluesCourier; }, &BluesCourierCircuit::solver0,
        &BluesCourierCircuit::solver1, &BluesCourierCircuit::solver2);

    // The knobs glide into the circuit's fields; the fat switch and resistor come at once.
    auto board = bluesCourierBoard (stock, false);
    board->incoming.s1_gain = 1.0;
    board->incoming.s1_phat = true;
    board->incoming.mods[bd_fat_r] = 1.0;
    runSubBlock (*board);
    EXPECT_NEAR (board->bluesCourier.gain, 0.5 + 0.5 * board->smoothing, 1e-15);
    EXPECT_TRUE (board->bluesCourier.fat);
    EXPECT_EQ (board->bluesCourier.fatResistor, 15000.0);
}

TEST (BluesCourierSettings, SupplyModsWaitForTheFadeAndRestartTheCircuit)
{
    // bd_vcc and bd_keeley on a running row apply when the 5 ms fade reaches silence
    // (240 samples: the end of the eighth sub-block), with a fresh operating point.
    struct Case
    {
        ModIndex mod;
        double rail;
        bool modOn;
    };
    for (const Case& c : {Case{bd_vcc, 17.0, true}, Case{bd_keeley, 8.0, false}})
    {
        auto s = stock;
        s.fat = true;
        auto board = bluesCourierBoard (s, false);
        auto& bd = board->bluesCourier;
        board->incoming.mods[c.mod] = 1.0;
        for (int b = 0; b < 8; ++b)
        {
            EXPECT_EQ (bd.railVolts, 8.0) << c.mod << " " << b;
            EXPECT_TRUE (bd.modOn) << c.mod << " " << b;
            runSubBlock (*board);
        }
        EXPECT_EQ (bd.railVolts, c.rail) << c.mod;
        EXPECT_EQ (bd.modOn, c.modOn) << c.mod;
        EXPECT_EQ (board->bluesCourierModOn, c.modOn) << c.mod;
        EXPECT_EQ (bd.fat, c.modOn) << c.mod;                           // the fat switch only counts with the mod in
        EXPECT_EQ (bd.live2.portVoltages[1], bd.solver2.v[1]) << c.mod; // reset from the new operating point
        EXPECT_NEAR (bd.stageVolts[1], bd.solver2.v[1], 1e-3) << c.mod;
    }
}

//==============================================================================
namespace
{
/** The macromodel's saturation, as the solver's type 4 device gives it. */
double saturationOf (const BluesCourierCircuit& c, double x)
{
    const double limit = x >= 0.0 ? c.biasVolts - 0.15 : c.biasVolts;
    const double k = x >= 0.0 ? 8.0 : 2.0;
    return x / std::pow (1.0 + std::pow (std::abs (x) / limit, k), 1.0 / k);
}
} // namespace

TEST (BluesCourierCircuit, LiveStepsFollowTheSolverOnTheSameNetlists)
{
    // Each live step against the general solver stepping the very netlist it was copied
    // from, both from the same operating point, under a 1 kHz sine that drives the first
    // stage to both rails and the clipper hard. Both at 1e-6 V, within 0.1 mV.
    for (const auto& setting : bluesCourierSettings())
    {
        auto bd = circuitFor (setting, false);
        bd.newtonTolerance = 1e-6;
        bd.buildNetlist();
        bd.reset();
        auto reference = bd;
        std::copy (bd.live0.x, bd.live0.x + 3, reference.solver0.x); // the settled rest (see reset)
        const double bias = bd.biasVolts, rail = bd.railVolts, rate = bd.oversampledRate();

        double largest[3] = {};
        for (int n = 1; n <= (int)(rate * 0.01); ++n)
        {
            const double v = 0.5 * std::sin (2.0 * M_PI * 1000.0 * n / rate);
            const double u0[3] = {bias + v, rail, bias};
            const double u1[2] = {bias + 6.0 * v, bias}; // the clipper, driven from the same sine
            const double u2[3] = {bias + 0.3 * v, rail, bias};
            const double live[3] = {bd.stepFirstStage (u0), bd.stepClipper (u1), bd.stepSecondStage (u2)};
            double general[3];
            reference.solver0.processSample (u0, &general[0]);
            reference.solver1.processSample (u1, &general[1]);
            reference.solver2.processSample (u2, &general[2]);
            for (int k = 0; k < 3; ++k)
                largest[k] = std::max (largest[k], std::abs (live[k] - general[k]));
        }
        EXPECT_LT (largest[0], 1e-4) << setting.name << ", first stage";
        EXPECT_LT (largest[1], 1e-4) << setting.name << ", clipper";
        EXPECT_LT (largest[2], 1e-4) << setting.name << ", second stage";
    }
}

TEST (BluesCourierCircuit, LiveSaturationStaysWithinItsBounds)
{
    // Driven far past both rails, the macromodel's sat(x) stays strictly between -bias
    // and bias - 0.15 V, and its output node follows bias + sat through the 0.1 S output
    // conductance: the feedback network draws well under a milliampere, so within 10 mV.
    for (int eighteen : {0, 1})
    {
        auto s = stock;
        s.gain = 1.0;
        s.eighteen = eighteen;
        auto bd = circuitFor (s, false);
        const double bias = bd.biasVolts, rate = bd.oversampledRate();
        double highest = -1e9, lowest = 1e9, worstFollow = 0.0;
        for (int n = 1; n <= (int)(rate * 0.01); ++n)
        {
            const double u[3] = {bias + 2.0 * std::sin (2.0 * M_PI * 500.0 * n / rate), bd.railVolts, bias};
            const double y = bd.stepFirstStage (u);
            const double sat = saturationOf (bd, bd.controlVolts);
            // Far into saturation the positive side (exponent 8) rounds onto its limit.
            ASSERT_GT (sat, -bias) << n;
            ASSERT_LE (sat, bias - 0.15 + 1e-12) << n;
            highest = std::max (highest, sat);
            lowest = std::min (lowest, sat);
            worstFollow = std::max (worstFollow, std::abs (y - bias - sat));
        }
        EXPECT_GT (highest, bias - 0.16) << eighteen; // it did reach both limits
        EXPECT_LT (lowest, -bias + 0.01) << eighteen;
        EXPECT_LT (worstFollow, 0.01) << eighteen;
    }
}

TEST (BluesCourierCircuit, RebuildKeepsEveryStateInBothModes)
{
    // Rebuilding with the same values mid-stream must not move the output at all: the
    // states pass into the new tables (in live mode through the solvers and back).
    for (bool quality : {false, true})
    {
        auto s = stock;
        s.gain = 0.9;
        auto steady = circuitFor (s, quality);
        auto rebuilt = steady;
        const auto x = sine (2400, 330.0, baseRate, 0.5);
        std::vector<double> a (x), b (x);
        for (int start = 0; start < 2400; start += 32)
        {
            steady.process (a.data() + start, 32);
            rebuilt.buildNetlist();
            rebuilt.process (b.data() + start, 32);
        }
        for (size_t i = 0; i < x.size(); ++i)
            ASSERT_NEAR (a[i], b[i], 1e-12) << "quality " << quality << ", sample " << i;
    }
}

TEST (BluesCourierCircuit, ResetStartsAtTheOperatingPoint)
{
    // From reset, silence stays silent: every netlist starts at rest with the supply and
    // bias applied, so nothing settles audibly. In both modes, at every setting.
    for (const auto& setting : bluesCourierSettings())
        for (bool quality : {false, true})
        {
            auto bd = circuitFor (setting, quality);
            bd.process (std::vector<double> (16, 0.3).data(), 16); // disturb, then reset
            bd.reset();
            const auto y = processed (bd, std::vector<double> (4800, 0.0));
            double largest = 0.0;
            for (double v : y)
                largest = std::max (largest, std::abs (v));
            EXPECT_LT (largest, 1e-6) << setting.name << ", quality " << quality;
        }
}

TEST (BluesCourierCircuit, ProcessingAndRebuildingAllocateNothing)
{
    for (bool quality : {false, true})
    {
        auto board = bluesCourierBoard (stock, quality);
        auto x = sine (512, 220.0, baseRate, 0.5);
        std::vector<double> r (x.size());

        ScopedAllocationCount count;
        board->process (x.data(), r.data(), (int)x.size(), true);
        board->incoming.s1_gain = 0.9; // a glide: a rebuild at every sub-block
        board->incoming.mods[bd_fat_r] = 1.0;
        board->process (x.data(), r.data(), (int)x.size(), true);
        board->bluesCourier.buildNetlist();
        EXPECT_EQ (count.count(), 0) << "quality " << quality;
    }
}

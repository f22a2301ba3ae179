// The Blues Courier's three netlists in their quality form against ngspice, on decks
// written from the very netlists the board builds, at the oversampled rate and step.
#include "BluesCourierFixture.h"

#include "../TestSignals.h"
#include "../spice/SpiceComparison.h"

#include <gtest/gtest.h>

#include <vector>

using namespace quillarbet;
using namespace quillarbet::test;

namespace
{
struct Netlist
{
    const char* name;
    const CircuitSolver& solver;
    std::vector<SpiceSource> sources;
};

/** Each netlist with its inputs at rest plus a 1 kHz sine on the signal: the op-amp
    stages around the bias with the rail, the clipper around the bias. Amplitudes in volts. */
std::vector<Netlist> netlists (const BluesCourierCircuit& c, double stageAmplitude, double clipperAmplitude)
{
    const double bias = c.biasVolts, rail = c.railVolts;
    const std::vector<SpiceSource> stage{{bias, stageAmplitude, 1000.0}, {rail, 0.0, 0.0}, {bias, 0.0, 0.0}};
    return {{"first stage", c.solver0, stage},
            {"clipper", c.solver1, {{bias, clipperAmplitude, 1000.0}, {bias, 0.0, 0.0}}},
            {"second stage", c.solver2, stage}};
}

BluesCourierCircuit qualityCircuit (const BluesCourierSetting& s)
{
    return bluesCourierBoard (s, true)->bluesCourier;
}

using BluesCourierAgainstSpice = NgspiceTest;
} // namespace

TEST_F (BluesCourierAgainstSpice, OperatingPointsAgreeWithinATenthOfAMillivolt)
{
    for (const auto& setting : bluesCourierSettings())
    {
        const auto c = qualityCircuit (setting);
        ASSERT_FALSE (c.liveModels);
        for (const auto& n : netlists (c, 0.0, 0.0))
        {
            const auto ours = solverOperatingPoint (n.solver, n.sources);
            const auto theirs = spiceOperatingPoint (n.solver, n.sources);
            for (size_t node = 0; node < ours.size(); ++node)
                EXPECT_NEAR (ours[node], theirs[node], 1e-4) << setting.name << ", " << n.name << ", node " << node;
        }
    }
}

TEST_F (BluesCourierAgainstSpice, SmallSignalGainAgreesWithinATenthOfADecibel)
{
    // 1 mV into the op-amp stages (at most 182 times over, still far from their rails),
    // 10 mV into the clipper (its diodes barely bend at that).
    for (const auto& setting : bluesCourierSettings())
    {
        const auto c = qualityCircuit (setting);
        for (const auto& n : netlists (c, 1e-3, 1e-2))
        {
            const double rate = n.solver.sampleRate;
            const int samples = (int)(rate * 0.04);
            const auto ours = solverOutputs (n.solver, n.sources, samples);
            const auto theirs = spiceOutputs (n.solver, n.sources, samples);

            const size_t from = (size_t)samples / 2, length = (size_t)(rate / 50.0); // the last 20 periods
            const double difference =
                decibels (amplitudeAt1k (ours[0], from, length, rate) / amplitudeAt1k (theirs[0], from, length, rate));
            EXPECT_NEAR (difference, 0.0, 0.1) << setting.name << ", " << n.name;
        }
    }
}

TEST_F (BluesCourierAgainstSpice, ClippingSineAgreesWithinHalfAPercent)
{
    // Enough to drive each stage to its rails (0.5 V into the gain stages, which clip from
    // gain 0 on) and the clipper's diodes hard (3 V).
    for (const auto& setting : bluesCourierSettings())
    {
        const auto c = qualityCircuit (setting);
        for (const auto& n : netlists (c, 0.5, 3.0))
        {
            const int samples = (int)(n.solver.sampleRate * 0.03);
            const auto ours = solverOutputs (n.solver, n.sources, samples);
            const auto theirs = spiceOutputs (n.solver, n.sources, samples);
            EXPECT_LT (errorToSignal (ours[0], theirs[0], (size_t)samples / 3), 0.005)
                << setting.name << ", " << n.name;
        }
    }
}

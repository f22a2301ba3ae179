// The solver against an independent simulator: each netlist is written out as an
// ngspice deck and simulated there too.
#include "SpiceComparison.h"

#include "base/Junction.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

using namespace quillarbet;
using namespace quillarbet::test;

namespace
{
// One 1 kHz period is exactly 192 samples at this rate, which lets the windows below cover whole
// periods.
constexpr double rate = 192000.0;
constexpr double supply = 9.0;
// Also the position of the signal in the source lists handed to ngspice, where the supply comes
// first; the two must stay in step.
constexpr int signalInput = 1;

/** A netlist whose inputs are 0: the supply, 1: the signal; `probes` become outputs. */
struct TestCircuit
{
    std::string name;
    int nodes;
    std::vector<int> opNodes; // nodes compared at the operating point
    int outputNode;           // the node whose signal is compared
    double clippingAmplitude; // volts of signal that drives it into its nonlinearity
    // Adds parts to a solver that compiled() has already sized with init; outputs are set and the
    // netlist compiled afterwards.
    std::function<void (CircuitSolver&)> build;
};

CircuitSolver::Device npn (int c, int b, int e)
{
    return {CircuitSolver::Device::npn, c, b, e, 1e-14, 200.0, 2.0, 0.0, 0.0, 0.0};
}

// Built once on the first call. Node 3 of both transistor stages lies behind a coupling capacitor
// with a resistor to ground, so it rests at 0 V and is left out of opNodes.
const std::vector<TestCircuit>& circuits()
{
    static const std::vector<TestCircuit> list{
        {"common-emitter NPN stage",
         4,
         {0, 1, 2},
         3,
         0.3,
         [] (CircuitSolver& s)
         {
             s.addCapacitor (CircuitSolver::inputNode (signalInput), 0, 100e-9);
             // This and the 22k below put the unloaded base at 9 x 22 / 122 = 1.62 V; the input
             // capacitor keeps the signal source from shifting that bias.
             s.addConductance (CircuitSolver::inputNode (0), 0, 1.0 / 100e3);
             s.addConductance (0, CircuitSolver::ground, 1.0 / 22e3);
             s.addConductance (CircuitSolver::inputNode (0), 1, 1.0 / 4.7e3);
             s.addConductance (2, CircuitSolver::ground, 1.0 / 1e3);
             s.addCapacitor (2, CircuitSolver::ground, 10e-6);
             s.addCapacitor (1, 3, 1e-6);
             s.addConductance (3, CircuitSolver::ground, 1.0 / 100e3);
             s.addDevice (npn (1, 0, 2));
         }},
        {"diode-pair clipper",
         1,
         {0},
         0,
         2.0,
         [] (CircuitSolver& s)
         {
             s.addConductance (CircuitSolver::inputNode (signalInput), 0, 1.0 / 10e3);
             // With the signal at 0 V this lifts node 0 to about 9 x 10k / 1.01M = 89 mV, so the
             // operating point compared is not trivially zero.
             s.addConductance (CircuitSolver::inputNode (0), 0, 1.0 / 1e6); // a small bias
             s.addCapacitor (0, CircuitSolver::ground, 10e-9);
             // The two diodes have different saturation currents and slopes, so the positive and
             // negative halves clip at different levels.
             s.addDevice ({CircuitSolver::Device::diodePair, 0, CircuitSolver::ground, 0, 2.52e-9,
                           1.752 * thermalVoltage, 2e-7, 1.3 * thermalVoltage, 0.0, 0.0});
         }},
        {"common-source JFET stage",
         4,
         {0, 1, 2},
         3,
         1.5,
         [] (CircuitSolver& s)
         {
             s.addCapacitor (CircuitSolver::inputNode (signalInput), 1, 100e-9);
             // The gate rests at 0 V while drain current through the 1k resistor raises the
             // source, so vgs settles between the -2.65 V threshold and zero.
             s.addConductance (1, CircuitSolver::ground, 1.0 / 1e6);
             s.addConductance (CircuitSolver::inputNode (0), 0, 1.0 / 6.8e3);
             s.addConductance (2, CircuitSolver::ground, 1.0 / 1e3);
             s.addCapacitor (2, CircuitSolver::ground, 22e-6);
             s.addCapacitor (0, 3, 1e-6);
             s.addConductance (3, CircuitSolver::ground, 1.0 / 100e3);
             s.addDevice ({CircuitSolver::Device::fet, 0, 1, 2, 1.03e-3, -2.65, 0.003167, 0.0, 0.0, 0.0});
         }},
    };
    return list;
}

// The order matters: init sizes the solver, build adds the parts, the weights choose what is read,
// and compile comes last. Callers here pass the same node twice and read outputs[0]. Each call
// returns a fresh solver, so no capacitor state carries over between runs.
CircuitSolver compiled (const TestCircuit& c, int outputA, int outputB)
{
    CircuitSolver s;
    s.init (rate, c.nodes, 2);
    c.build (s);
    s.setOutputWeight (0, outputA, 1.0);
    s.setOutputWeight (1, outputB, 1.0);
    s.compile (1e-9);
    return s;
}

/** The solver's output node over `samples` steps of a sine of `amplitude` volts at 1 kHz,
    from the operating point. */
std::vector<double> solverTransient (const TestCircuit& c, double amplitude, int samples)
{
    auto s = compiled (c, c.outputNode, c.outputNode);
    double inputs[2] = {supply, 0.0}, outputs[2];
    s.solveOperatingPoint (inputs, outputs);

    std::vector<double> y;
    // The operating point stands for time 0, so the first step already takes the sine at 1 / rate.
    for (int n = 1; n <= samples; ++n)
    {
        inputs[signalInput] = amplitude * std::sin (2.0 * M_PI * 1000.0 * n / rate);
        s.processSample (inputs, outputs);
        y.push_back (outputs[0]);
    }
    return y;
}

std::vector<double> spiceOutput (const TestCircuit& c, double amplitude, int samples)
{
    const auto s = compiled (c, c.outputNode, c.outputNode);
    // The duration is a whole number of steps, so the trace has samples + 1 points; dropping the
    // one at time 0 leaves as many as the solver gives.
    const auto traces =
        spiceTransient (s, {{supply, 0.0, 0.0}, {0.0, amplitude, 1000.0}}, {c.outputNode}, 1.0 / rate, samples / rate);
    // Sample n of ngspice's trace is time n / rate; the solver's first output is n = 1.
    return std::vector<double> (traces[0].begin() + 1, traces[0].begin() + 1 + samples);
}

using SolverAgainstSpice = NgspiceTest;
} // namespace

TEST_F (SolverAgainstSpice, OperatingPointsAgreeWithinATenthOfAMillivolt)
{
    for (const auto& c : circuits())
    {
        const auto reference = spiceOperatingPoint (compiled (c, 0, 0), {{supply, 0.0, 0.0}, {0.0, 0.0, 0.0}});

        for (int node : c.opNodes)
        {
            // One ngspice run yields every node, but the solver shows just its weighted outputs,
            // so it is rebuilt for each node compared.
            auto s = compiled (c, node, node);
            double inputs[2] = {supply, 0.0}, outputs[2];
            s.solveOperatingPoint (inputs, outputs);
            EXPECT_NEAR (outputs[0], reference[(size_t)node], 1e-4) << c.name << ", node " << node;
        }
    }
}

TEST_F (SolverAgainstSpice, SmallSignalGainAgreesWithinATenthOfADecibel)
{
    // 7680 samples; the first 3840 let the start-up settle and the other 3840 are measured.
    const int samples = (int)(rate * 0.04);
    for (const auto& c : circuits())
    {
        const auto ours = solverTransient (c, 0.01, samples);
        const auto theirs = spiceOutput (c, 0.01, samples);
        const size_t from = (size_t)samples / 2, length = (size_t)rate / 50; // the last 20 whole periods
        // Both sides get the same 10 mV input, so the ratio of output amplitudes is the ratio of
        // gains; 0.1 dB is about 1.2 percent.
        const double gainDifference =
            20.0 * std::log10 (amplitudeAt1k (ours, from, length, rate) / amplitudeAt1k (theirs, from, length, rate));
        EXPECT_NEAR (gainDifference, 0.0, 0.1) << c.name;
    }
}

TEST_F (SolverAgainstSpice, ClippedWaveformsAgreeWithinHalfAPercent)
{
    const int samples = (int)(rate * 0.03);
    for (const auto& c : circuits())
    {
        const auto ours = solverTransient (c, c.clippingAmplitude, samples);
        const auto theirs = spiceOutput (c, c.clippingAmplitude, samples);

        double error = 0.0, signal = 0.0, mean = 0.0;
        // Skips 1920 of 5760 samples, ten periods of settling, and compares the remaining twenty.
        const size_t from = (size_t)samples / 3;
        for (size_t i = from; i < ours.size(); ++i)
            mean += theirs[i];
        // The mean is taken out of the reference power alone, so a DC offset between the two
        // waveforms still counts as error.
        mean /= (double)(ours.size() - from);
        for (size_t i = from; i < ours.size(); ++i)
        {
            error += (ours[i] - theirs[i]) * (ours[i] - theirs[i]);
            signal += (theirs[i] - mean) * (theirs[i] - mean);
        }
        EXPECT_LT (std::sqrt (error / signal), 0.005) << c.name;
    }
}

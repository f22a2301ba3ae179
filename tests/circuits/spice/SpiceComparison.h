#pragma once

#include "SpiceDeck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace quillarbet::test
{

/** Amplitude of the 1 kHz component of y[start .. start + length), where y[i] is the
    value at time (i + 1) / rate (a solver's first output follows its first input step).
    Over whole periods this is a single DFT bin. */
inline double amplitudeAt1k (const std::vector<double>& y, size_t start, size_t length, double rate)
{
    double re = 0.0, im = 0.0;
    for (size_t i = 0; i < length; ++i)
    {
        const double phase = 2.0 * M_PI * 1000.0 * (double)(start + i + 1) / rate;
        re += y[start + i] * std::cos (phase);
        im += y[start + i] * std::sin (phase);
    }
    return 2.0 * std::hypot (re, im) / (double)length;
}

/** RMS of (ours - theirs) over the RMS of theirs about its mean, from `from` on. */
inline double errorToSignal (const std::vector<double>& ours, const std::vector<double>& theirs, size_t from)
{
    double mean = 0.0;
    for (size_t i = from; i < theirs.size(); ++i)
        mean += theirs[i];
    mean /= (double)(theirs.size() - from);

    double error = 0.0, signal = 0.0;
    for (size_t i = from; i < theirs.size(); ++i)
    {
        error += (ours[i] - theirs[i]) * (ours[i] - theirs[i]);
        signal += (theirs[i] - mean) * (theirs[i] - mean);
    }
    return std::sqrt (error / signal);
}

/** A source's value at `time` seconds: its DC plus its sine, clipped where it clips. */
inline double sourceValue (const SpiceSource& source, double time)
{
    const double value = source.dc + source.amplitude * std::sin (2.0 * M_PI * source.frequency * time);
    return source.clip > 0.0 ? std::clamp (value, -source.clip, source.clip) : value;
}

/** The solver's voltage of every internal node at its operating point for the sources'
    DC values (each node read as the output of a copy). */
inline std::vector<double> solverOperatingPoint (const CircuitSolver& solver, const std::vector<SpiceSource>& sources)
{
    double inputs[CircuitSolver::maxInputs]{};
    for (size_t k = 0; k < sources.size(); ++k)
        inputs[k] = sources[k].dc;

    std::vector<double> volts;
    for (int node = 0; node < solver.nodeCount; ++node)
    {
        CircuitSolver s = solver;
        for (auto& o : s.outputs)
            o = {};
        s.outputCount = 0;
        s.setOutputWeight (0, node, 1.0);
        s.compile (solver.tolerance);

        double outputs[CircuitSolver::maxOutputs]{};
        s.solveOperatingPoint (inputs, outputs);
        volts.push_back (outputs[0]);
    }
    return volts;
}

/** Every output of the netlist over `samples` steps from its operating point, output by
    output: sample i is the output at time (i + 1) / rate. */
inline std::vector<std::vector<double>> solverOutputs (const CircuitSolver& solver,
                                                       const std::vector<SpiceSource>& sources, int samples)
{
    CircuitSolver s = solver;
    double inputs[CircuitSolver::maxInputs]{}, outputs[CircuitSolver::maxOutputs]{};
    for (size_t k = 0; k < sources.size(); ++k)
        inputs[k] = sources[k].dc;
    s.resetState();
    s.solveOperatingPoint (inputs, outputs);

    std::vector<std::vector<double>> y ((size_t)s.outputCount);
    for (int n = 1; n <= samples; ++n)
    {
        for (size_t k = 0; k < sources.size(); ++k)
            inputs[k] = sourceValue (sources[k], n / s.sampleRate);
        s.processSample (inputs, outputs);
        for (size_t o = 0; o < y.size(); ++o)
            y[o].push_back (outputs[o]);
    }
    return y;
}

/** The same outputs from ngspice's node voltages, weighted as the netlist weighs them. */
inline std::vector<std::vector<double>> spiceOutputs (const CircuitSolver& s, const std::vector<SpiceSource>& sources,
                                                      int samples)
{
    std::vector<int> nodes;
    for (int n = 0; n < s.nodeCount; ++n)
        nodes.push_back (n);
    const double step = 1.0 / s.sampleRate;
    const auto traces = spiceTransient (s, sources, nodes, step, samples * step);

    std::vector<std::vector<double>> y ((size_t)s.outputCount, std::vector<double> ((size_t)samples, 0.0));
    for (int o = 0; o < s.outputCount; ++o)
        for (int i = 0; i < samples; ++i)
        {
            // Sample i of ours is time (i + 1) / rate, sample i + 1 of ngspice's grid.
            double sum = 0.0;
            for (int n = 0; n < s.nodeCount; ++n)
                sum += s.outputs[o].nodeWeights[n] * traces[(size_t)n][(size_t)i + 1];
            for (size_t k = 0; k < sources.size(); ++k)
                sum += s.outputs[o].inputWeights[k] * sourceValue (sources[k], (i + 1) * step);
            y[(size_t)o][(size_t)i] = sum;
        }
    return y;
}

/** A fixture for comparisons that need ngspice: they skip where it is not installed. */
class NgspiceTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        if (!ngspiceAvailable())
            GTEST_SKIP() << "ngspice is not installed";
    }
};

} // namespace quillarbet::test

#include "base/Junction.h"
#include "fuzz/FuzzCircuit.h"
#include "solver/CircuitSolver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>

using namespace quillarbet;

namespace
{
using Device = CircuitSolver::Device;
constexpr int gnd = CircuitSolver::ground;
constexpr int in0 = CircuitSolver::inputNode (0);
constexpr int in1 = CircuitSolver::inputNode (1);
constexpr double vt = thermalVoltage;

// Input 0 through 1k into a diode (Is 1e-14, e = Vt) from node 0 to ground; diode 2
// of the pair (Is 1e-12, e = 2 Vt) points the other way.
void diodeClipper (CircuitSolver& s)
{
    s.init (96000.0, 1, 1);
    s.addConductance (in0, 0, 1e-3);
    s.addDevice ({Device::diodePair, 0, gnd, 0, 1e-14, vt, 1e-12, 2.0 * vt, 0, 0});
    s.setOutputWeight (0, in0, 1e-3); // the current through the 1k
    s.setOutputWeight (0, 0, -1e-3);
    s.setOutputWeight (1, 0, 1.0);
    s.compile (1e-9);
}

// Common-emitter NPN stage on a 9 V supply (input 1), signal (input 0) through 100 nF
// into a 100k / 22k base divider; 4.7k collector, 1k emitter bypassed by 10 uF, 1 uF
// coupling into 100k. Outputs: collector and emitter voltages.
void npnStage (CircuitSolver& s)
{
    s.init (96000.0, 4, 2);
    s.addCapacitor (in0, 0, 100e-9);
    s.addConductance (in1, 0, 1.0 / 100000.0);
    s.addConductance (0, gnd, 1.0 / 22000.0);
    s.addConductance (in1, 1, 1.0 / 4700.0);
    s.addConductance (2, gnd, 1.0 / 1000.0);
    s.addCapacitor (2, gnd, 10e-6);
    s.addCapacitor (1, 3, 1e-6);
    s.addConductance (3, gnd, 1.0 / 100000.0);
    s.addDevice ({Device::npn, 1, 0, 2, 1e-14, 200.0, 2.0, 0, 0, 0});
    s.setOutputWeight (0, 1, 1.0);
    s.setOutputWeight (1, 2, 1.0);
    s.compile (1e-9);
}

// Depletion FET (threshold -2 V) common-source stage on 9 V with a self-biasing
// bypassed source resistor, coupled through 1 uF into a diode pair clipper: four ports,
// two junctions. Outputs: drain and clipper voltages.
void fetClipperStage (CircuitSolver& s)
{
    s.init (96000.0, 4, 2);
    s.addCapacitor (in0, 0, 100e-9);
    s.addConductance (0, gnd, 1e-6);
    s.addConductance (in1, 1, 1.0 / 4700.0);
    s.addConductance (2, gnd, 1.0 / 1000.0);
    s.addCapacitor (2, gnd, 10e-6);
    s.addCapacitor (1, 3, 1e-6);
    s.addConductance (3, gnd, 1.0 / 100000.0);
    s.addDevice ({Device::fet, 1, 0, 2, 1.25e-3, -2.0, 0.01, 0, 0, 0});
    s.addDevice ({Device::diodePair, 3, gnd, 0, 2.5e-9, 1.75 * vt, 2.5e-9, 1.75 * vt, 0, 0});
    s.setOutputWeight (0, 1, 1.0);
    s.setOutputWeight (1, 3, 1.0);
    s.compile (1e-9);
}

// PNP stage with its emitter on the 9 V supply (input 1), so that two junctions have a
// terminal that is an input: 100 nF from the signal into a 22k / 100k divider at the
// base, 4.7k collector load, and a diode from the collector to input 1 as a clamp.
void pnpStage (CircuitSolver& s)
{
    s.init (96000.0, 2, 2);
    s.addCapacitor (in0, 0, 100e-9);
    s.addConductance (in1, 0, 1.0 / 22000.0);
    s.addConductance (0, gnd, 1.0 / 100000.0);
    s.addConductance (1, gnd, 1.0 / 4700.0);
    s.addDevice ({Device::pnp, in1, 0, 1, 1e-14, 150.0, 3.0, 0, 0, 0});
    s.addDevice ({Device::diodePair, 1, in1, 0, 1e-12, vt, 0.0, vt, 0, 0});
    s.setOutputWeight (0, 1, 1.0);
    s.compile (1e-9);
}
// The drawer fuzz's netlist at high drive: seven junctions on six ports, which conduct
// in every combination between cut-off and saturation as a full-swing sine drives it.
void fuzzNetlist (CircuitSolver& s)
{
    FuzzCircuit fuzz;
    fuzz.drive = 0.8;
    fuzz.sustain = 0.7;
    fuzz.prepare (48000.0);
    s = fuzz.solver;
    s.compile (1e-9);
}
} // namespace

TEST (CircuitSolverNewton, JunctionFormTakesTheStepsOfTheFullJacobian)
{
    // Netlists of diodes and bipolar transistors iterate on K N and the junction slopes
    // (over the conducting junctions alone while they are fewer than the ports); the same
    // solver forced onto the full device Jacobian must reach the same outputs in the same
    // number of iterations, from the operating point through a clipping sine.
    struct Case
    {
        const char* name;
        void (*build) (CircuitSolver&);
        double rest[3]; // the inputs at rest; the sine rides on input 0
        double amplitude;
    };
    const Case cases[] = {{"diode clipper", diodeClipper, {0.0, 0.0, 0.0}, 3.0},
                          {"npn stage", npnStage, {0.0, 9.0, 0.0}, 3.0},
                          {"pnp stage", pnpStage, {0.0, 9.0, 0.0}, 3.0},
                          {"fuzz", fuzzNetlist, {0.0, 8.6, 5.0}, 2.8}};
    for (const auto& c : cases)
    {
        CircuitSolver junctions, full;
        c.build (junctions);
        c.build (full);
        ASSERT_TRUE (junctions.junctionForm) << c.name;
        full.junctionForm = false;

        double u[3] = {c.rest[0], c.rest[1], c.rest[2]}, a[2], b[2];
        junctions.solveOperatingPoint (u, a);
        full.solveOperatingPoint (u, b);
        EXPECT_EQ (junctions.newtonIterations, full.newtonIterations) << c.name;
        for (int n = 0; n < 4000; ++n)
        {
            // Each solve from the same state, so that differences at the tolerance cannot
            // build up through the capacitors of a high-gain circuit.
            std::copy (std::begin (full.x), std::end (full.x), std::begin (junctions.x));
            std::copy (std::begin (full.v), std::end (full.v), std::begin (junctions.v));
            std::copy (std::begin (full.vPrev), std::end (full.vPrev), std::begin (junctions.vPrev));
            u[0] = c.amplitude * std::sin (2.0 * M_PI * 1000.0 * n / junctions.sampleRate);
            junctions.processSample (u, a);
            full.processSample (u, b);
            for (int o = 0; o < junctions.outputCount; ++o)
                ASSERT_NEAR (a[o], b[o], 1e-9 * (1.0 + std::abs (b[o]))) << c.name << " output " << o << " step " << n;
        }
        EXPECT_EQ (junctions.newtonIterations, full.newtonIterations) << c.name;
        EXPECT_EQ (junctions.unconvergedSolves, 0) << c.name;
    }

    // A FET has no junction form.
    CircuitSolver fet;
    fetClipperStage (fet);
    EXPECT_FALSE (fet.junctionForm);
}

TEST (CircuitSolverNewton, StepLimits)
{
    // One diode at node 0 (e = Vt, Is = 1e-14, critical voltage 0.730 V). Each case: the
    // present voltage, the Newton step, and the voltage the limited step reaches.
    struct Case
    {
        const char* name;
        double v, d, reached;
    };
    const double e = vt;
    const Case cases[] = {
        {"below critical: full step", 0.0, 0.5, 0.5},
        {"reverse: full step", 0.6, -4.0, -3.4},
        {"forward past critical: logarithm", 0.3, 1.7, 0.3 + e * std::log (1.0 + 1.7 / e)},
        {"12 V scaled to 5 V first", 0.3, 12.0, 0.3 + e * std::log (1.0 + 5.0 / e)},
        {"from reverse bias", -1.0, 3.0, e * std::log (2.0 / e)},
    };
    CircuitSolver s;
    s.init (96000.0, 1, 1);
    s.addConductance (in0, 0, 1e-3);
    s.addDevice ({Device::diodePair, 0, gnd, 0, 1e-14, e, 0, 0, 0, 0});
    s.compile (1e-9);
    const double inputs[1] = {0.0};
    for (const auto& c : cases)
    {
        s.v[0] = c.v;
        const double step[1] = {c.d};
        EXPECT_NEAR (c.v + s.newtonStepScale (step, inputs) * c.d, c.reached, 1e-12) << c.name;
    }

    // The figure for 0.3 V towards 2 V.
    s.v[0] = 0.3;
    const double step[1] = {1.7};
    EXPECT_NEAR (0.3 + s.newtonStepScale (step, inputs) * 1.7, 0.408607, 1e-6);
}

TEST (CircuitSolverNewton, LargestStepIsScaledToFiveVolts)
{
    // A FET has no junction entries, so only the 5 V bound acts, on the largest entry.
    CircuitSolver s;
    s.init (96000.0, 3, 1);
    for (int n = 0; n < 3; ++n)
        s.addConductance (n, gnd, 1e-3);
    s.addDevice ({Device::fet, 0, 1, 2, 1e-3, 1.0, 0.0, 0, 0, 0});
    s.compile (1e-9);
    const double inputs[1] = {0.0};
    const double large[3] = {2.0, -12.0, 1.0}, small[3] = {2.0, -4.5, 1.0};
    EXPECT_DOUBLE_EQ (s.newtonStepScale (large, inputs), 5.0 / 12.0);
    EXPECT_DOUBLE_EQ (s.newtonStepScale (small, inputs), 1.0);
}

TEST (CircuitSolverNewton, DiodeClipperSatisfiesKirchhoff)
{
    // Each sample the current through the 1k must equal the diodes' Shockley current at
    // the solved voltage; inputs jump by up to 20 V between samples. Tolerance 1e-6
    // relative (the 1e-9 V Newton tolerance is 4e-8 of Vt) plus 1e-15 A.
    CircuitSolver s;
    diodeClipper (s);
    s.resetState();
    for (double input : {0.5, 10.0, -10.0, 3.0, 0.6, -0.2, 0.0, 20.0, 0.65})
    {
        const double u[1] = {input};
        double y[2];
        s.processSample (u, y);
        const double v = y[1];
        const double shockley = 1e-14 * (std::exp (v / vt) - 1.0) - 1e-12 * (std::exp (-v / (2.0 * vt)) - 1.0);
        EXPECT_NEAR (y[0], shockley, 1e-6 * std::abs (shockley) + 1e-15) << input;
        EXPECT_NEAR (y[0], (input - v) * 1e-3, 1e-15) << input;
    }
}

TEST (CircuitSolverNewton, OperatingPointIsAFixedPointOfTheStep)
{
    // x = gc v_c is the trapezoidal fixed point: 100 steps at the operating point's inputs
    // move no output and no capacitor voltage by more than 1e-9 V.
    struct Case
    {
        const char* name;
        void (*build) (CircuitSolver&);
    };
    const Case cases[] = {{"npn stage", npnStage}, {"fet and clipper", fetClipperStage}};
    for (const auto& c : cases)
    {
        CircuitSolver s;
        c.build (s);
        const double u[2] = {0.0, 9.0};
        double atRest[2];
        s.solveOperatingPoint (u, atRest);
        double restVoltage[CircuitSolver::maxCapacitors];
        for (int k = 0; k < s.capacitorCount; ++k)
            restVoltage[k] = s.x[k] / s.gc[k];

        // The stage is biased, not stuck at a rail.
        EXPECT_GT (atRest[0], 1.0) << c.name;
        EXPECT_LT (atRest[0], 8.0) << c.name;

        for (int n = 0; n < 100; ++n)
        {
            double y[2];
            s.processSample (u, y);
            for (int o = 0; o < 2; ++o)
                ASSERT_NEAR (y[o], atRest[o], 1e-9) << c.name << " output " << o << " step " << n;
        }
        for (int k = 0; k < s.capacitorCount; ++k)
            EXPECT_NEAR (s.x[k] / s.gc[k], restVoltage[k], 1e-9) << c.name << " capacitor " << k;
    }
}

TEST (CircuitSolverNewton, OperatingPointObeysTheTransistorEquations)
{
    // Forward active, the base-collector junction reverse biased: the emitter current is
    // the collector current times 1 + 1/betaF (200), to 1e-7 (the reverse terms are ~1e-14 A
    // against ~0.9 mA). The emitter sits near the 1.6 V of the 22k/122k divider less Vbe.
    CircuitSolver s;
    npnStage (s);
    const double u[2] = {0.0, 9.0};
    double y[2];
    s.solveOperatingPoint (u, y);
    const double collectorCurrent = (9.0 - y[0]) / 4700.0, emitterCurrent = y[1] / 1000.0;
    EXPECT_NEAR (emitterCurrent / collectorCurrent, 1.0 + 1.0 / 200.0, 1e-7);
    EXPECT_GT (y[1], 0.5);
    EXPECT_LT (y[1], 1.5);
}

TEST (CircuitSolverNewton, SaturatingOutputHoldsItsLimits)
{
    // Control at reference +-10 V; output behind 1/G = 100 ohm into 1M. The node settles at
    // G (Vr + sat) / (G + 1e-6) with sat = x / (1 + |x / limit|^k)^(1/k): k = 8 bends hard
    // onto 3.85 V, k = 2 softly to about 3.71 V short of its 4.0 V limit.
    const double reference = 4.5, g = 0.01, load = 1e-6;
    struct Case
    {
        double control, limit;
        int k;
        double about;
    };
    const Case cases[] = {{10.0, 3.85, 8, 3.85}, {-10.0, 4.0, 2, -3.7}};
    for (const auto& c : cases)
    {
        CircuitSolver s;
        s.init (96000.0, 1, 2);
        s.addConductance (0, gnd, load);
        s.addDevice ({Device::saturatingOutput, in0, 0, in1, 3.85, 4.0, g, 8.0, 2.0, 0});
        s.setOutputWeight (0, 0, 1.0);
        s.setOutputWeight (0, in1, -1.0);
        s.compile (1e-9);
        s.resetState();

        const double y = std::abs (c.control) / c.limit;
        const double sat = c.control / std::pow (1.0 + std::pow (y, c.k), 1.0 / c.k);
        const double expected = g * (reference + sat) / (g + load) - reference;

        const double u[2] = {reference + c.control, reference};
        double out[2];
        s.processSample (u, out);
        EXPECT_NEAR (out[0], expected, 1e-9) << c.control;
        EXPECT_NEAR (out[0], c.about, 0.02) << c.control;
    }
}

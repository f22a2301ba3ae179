#include "base/Junction.h"
#include "solver/CircuitSolver.h"
#include "solver/DeviceModels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace quillarbet;

namespace
{
using Device = CircuitSolver::Device;

struct Triple
{
    double v0, v1, v2; // terminal voltages in the order node0, node1, node2
};

struct JacobianCase
{
    const char* name;
    Device device; // terminals are filled in by the test
    std::vector<Triple> grid;
};

// Bipolar grid as (Vbe, Vbc) for an NPN; a PNP uses the same magnitudes as (Veb, Vcb).
// Cut-off, forward active (small and large), saturation, reverse active.
const double bipolarGrid[][2] = {{-1.0, -5.0}, {0.3, -2.0},  {0.62, -3.0}, {0.72, -0.5},
                                 {0.7, 0.6},   {-3.0, 0.65}, {0.0, 0.0}};

std::vector<Triple> npnGrid()
{
    std::vector<Triple> g; // collector, base, emitter; emitter at 0.4 V
    for (const auto& p : bipolarGrid)
        g.push_back ({0.4 + p[0] - p[1], 0.4 + p[0], 0.4});
    return g;
}

std::vector<Triple> pnpGrid()
{
    std::vector<Triple> g; // emitter, base, collector; base at 5 V
    for (const auto& p : bipolarGrid)
        g.push_back ({5.0 + p[0], 5.0, 5.0 + p[1]});
    return g;
}

std::vector<Triple> fetGrid()
{
    // Threshold 1 V: vgs 0.5 is cut off (unless vds < 0 turns the source into the
    // drain), 1.5 and 3 conduct; vds spans reversed, triode and saturation, away
    // from the region boundaries.
    std::vector<Triple> g; // drain, gate, source; source at 0.2 V
    for (double vgs : {0.5, 1.5, 3.0})
        for (double vds : {-1.3, -0.4, 0.3, 1.1, 4.0})
            g.push_back ({0.2 + vds, 0.2 + vgs, 0.2});
    return g;
}

std::vector<Triple> diodeGrid()
{
    // Both diodes from reverse through forward, below lexp's linear continuation.
    std::vector<Triple> g;
    for (double vd : {-0.9, -0.6, -0.2, 0.0, 0.25, 0.55, 0.8})
        g.push_back ({0.1 + vd, 0.1, 0.0});
    return g;
}

std::vector<Triple> saturatingGrid()
{
    // Control swings of -12 .. 9 V about a 0.5 V reference, output anywhere.
    std::vector<Triple> g; // control, output, reference
    for (double x : {-12.0, -3.0, -0.5, 0.0, 0.2, 2.0, 3.9, 9.0})
        g.push_back ({0.5 + x, 1.3, 0.5});
    return g;
}

std::vector<JacobianCase> jacobianCases()
{
    const double vt = thermalVoltage;
    return {
        {"diode pair", {Device::diodePair, 0, 0, 0, 1e-14, 1.8 * vt, 2e-12, 1.2 * vt, 0, 0}, diodeGrid()},
        {"single diode", {Device::diodePair, 0, 0, 0, 2.5e-9, 1.75 * vt, 0, 0, 0, 0}, diodeGrid()},
        {"fet", {Device::fet, 0, 0, 0, 2e-3, 1.0, 0.02, 0, 0, 0}, fetGrid()},
        {"pnp", {Device::pnp, 0, 0, 0, 1e-14, 200.0, 2.0, 0, 0, 0}, pnpGrid()},
        {"npn", {Device::npn, 0, 0, 0, 1e-14, 200.0, 2.0, 0, 0, 0}, npnGrid()},
        {"saturating 8/2", {Device::saturatingOutput, 0, 0, 0, 3.85, 4.0, 0.01, 8.0, 2.0, 0}, saturatingGrid()},
        {"saturating 4/4", {Device::saturatingOutput, 0, 0, 0, 3.0, 2.5, 0.02, 4.0, 5.0, 0}, saturatingGrid()},
    };
}

// One device on nodes 0, 1, 2 (each with 1k to ground so the netlist compiles); the
// saturating output's reference is input 0, which the test sets to the third voltage.
CircuitSolver singleDevice (Device device)
{
    CircuitSolver s;
    s.init (96000.0, 3, 1);
    for (int n = 0; n < 3; ++n)
        s.addConductance (n, CircuitSolver::ground, 1e-3);
    device.node0 = 0;
    device.node1 = 1;
    device.node2 = device.type == Device::saturatingOutput ? CircuitSolver::inputNode (0)
                   : device.type == Device::diodePair      ? CircuitSolver::ground
                                                           : 2;
    s.addDevice (device);
    s.compile (1e-9);
    return s;
}
} // namespace

TEST (DeviceModels, JacobianMatchesCentralDifferences)
{
    // Central differences with h = 1 uV: truncation (h / Vt)^2 / 6 ~ 3e-10 relative,
    // rounding ~ 1e-16 x |i| / h. Tolerance 1e-5 relative plus an absolute 1e-10 S.
    const double h = 1e-6;
    for (const auto& tc : jacobianCases())
    {
        CircuitSolver s = singleDevice (tc.device);
        const int ports = s.portCount;
        for (const auto& t : tc.grid)
        {
            const double terminal[3] = {t.v0, t.v1, t.v2};
            double v[CircuitSolver::maxPorts]{}, inputs[CircuitSolver::maxInputs]{};
            for (int n = 0; n < 3; ++n)
                if (s.nodeToPort[n] >= 0)
                    v[s.nodeToPort[n]] = terminal[n];
            inputs[0] = t.v2;

            double i[CircuitSolver::maxPorts], J[CircuitSolver::maxPorts][CircuitSolver::maxPorts];
            s.evaluateDevices (v, inputs, i, J);

            for (int c = 0; c < ports; ++c)
            {
                double plus[CircuitSolver::maxPorts], minus[CircuitSolver::maxPorts], scratch[6][6];
                double vp[CircuitSolver::maxPorts], vm[CircuitSolver::maxPorts];
                std::copy (v, v + CircuitSolver::maxPorts, vp);
                std::copy (v, v + CircuitSolver::maxPorts, vm);
                vp[c] += h;
                vm[c] -= h;
                s.evaluateDevices (vp, inputs, plus, scratch);
                s.evaluateDevices (vm, inputs, minus, scratch);
                for (int r = 0; r < ports; ++r)
                {
                    const double fd = (plus[r] - minus[r]) / (2.0 * h);
                    const double tolerance = 1e-5 * std::max (std::abs (fd), std::abs (J[r][c])) + 1e-10;
                    EXPECT_NEAR (J[r][c], fd, tolerance)
                        << tc.name << " at (" << t.v0 << ", " << t.v1 << ", " << t.v2 << ") d i" << r << " / d v" << c;
                }
            }

            // Charge is conserved: what a device draws from some terminals it delivers to
            // the others (not the amplifier output, whose current returns through its supply).
            if (tc.device.type != Device::saturatingOutput)
            {
                double sum = 0.0, largest = 0.0;
                for (int r = 0; r < ports; ++r)
                {
                    sum += i[r];
                    largest = std::max (largest, std::abs (i[r]));
                }
                EXPECT_NEAR (sum, 0.0, 1e-14 * largest + 1e-30) << tc.name;
            }
        }
    }
}

TEST (DeviceModels, SquareLawFetRegions)
{
    // Shichman-Hodges by hand, K = 1 mA/V^2, threshold -2 V, lambda 0.01 /V.
    struct Case
    {
        double vgs, vds, id, gm, gds;
    };
    const double k = 1e-3, vth = -2.0, lambda = 0.01;
    const Case cases[] = {
        {-2.5, 3.0, 0.0, 0.0, 0.0},                             // cut off
        {-1.0, 0.5, k * 0.5 * 1.5 * 1.005, 2 * k * 0.5 * 1.005, // triode: Vov 1
         2 * k * 0.5 * 1.005 + lambda * k * 0.5 * 1.5},
        {-1.0, 3.0, k * 1.0 * 1.03, 2 * k * 1.0 * 1.03, lambda * k}, // saturation
        // vds = -1: the swapped device (vgs 0.5, vds 1, Vov 2.5) is in triode with
        // I' = 4.04 mA, gm' = 2.02 mS, gds' = 3.03 + 0.04 mS.
        {-0.5, -1.0, -4.04e-3, -2.02e-3, 2.02e-3 + 3.07e-3},
    };
    for (const auto& c : cases)
    {
        double id, gm, gds;
        squareLawFet (c.vgs, c.vds, k, vth, lambda, id, gm, gds);
        EXPECT_NEAR (id, c.id, 1e-15) << c.vgs << ", " << c.vds;
        EXPECT_NEAR (gm, c.gm, 1e-15) << c.vgs << ", " << c.vds;
        EXPECT_NEAR (gds, c.gds, 1e-15) << c.vgs << ", " << c.vds;
    }
}

TEST (DeviceModels, LimitedExponentialContinuesLinearly)
{
    const double e40 = std::exp (40.0);
    EXPECT_DOUBLE_EQ (lexp (41.0), 2.0 * 2.3538526683702e17);
    EXPECT_LT (lexp (41.0), 0.75 * std::exp (41.0)); // not e^41
    EXPECT_NEAR (lexp (40.0), e40, 1e-12 * e40);     // continuous at the switch
    EXPECT_DOUBLE_EQ (lexp (39.5), std::exp (39.5));
    EXPECT_DOUBLE_EQ (lexp (-3.0), std::exp (-3.0));
}

TEST (DeviceModels, LimitedExponentialInLanesMatchesOneByOne)
{
    // Reverse bias far below any current, the range where junctions conduct, both sides
    // of the switch to the linear continuation, and an odd count (the lanes' tail).
    std::vector<double> z{-700.0, -387.5, -60.0, -1.0,      -0.3466, 0.0,  1e-9, 0.3466,
                          1.0,    13.7,   25.0,  39.999999, 40.0,    41.0, 1e6};
    for (double t = -40.0; t < 40.0; t += 0.0731)
        z.push_back (t);
    std::vector<double> values (z.size(), 0.0);
    lexpEach (z.data(), values.data(), (int)z.size());
    for (size_t k = 0; k < z.size(); ++k)
        EXPECT_NEAR (values[k], lexp (z[k]), 4e-16 * lexp (z[k])) << z[k];

    // Below -700 the floor: e^-700, not a denormal or zero.
    const double deep[2] = {-710.0, -1e4};
    double floor[2];
    lexpEach (deep, floor, 2);
    EXPECT_NEAR (floor[0], std::exp (-700.0), 4e-16 * std::exp (-700.0));
    EXPECT_EQ (floor[1], floor[0]);
}

TEST (DeviceModels, ExponentialPairMatchesTheLibrary)
{
    // Unlimited: above 40 it follows e^z, not lexp's line; each lane keeps its own value.
    const double pairs[][2] = {{0.0, 1.0}, {-3.0, 3.0}, {45.0, -45.0}, {699.0, -699.0}, {1e-9, 0.3466}, {-60.0, 13.7}};
    for (const auto& p : pairs)
    {
        double a = 0.0, b = 0.0;
        expPair (p[0], p[1], a, b);
        EXPECT_NEAR (a, std::exp (p[0]), 4e-16 * std::exp (p[0])) << p[0];
        EXPECT_NEAR (b, std::exp (p[1]), 4e-16 * std::exp (p[1])) << p[1];
    }
}

#include "base/Junction.h"
#include "solver/CircuitSolver.h"

#include <gtest/gtest.h>

#include <vector>

using namespace quillarbet;

namespace
{
using Device = CircuitSolver::Device;
constexpr int gnd = CircuitSolver::ground;
constexpr int in0 = CircuitSolver::inputNode (0);
} // namespace

TEST (CircuitSolverCompile, DividerHalvesTheInputWithAndWithoutCapacitors)
{
    CircuitSolver s;
    s.init (96000.0, 1, 1);
    s.addConductance (in0, 0, 1.0 / 10000.0);
    s.addConductance (0, gnd, 1.0 / 10000.0);
    s.compile (1e-6);
    EXPECT_NEAR (s.U_ac[0][0], 0.5, 1e-15);
    EXPECT_NEAR (s.U_dc[0][0], 0.5, 1e-15);
    EXPECT_EQ (s.portCount, 0);
}

TEST (CircuitSolverCompile, NodeReachedOnlyThroughCapacitorsLeaksOnlyAtDc)
{
    // in -10k- n0 -C- n1 -10k- n2 -C- ground: n1 and n2 float at DC.
    const double g = 1e-4, farads = 10e-9, rate = 96000.0;
    CircuitSolver s;
    s.init (rate, 3, 1);
    s.addConductance (in0, 0, g);
    s.addCapacitor (0, 1, farads);
    s.addConductance (1, 2, g);
    s.addCapacitor (2, gnd, farads);
    s.compile (1e-6);

    // DC: the capacitors are open, the leak holds n1 and n2 at 0 V and n0 follows the input.
    EXPECT_NEAR (s.U_dc[0][0], 1.0, 1e-12);
    EXPECT_NEAR (s.U_dc[1][0], 0.0, 1e-15);
    EXPECT_NEAR (s.U_dc[2][0], 0.0, 1e-15);
    EXPECT_FALSE (s.floatsAtDc[0]);
    EXPECT_TRUE (s.floatsAtDc[1]);
    EXPECT_TRUE (s.floatsAtDc[2]);

    // AC: the companions are conductances gc in series with the resistors, with no leak.
    // A 1e-9 S leak would move these by about 1e-5 relative.
    const double gc = 2.0 * rate * farads;
    const double down = 1.0 / (1.0 / gc + 1.0 / g + 1.0 / gc); // n0 to ground
    const double v0 = g / (g + down), current = v0 * down;
    EXPECT_NEAR (s.U_ac[0][0], v0, 1e-12);
    EXPECT_NEAR (s.U_ac[1][0], v0 - current / gc, 1e-12);
    EXPECT_NEAR (s.U_ac[2][0], current / gc, 1e-12);
}

TEST (CircuitSolverCompile, JunctionListPerDevice)
{
    // Critical voltage e ln (e / (sqrt 2 Is)), computed independently for the two cases.
    const double vt = thermalVoltage;
    const double vcritTransistor = 0.7299118413422264; // e = Vt, Is = 1e-14
    const double vcritDiode = 1.0946433629578973;      // e = 1.8 Vt, Is = 2e-12
    struct Case
    {
        const char* name;
        Device device;
        std::vector<CircuitSolver::JunctionLimit> expected;
    };
    const std::vector<Case> cases = {
        {"single diode", {Device::diodePair, 0, 1, 0, 2e-12, 1.8 * vt, 0, 0, 0, 0}, {{0, 1, 1.8 * vt, vcritDiode}}},
        {"diode pair",
         {Device::diodePair, 0, 1, 0, 2e-12, 1.8 * vt, 1e-14, vt, 0, 0},
         {{0, 1, 1.8 * vt, vcritDiode}, {1, 0, vt, vcritTransistor}}},
        {"npn",
         {Device::npn, 0, 1, 2, 1e-14, 200, 2, 0, 0, 0}, // collector 0, base 1, emitter 2
         {{1, 2, vt, vcritTransistor}, {1, 0, vt, vcritTransistor}}},
        {"pnp",
         {Device::pnp, 0, 1, 2, 1e-14, 200, 2, 0, 0, 0}, // emitter 0, base 1, collector 2
         {{0, 1, vt, vcritTransistor}, {2, 1, vt, vcritTransistor}}},
        {"fet", {Device::fet, 0, 1, 2, 1e-3, -2, 0.01, 0, 0, 0}, {}},
        {"saturating output", {Device::saturatingOutput, 0, 1, gnd, 4, 4, 1e-2, 8, 8, 0}, {}},
    };
    for (const auto& c : cases)
    {
        CircuitSolver s;
        s.init (96000.0, 3, 1);
        for (int n = 0; n < 3; ++n)
            s.addConductance (n, gnd, 1e-3);
        s.addDevice (c.device);
        s.compile (1e-6);
        ASSERT_EQ (s.junctionCount, (int)c.expected.size()) << c.name;
        for (int j = 0; j < s.junctionCount; ++j)
        {
            EXPECT_EQ (s.junctions[j].anode, c.expected[(size_t)j].anode) << c.name << " " << j;
            EXPECT_EQ (s.junctions[j].cathode, c.expected[(size_t)j].cathode) << c.name << " " << j;
            EXPECT_DOUBLE_EQ (s.junctions[j].emissionVolts, c.expected[(size_t)j].emissionVolts) << c.name;
            EXPECT_NEAR (s.junctions[j].criticalVolts, c.expected[(size_t)j].criticalVolts, 1e-12) << c.name;
        }
    }
}

TEST (CircuitSolverCompile, PortsFollowDeviceAndTerminalOrder)
{
    // NPN (collector 2, base 0, emitter 1), then a diode from node 3 to node 2 and a
    // diode from node 1 to ground: ports 2, 0, 1, 3; pairs are the NPN's 9 in terminal
    // order, then (3,3), (3,0), (0,3) from the first diode; the second adds none.
    CircuitSolver s;
    s.init (96000.0, 4, 1);
    for (int n = 0; n < 4; ++n)
        s.addConductance (n, gnd, 1e-3);
    s.addDevice ({Device::npn, 2, 0, 1, 1e-14, 200, 2, 0, 0, 0});
    s.addDevice ({Device::diodePair, 3, 2, 0, 1e-14, thermalVoltage, 0, 0, 0, 0});
    s.addDevice ({Device::diodePair, 1, gnd, 0, 1e-14, thermalVoltage, 0, 0, 0, 0});
    s.compile (1e-6);

    ASSERT_EQ (s.portCount, 4);
    const int expectedPorts[] = {2, 0, 1, 3};
    for (int p = 0; p < 4; ++p)
    {
        EXPECT_EQ (s.port[p], expectedPorts[p]);
        EXPECT_EQ (s.nodeToPort[expectedPorts[p]], p);
    }

    const CircuitSolver::PortPair expectedPairs[] = {{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {1, 2},
                                                     {2, 0}, {2, 1}, {2, 2}, {3, 3}, {3, 0}, {0, 3}};
    ASSERT_EQ (s.portPairCount, 12);
    for (int p = 0; p < 12; ++p)
    {
        EXPECT_EQ (s.portPairs[p].row, expectedPairs[p].row) << p;
        EXPECT_EQ (s.portPairs[p].column, expectedPairs[p].column) << p;
    }
}

TEST (CircuitSolverCompile, DoublingTheRateDoublesCompanionsAndStates)
{
    // RC-RC ladder charged to its DC point by a 2 V input; then rebuilt at twice the rate.
    auto build = [] (CircuitSolver& s, double rate)
    {
        s.init (rate, 2, 1);
        s.addConductance (in0, 0, 1e-4);
        s.addCapacitor (0, gnd, 10e-9);
        s.addConductance (0, 1, 1.0 / 22000.0);
        s.addCapacitor (1, 0, 2.2e-9); // bridges the 22k: 0 V at DC, so its state stays 0
        s.addCapacitor (1, gnd, 4.7e-9);
        s.setOutputWeight (0, 1, 1.0);
        s.compile (1e-6);
    };
    CircuitSolver s;
    build (s, 48000.0);
    const double u[1] = {2.0};
    double y[2];
    s.solveOperatingPoint (u, y);
    EXPECT_NEAR (y[0], 2.0, 1e-12);

    double gcBefore[3], xBefore[3];
    for (int k = 0; k < 3; ++k)
        gcBefore[k] = s.gc[k], xBefore[k] = s.x[k];
    EXPECT_NEAR (xBefore[0], gcBefore[0] * 2.0, 1e-15);

    build (s, 96000.0);
    for (int k = 0; k < 3; ++k)
    {
        EXPECT_DOUBLE_EQ (s.gc[k], 2.0 * gcBefore[k]) << k;
        EXPECT_DOUBLE_EQ (s.x[k], 2.0 * xBefore[k]) << k;
    }

    // The capacitors kept their voltages, so the circuit stays at rest at the new rate.
    for (int n = 0; n < 10; ++n)
    {
        s.processSample (u, y);
        EXPECT_NEAR (y[0], 2.0, 1e-12) << n;
    }
}

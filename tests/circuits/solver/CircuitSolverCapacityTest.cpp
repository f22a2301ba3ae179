// The solver's fixed capacities: a netlist that does not fit is refused (an assertion in
// a debug build) and falls silent without writing past any table; one that fits
// exactly, at every capacity at once, is not.
#include "base/Junction.h"
#include "solver/CircuitSolver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>

using namespace quillarbet;

namespace
{
using Device = CircuitSolver::Device;
constexpr int gnd = CircuitSolver::ground;
constexpr int in0 = CircuitSolver::inputNode (0);
constexpr double rate = 192000.0;

#ifdef NDEBUG
// With NDEBUG set, the assertion compiles away, so an oversized netlist runs to the end in this
// process and its silence can be checked.
constexpr bool assertionsStop = false;
#else
constexpr bool assertionsStop = true;
#endif

/** A solver with a fenced stretch of memory behind it: a write past its last table
    lands there. */
struct FencedSolver
{
    CircuitSolver solver;
    // Must stay declared after solver: members are laid out in declaration order, which puts these
    // bytes right behind the solver's last table.
    unsigned char fence[512];

    // The fill is not zero, so even a stray 0.0, which is eight zero bytes, changes the fence.
    FencedSolver() { std::memset (fence, 0xa5, sizeof fence); }
    bool fenceIntact() const
    {
        for (unsigned char b : fence)
            if (b != 0xa5)
                return false;
        return true;
    }
};

// Both diodes of the pair get a saturation current, so one such device brings two junctions. It
// takes one port per terminal that is a node; ground takes none.
Device diodeTo (int anode, int cathode)
{
    return {Device::diodePair, anode, cathode, 0, 1e-14, thermalVoltage, 1e-14, thermalVoltage, 0.0, 0.0};
}

Device npn (int collector, int base, int emitter)
{
    return {Device::npn, collector, base, emitter, 1e-14, 200.0, 2.0, 0.0, 0.0, 0.0};
}

/** One case: a netlist (from init on) that breaks one limit and nothing else. */
struct Overflow
{
    const char* what;
    std::function<void (CircuitSolver&)> build;
};

// Each build starts with its own init and keeps every other count within its limit, so a refusal
// can come only from the limit that the case names.
const Overflow overflows[] = {
    {"19 nodes",
     [] (CircuitSolver& s)
     {
         // One node over the limit of 18; the 19 conductances still fit in the table of 24.
         s.init (rate, 19, 1);
         for (int n = 0; n < 19; ++n)
             s.addConductance (in0, n, 1e-3);
         s.setOutputWeight (0, 18, 1.0);
     }},
    {"4 inputs",
     [] (CircuitSolver& s)
     {
         s.init (rate, 1, 4);
         for (int k = 0; k < 4; ++k)
             s.addConductance (CircuitSolver::inputNode (k), 0, 1e-3);
         s.setOutputWeight (0, 0, 1.0);
     }},
    {"a negative node count",
     [] (CircuitSolver& s)
     {
         s.init (rate, -1, 1);
         // With no node to read, the output is taken from the input, which is valid by itself.
         s.setOutputWeight (0, in0, 1.0);
     }},
    {"25 conductances",
     [] (CircuitSolver& s)
     {
         s.init (rate, 1, 1);
         // Parallel conductances between the same two points are not merged: each takes a table
         // entry, so the 25th has no place.
         for (int c = 0; c < 25; ++c)
             s.addConductance (in0, 0, 1e-3);
         s.setOutputWeight (0, 0, 1.0);
     }},
    {"9 transconductances",
     [] (CircuitSolver& s)
     {
         s.init (rate, 2, 1);
         s.addConductance (in0, 0, 1e-3);
         // Gives node 1 a path to ground of its own, leaving the number of transconductances as
         // the only thing wrong.
         s.addConductance (1, gnd, 1e-3);
         for (int t = 0; t < 9; ++t)
             s.addTransconductance (1, gnd, 0, gnd, 1e-4);
         s.setOutputWeight (0, 1, 1.0);
     }},
    {"13 capacitors",
     [] (CircuitSolver& s)
     {
         s.init (rate, 1, 1);
         s.addConductance (in0, 0, 1e-3);
         for (int c = 0; c < 13; ++c)
             s.addCapacitor (0, gnd, 1e-9);
         s.setOutputWeight (0, 0, 1.0);
     }},
    {"5 devices",
     [] (CircuitSolver& s)
     {
         s.init (rate, 1, 1);
         s.addConductance (in0, 0, 1e-3);
         // All five sit across the same node and ground, so they share one port and only the
         // device limit of 4 is passed.
         for (int d = 0; d < 5; ++d)
             s.addDevice (diodeTo (0, gnd));
         s.setOutputWeight (0, 0, 1.0);
     }},
    {"7 ports",
     [] (CircuitSolver& s)
     {
         s.init (rate, 7, 1);
         for (int n = 0; n < 7; ++n)
             s.addConductance (in0, n, 1e-3);
         // Three devices are within the limit of 4, but their terminals are all different nodes: 3
         // + 3 + 1 = 7 ports against 6.
         s.addDevice (npn (0, 1, 2));
         s.addDevice (npn (3, 4, 5));
         s.addDevice (diodeTo (6, gnd));
         s.setOutputWeight (0, 6, 1.0);
     }},
    {"a third output",
     [] (CircuitSolver& s)
     {
         s.init (rate, 1, 1);
         s.addConductance (in0, 0, 1e-3);
         s.setOutputWeight (0, 0, 1.0);
         s.setOutputWeight (2, 0, 1.0);
     }},
    {"a conductance to a node beyond the count",
     [] (CircuitSolver& s)
     {
         s.init (rate, 2, 1);
         s.addConductance (in0, 0, 1e-3);
         // With 2 nodes declared, the valid ones are 0 and 1. Node 2 would fit the tables, so this
         // tests the declared count, not the capacity.
         s.addConductance (1, 2, 1e-3);
         s.setOutputWeight (0, 0, 1.0);
     }},
    {"a capacitor from an input beyond the count",
     [] (CircuitSolver& s)
     {
         s.init (rate, 1, 1);
         s.addConductance (in0, 0, 1e-3);
         s.addCapacitor (CircuitSolver::inputNode (1), 0, 1e-9);
         s.setOutputWeight (0, 0, 1.0);
     }},
    {"a transconductance controlled by a fourth input",
     [] (CircuitSolver& s)
     {
         s.init (rate, 1, 3);
         s.addConductance (in0, 0, 1e-3);
         s.addTransconductance (0, gnd, CircuitSolver::inputNode (3), gnd, 1e-4);
         s.setOutputWeight (0, 0, 1.0);
     }},
    {"a device terminal beyond the count",
     [] (CircuitSolver& s)
     {
         s.init (rate, 2, 1);
         s.addConductance (in0, 0, 1e-3);
         s.addConductance (0, 1, 1e-3);
         // Node 18 is beyond the 2 declared nodes and also one past the last node, 17, that the
         // capacity allows.
         s.addDevice (npn (1, 0, 18));
         s.setOutputWeight (0, 0, 1.0);
     }},
    {"an output weight on a node beyond the count",
     [] (CircuitSolver& s)
     {
         s.init (rate, 1, 1);
         s.addConductance (in0, 0, 1e-3);
         s.setOutputWeight (0, 1, 1.0);
     }},
};

/** A netlist that fills every capacity exactly: 18 nodes, 3 inputs, 24 conductances, 8
    transconductances, 12 capacitors, 4 devices on 6 ports and 2 outputs. */
void buildAtEveryCapacity (CircuitSolver& s)
{
    s.init (rate, 18, 3);
    // Ties each node to an input in turn, which uses 18 of the 24 conductances; node 17 hangs on
    // input 17 % 3 = 2.
    for (int n = 0; n < 18; ++n)
        s.addConductance (CircuitSolver::inputNode (n % 3), n, 1e-4);
    // The remaining 6 conductances load nodes 0 to 5, the ones that carry the devices.
    for (int n = 0; n < 6; ++n)
        s.addConductance (n, gnd, 1e-3);
    // Nodes 0 to 7 control currents out of nodes 10 to 17, so no node controls itself.
    for (int t = 0; t < 8; ++t)
        s.addTransconductance (10 + t, gnd, t, gnd, 1e-6);
    for (int c = 0; c < 12; ++c)
        s.addCapacitor (c, gnd, 1e-9);
    s.addDevice (diodeTo (0, gnd));
    s.addDevice (diodeTo (1, 2));
    // The ports add up to exactly 6: node 0, nodes 1 and 2, nodes 3 and 4, then node 5. The shared
    // base at node 4 counts once and the grounded emitters not at all.
    s.addDevice (npn (3, 4, gnd));
    s.addDevice (npn (5, 4, gnd));
    s.setOutputWeight (0, 17, 1.0);
    s.setOutputWeight (1, CircuitSolver::inputNode (2), 1.0);
}
} // namespace

TEST (CircuitSolverCapacity, NetlistThatDoesNotFitIsRefusedAndFallsSilent)
{
    for (const auto& c : overflows)
    {
        auto fenced = std::make_unique<FencedSolver>();
        auto& s = fenced->solver;
        // In a debug build the statement runs in a child process that must die with this message,
        // and s stays unbuilt here. With NDEBUG it runs in place, and the checks below need the
        // solver it leaves behind.
        EXPECT_DEBUG_DEATH (
            {
                c.build (s);
                s.compile (1e-6);
            },
            "does not fit")
            << c.what;
        if (assertionsStop)
            continue; // the build ran in a child that stopped at the assertion

        EXPECT_TRUE (s.netlistRefused) << c.what;
        EXPECT_LE (s.conductanceCount, CircuitSolver::maxConductances) << c.what;
        EXPECT_LE (s.transconductanceCount, CircuitSolver::maxTransconductances) << c.what;
        EXPECT_LE (s.capacitorCount, CircuitSolver::maxCapacitors) << c.what;
        EXPECT_LE (s.deviceCount, CircuitSolver::maxDevices) << c.what;
        EXPECT_LE (s.portCount, CircuitSolver::maxPorts) << c.what;
        EXPECT_EQ (s.outputCount, 1) << c.what; // output 0 is written, at 0
        EXPECT_TRUE (fenced->fenceIntact()) << c.what;

        // Silence at the operating point and at every step, whatever the inputs do.
        const double inputs[CircuitSolver::maxInputs] = {1.0, 2.0, 3.0};
        // The 7.0 is a marker: a written silence reads 0, an untouched entry still 7.
        double outputs[CircuitSolver::maxOutputs] = {7.0, 7.0};
        s.solveOperatingPoint (inputs, outputs);
        EXPECT_EQ (outputs[0], 0.0) << c.what;
        double loudest = 0.0;
        for (int n = 0; n < 64; ++n)
        {
            const double u[CircuitSolver::maxInputs] = {std::sin (0.3 * n), 1.0, -1.0};
            s.processSample (u, outputs);
            loudest = std::max (loudest, std::abs (outputs[0]));
        }
        EXPECT_EQ (loudest, 0.0) << c.what;
        EXPECT_EQ (outputs[1], 7.0) << c.what; // an output never declared is never written
        // The first fence check covers building and compiling, this one the solves.
        EXPECT_TRUE (fenced->fenceIntact()) << c.what;

        // The next netlist that fits plays again: a divider halves its input.
        s.init (rate, 1, 1);
        s.addConductance (in0, 0, 1e-4);
        s.addConductance (0, gnd, 1e-4);
        s.setOutputWeight (0, 0, 1.0);
        s.compile (1e-6);
        // A refusal lasts only until the next init, which has to clear it along with the old
        // netlist.
        EXPECT_FALSE (s.netlistRefused) << c.what;
        s.processSample (inputs, outputs);
        EXPECT_NEAR (outputs[0], 0.5, 1e-12) << c.what;
    }
}

TEST (CircuitSolverCapacity, NetlistAtEveryCapacityIsCompiled)
{
    auto fenced = std::make_unique<FencedSolver>();
    auto& s = fenced->solver;
    buildAtEveryCapacity (s);
    s.compile (1e-9);

    EXPECT_FALSE (s.netlistRefused);
    EXPECT_EQ (s.nodeCount, 18);
    EXPECT_EQ (s.inputCount, 3);
    EXPECT_EQ (s.conductanceCount, 24);
    EXPECT_EQ (s.transconductanceCount, 8);
    EXPECT_EQ (s.capacitorCount, 12);
    EXPECT_EQ (s.deviceCount, 4);
    EXPECT_EQ (s.portCount, 6);
    EXPECT_EQ (s.outputCount, 2);
    // Two junctions for each of the two diode pairs and the two transistors.
    EXPECT_EQ (s.junctionCount, 8);

    // It runs: output 1 is input 2 itself, output 0 a node that the inputs reach.
    const double inputs[CircuitSolver::maxInputs] = {0.5, 1.0, 1.5};
    double outputs[CircuitSolver::maxOutputs];
    s.solveOperatingPoint (inputs, outputs);
    for (int n = 0; n < 64; ++n)
        s.processSample (inputs, outputs);
    EXPECT_TRUE (std::isfinite (outputs[0]));
    // Node 17 rests near 1.49 V: input 2 gives 1.5 V, and the transconductance controlled by node
    // 7 (1 V) draws 1e-6 A through 1e-4 S, a drop of 0.01 V.
    EXPECT_GT (std::abs (outputs[0]), 0.1);
    // Exact equality holds because the output is the input times a weight of 1, with no solved
    // voltage in it.
    EXPECT_EQ (outputs[1], 1.5);
    EXPECT_EQ (s.unconvergedSolves, 0);
    EXPECT_TRUE (fenced->fenceIntact());
}

/*
 * Turns a netlist of conductances, capacitors, transconductances and devices into the small
 * matrices that a per-sample step multiplies. Elements are collected after init, and a misfit just
 * sets a flag, so building can run on to compile, which then takes the silent path. Otherwise
 * compile numbers the ports, stamps one conductance matrix with and one without capacitors,
 * inverts both, and keeps the products that link inputs, histories and port currents to port
 * voltages, new histories and outputs. The junction coupling and stepping tables come last because
 * they are derived from those products. Capacitor histories and companion conductances outlive
 * init and compile, so a rebuilt netlist carries on with its charge.
 */
#include "CircuitSolver.h"

#include "DeviceModels.h"

#include "../base/Junction.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace quillarbet
{

namespace
{
    constexpr int N = CircuitSolver::maxNodes;
    constexpr int M = CircuitSolver::maxInputs;

    constexpr bool isInternal (int node) noexcept
    {
        return node >= 0;
    }
    // Ground, -1, is neither internal nor an input, so code that tests for both drops ground terms
    // without a branch of its own.
    constexpr bool isInput (int node) noexcept
    {
        return node <= -2;
    }
    constexpr int inputIndex (int node) noexcept
    {
        return -node - 2;
    }

    // Nodal stamp of a two-terminal conductance into G (node rows) and B (input columns).
    void stampConductance (double (&G)[N][N], double (&B)[N][M], int a, int b, double g) noexcept
    {
        // Taking each end in turn as the row gives the current g (V_here - V_there) leaving it. A
        // known input voltage moves to the right-hand side, hence the plus sign in B. For 1 mS
        // between node 0 and input 0, G[0][0] and B[0][0] each gain 0.001, so that conductance
        // alone makes node 0 follow the input. The pass that starts at the input is skipped, since
        // an ideal source needs no equation.
        const int ends[2][2] = {{a, b}, {b, a}};
        for (const auto& end : ends)
        {
            const int here = end[0], there = end[1];
            if (!isInternal (here))
                continue;
            G[here][here] += g;
            if (isInternal (there))
                G[here][there] -= g;
            else if (isInput (there))
                B[here][inputIndex (there)] += g;
        }
    }

    // Takes the table by reference so that sizeof covers the whole array; a decayed pointer would
    // clear just a few bytes.
    template <typename Table> void zeroTable (Table& table) noexcept
    {
        static_assert (std::is_trivially_copyable_v<Table>);
        std::memset (&table, 0, sizeof (Table));
    }
} // namespace

void CircuitSolver::refuseNetlist() noexcept
{
    assert (!"the netlist does not fit the solver");
    netlistRefused = true;
}

void CircuitSolver::init (double rate, int nodes, int inputs) noexcept
{
    sampleRate = rate;
    netlistRefused = false;
    // A misfit sets both counts to 0. isNetlistNode then accepts nothing but ground, because
    // inputNode (-1) is -1, so later elements cannot index past the tables.
    const bool fits = nodes >= 0 && nodes <= maxNodes && inputs >= 0 && inputs <= maxInputs;
    nodeCount = fits ? nodes : 0;
    inputCount = fits ? inputs : 0;
    transconductanceCount = conductanceCount = capacitorCount = deviceCount = outputCount = 0;
    for (auto& o : outputs)
        o = {};
    if (!fits)
        refuseNetlist();
}

void CircuitSolver::addConductance (int nodeA, int nodeB, double siemens) noexcept
{
    if (conductanceCount >= maxConductances || !isNetlistNode (nodeA) || !isNetlistNode (nodeB))
        return refuseNetlist();
    conductances[conductanceCount++] = {nodeA, nodeB, siemens};
}

void CircuitSolver::addCapacitor (int nodeA, int nodeB, double farads) noexcept
{
    if (capacitorCount >= maxCapacitors || !isNetlistNode (nodeA) || !isNetlistNode (nodeB))
        return refuseNetlist();
    capacitors[capacitorCount++] = {nodeA, nodeB, farads};
}

void CircuitSolver::addTransconductance (int outFrom, int outTo, int controlPlus, int controlMinus,
                                         double siemens) noexcept
{
    if (transconductanceCount >= maxTransconductances || !isNetlistNode (outFrom) || !isNetlistNode (outTo) ||
        !isNetlistNode (controlPlus) || !isNetlistNode (controlMinus))
        return refuseNetlist();
    transconductances[transconductanceCount++] = {outFrom, outTo, controlPlus, controlMinus, siemens};
}

void CircuitSolver::addDevice (const Device& device) noexcept
{
    const int terminals[3] = {device.node0, device.node1, device.node2};
    bool fits = deviceCount < maxDevices;
    // Tests the terminals that the type uses, so an unused node2 of a diode pair need not name a
    // valid node.
    for (int t = 0; t < deviceTerminalCount (device.type); ++t)
        fits = fits && isNetlistNode (terminals[t]);
    if (!fits)
        return refuseNetlist();
    devices[deviceCount++] = device;
}

// A repeated call for the same node replaces its weight instead of adding to it. Ground raises the
// output count but stores nothing, since its voltage is 0. Setting output 1 alone declares two
// outputs, and output 0 then reads 0.
void CircuitSolver::setOutputWeight (int output, int node, double weight) noexcept
{
    if (output < 0 || output >= maxOutputs)
        return refuseNetlist();
    // Declared even when the node is refused, so that a silenced netlist still writes it.
    outputCount = std::max (outputCount, output + 1);
    if (!isNetlistNode (node))
        return refuseNetlist();
    if (isInternal (node))
        outputs[output].nodeWeights[node] = weight;
    else if (isInput (node))
        outputs[output].inputWeights[inputIndex (node)] = weight;
}

// Leaves outputCount alone, so the declared outputs are still written. x, gc, v and vPrev also
// stay: a later netlist that fits can rescale the histories from the old gc and go on.
void CircuitSolver::compileSilence() noexcept
{
    // No elements and zero tables: every step, operating point and table copied from
    // here gives 0 on each declared output, and nothing indexes past the capacities.
    nodeCount = inputCount = transconductanceCount = conductanceCount = capacitorCount = deviceCount = 0;
    portCount = portPairCount = junctionCount = 0;
    junctionForm = false;
    for (auto& o : outputs)
        o = {};
    zeroTable (port);
    // The marker for no port is -1, because 0 is a valid port number.
    for (auto& p : nodeToPort)
        p = -1;
    zeroTable (portPairs);
    zeroTable (junctions);
    zeroTable (floatsAtDc);
    zeroTable (U_ac);
    zeroTable (U_dc);
    zeroTable (X_ac);
    zeroTable (Pn_ac);
    zeroTable (Pn_dc);
    zeroTable (K_ac);
    zeroTable (K_dc);
    zeroTable (Pu);
    zeroTable (Px);
    zeroTable (capacitorNodeIncidence);
    zeroTable (capacitorInputIncidence);
    zeroTable (Bx);
    zeroTable (A);
    zeroTable (C);
    zeroTable (D);
    zeroTable (E);
    zeroTable (F);
    zeroTable (junctionSaturation);
    zeroTable (junctionInverseEmission);
    zeroTable (junctionSlope);
    zeroTable (junctionAnodePort);
    zeroTable (junctionCathodePort);
    zeroTable (junctionPortWeights);
    junctionAc = {};
    junctionDc = {};
    zeroTable (portCurrents);
    compileStepping();
}

void CircuitSolver::compile (double newtonTolerance) noexcept
{
    tolerance = newtonTolerance;

    // Ports: the internal nodes that devices touch, in order of first appearance; at
    // most 6 of them.
    portCount = 0;
    for (auto& p : nodeToPort)
        p = -1;
    // A device on node 3 and ground, followed by one on nodes 5, 3, 1, gives nodes 3, 5, 1 the
    // ports 0, 1, 2. The break below leaves just the terminal loop; the refused flag in this
    // condition ends the outer one.
    for (int d = 0; d < deviceCount && !netlistRefused; ++d)
    {
        const int terminals[3] = {devices[d].node0, devices[d].node1, devices[d].node2};
        for (int t = 0; t < deviceTerminalCount (devices[d].type); ++t)
            if (isInternal (terminals[t]) && nodeToPort[terminals[t]] < 0)
            {
                if (portCount == maxPorts)
                {
                    refuseNetlist();
                    break;
                }
                nodeToPort[terminals[t]] = portCount;
                port[portCount++] = terminals[t];
            }
    }
    if (netlistRefused)
        return compileSilence();

    const int n = nodeCount, m = inputCount, k = capacitorCount;

    // The system is G V = B u + capacitor histories - device currents. Capacitors are open at DC,
    // so they are absent from these two matrices.
    double G_dc[N][N]{}, B_dc[N][M]{};
    for (int c = 0; c < conductanceCount; ++c)
        stampConductance (G_dc, B_dc, conductances[c].nodeA, conductances[c].nodeB, conductances[c].siemens);

    for (int t = 0; t < transconductanceCount; ++t)
    {
        const auto& tc = transconductances[t];
        // The controlled current leaves outFrom and enters outTo, so the two rows get opposite
        // signs. With 2 mS, outFrom node 0 and controlPlus node 1, G[0][1] gains 0.002. If input 0
        // is the control instead, the term changes sides and B[0][0] loses 0.002.
        const int targets[2] = {tc.outFrom, tc.outTo};
        const double signs[2] = {1.0, -1.0};
        for (int side = 0; side < 2; ++side)
        {
            const int row = targets[side];
            if (!isInternal (row))
                continue;
            const double gm = signs[side] * tc.siemens;
            if (isInternal (tc.controlPlus))
                G_dc[row][tc.controlPlus] += gm;
            else if (isInput (tc.controlPlus))
                B_dc[row][inputIndex (tc.controlPlus)] -= gm;
            if (isInternal (tc.controlMinus))
                G_dc[row][tc.controlMinus] -= gm;
            else if (isInput (tc.controlMinus))
                B_dc[row][inputIndex (tc.controlMinus)] += gm;
        }
    }

    // Copied after the resistive and controlled stamps, which both matrices share, and before the
    // DC pinning below, which must not load the running circuit.
    double G_ac[N][N], B_ac[N][M];
    for (int r = 0; r < N; ++r)
    {
        for (int c = 0; c < N; ++c)
            G_ac[r][c] = G_dc[r][c];
        for (int c = 0; c < M; ++c)
            B_ac[r][c] = B_dc[r][c];
    }

    // Trapezoidal companions: a capacitor is gc = 2 rate C in parallel with its history.
    for (int c = 0; c < k; ++c)
    {
        const auto& cap = capacitors[c];
        const double g = 2.0 * sampleRate * cap.farads;
        // At 192 kHz a 1 uF capacitor has g = 0.384 S. Changing it to 2 uF doubles g, and x
        // doubles with it, so x / gc stays the same. On the first compile gc is still 0, and the
        // test keeps x as it is and avoids dividing by zero.
        if (gc[c] > 0.0 && gc[c] != g)
            x[c] *= g / gc[c]; // x / gc is the capacitor's voltage at rest: keep it
        gc[c] = g;
        stampConductance (G_ac, B_ac, cap.nodeA, cap.nodeB, g);

        for (auto& w : capacitorNodeIncidence[c])
            w = 0.0;
        for (auto& w : capacitorInputIncidence[c])
            w = 0.0;
        const int ends[2] = {cap.nodeA, cap.nodeB};
        const double signs[2] = {1.0, -1.0};
        for (int e = 0; e < 2; ++e)
        {
            if (isInternal (ends[e]))
                capacitorNodeIncidence[c][ends[e]] = signs[e];
            else if (isInput (ends[e]))
                capacitorInputIncidence[c][inputIndex (ends[e])] = signs[e];
        }
    }

    junctionCount = 0;
    junctionForm = true;
    // weigh adds to these entries, so weights left from an earlier compile would be counted again.
    for (auto& weights : junctionPortWeights)
        for (auto& w : weights)
            w = 0.0;
    // Lists a junction and returns its index, or -1 when the list is full.
    auto addJunction = [this] (int anode, int cathode, double emission, double is) noexcept
    {
        if (junctionCount >= maxJunctions)
        {
            junctionForm = false;
            return -1;
        }
        junctionSaturation[junctionCount] = is;
        junctionInverseEmission[junctionCount] = 1.0 / emission;
        junctionSlope[junctionCount] = is / emission;
        // A terminal at ground or an input gets maxPorts, one past the last valid port; users of
        // the table must test for it before indexing.
        junctionAnodePort[junctionCount] = isInternal (anode) ? nodeToPort[anode] : maxPorts;
        junctionCathodePort[junctionCount] = isInternal (cathode) ? nodeToPort[cathode] : maxPorts;
        // With an emission voltage of 25 mV and Is = 1e-14 A the critical voltage is about 0.705
        // V.
        junctions[junctionCount] = {anode, cathode, emission, emission * std::log (emission / (std::sqrt (2.0) * is))};
        return junctionCount++;
    };
    // The current that junction j's h_j draws out of a terminal, per ampere.
    auto weigh = [this] (int j, int node, double weight) noexcept
    {
        if (j >= 0 && isInternal (node))
            junctionPortWeights[j][nodeToPort[node]] += weight;
    };
    for (int d = 0; d < deviceCount; ++d)
    {
        const auto& dev = devices[d];
        if (dev.type == Device::diodePair)
        {
            // A diode with zero Is is left out of the list but does not cancel the junction form,
            // since it carries no current.
            if (dev.p0 > 0.0 && dev.p1 > 0.0)
            {
                const int j = addJunction (dev.node0, dev.node1, dev.p1, dev.p0);
                weigh (j, dev.node0, 1.0);
                weigh (j, dev.node1, -1.0);
            }
            if (dev.p2 > 0.0 && dev.p3 > 0.0)
            {
                const int j = addJunction (dev.node1, dev.node0, dev.p3, dev.p2);
                weigh (j, dev.node1, 1.0);
                weigh (j, dev.node0, -1.0);
            }
        }
        else if (dev.type == Device::pnp && dev.p0 > 0.0)
        {
            // Ebers-Moll: forward current from the emitter-base junction, reverse from the
            // collector-base one.
            const double q = 1.0 + 1.0 / dev.p1, w = 1.0 + 1.0 / dev.p2;
            const int eb = addJunction (dev.node0, dev.node1, thermalVoltage, dev.p0);
            const int cb = addJunction (dev.node2, dev.node1, thermalVoltage, dev.p0);
            // The three weights of a junction sum to zero, because what enters a transistor must
            // leave it. With a forward beta of 100 they are 1.01 at the emitter, -1 at the
            // collector and -0.01 at the base.
            weigh (eb, dev.node0, q);
            weigh (eb, dev.node2, -1.0);
            weigh (eb, dev.node1, -1.0 / dev.p1);
            weigh (cb, dev.node0, -1.0);
            weigh (cb, dev.node2, w);
            weigh (cb, dev.node1, -1.0 / dev.p2);
        }
        else if (dev.type == Device::npn && dev.p0 > 0.0)
        {
            // The same balance holds here: a reverse beta of 2 gives -1.5 at the collector, 0.5 at
            // the base and 1 at the emitter for the base-collector junction.
            const double sr = 1.0 + 1.0 / dev.p2;
            const int be = addJunction (dev.node1, dev.node2, thermalVoltage, dev.p0);
            const int bc = addJunction (dev.node1, dev.node0, thermalVoltage, dev.p0);
            weigh (be, dev.node0, 1.0);
            weigh (be, dev.node1, 1.0 / dev.p1);
            weigh (be, dev.node2, -(1.0 + 1.0 / dev.p1));
            weigh (bc, dev.node0, -sr);
            weigh (bc, dev.node1, 1.0 / dev.p2);
            weigh (bc, dev.node2, 1.0);
        }
        else if (dev.type != Device::pnp && dev.type != Device::npn)
            junctionForm = false;
    }

    portPairCount = 0;
    for (int d = 0; d < deviceCount; ++d)
    {
        const int terminals[3] = {devices[d].node0, devices[d].node1, devices[d].node2};
        const int count = deviceTerminalCount (devices[d].type);
        for (int r = 0; r < count; ++r)
            for (int c = 0; c < count; ++c)
            {
                if (!isInternal (terminals[r]) || !isInternal (terminals[c]))
                    continue;
                const PortPair pair{nodeToPort[terminals[r]], nodeToPort[terminals[c]]};
                // Devices can share ports, and a shared entry is listed once. A pair on ports 0
                // and 1 lists four entries; a second on ports 1 and 2 adds three, as (1, 1) is
                // already there.
                bool listed = false;
                for (int p = 0; p < portPairCount; ++p)
                    listed = listed || (portPairs[p].row == pair.row && portPairs[p].column == pair.column);
                if (!listed)
                    portPairs[portPairCount++] = pair;
            }
    }

    // A node that only capacitors, transconductances or devices reach floats at DC;
    // 1e-9 S to ground pins it (at 0 V when nothing drives it) and keeps G_dc regular.
    bool reached[N]{};
    // Reachability spreads from ground and the inputs along conductances, and a pass may advance
    // it by a single node. Entered as 2-1, 1-0, 0-ground, the chain reaches node 0 in the first
    // pass, 1 in the second and 2 in the third, so n passes suffice for any order of entry.
    for (int pass = 0; pass <= n; ++pass)
        for (int c = 0; c < conductanceCount; ++c)
        {
            const int a = conductances[c].nodeA, b = conductances[c].nodeB;
            if (isInternal (b) && (!isInternal (a) || reached[a]))
                reached[b] = true;
            if (isInternal (a) && (!isInternal (b) || reached[b]))
                reached[a] = true;
        }
    for (int r = 0; r < N; ++r)
    {
        floatsAtDc[r] = r < n && !reached[r];
        if (floatsAtDc[r])
            G_dc[r][r] += floatsAtDcSiemens;
    }

    double S_ac[N][N], S_dc[N][N];
    // Entry [r][j] of an inverse is the voltage at node r per ampere fed into node j. The tables
    // below are products or columns of these inverses.
    invertMatrix (G_ac, S_ac, n);
    invertMatrix (G_dc, S_dc, n);

    for (int r = 0; r < n; ++r)
    {
        for (int c = 0; c < m; ++c)
        {
            double ac = 0.0, dc = 0.0;
            for (int j = 0; j < n; ++j)
            {
                ac += S_ac[r][j] * B_ac[j][c];
                dc += S_dc[r][j] * B_dc[j][c];
            }
            U_ac[r][c] = ac;
            U_dc[r][c] = dc;
        }
        // A capacitor's history x acts as a current source into nodeA and out of nodeB.
        for (int c = 0; c < k; ++c)
        {
            double sum = 0.0;
            for (int j = 0; j < n; ++j)
                sum += S_ac[r][j] * capacitorNodeIncidence[c][j];
            X_ac[r][c] = sum;
        }
        for (int p = 0; p < portCount; ++p)
        {
            // These columns are per ampere fed into the port, while device currents are drawn out.
            // The minus sign is applied where the tables are used: in the port equation, in C and
            // in F.
            Pn_ac[r][p] = S_ac[r][port[p]];
            Pn_dc[r][p] = S_dc[r][port[p]];
        }
    }

    for (int p = 0; p < portCount; ++p)
    {
        const int node = port[p];
        for (int q = 0; q < portCount; ++q)
        {
            // Newton needs just the port rows, which cuts the nonlinear system from up to 18
            // unknowns to at most 6.
            K_ac[p][q] = Pn_ac[node][q];
            K_dc[p][q] = Pn_dc[node][q];
        }
        for (int c = 0; c < m; ++c)
            Pu[p][c] = U_ac[node][c];
        for (int c = 0; c < k; ++c)
            Px[p][c] = X_ac[node][c];
    }

    // State update x' = 2 gc v_c - x, with v_c = c_k (node voltages) + ci_k u.
    for (int c = 0; c < k; ++c)
    {
        const double* ck = capacitorNodeIncidence[c];
        // The trapezoidal rule makes the next history gc v_c plus the capacitor current gc v_c -
        // x, hence the factor 2 and the 1 subtracted on A's diagonal. At rest with gc = 0.384 S
        // and 1 V, x = 0.384 gives 0.768 - 0.384 = 0.384, so the charge holds.
        const double twoGc = 2.0 * gc[c];
        for (int j = 0; j < m; ++j)
        {
            double sum = capacitorInputIncidence[c][j];
            for (int r = 0; r < n; ++r)
                sum += ck[r] * U_ac[r][j];
            Bx[c][j] = twoGc * sum;
        }
        for (int j = 0; j < k; ++j)
        {
            double sum = 0.0;
            for (int r = 0; r < n; ++r)
                sum += ck[r] * X_ac[r][j];
            A[c][j] = twoGc * sum - (c == j ? 1.0 : 0.0);
        }
        for (int j = 0; j < portCount; ++j)
        {
            double sum = 0.0;
            for (int r = 0; r < n; ++r)
                sum += ck[r] * Pn_ac[r][j];
            C[c][j] = -twoGc * sum;
        }
    }

    for (int o = 0; o < outputCount; ++o)
    {
        const double* w = outputs[o].nodeWeights;
        for (int j = 0; j < m; ++j)
        {
            // An input's voltage is known, so its own weight passes straight to the output, on top
            // of what it causes through the nodes.
            double sum = outputs[o].inputWeights[j];
            for (int r = 0; r < n; ++r)
                sum += w[r] * U_ac[r][j];
            D[o][j] = sum;
        }
        for (int j = 0; j < k; ++j)
        {
            double sum = 0.0;
            for (int r = 0; r < n; ++r)
                sum += w[r] * X_ac[r][j];
            E[o][j] = sum;
        }
        for (int j = 0; j < portCount; ++j)
        {
            double sum = 0.0;
            for (int r = 0; r < n; ++r)
                sum += w[r] * Pn_ac[r][j];
            F[o][j] = -sum;
        }
    }

    compileJunctionCoupling (K_ac, junctionAc);
    compileJunctionCoupling (K_dc, junctionDc);

    compileStepping();
}

void CircuitSolver::compileJunctionCoupling (const double (&K)[maxPorts][maxPorts], JunctionCoupling& coupling) noexcept
{
    // reach is a running maximum, so an old value has to be cleared first.
    coupling = {};
    for (int j = 0; j < junctionCount; ++j)
        for (int r = 0; r < portCount; ++r)
        {
            double sum = 0.0;
            for (int c = 0; c < portCount; ++c)
                sum += K[r][c] * junctionPortWeights[j][c];
            // The index order is junction first, then port. For a diode from port 0 to ground with
            // K[0][0] = 1000 ohms, KN, QKN and reach are all 1000. A slope of 1 uS then gives a
            // product of 0.001 and barely moves the port, while 1 mS gives 1.
            coupling.KN[j][r] = sum;
            coupling.reach[j] = std::max (coupling.reach[j], std::abs (sum));
        }
    for (int i = 0; i < junctionCount; ++i)
        for (int j = 0; j < junctionCount; ++j)
        {
            const int a = junctionAnodePort[i], c = junctionCathodePort[i];
            // A side without a port counts as 0 because ground and input voltages do not respond
            // to device currents.
            coupling.QKN[i][j] = (a < maxPorts ? coupling.KN[j][a] : 0.0) - (c < maxPorts ? coupling.KN[j][c] : 0.0);
        }
}

// Clears the full arrays and not just the current counts, so a later netlist with more capacitors
// does not pick up old charge. Equal v and vPrev also leave the next step no change to
// extrapolate.
void CircuitSolver::resetState() noexcept
{
    for (int c = 0; c < maxCapacitors; ++c)
        x[c] = 0.0;
    for (int p = 0; p < maxPorts; ++p)
        v[p] = vPrev[p] = portCurrents[p] = 0.0;
}

// Needs the incidence rows from compile and voltages for all internal nodes, not just the ports. A
// capacitor from a node at 3 V to an input at 1 V gives 2 V.
double CircuitSolver::capacitorVoltage (int k, const double* nodeVoltages, const double* inputs) const noexcept
{
    double sum = 0.0;
    for (int r = 0; r < nodeCount; ++r)
        sum += capacitorNodeIncidence[k][r] * nodeVoltages[r];
    for (int j = 0; j < inputCount; ++j)
        sum += capacitorInputIncidence[k][j] * inputs[j];
    return sum;
}

// Works from the raw weights instead of D, E and F, which hold the capacitors' companion
// conductances, so it also suits node voltages found with the capacitors open. outputValues must
// have room for outputCount values.
void CircuitSolver::evaluateOutputs (const double* nodeVoltages, const double* inputs,
                                     double* outputValues) const noexcept
{
    for (int o = 0; o < outputCount; ++o)
    {
        double sum = 0.0;
        for (int r = 0; r < nodeCount; ++r)
            sum += outputs[o].nodeWeights[r] * nodeVoltages[r];
        for (int j = 0; j < inputCount; ++j)
            sum += outputs[o].inputWeights[j] * inputs[j];
        outputValues[o] = sum;
    }
}

} // namespace quillarbet
